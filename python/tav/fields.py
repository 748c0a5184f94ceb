"""The catalogue columns: one table of field names and types shared by
``tavinfo --csv`` / ``--fields``, the :class:`tav.Description` attributes,
``describe_many`` and :mod:`tav.dask` (the tests check the table against
tavinfo's field list and the output manual).

Each row of a data frame is one file: a described one has ``ok`` True, a
refused one ``ok`` False and ``error`` (and its size and modification time
when the system gives them).
"""

from __future__ import annotations

import concurrent.futures
import datetime
import os
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple

# (name, pandas dtype), in tavinfo's order: the first eighteen are the default
# CSV columns, the others those --fields adds.
FIELDS: Tuple[Tuple[str, str], ...] = (
    ("path", "string"),
    ("ok", "bool"),
    ("format", "string"),
    ("duration_ms", "Int64"),
    ("width", "Int64"),
    ("height", "Int64"),
    ("frame_rate", "Float64"),
    ("video_codec", "string"),
    ("video_bit_rate", "Int64"),
    ("audio_codec", "string"),
    ("sample_rate", "Int64"),
    ("channels", "Int64"),
    ("bits_per_sample", "Int64"),
    ("audio_bit_rate", "Int64"),
    ("title", "string"),
    ("artist", "string"),
    ("album", "string"),
    ("genre", "string"),
    ("error", "string"),
    ("format_code", "Int64"),
    ("subtype_code", "Int64"),
    ("video_duration_ms", "Int64"),
    ("audio_duration_ms", "Int64"),
    ("frame_count", "Int64"),
    ("aspect_ratio", "Float64"),
    ("encoder", "string"),
    ("video_codec_id", "string"),
    ("audio_codec_id", "string"),
    ("file_size", "Int64"),
    ("modified", "datetime64[ns, UTC]"),
    ("modified_ns", "Int64"),
)
NAMES: Tuple[str, ...] = tuple(name for name, _ in FIELDS)
DEFAULT_COUNT = 18

# The columns of the stream frame (tav.dask.read_streams): one row per stream.
STREAM_FIELDS: Tuple[Tuple[str, str], ...] = (
    ("path", "string"),
    ("index", "Int64"),
    ("kind", "string"),
    ("codec", "string"),
    ("codec_id", "string"),
    ("duration_ms", "Int64"),
    ("bit_rate", "Int64"),
    ("width", "Int64"),
    ("height", "Int64"),
    ("frame_rate", "Float64"),
    ("sample_rate", "Int64"),
    ("channels", "Int64"),
    ("bits_per_sample", "Int64"),
)


def file_status(path: str) -> Tuple[Optional[int], Optional[int]]:
    """(size, modification time in ns) of a local file, or (None, None)."""
    if path.startswith(("http://", "https://")):
        return None, None
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return None, None
    return st.st_size, st.st_mtime_ns


def modified_time(ns: Optional[int]) -> Optional[datetime.datetime]:
    """A modification time in ns as an aware UTC datetime (to the µs)."""
    if ns is None:
        return None
    return (datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) +
            datetime.timedelta(microseconds=ns // 1000))


def modified_text(ns: Optional[int]) -> Optional[str]:
    """tavinfo's form: ISO 8601 in UTC to the ns, 2026-12-31T23:59:59.123456789Z."""
    if ns is None:
        return None
    seconds, fraction = divmod(ns, 1_000_000_000)
    day = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=seconds)
    return day.strftime("%Y-%m-%dT%H:%M:%S") + ".%09dZ" % fraction


def row_of(d: Any) -> Dict[str, Any]:
    """The catalogue row of a Description, by field name."""
    return {name: getattr(d, name) for name in NAMES}


def failure_row(path: str, reason: str) -> Dict[str, Any]:
    """The row of a file that was not described."""
    row: Dict[str, Any] = {name: None for name in NAMES}
    size, ns = file_status(path)
    row.update(path=path, ok=False, error=reason, file_size=size, modified_ns=ns,
               modified=modified_time(ns))
    return row


def stream_rows(d: Any) -> List[Dict[str, Any]]:
    """One row per stream of a Description: the first video and the first
    audio stream the library describes."""
    rows = []
    if d.has_video or d.video_codec is not None or d.width is not None:
        rows.append({"path": d.path, "index": len(rows), "kind": "video",
                     "codec": d.video_codec, "codec_id": d.video_codec_id,
                     "duration_ms": d.video_duration_ms, "bit_rate": d.video_bit_rate,
                     "width": d.width, "height": d.height, "frame_rate": d.frame_rate,
                     "sample_rate": None, "channels": None, "bits_per_sample": None})
    if d.has_audio or d.audio_codec is not None or d.audio_format is not None:
        rows.append({"path": d.path, "index": len(rows), "kind": "audio",
                     "codec": d.audio_codec, "codec_id": d.audio_codec_id,
                     "duration_ms": d.audio_duration_ms, "bit_rate": d.audio_bit_rate,
                     "width": None, "height": None, "frame_rate": None,
                     "sample_rate": d.sample_rate, "channels": d.channels,
                     "bits_per_sample": d.bits_per_sample})
    return rows


def _chosen(fields: Sequence[Tuple[str, str]],
            columns: Optional[Sequence[str]]) -> List[Tuple[str, str]]:
    chosen = [(n, t) for n, t in fields if columns is None or n in columns]
    if columns is not None:
        order = {n: i for i, n in enumerate(columns)}
        unknown = [c for c in columns if c not in {n for n, _ in fields}]
        if unknown:
            raise ValueError(f"unknown columns: {', '.join(unknown)}")
        chosen.sort(key=lambda nt: order[nt[0]])
    return chosen


def frame(rows: Sequence[Dict[str, Any]], fields: Sequence[Tuple[str, str]] = FIELDS,
          columns: Optional[Sequence[str]] = None):
    """A pandas data frame of rows with the table's types."""
    import pandas as pd

    chosen = _chosen(fields, columns)
    data = {}
    for name, dtype in chosen:
        values = [r.get(name) for r in rows]
        if dtype.startswith("datetime64"):
            # From the ns count where the row has one: a datetime keeps only µs.
            ns = [r.get(name + "_ns") for r in rows]
            if any(v is not None for v in ns) or not any(v is not None for v in values):
                stamps = pd.to_datetime(pd.Series(ns, dtype="Int64"), unit="ns", utc=True)
            else:
                stamps = pd.to_datetime(values, utc=True)
            data[name] = pd.Series(stamps, dtype=dtype)
        else:
            data[name] = pd.Series(values, dtype=dtype)
    return pd.DataFrame(data, columns=[n for n, _ in chosen])


def entries_of(paths: Iterable[str], walk: bool = True, recurse: bool = True,
               only_known_extensions: bool = False) -> List[Tuple[str, str, bool]]:
    """(path, error, walked) for the arguments: folders as tavinfo walks them
    when walk is set, every argument as it is otherwise."""
    from .scan import walk_items

    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    texts = [os.fsdecode(os.fspath(p)) for p in paths]
    if not walk:
        return [(p, "", False) for p in texts]
    return list(walk_items(texts, recurse=recurse, all_files=not only_known_extensions))


def describe_entry(entry: Tuple[str, str, bool]) -> Optional[Any]:
    """The Description of one entry, its failure row (a dict), or None for a
    folder entry that is not media."""
    import tav

    path, error, walked = entry
    if error:
        return failure_row(path, error)
    try:
        return tav.describe(path)
    except tav.NotMediaError as e:
        return None if walked else failure_row(path, e.reason)
    except OSError as e:
        return failure_row(path, getattr(e, "reason", None) or tav.REASON_UNREADABLE)
    except Exception as e:  # a path the library cannot take at all
        return failure_row(path, f"cannot be described ({type(e).__name__})")


def rows_of(entries: Sequence[Tuple[str, str, bool]], jobs: Optional[int] = None,
            streams: bool = False) -> List[Dict[str, Any]]:
    """The rows of the entries, in their order, described by jobs threads."""
    jobs = jobs or os.cpu_count() or 1
    if jobs == 1 or len(entries) < 2:
        results = [describe_entry(e) for e in entries]
    else:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(describe_entry, entries, chunksize=16))
    rows: List[Dict[str, Any]] = []
    for r in results:
        if r is None:
            continue
        if streams:
            if not isinstance(r, dict):
                rows.extend(stream_rows(r))
        else:
            rows.append(r if isinstance(r, dict) else row_of(r))
    return rows


# The properties a catalogue row is made of, in identifier order; the row is
# the one row_of gives of the file's Description, read without making it.
_ROW_IDS = (1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 17, 18, 29, 100, 101, 102, 103, 104)


def _row_reader():
    """A function from an entry to its row (a tuple in NAMES order), None
    for a walked entry that is not media.  Its out-values are its own, so
    one reader serves one thread."""
    import ctypes
    import struct

    from .http import is_url as _http_is_url
    from ._codec_ids import codec_id
    from ._names import FORMAT_NAMES
    from ._native import (TYPE_BLOB, TYPE_DOUBLE, TYPE_INT16, TYPE_INT32, TYPE_INT64,
                          TYPE_UINT32, TYPE_WIDE_STRING, held, lib)

    open_file, close, get = lib.TAV_OpenFile, held.TAV_Close, held.TAV_GetProperty
    ptype, data, size = ctypes.c_int32(0), ctypes.c_void_p(None), ctypes.c_int32(0)
    refs = (ctypes.byref(ptype), ctypes.byref(data), ctypes.byref(size))
    string_at = ctypes.string_at
    # Fixed-size values as the library lays them out (little-endian).
    scalars = {TYPE_INT32: struct.Struct("<i"), TYPE_INT16: struct.Struct("<h"),
               TYPE_UINT32: struct.Struct("<I"), TYPE_INT64: struct.Struct("<q"),
               TYPE_DOUBLE: struct.Struct("<d")}
    audio_layout = struct.Struct("<HHIIHHH")
    stat = os.stat
    ids = _ROW_IDS

    type_ref, data_ref, size_ref = refs
    void_p = ctypes.c_void_p

    def values(handle: int) -> Dict[int, Any]:
        got: Dict[int, Any] = {}
        h = void_p(handle)
        for pid in ids:
            data.value = None
            if get(h, pid, type_ref, data_ref, size_ref) != 0:
                continue
            address = data.value
            if not address:
                continue
            t = ptype.value
            n = size.value if size.value > 0 else 0
            layout = scalars.get(t)
            if layout is not None:
                need = layout.size
                raw = string_at(address, n if n < need else need)
                got[pid] = layout.unpack(raw.ljust(need, b"\0"))[0]
            elif t == TYPE_WIDE_STRING:
                got[pid] = string_at(address, 2 * n).decode("utf-16-le", "surrogatepass")
            elif t == TYPE_BLOB and pid == 10 and n >= 18:
                got[pid] = audio_layout.unpack(string_at(address, 18))
            else:
                got[pid] = string_at(address, n)
        return got

    def row(entry: Tuple[str, str, bool]) -> Optional[Tuple[Any, ...]]:
        path, error, walked = entry
        if error or _http_is_url(path):
            return _slow_row(entry)
        handle = open_file(path.encode("utf-16-le", "surrogatepass") + b"\0\0")
        if not handle:
            return _slow_row(entry)
        try:
            v = values(handle)
        finally:
            close(handle)
        try:
            st = stat(path)
            file_size, ns = st.st_size, st.st_mtime_ns
        except (OSError, ValueError):
            file_size = ns = None
        fmt = v.get(1)
        is_code = isinstance(fmt, int)
        code = fmt if is_code else 0
        audio = v.get(10)
        if isinstance(audio, tuple):
            tag, channels, rate, _, _, bits, _ = audio
            audio_id = codec_id(v.get(13), code, tag, bits)
            rate, channels, bits = rate or None, channels or None, bits or None
        else:
            rate = channels = bits = None
            audio_id = codec_id(v.get(13), code, 0, 0)
        return (path, True, FORMAT_NAMES.get(fmt) if is_code else None, v.get(100), v.get(3),
                v.get(4), v.get(9), v.get(12), v.get(17), v.get(13), rate, channels, bits,
                v.get(18), v.get(101), v.get(102), v.get(104), v.get(103), None, code, v.get(2),
                v.get(7), v.get(8), v.get(6), v.get(14), v.get(29), codec_id(v.get(12), code),
                audio_id, file_size, None, ns)

    return row


def _slow_row(entry: Tuple[str, str, bool]) -> Optional[Tuple[Any, ...]]:
    """The row through describe_entry: refusals and what the fast reader
    does not take (a path the library's path open refuses, a URL)."""
    r = describe_entry(entry)
    if r is None:
        return None
    if not isinstance(r, dict):
        r = row_of(r)
    return tuple(r[name] for name in NAMES)


def _rows_of_batch(batch: Sequence[Tuple[str, str, bool]]) -> List[Tuple[Any, ...]]:
    row = _row_reader()
    return [r for r in map(row, batch) if r is not None]


def media_frame(entries: Sequence[Tuple[str, str, bool]], jobs: Optional[int] = 1,
                columns: Optional[Sequence[str]] = None):
    """The catalogue frame of the entries, in their order, described by
    jobs threads, each taking a batch of entries at a time."""
    jobs = jobs or os.cpu_count() or 1
    if jobs == 1 or len(entries) < 2:
        rows = _rows_of_batch(entries)
    else:
        size = max(1, min(64, len(entries) // (jobs * 4) or 1))
        batches = [entries[i:i + size] for i in range(0, len(entries), size)]
        rows = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for part in pool.map(_rows_of_batch, batches):
                rows.extend(part)
    return columns_frame(rows, columns)


def columns_frame(rows: Sequence[Tuple[Any, ...]], columns: Optional[Sequence[str]] = None):
    """A pandas data frame of rows given as tuples in NAMES order, the
    modification time from its ns count."""
    import pandas as pd

    chosen = _chosen(FIELDS, columns)
    at = {n: i for i, n in enumerate(NAMES)}
    cells = list(zip(*rows)) if rows else [()] * len(NAMES)
    data = {}
    for name, dtype in chosen:
        if dtype.startswith("datetime64"):
            ns = pd.Series(cells[at[name + "_ns"]], dtype="Int64")
            data[name] = pd.Series(pd.to_datetime(ns, unit="ns", utc=True), dtype=dtype)
        else:
            data[name] = pd.Series(cells[at[name]], dtype=dtype)
    return pd.DataFrame(data, columns=[n for n, _ in chosen])


def describe_many(paths, *, jobs: Optional[int] = None, walk: bool = True,
                  columns: Optional[List[str]] = None, recurse: bool = True,
                  only_known_extensions: bool = False):
    """See :func:`tav.describe_many`."""
    entries = entries_of(paths, walk=walk, recurse=recurse,
                         only_known_extensions=only_known_extensions)
    return media_frame(entries, jobs=jobs, columns=columns)
