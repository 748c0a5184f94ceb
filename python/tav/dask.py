"""Media catalogues as Dask data frames, described on a cluster.

    from dask.distributed import Client
    import tav.dask
    client = Client("tcp://scheduler:8786")
    media = tav.dask.read_media(["/archive/films", "/archive/music"])
    media.groupby("audio_codec_id").file_size.sum().compute()

``read_media`` gives one typed row per file (the catalogue columns of
:mod:`tav.fields`: those of ``tavinfo --csv --fields``); ``read_streams`` one
row per listed stream (video, audio, subtitle, data, attachments and
covers), with its language, title and flags.  The folders are walked here, on the client, as tavinfo walks them
(every regular file; entries that are not media are left out); each
partition is a batch of files described by a worker, so a lost worker's
batches are described again elsewhere.  The paths must be readable under the
same names on every worker.
"""

from __future__ import annotations

from typing import Iterable, List, Optional, Sequence, Tuple, Union

from . import fields as _fields

Roots = Union[str, Sequence[str]]


def _batches(entries: Sequence[Tuple[str, str, bool]], size: int) -> List[List[Tuple[str, str, bool]]]:
    return [list(entries[i:i + size]) for i in range(0, len(entries), size)] or [[]]


def _media_partition(batch: List[Tuple[str, str, bool]], columns: Optional[List[str]]):
    return _fields.media_frame(batch, jobs=1, columns=columns)


def _stream_partition(batch: List[Tuple[str, str, bool]]):
    return _fields.frame(_fields.rows_of(batch, jobs=1, streams=True), _fields.STREAM_FIELDS)


def _entries(roots: Roots, recurse: bool, only_known_extensions: bool):
    if isinstance(roots, str):
        roots = [roots]
    return _fields.entries_of(list(roots), walk=True, recurse=recurse,
                              only_known_extensions=only_known_extensions)


def read_media(roots_or_paths: Roots, *, batch_size: int = 1024, recurse: bool = True,
               only_known_extensions: bool = False, columns: Optional[List[str]] = None):
    """A ``dask.dataframe.DataFrame`` with one row per file under the roots
    (files named directly keep a row even when refused), in tavinfo's order,
    ``batch_size`` files per partition."""
    import dask.dataframe as dd

    if batch_size < 1:
        raise ValueError("batch_size must be at least 1")
    entries = _entries(roots_or_paths, recurse, only_known_extensions)
    meta = _fields.frame([], columns=columns)
    return dd.from_map(_media_partition, _batches(entries, batch_size), columns=columns,
                       meta=meta, enforce_metadata=False, label="tav-read-media")


def read_streams(roots_or_paths: Roots, *, batch_size: int = 256, recurse: bool = True,
                 only_known_extensions: bool = False):
    """A ``dask.dataframe.DataFrame`` with one row per stream of each
    described file (columns of :data:`tav.fields.STREAM_FIELDS`): every
    stream the file lists, ``index`` its place in the list."""
    import dask.dataframe as dd

    if batch_size < 1:
        raise ValueError("batch_size must be at least 1")
    entries = _entries(roots_or_paths, recurse, only_known_extensions)
    meta = _fields.frame([], _fields.STREAM_FIELDS)
    return dd.from_map(_stream_partition, _batches(entries, batch_size), meta=meta,
                       enforce_metadata=False, label="tav-read-streams")


__all__ = ["read_media", "read_streams"]
