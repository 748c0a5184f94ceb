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
    ("stream_count", "Int64"),
    ("video_streams", "Int64"),
    ("audio_streams", "Int64"),
    ("subtitle_streams", "Int64"),
    ("attachments", "Int64"),
    ("chapter_count", "Int64"),
    ("audio_languages", "string"),
    ("subtitle_languages", "string"),
    ("bit_depth", "Int64"),
    ("rotation", "Int64"),
    ("channel_layout", "string"),
    ("date", "string"),
    ("creation_time", "string"),
    ("location", "string"),
    ("track_number", "Int64"),
    ("track_total", "Int64"),
    ("disc_number", "Int64"),
    ("disc_total", "Int64"),
    ("album_artist", "string"),
    ("composer", "string"),
    ("comment", "string"),
    ("publisher", "string"),
    ("encoded_by", "string"),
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
    ("language", "string"),
    ("title", "string"),
    ("default", "boolean"),
    ("forced", "boolean"),
    ("profile", "string"),
    ("track_id", "Int64"),
    ("bit_depth", "Int64"),
    ("rotation", "Int64"),
    ("channel_layout", "string"),
    ("subtitle_format", "string"),
    ("mime_type", "string"),
    ("data_size", "Int64"),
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
    """One row per listed stream of a Description, in the library's order."""
    names = [n for n, _ in STREAM_FIELDS]
    rows = []
    for st in d.streams:
        row = {n: getattr(st, n, None) for n in names}
        row.update(path=d.path, index=st.index, codec=st.codec_name,
                   duration_ms=st.duration_ms)
        rows.append(row)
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
_ROW_IDS = (1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 17, 18, 29, 100, 101, 102, 103, 104,
            400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 420, 421)
# Of each listed stream: the kind, codec identifier, language, bit depth,
# rotation and channel layout.
_STREAM_KIND, _STREAM_CODEC_ID, _STREAM_LANGUAGE = 1, 2, 6
_STREAM_BIT_DEPTH, _STREAM_ROTATION, _STREAM_LAYOUT = 28, 30, 43


def _row_reader():
    """A function from an entry to its row (a tuple in NAMES order), None
    for a walked entry that is not media.  Its out-values are its own, so
    one reader serves one thread."""
    import ctypes
    import struct

    from .http import is_url as _http_is_url
    from ._codec_ids import codec_id
    from ._names import FORMAT_NAMES, MAX_STREAMS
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

    def one(h, pid: int) -> Any:
        data.value = None
        if get(h, pid, type_ref, data_ref, size_ref) != 0 or not data.value:
            return None
        t = ptype.value
        n = size.value if size.value > 0 else 0
        if t == TYPE_WIDE_STRING:
            return string_at(data.value, 2 * n).decode("utf-16-le", "surrogatepass")
        layout = scalars.get(t)
        if layout is None:
            return None
        return layout.unpack(string_at(data.value, min(n, layout.size)).ljust(layout.size,
                                                                              b"\0"))[0]

    def lists(handle: int, count: Any) -> Tuple[Any, ...]:
        """The list columns, as Description's properties make them."""
        counts = {1: 0, 2: 0, 3: 0, 5: 0}
        languages: Dict[int, List[str]] = {2: [], 3: []}
        first: Dict[int, int] = {}
        h = void_p(handle)
        for i in range(min(count or 0, MAX_STREAMS)):
            base = 0x10000 + i * 0x100
            kind = one(h, base + _STREAM_KIND)
            if kind is None:
                break
            if kind in counts:
                counts[kind] += 1
            first.setdefault(kind, base)
            if kind in languages:
                lang = one(h, base + _STREAM_LANGUAGE)
                if lang is not None and lang not in languages[kind]:
                    languages[kind].append(lang)
        video, audio = first.get(1), first.get(2)
        return (counts[1], counts[2], counts[3], counts[5], ",".join(languages[2]) or None,
                ",".join(languages[3]) or None,
                None if video is None else one(h, video + _STREAM_BIT_DEPTH),
                None if video is None else one(h, video + _STREAM_ROTATION),
                None if audio is None else one(h, audio + _STREAM_LAYOUT),
                None if video is None else one(h, video + _STREAM_CODEC_ID),
                None if audio is None else one(h, audio + _STREAM_CODEC_ID))

    def row(entry: Tuple[str, str, bool]) -> Optional[Tuple[Any, ...]]:
        path, error, walked = entry
        if error or _http_is_url(path):
            return _slow_row(entry)
        handle = open_file(path.encode("utf-16-le", "surrogatepass") + b"\0\0")
        if not handle:
            return _slow_row(entry)
        try:
            v = values(handle)
            listed = lists(handle, v.get(420))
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
        video_id = codec_id(v.get(12), code) or listed[9]
        audio_id = audio_id or listed[10]
        return (path, True, FORMAT_NAMES.get(fmt) if is_code else None, v.get(100), v.get(3),
                v.get(4), v.get(9), v.get(12), v.get(17), v.get(13), rate, channels, bits,
                v.get(18), v.get(101), v.get(102), v.get(104), v.get(103), None, code, v.get(2),
                v.get(7), v.get(8), v.get(6), v.get(14), v.get(29), video_id, audio_id,
                file_size, None, ns, v.get(420), listed[0], listed[1], listed[2], listed[3],
                v.get(421)) + listed[4:9] + (v.get(400), v.get(401), v.get(402), v.get(403),
                                             v.get(404), v.get(405), v.get(406), v.get(407),
                                             v.get(408), v.get(409), v.get(410), v.get(411))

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


def refused_entry(entry: Tuple[str, str, bool]) -> Optional[Any]:
    """describe_entry of an entry whose path open the batch reader found
    refused, without opening the path again: the failure row of what the
    system refuses, the description of a path beyond the path open's rules
    (read as a stream), None for a walked entry that is not media."""
    import tav

    path, _, walked = entry
    try:
        refusal = tav._os_refusal(path)
    except Exception:
        return describe_entry(entry)
    if refusal is not None:
        return failure_row(path, getattr(refusal, "reason", None) or tav.REASON_UNREADABLE)
    if tav._beyond_path_rules(path):
        return describe_entry(entry)
    return None if walked else failure_row(path, tav.REASON_NOT_MEDIA)


def _refused_row(entry: Tuple[str, str, bool], row) -> Optional[Tuple[Any, ...]]:
    """The row of an entry the batch reader's path open refused."""
    path, _, walked = entry
    r = refused_entry(entry)
    if r is None:
        return None
    if not isinstance(r, dict):
        return row(entry)  # beyond the path rules: described by the row reader
    return tuple(r[name] for name in NAMES)


def _rows_of_batch(batch: Sequence[Tuple[str, str, bool]]) -> List[Tuple[Any, ...]]:
    row = _row_reader()
    return [r for r in map(row, batch) if r is not None]


def media_frame(entries: Sequence[Tuple[str, str, bool]], jobs: Optional[int] = 1,
                columns: Optional[Sequence[str]] = None):
    """The catalogue frame of the entries, in their order, described by
    jobs threads: through the batch reader where there is one, else each
    Python thread taking a batch of entries at a time."""
    jobs = jobs or os.cpu_count() or 1
    from . import _batch
    if _batch.helper is not None:
        return _batch_frame(entries, jobs, columns)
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


# Files per call of the batch reader: large enough that a call's cost and
# the columns' are spread thin, small enough that its threads share the work
# evenly and the next batch is read while this one is turned into columns.
_BATCH_FILES = 2048

# The row's properties by kind, as the batch reader hands them out.
_INT_TYPES = (1, 2, 3, 5)  # Int32, Int16, UInt32, Int64
_DOUBLE_TYPE, _TEXT_TYPE, _BLOB_TYPE = 4, 7, 8
_INT_COLUMNS = (("duration_ms", 100), ("width", 3), ("height", 4), ("video_bit_rate", 17),
                ("audio_bit_rate", 18), ("subtype_code", 2), ("video_duration_ms", 7),
                ("audio_duration_ms", 8), ("frame_count", 6))
_REAL_COLUMNS = (("frame_rate", 9), ("aspect_ratio", 14))
_TEXT_COLUMNS = (("video_codec", 12), ("audio_codec", 13), ("title", 101), ("artist", 102),
                 ("album", 104), ("genre", 103), ("encoder", 29), ("date", 400),
                 ("creation_time", 401), ("location", 402), ("album_artist", 407),
                 ("composer", 408), ("comment", 409), ("publisher", 410), ("encoded_by", 411))
_INT_COLUMNS += (("stream_count", 420), ("chapter_count", 421), ("track_number", 403),
                 ("track_total", 404), ("disc_number", 405), ("disc_total", 406))
# The batch reader reads the fields the list columns need of the first
# _BATCH_STREAMS streams; a file that declares more goes row by row.
_BATCH_STREAMS = 8
_STREAM_IDS = tuple(0x10000 + i * 0x100 + f for i in range(_BATCH_STREAMS)
                    for f in (_STREAM_KIND, _STREAM_CODEC_ID, _STREAM_LANGUAGE, _STREAM_BIT_DEPTH,
                              _STREAM_ROTATION, _STREAM_LAYOUT))


def _batch_frame(entries: Sequence[Tuple[str, str, bool]], jobs: int,
                 columns: Optional[Sequence[str]]):
    """media_frame through the batch reader: the files it opens become
    columns without a Python object per value; the rest (refusals, URLs,
    values of a type the row does not expect) go through _slow_row, so the
    frame equals the one row by row reading gives."""
    import concurrent.futures

    import numpy as np

    from . import _batch
    from ._codec_ids import codec_id
    from ._names import FORMAT_NAMES
    from .http import is_url

    n = len(entries)
    at = {name: i for i, name in enumerate(NAMES)}
    ids = _ROW_IDS + _STREAM_IDS
    row_of_id = {pid: k for k, pid in enumerate(ids)}
    # Columns over every entry: values, and where they are missing.
    ints = {name: np.zeros(n, np.int64) for name, _ in _INT_COLUMNS}
    ints.update({name: np.zeros(n, np.int64) for name in
                 ("format_code", "sample_rate", "channels", "bits_per_sample", "file_size",
                  "modified_ns", "video_streams", "audio_streams", "subtitle_streams",
                  "attachments", "bit_depth", "rotation")})
    int_missing = {name: np.ones(n, bool) for name in ints}
    int_missing["format_code"][:] = False
    reals = {name: np.zeros(n, np.float64) for name, _ in _REAL_COLUMNS}
    real_missing = {name: np.ones(n, bool) for name in reals}
    objects = {name: np.full(n, None, object) for name in
               ("path", "format", "error", "video_codec_id", "audio_codec_id",
                "audio_languages", "subtitle_languages", "channel_layout") +
               tuple(name for name, _ in _TEXT_COLUMNS)}
    objects["path"][:] = [e[0] for e in entries]
    ok = np.ones(n, bool)
    keep = np.ones(n, bool)
    slow: List[int] = []
    refused: List[int] = []  # the path open gave no handle

    fast = [i for i, (path, error, _) in enumerate(entries)
            if not error and "\0" not in path and not is_url(path)]
    fast_set = set(fast)
    slow.extend(i for i in range(n) if i not in fast_set)
    chunks = [fast[i:i + _BATCH_FILES] for i in range(0, len(fast), _BATCH_FILES)]

    def read(chunk):
        return _batch.read([entries[i][0] for i in chunk], ids, _batch.WITH_STATUS, jobs)

    audio_layout = np.dtype([("tag", "<u2"), ("channels", "<u2"), ("rate", "<u4"),
                             ("avg", "<u4"), ("align", "<u2"), ("bits", "<u2"),
                             ("extra", "<u2")])

    def columns_of(chunk, b) -> None:
        if b is None:  # the reader refused the batch: row by row
            slow.extend(chunk)
            return
        where = np.asarray(chunk, np.int64)
        c = len(chunk)
        types = np.frombuffer(b.types, np.int32).reshape(len(ids), c)
        scalars = np.frombuffer(b.scalars, np.int64).reshape(len(ids), c)
        offsets = np.frombuffer(b.offsets, np.uint64).reshape(len(ids), c)
        lengths = np.frombuffer(b.lengths, np.uint32).reshape(len(ids), c)
        opened = np.frombuffer(b.opened, np.uint8).astype(bool)
        is_int = np.isin(types, _INT_TYPES)
        absent = types == 0
        # A value of a type the row does not take is left to _slow_row, as
        # is a file the path open refused.
        odd = np.zeros(c, bool)
        refused.extend(where[~opened].tolist())
        for _, pid in _INT_COLUMNS:
            k = row_of_id[pid]
            odd |= ~(absent[k] | is_int[k])
        for _, pid in _REAL_COLUMNS:
            k = row_of_id[pid]
            odd |= ~(absent[k] | (types[k] == _DOUBLE_TYPE))
        for _, pid in _TEXT_COLUMNS:
            k = row_of_id[pid]
            odd |= ~(absent[k] | (types[k] == _TEXT_TYPE))
        # The listed streams: those with a kind, up to the first without.
        def cells(field):
            return [row_of_id[0x10000 + i * 0x100 + field] for i in range(_BATCH_STREAMS)]
        kind_rows = cells(_STREAM_KIND)
        kinds = np.where(is_int[kind_rows], scalars[kind_rows], 0)
        listed = np.logical_and.accumulate(~absent[kind_rows], axis=0)
        kinds = np.where(listed, kinds, 0)
        k = row_of_id[420]
        odd |= is_int[k] & (scalars[k] > _BATCH_STREAMS) & listed[-1]
        for field, want in ((_STREAM_CODEC_ID, _TEXT_TYPE), (_STREAM_LANGUAGE, _TEXT_TYPE),
                            (_STREAM_LAYOUT, _TEXT_TYPE)):
            rows_f = cells(field)
            odd |= (listed & ~(absent[rows_f] | (types[rows_f] == want))).any(axis=0)
        for field in (_STREAM_BIT_DEPTH, _STREAM_ROTATION):
            rows_f = cells(field)
            odd |= (listed & ~(absent[rows_f] | is_int[rows_f])).any(axis=0)
        good = ~odd & opened
        rows = where[good]
        slow.extend(where[odd].tolist())
        for name, pid in _INT_COLUMNS:
            k = row_of_id[pid]
            ints[name][rows] = scalars[k][good]
            int_missing[name][rows] = absent[k][good]
        for name, pid in _REAL_COLUMNS:
            k = row_of_id[pid]
            values = scalars[k][good].view(np.float64)
            reals[name][rows] = values
            real_missing[name][rows] = absent[k][good] | np.isnan(values)
        k = row_of_id[1]
        code = np.where(is_int[k], scalars[k], 0)[good]
        ints["format_code"][rows] = code
        heap = b.heap
        for name, pid in _TEXT_COLUMNS:
            k = row_of_id[pid]
            present = np.flatnonzero(good & (types[k] == _TEXT_TYPE))
            if present.size:
                starts = offsets[k][present].tolist()
                ends = (offsets[k][present] + lengths[k][present]).tolist()
                objects[name][where[present]] = [
                    heap[a:e].decode("utf-16-le", "surrogatepass") for a, e in zip(starts, ends)]
        # The audio format record: its rate, channels and bits, 0 as missing.
        k = row_of_id[10]
        record = good & (types[k] == _BLOB_TYPE) & (lengths[k] >= 18)
        tags = np.zeros(c, np.int64)
        bits = np.zeros(c, np.int64)
        has = np.flatnonzero(record)
        if has.size:
            raw = np.frombuffer(heap, np.uint8)
            cut = raw[offsets[k][has].astype(np.int64)[:, None] + np.arange(18)]
            fields = np.ascontiguousarray(cut).view(audio_layout).reshape(-1)
            for name, field in (("sample_rate", "rate"), ("channels", "channels"),
                                ("bits_per_sample", "bits")):
                values = fields[field].astype(np.int64)
                ints[name][where[has]] = values
                int_missing[name][where[has]] = values == 0
            tags[has] = fields["tag"]
            bits[has] = fields["bits"]
        stat_ok = np.frombuffer(b.stat_ok, np.uint8).astype(bool)[good]
        for name, source in (("file_size", b.file_size), ("modified_ns", b.mtime_ns)):
            ints[name][rows] = np.frombuffer(source, np.int64)[good]
            int_missing[name][rows] = ~stat_ok
        # The list columns: counts per kind, the first video and audio
        # stream's fields, the languages.
        described = good
        for name, kind in (("video_streams", 1), ("audio_streams", 2), ("subtitle_streams", 3),
                           ("attachments", 5)):
            ints[name][rows] = (kinds == kind).sum(axis=0)[good]
            int_missing[name][rows] = ~described[good]
        def text_at(row_index, column):
            a = int(offsets[row_index, column])
            return heap[a:a + int(lengths[row_index, column])].decode("utf-16-le",
                                                                        "surrogatepass")
        def first_of(kind):
            is_kind = kinds == kind
            return np.where(is_kind.any(axis=0), is_kind.argmax(axis=0), -1)
        first_video, first_audio = first_of(1), first_of(2)
        columns_good = np.flatnonzero(good)
        for name, field, first in (("bit_depth", _STREAM_BIT_DEPTH, first_video),
                                   ("rotation", _STREAM_ROTATION, first_video)):
            rows_f = np.asarray(cells(field))
            at_first = np.where(first >= 0, first, 0)
            pick = rows_f[at_first]
            has = (first >= 0) & is_int[pick, np.arange(c)]
            ints[name][rows] = scalars[pick, np.arange(c)][good]
            int_missing[name][rows] = ~has[good]
        listed_ids = {}
        for name, field, first in (("channel_layout", _STREAM_LAYOUT, first_audio),
                                   ("video", _STREAM_CODEC_ID, first_video),
                                   ("audio", _STREAM_CODEC_ID, first_audio)):
            rows_f = cells(field)
            values = [None] * len(columns_good)
            for j, col in enumerate(columns_good.tolist()):
                f = int(first[col])
                if f >= 0 and types[rows_f[f], col] == _TEXT_TYPE:
                    values[j] = text_at(rows_f[f], col)
            if name == "channel_layout":
                objects[name][rows] = values
            else:
                listed_ids[name] = values
        language_rows = cells(_STREAM_LANGUAGE)
        for name, kind in (("audio_languages", 2), ("subtitle_languages", 3)):
            with_language = (kinds == kind) & (types[language_rows] == _TEXT_TYPE)
            values = [None] * len(columns_good)
            for j, col in enumerate(columns_good.tolist()):
                if not with_language[:, col].any():
                    continue
                seen: List[str] = []
                for i in np.flatnonzero(with_language[:, col]).tolist():
                    lang = text_at(language_rows[i], col)
                    if lang not in seen:
                        seen.append(lang)
                values[j] = ",".join(seen) or None
            objects[name][rows] = values
        # The names and identifiers, once per file from Python's tables.
        codes = code.tolist()
        objects["format"][rows] = [FORMAT_NAMES.get(x) for x in codes]
        video = objects["video_codec"][rows].tolist()
        audio = objects["audio_codec"][rows].tolist()
        objects["video_codec_id"][rows] = [
            codec_id(v, x) or li for li, v, x in zip(listed_ids["video"], video, codes)]
        objects["audio_codec_id"][rows] = [
            codec_id(a, x, t, s) or li for li, a, x, t, s in
            zip(listed_ids["audio"], audio, codes, tags[good].tolist(), bits[good].tolist())]

    if len(chunks) <= 1:
        for chunk in chunks:
            columns_of(chunk, read(chunk))
    else:
        # The next batch is read while this one becomes columns.
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as reader:
            pending = reader.submit(read, chunks[0])
            for index, chunk in enumerate(chunks):
                b = pending.result()
                if index + 1 < len(chunks):
                    pending = reader.submit(read, chunks[index + 1])
                columns_of(chunk, b)

    row = _row_reader()
    refused_set = set(refused)
    for i in sorted(slow + refused):
        r = _refused_row(entries[i], row) if i in refused_set else row(entries[i])
        if r is None:
            keep[i] = False
            continue
        for name, store in ints.items():
            v = r[at[name]]
            if v is not None and not isinstance(v, int):
                return columns_frame(_rows_of_batch(entries), columns)  # as it always did
            int_missing[name][i] = v is None
            if v is not None:
                store[i] = v
        for name, store in reals.items():
            v = r[at[name]]
            if v is not None and not isinstance(v, (int, float)):
                return columns_frame(_rows_of_batch(entries), columns)
            real_missing[name][i] = v is None or v != v
            if v is not None:
                store[i] = v
        for name, store in objects.items():
            v = r[at[name]]
            if v is not None and not isinstance(v, str):
                return columns_frame(_rows_of_batch(entries), columns)
            store[i] = v
        ok[i] = r[at["ok"]]
    return _arrays_frame(ints, int_missing, reals, real_missing, objects, ok, keep, columns)


def _arrays_frame(ints, int_missing, reals, real_missing, objects, ok, keep, columns):
    """The catalogue frame of whole columns (values and where they are
    missing), the rows where keep is set."""
    import numpy as np
    import pandas as pd

    chosen = _chosen(FIELDS, columns)
    whole = bool(keep.all())
    data = {}
    for name, dtype in chosen:
        if name in ints:
            values, missing = ints[name], int_missing[name]
            if not whole:
                values, missing = values[keep], missing[keep]
            data[name] = pd.arrays.IntegerArray(values, missing)
        elif name in reals:
            values, missing = reals[name], real_missing[name]
            if not whole:
                values, missing = values[keep], missing[keep]
            data[name] = pd.arrays.FloatingArray(values, missing)
        elif name == "ok":
            data[name] = ok if whole else ok[keep]
        elif dtype.startswith("datetime64"):
            # From the ns count: NaT where the system gave no time.
            ns = np.where(int_missing["modified_ns"], np.iinfo(np.int64).min,
                          ints["modified_ns"])
            if not whole:
                ns = ns[keep]
            data[name] = pd.Series(ns.view("M8[ns]")).dt.tz_localize("UTC").array
        else:
            values = objects[name] if whole else objects[name][keep]
            data[name] = pd.array(values, dtype=dtype)
    return pd.DataFrame(data, columns=[n for n, _ in chosen])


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
