"""Describe media files without decoding them, through the TAV library.

    >>> import tav
    >>> d = tav.describe("clip.mp4")
    >>> d.format, d.width, d.height, d.duration_ms, d.video_codec
    ('mp4', 320, 240, 1000, 'MPEG-4 Visual')

``describe`` opens a file by path, ``describe_stream`` reads any seekable
binary file object; both return a :class:`Description`.  A path the
operating system refuses raises ``FileNotFoundError``, ``IsADirectoryError``,
``PermissionError`` or ``OSError``; content the library does not recognise
raises :class:`NotMediaError`; each carries ``reason`` in tavinfo's words.
``describe_many`` gives a pandas data frame of many files, :mod:`tav.dask` a
Dask one.  The library is found through the ``TAV_LIBRARY`` environment
variable when it is set, then beside this package (``pip install`` builds it
and puts it there), then through the system's loader.
"""

from __future__ import annotations

import builtins
import ctypes
import errno
import functools
import json
import math
import os
import re
import stat
import struct
import threading
from dataclasses import dataclass, field
from typing import Any, BinaryIO, Dict, List, Optional, Sequence, Tuple, Union

from . import _json
from . import http as _http
from ._codec_ids import codec_id
from ._names import FORMAT_NAMES, PROPERTY_NAMES, extension_format
from ._version import VERSION
from .streams import (LIST_IDS as _LIST_IDS, Attachment, AudioStream, Chapter, DataStream,
                      Stream, SubtitleStream, VideoStream, lists_of_cells as _lists_of_cells,
                      plain_lists as _plain_lists,
                      read_lists as _read_lists, split_lists as _split_lists)
from ._native import (CATALOGUE_IDS, PROP_AUDIO_FORMAT, TYPE_BLOB, TYPE_DOUBLE, TYPE_INT16,
                      TYPE_INT32, TYPE_INT64, TYPE_UINT32, TYPE_WIDE_STRING, ByteSourceObject,
                      ByteSourceVtbl, FileInfo, GET_NAME, GET_SIZE, READ, RELEASE, SEEK, lib,
                      library_path, utf16z)

__all__ = ["describe", "describe_stream", "describe_many", "open", "Description",
           "AudioFormat", "Handle", "NotMediaError", "library_path", "PROPERTY_NAMES",
           "FORMAT_NAMES", "Stream", "VideoStream", "AudioStream", "SubtitleStream",
           "DataStream", "Attachment", "Chapter"]
__version__ = VERSION

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

MAX_PATH_UNITS = 259


class NotMediaError(ValueError):
    """The library refused the content: not media, or not a format it
    describes.  ``path`` and ``reason`` say which and why.  (What the
    operating system refuses raises an ``OSError`` instead.)"""

    def __init__(self, path: str, reason: str):
        super().__init__(f"{path}: {reason}")
        self.path = path
        self.reason = reason


@dataclass(frozen=True)
class AudioFormat:
    """The audio format record (WAVEFORMATEX layout)."""

    format_tag: int
    channels: int
    samples_per_sec: int
    avg_bytes_per_sec: int
    block_align: int
    bits_per_sample: int
    extra_size: int

    _LAYOUT = struct.Struct("<HHIIHHH")

    @classmethod
    def from_bytes(cls, data: bytes) -> "AudioFormat":
        # As cls(*values), without the frozen class's checked assignments.
        record = object.__new__(cls)
        record.__dict__.update(zip(_AUDIO_FIELDS, cls._LAYOUT.unpack_from(data)))
        return record

    def to_json(self) -> str:
        return "{" + ",".join(f'"{k}":{getattr(self, k)}' for k in _AUDIO_FIELDS) + "}"


_AUDIO_FIELDS = ("format_tag", "channels", "samples_per_sec", "avg_bytes_per_sec",
                 "block_align", "bits_per_sample", "extra_size")

_MARKERS = ((23, "casio"), (27, "ambarella"), (30, "sanyo"), (28, "3d"), (24, "multi_rate"))

# The FileInfo fields in tavinfo's order.
_FILE_INFO_FIELDS = ("record_size", "format_code", "subtype_code", "width", "height",
                     "video_bit_depth", "frame_count", "video_duration_ms", "audio_duration_ms",
                     "frame_rate", "audio_format", "audio_only", "video_codec", "audio_codec",
                     "aspect_numerator", "aspect_denominator", "not_seekable", "video_bit_rate_k",
                     "audio_bit_rate_k")

_INT_FORMATS = {TYPE_INT32: "<i", TYPE_INT16: "<h", TYPE_UINT32: "<I", TYPE_INT64: "<q"}


def _wide(data: bytes) -> str:
    # UTF-16 as the library hands it out; a lone surrogate stays one.
    return data.decode("utf-16-le", "surrogatepass")


def _codec_field(units) -> str:
    raw = bytes(ctypes.string_at(ctypes.addressof(units), 256))
    n = 0
    while n < 128 and (raw[2 * n] | raw[2 * n + 1]) != 0:
        n += 1
    return _wide(raw[:2 * n])


def _value(pid: int, ptype: int, data: bytes) -> Any:
    if ptype in _INT_FORMATS:
        fmt = _INT_FORMATS[ptype]
        need = struct.calcsize(fmt)
        return struct.unpack(fmt, data[:need].ljust(need, b"\0"))[0]
    if ptype == TYPE_DOUBLE:
        return struct.unpack("<d", data[:8].ljust(8, b"\0"))[0]
    if ptype == TYPE_WIDE_STRING:
        return _wide(data)
    if ptype == TYPE_BLOB and pid == PROP_AUDIO_FORMAT and len(data) >= 18:
        return AudioFormat.from_bytes(data)
    return bytes(data)


def _value_json(value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return _json.number(value)
    if isinstance(value, str):
        return _json.string(value)
    if isinstance(value, AudioFormat):
        return value.to_json()
    return _json.string(bytes(value).hex())


@dataclass
class Description:
    """What the library found in one file.

    The named fields are the common ones (``None`` when the library set no
    value); ``properties`` holds every value it handed out, keyed by the
    lower-case property names that ``tavinfo --json`` uses; ``file_info``
    the fixed record's fields by name."""

    path: str
    format_code: int
    format: Optional[str]
    subtype: Optional[int]
    width: Optional[int]
    height: Optional[int]
    frame_rate: Optional[float]
    aspect_ratio: Optional[float]
    duration_ms: Optional[int]
    video_duration_ms: Optional[int]
    audio_duration_ms: Optional[int]
    video_codec: Optional[str]
    audio_codec: Optional[str]
    video_bit_rate: Optional[int]
    audio_bit_rate: Optional[int]
    audio_format: Optional[AudioFormat]
    has_video: bool
    has_audio: bool
    seekable: Optional[bool]
    title: Optional[str]
    artist: Optional[str]
    album: Optional[str]
    genre: Optional[str]
    markers: List[str]
    properties: Dict[str, Any] = field(repr=False)
    file_info: Dict[str, Any] = field(repr=False)
    _ordered: List[Tuple[int, Any]] = field(repr=False, default_factory=list)
    # The codec identifiers (short, lower case, as ffprobe names codecs) of
    # the first video and audio stream: the key to group a catalogue by.
    video_codec_id: Optional[str] = None
    audio_codec_id: Optional[str] = None
    # The file's size and modification time (ns since 1970, UTC), for a file
    # opened by path; None for a stream or URL.
    file_size: Optional[int] = None
    modified_ns: Optional[int] = None
    # Every stream the file lists and every chapter (tav.streams), in order.
    streams: List[Stream] = field(default_factory=list, repr=False)
    chapters: List[Chapter] = field(default_factory=list, repr=False)

    # The catalogue columns' names (tav.fields) for what the record holds.
    ok = True
    error: Optional[str] = None

    @property
    def modified(self):
        """The modification time as an aware UTC datetime, or None."""
        from .fields import modified_time
        return modified_time(self.modified_ns)

    @property
    def subtype_code(self) -> Optional[int]:
        return self.subtype

    @property
    def sample_rate(self) -> Optional[int]:
        return (self.audio_format.samples_per_sec or None) if self.audio_format else None

    @property
    def channels(self) -> Optional[int]:
        return (self.audio_format.channels or None) if self.audio_format else None

    @property
    def bits_per_sample(self) -> Optional[int]:
        return (self.audio_format.bits_per_sample or None) if self.audio_format else None

    @property
    def frame_count(self) -> Optional[int]:
        return self.properties.get("frame_count")

    @property
    def encoder(self) -> Optional[str]:
        return self.properties.get("encoder")

    # The file-level tags (None when the file has none): the date or year as
    # stored, the creation time (ISO 8601, UTC), the location (ISO 6709), the
    # track and disc numbers and their totals, and the credits.
    @property
    def date(self) -> Optional[str]:
        return self.properties.get("date")

    @property
    def creation_time(self) -> Optional[str]:
        return self.properties.get("creation_time")

    @property
    def location(self) -> Optional[str]:
        return self.properties.get("location")

    @property
    def track_number(self) -> Optional[int]:
        return self.properties.get("track_number")

    @property
    def track_total(self) -> Optional[int]:
        return self.properties.get("track_total")

    @property
    def disc_number(self) -> Optional[int]:
        return self.properties.get("disc_number")

    @property
    def disc_total(self) -> Optional[int]:
        return self.properties.get("disc_total")

    @property
    def album_artist(self) -> Optional[str]:
        return self.properties.get("album_artist")

    @property
    def composer(self) -> Optional[str]:
        return self.properties.get("composer")

    @property
    def comment(self) -> Optional[str]:
        return self.properties.get("comment")

    @property
    def publisher(self) -> Optional[str]:
        return self.properties.get("publisher")

    @property
    def encoded_by(self) -> Optional[str]:
        return self.properties.get("encoded_by")

    @property
    def stream_count(self) -> Optional[int]:
        """Every stream the container declares (more than ``streams`` lists
        when it declares more than 256)."""
        return self.properties.get("stream_count")

    @property
    def chapter_count(self) -> Optional[int]:
        return self.properties.get("chapter_count")

    def first_stream(self, kind: str) -> Optional[Stream]:
        """The first listed stream of a kind ("video", "audio", ...), or None."""
        return next((st for st in self.streams if st.kind == kind), None)

    def _count(self, kind: str) -> int:
        return sum(1 for st in self.streams if st.kind == kind)

    def _languages(self, kind: str) -> Optional[str]:
        seen: List[str] = []
        for st in self.streams:
            if st.kind == kind and st.language is not None and st.language not in seen:
                seen.append(st.language)
        return ",".join(seen) or None

    # The catalogue's columns of the lists (tav.fields).
    @property
    def video_streams(self) -> int:
        return self._count("video")

    @property
    def audio_streams(self) -> int:
        return self._count("audio")

    @property
    def subtitle_streams(self) -> int:
        return self._count("subtitle")

    @property
    def attachments(self) -> int:
        return self._count("attachment")

    @property
    def audio_languages(self) -> Optional[str]:
        """The audio streams' languages, each once, comma-separated."""
        return self._languages("audio")

    @property
    def subtitle_languages(self) -> Optional[str]:
        return self._languages("subtitle")

    @property
    def bit_depth(self) -> Optional[int]:
        """Bits per luma sample of the first video stream."""
        st = self.first_stream("video")
        return getattr(st, "bit_depth", None)

    @property
    def rotation(self) -> Optional[int]:
        """Degrees clockwise to turn the first video stream upright."""
        st = self.first_stream("video")
        return getattr(st, "rotation", None)

    @property
    def channel_layout(self) -> Optional[str]:
        st = self.first_stream("audio")
        return getattr(st, "channel_layout", None)

    def to_json(self) -> str:
        """The line ``tavinfo --json`` prints for this file (without the
        newline), byte for byte."""
        return json_line(self.path, self.format, self._ordered, self.file_info, self.streams,
                         self.chapters)

    def _to_json_by_hand(self) -> str:
        props = ",".join(
            _json.string(PROPERTY_NAMES.get(pid, str(pid))) + ":" + _value_json(v)
            for pid, v in self._ordered)
        info = ",".join(_json.string(k) + ":" + _value_json(self.file_info[k])
                        for k in _FILE_INFO_FIELDS)
        streams = ",".join(st.to_json() for st in self.streams)
        chapters = ",".join(ch.to_json() for ch in self.chapters)
        return ('{"path":' + _json.string(self.path) + ',"ok":true,"format":' +
                _json.optional_string(self.format) + ',"properties":{' + props +
                '},"file_info":{' + info + '},"streams":[' + streams + '],"chapters":[' +
                chapters + "]}")


# What the json module writes otherwise than tavinfo: DEL, the line and
# paragraph separators and lone surrogates, which tavinfo escapes.
_JSON_OTHERWISE = re.compile("[\x7f\u2028\u2029\ud800-\udfff]")
_ENCODER = json.JSONEncoder(ensure_ascii=False, check_circular=False, allow_nan=False,
                            separators=(",", ":"))


class _ByHand(Exception):
    """A value the json module would write otherwise than tavinfo."""


def _json_double(value: float) -> Any:
    """The value that the json module writes as tavinfo writes the double:
    the float itself, the int of the same text, or None for null."""
    if value == 0:  # a cache takes -0.0 for 0.0
        if math.copysign(1.0, value) < 0:
            raise _ByHand()  # tavinfo's "-0"
        return 0
    return _json_nonzero(value)


@functools.lru_cache(maxsize=4096)
def _json_nonzero(value: float) -> Any:
    text = _json.number(value)
    if text == "null":
        return None
    if repr(value) == text:
        return value
    if value.is_integer() and str(int(value)) == text:
        return int(value)
    raise _ByHand()  # an exponent form of a short number ("1e-04", "1e+06")


def _plain(value: Any) -> Any:
    """A property or record value as the json module takes it."""
    if isinstance(value, float):
        return _json_double(value)
    if isinstance(value, (int, str)):  # bool is an int: true and false
        return value
    if isinstance(value, AudioFormat):
        return {"format_tag": value.format_tag, "channels": value.channels,
                "samples_per_sec": value.samples_per_sec,
                "avg_bytes_per_sec": value.avg_bytes_per_sec, "block_align": value.block_align,
                "bits_per_sample": value.bits_per_sample, "extra_size": value.extra_size}
    return bytes(value).hex()


def json_line(path: str, format_name: Optional[str], ordered: List[Tuple[int, Any]],
              file_info: Dict[str, Any], streams: Sequence[Stream] = (),
              chapters: Sequence[Chapter] = ()) -> str:
    """The line tavinfo --json prints for a described file: through the json
    module, by hand where that would write a value otherwise."""
    try:
        listed, chaptered = _plain_lists(list(streams), list(chapters), _plain)
        line = _ENCODER.encode({
            "path": path, "ok": True, "format": format_name,
            "properties": {PROPERTY_NAMES.get(pid, str(pid)): _plain(v) for pid, v in ordered},
            "file_info": {k: _plain(file_info[k]) for k in _FILE_INFO_FIELDS},
            "streams": listed, "chapters": chaptered})
        if _JSON_OTHERWISE.search(line) is None:
            return line
    except _ByHand:
        pass
    props = ",".join(_json.string(PROPERTY_NAMES.get(pid, str(pid))) + ":" + _value_json(v)
                     for pid, v in ordered)
    info = ",".join(_json.string(k) + ":" + _value_json(file_info[k]) for k in _FILE_INFO_FIELDS)
    return ('{"path":' + _json.string(path) + ',"ok":true,"format":' +
            _json.optional_string(format_name) + ',"properties":{' + props + '},"file_info":{' +
            info + '},"streams":[' + ",".join(st.to_json() for st in streams) +
            '],"chapters":[' + ",".join(ch.to_json() for ch in chapters) + "]}")


_KEYS = PROPERTY_NAMES
_AUDIO_LAYOUT = struct.Struct("<HHIIHHH")

# What a batch read of one file asks for: the properties and the first
# entries of the lists.
_DESCRIBE_IDS = CATALOGUE_IDS + _LIST_IDS

# The FileInfo record as the library lays it out (little-endian, packed).
_FILE_INFO_LAYOUT = struct.Struct("<IIIHHHHIIId18sHI256s256siiIIII8s")
assert _FILE_INFO_LAYOUT.size == 608


def _codec_text(raw: bytes) -> str:
    """A codec field: UTF-16 up to its first NUL unit."""
    return raw.decode("utf-16-le", "surrogatepass").partition("\0")[0]


def _file_info_of(record: bytes) -> Dict[str, Any]:
    """The FileInfo fields by name (tavinfo's order) of a 608-byte record."""
    (record_size, format_code, subtype_code, width, height, depth, _, frame_count, video_ms,
     audio_ms, frame_rate, audio, _, audio_only, video_codec, audio_codec, aspect_num, aspect_den,
     _, not_seekable, video_k, audio_k, _) = _FILE_INFO_LAYOUT.unpack(record)
    return {"record_size": record_size, "format_code": format_code, "subtype_code": subtype_code,
            "width": width, "height": height, "video_bit_depth": depth,
            "frame_count": frame_count, "video_duration_ms": video_ms,
            "audio_duration_ms": audio_ms, "frame_rate": frame_rate,
            "audio_format": AudioFormat.from_bytes(audio), "audio_only": audio_only,
            "video_codec": _codec_text(video_codec), "audio_codec": _codec_text(audio_codec),
            "aspect_numerator": aspect_num, "aspect_denominator": aspect_den,
            "not_seekable": not_seekable, "video_bit_rate_k": video_k,
            "audio_bit_rate_k": audio_k}


class _BatchView:
    """One batch reader call's cells, read file by file."""

    def __init__(self, b):
        self.b = b
        self.types = memoryview(b.types).cast("i")
        self.ints = memoryview(b.scalars).cast("q")
        self.doubles = memoryview(b.scalars).cast("d")
        self.offsets = memoryview(b.offsets).cast("Q")
        self.lengths = memoryview(b.lengths).cast("I")
        self.starts = memoryview(b.present_starts).cast("I")
        self.present = memoryview(b.present).cast("I")

    def cells_of(self, i: int) -> List[int]:
        """The property indexes of the cells file i has, in order."""
        return self.present[self.starts[i]:self.starts[i + 1]].tolist()

    def ordered(self, i: int, ids: Tuple[int, ...]) -> List[Tuple[int, Any]]:
        """(identifier, value) of the file's properties, as _value gives them."""
        out: List[Tuple[int, Any]] = []
        n = self.b.count
        types = self.types
        heap = self.b.heap
        for k in self.cells_of(i):
            pid = ids[k]
            cell = k * n + i
            t = types[cell]
            if t == TYPE_DOUBLE:
                v: Any = self.doubles[cell]
            elif t in _INT_FORMATS:
                v = self.ints[cell]
            else:
                start = self.offsets[cell]
                data = heap[start:start + self.lengths[cell]]
                if t == TYPE_WIDE_STRING:
                    v = data.decode("utf-16-le", "surrogatepass")
                elif t == TYPE_BLOB and pid == PROP_AUDIO_FORMAT and len(data) >= 18:
                    v = AudioFormat.from_bytes(data)
                else:
                    v = data
            out.append((pid, v))
        return out

    def file_info(self, i: int) -> Dict[str, Any]:
        return _file_info_of(self.b.file_info[608 * i:608 * (i + 1)])

    def json_line(self, i: int, path: str, ids: Tuple[int, ...]) -> str:
        """The file's tavinfo --json line, made from the cells as the json
        module takes them (no Description, no AudioFormat objects); by way of
        json_line where a value needs the writer by hand."""
        n = self.b.count
        types = self.types
        heap = self.b.heap
        props: Dict[str, Any] = {}
        cells: Dict[int, Any] = {}  # of the lists
        code = None
        try:
            for k in self.cells_of(i):
                pid = ids[k]
                cell = k * n + i
                t = types[cell]
                if pid >= 0x10000:
                    if t == TYPE_DOUBLE:
                        cells[pid] = self.doubles[cell]
                    elif t in _INT_FORMATS:
                        cells[pid] = self.ints[cell]
                    elif t == TYPE_WIDE_STRING:
                        start = self.offsets[cell]
                        cells[pid] = heap[start:start + self.lengths[cell]].decode(
                            "utf-16-le", "surrogatepass")
                    continue
                if t == TYPE_DOUBLE:
                    v: Any = _json_double(self.doubles[cell])
                elif t in _INT_FORMATS:
                    v = self.ints[cell]
                    if pid == 1:
                        code = v
                else:
                    start = self.offsets[cell]
                    data = heap[start:start + self.lengths[cell]]
                    if t == TYPE_WIDE_STRING:
                        v = data.decode("utf-16-le", "surrogatepass")
                    elif t == TYPE_BLOB and pid == PROP_AUDIO_FORMAT and len(data) >= 18:
                        v = dict(zip(_AUDIO_FIELDS, _AUDIO_LAYOUT.unpack_from(data)))
                    else:
                        v = data.hex()
                props[_KEYS.get(pid) or str(pid)] = v
            (record_size, format_code, subtype_code, width, height, depth, _, frame_count,
             video_ms, audio_ms, frame_rate, audio, _, audio_only, video_codec, audio_codec,
             aspect_num, aspect_den, _, not_seekable, video_k, audio_k,
             _) = _FILE_INFO_LAYOUT.unpack_from(self.b.file_info, 608 * i)
            lists = _lists_of_cells(cells, {420: props.get("stream_count"),
                                            421: props.get("chapter_count")})
            if lists is None:  # more than the batch read asked for: by handle
                return describe(path).to_json()
            listed, chaptered = _plain_lists(lists[0], lists[1], _plain)
            line = _ENCODER.encode({
                "path": path, "ok": True, "format": FORMAT_NAMES.get(code),
                "properties": props,
                "file_info": {
                    "record_size": record_size, "format_code": format_code,
                    "subtype_code": subtype_code, "width": width, "height": height,
                    "video_bit_depth": depth, "frame_count": frame_count,
                    "video_duration_ms": video_ms, "audio_duration_ms": audio_ms,
                    "frame_rate": _json_double(frame_rate),
                    "audio_format": dict(zip(_AUDIO_FIELDS, _AUDIO_LAYOUT.unpack(audio))),
                    "audio_only": audio_only, "video_codec": _codec_text(video_codec),
                    "audio_codec": _codec_text(audio_codec), "aspect_numerator": aspect_num,
                    "aspect_denominator": aspect_den, "not_seekable": not_seekable,
                    "video_bit_rate_k": video_k, "audio_bit_rate_k": audio_k},
                "streams": listed, "chapters": chaptered})
            if _JSON_OTHERWISE.search(line) is None:
                return line
        except _ByHand:
            pass
        split = _split_lists(self.ordered(i, ids))
        if split is None:
            return describe(path).to_json()
        ordered, streams, chapters = split
        fmt = ordered[0][1] if ordered and ordered[0][0] == 1 else None
        return json_line(path, FORMAT_NAMES.get(fmt) if isinstance(fmt, int) else None, ordered,
                         self.file_info(i), streams, chapters)

    def status(self, i: int) -> Tuple[Optional[int], Optional[int]]:
        if not self.b.stat_ok[i]:
            return None, None
        return (memoryview(self.b.file_size).cast("q")[i],
                memoryview(self.b.mtime_ns).cast("q")[i])


def _describe_handle(handle: int, path: str) -> Description:
    info = FileInfo()
    lib.TAV_GetFileInfo(handle, ctypes.byref(info))
    ordered: List[Tuple[int, Any]] = []
    for pid in CATALOGUE_IDS:
        got = _native_read(handle, pid)
        if got is not None:
            ordered.append((pid, _value(pid, got[0], got[1])))
    file_info: Dict[str, Any] = {}
    for name in _FILE_INFO_FIELDS:
        v = getattr(info, name)
        if name in ("video_codec", "audio_codec"):
            v = _codec_field(v)
        elif name == "audio_format":
            v = AudioFormat(*(getattr(v, f) for f in _AUDIO_FIELDS))
        file_info[name] = v

    def read(pid: int) -> Any:
        got = _native_read(handle, pid)
        return None if got is None else _value(pid, got[0], got[1])

    streams, chapters = _read_lists(read, dict(ordered))
    return _description(path, ordered, file_info, streams, chapters)


def _description(path: str, ordered: List[Tuple[int, Any]], file_info: Dict[str, Any],
                 streams: Optional[List[Stream]] = None,
                 chapters: Optional[List[Chapter]] = None) -> Description:
    """The Description of a file from its properties in identifier order
    and its FileInfo fields by name (read from a handle, or from a line of
    tavinfo --json kept in a catalogue)."""
    by_id = dict(ordered)
    fmt = by_id.get(1)

    def flag(pid: int) -> bool:
        v = by_id.get(pid)
        return isinstance(v, int) and v != 0

    seekable = by_id.get(16)
    audio = by_id.get(10) if isinstance(by_id.get(10), AudioFormat) else None
    code = fmt if isinstance(fmt, int) else 0
    streams = streams or []

    def listed_codec(kind: str) -> Optional[str]:
        st = next((st for st in streams if st.kind == kind), None)
        return st.codec_id if st is not None else None

    return Description(
        path=path,
        format_code=fmt if isinstance(fmt, int) else 0,
        format=FORMAT_NAMES.get(fmt) if isinstance(fmt, int) else None,
        subtype=by_id.get(2),
        width=by_id.get(3),
        height=by_id.get(4),
        frame_rate=by_id.get(9),
        aspect_ratio=by_id.get(14),
        duration_ms=by_id.get(100),
        video_duration_ms=by_id.get(7),
        audio_duration_ms=by_id.get(8),
        video_codec=by_id.get(12),
        audio_codec=by_id.get(13),
        video_bit_rate=by_id.get(17),
        audio_bit_rate=by_id.get(18),
        audio_format=by_id.get(10) if isinstance(by_id.get(10), AudioFormat) else None,
        has_video=flag(20),
        has_audio=flag(11),
        seekable=None if seekable is None else bool(seekable),
        title=by_id.get(101),
        artist=by_id.get(102),
        album=by_id.get(104),
        genre=by_id.get(103),
        markers=[name for pid, name in _MARKERS if flag(pid)],
        properties={PROPERTY_NAMES.get(pid, str(pid)): v for pid, v in ordered},
        file_info=file_info,
        _ordered=ordered,
        video_codec_id=codec_id(by_id.get(12), code) or listed_codec("video"),
        audio_codec_id=codec_id(by_id.get(13), code, audio.format_tag if audio else 0,
                                audio.bits_per_sample if audio else 0) or listed_codec("audio"),
        streams=streams,
        chapters=chapters or [],
    )


from ._native import read_property as _native_read  # noqa: E402
from . import _batch  # noqa: E402


def _as_text_path(path: PathLike) -> str:
    p = os.fspath(path)
    return os.fsdecode(p) if isinstance(p, bytes) else p


# tavinfo's words for what the operating system refuses.
REASON_UNREADABLE = "cannot be opened for reading"
REASON_FOLDER = "is a directory"
REASON_NOT_REGULAR = "not a regular file (a FIFO, device or socket)"
REASON_NOT_MEDIA = "not recognised as a media file"


def _os_refusal(path: str) -> Optional[OSError]:
    """The error of what the operating system refuses about the path, or
    None when it is a regular file that opens for reading.  Never opens
    anything but a regular file, so a FIFO cannot block."""
    try:
        st = os.stat(path)
    except FileNotFoundError as e:
        return _with_reason(FileNotFoundError(e.errno, e.strerror, path), REASON_UNREADABLE)
    except PermissionError as e:
        return _with_reason(PermissionError(e.errno, e.strerror, path), REASON_UNREADABLE)
    except OSError as e:  # a name too long for the system, a link loop, ...
        return _with_reason(OSError(e.errno, e.strerror, path), REASON_UNREADABLE)
    if stat.S_ISDIR(st.st_mode):
        return _with_reason(IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path),
                            REASON_FOLDER)
    if not stat.S_ISREG(st.st_mode):
        return _with_reason(OSError(errno.ENXIO, "not a regular file", path), REASON_NOT_REGULAR)
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0))
    except PermissionError as e:
        return _with_reason(PermissionError(e.errno, e.strerror, path), REASON_UNREADABLE)
    except OSError as e:
        return _with_reason(OSError(e.errno, e.strerror, path), REASON_UNREADABLE)
    os.close(fd)
    return None


def _with_reason(error: OSError, reason: str) -> OSError:
    error.reason = reason  # type: ignore[attr-defined]
    return error


def refusal_reason(path: str) -> str:
    """Why the library may have refused a path, in tavinfo's words."""
    refused = _os_refusal(path)
    return refused.reason if refused is not None else REASON_NOT_MEDIA  # type: ignore


def _beyond_path_rules(path: str) -> bool:
    """Paths the library's path open refuses by its own rules: longer than
    259 UTF-16 units, or without an extension in the last component."""
    units = len(path.encode("utf-16-le", "surrogatepass")) // 2
    name = path.replace("\\", "/").rsplit("/", 1)[-1]
    return units > MAX_PATH_UNITS or "." not in name


class Handle:
    """An open description: the library's handle, closed by ``close`` or at
    the end of a ``with`` block.  Any thread may read it while another
    closes it: a read holds the handle until it has copied what it read,
    ``close`` waits for the reads in progress, and a read of a closed handle
    raises ``ValueError``."""

    def __init__(self, handle: int, path: str, local: bool = False):
        self._handle: Optional[int] = handle
        self.path = path
        self._local = local  # opened by path: the description gives its size and time
        self._lock = threading.Condition(threading.Lock())
        self._readers = 0

    def describe(self) -> Description:
        with self._held() as h:
            d = _describe_handle(h, self.path)
        if self._local:
            from .fields import file_status
            d.file_size, d.modified_ns = file_status(self.path)
        return d

    def property(self, pid: int) -> Any:
        """One property by identifier, or None when absent."""
        with self._held() as h:
            got = _native_read(h, pid)
        return None if got is None else _value(pid, got[0], got[1])

    def file_info(self) -> FileInfo:
        info = FileInfo()
        with self._held() as h:
            lib.TAV_GetFileInfo(h, ctypes.byref(info))
        return info

    def close(self) -> None:
        with self._lock:
            h, self._handle = self._handle, None
            # Reads that began before keep the handle until they are done.
            while self._readers > 0:
                self._lock.wait()
        if h is not None:
            lib.TAV_Close(h)

    def _held(self) -> "_Use":
        with self._lock:
            if self._handle is None:
                raise ValueError("the handle is closed")
            self._readers += 1
            return _Use(self, self._handle)

    def _done(self) -> None:
        with self._lock:
            self._readers -= 1
            if self._readers == 0:
                self._lock.notify_all()

    def __enter__(self) -> "Handle":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass


class _Use:
    """One read's hold on a handle: the library's handle while it lasts."""

    def __init__(self, owner: Handle, handle: int):
        self.owner = owner
        self.handle = handle

    def __enter__(self) -> int:
        return self.handle

    def __exit__(self, *exc) -> None:
        self.owner._done()


def open(path: PathLike) -> Handle:  # noqa: A001 (the module's own open)
    """Opens a file by path and returns its :class:`Handle`.  A path longer
    than the library's 259 characters or without an extension is read as a
    stream with its extension's format code as the hint, so the content
    decides as for any other path.  Raises ``FileNotFoundError``,
    ``IsADirectoryError``, ``PermissionError`` or ``OSError`` for what the
    system refuses, :class:`NotMediaError` when the content is not media."""
    text = _as_text_path(path)
    handle = lib.TAV_OpenFile(utf16z(text))
    if not handle:
        refused = _os_refusal(text)
        if refused is not None:
            raise refused
        if _beyond_path_rules(text):
            with builtins.open(text, "rb") as f:
                handle = _open_source(f, extension_format(text), text)
        if not handle:
            raise NotMediaError(text, REASON_NOT_MEDIA)
    return Handle(handle, text, local=True)


def describe(path: PathLike, *, timeout: float = 30.0, retries: int = 2,
             insecure: bool = False) -> Description:
    """Describes a file by path (any length, with or without an extension:
    see :func:`open`), or an ``http://`` / ``https://`` URL by range
    requests (see :mod:`tav.http`; ``timeout``, ``retries`` and ``insecure``
    apply to URLs only).  A URL that cannot be read raises
    :class:`tav.http.HTTPReadError` (an OSError)."""
    if isinstance(path, str) and _http.is_url(path):
        with _http.RangeFile(path, timeout=timeout, retries=retries, insecure=insecure) as f:
            hint = extension_format(_http.url_path(path))
            return _describe_source(f, hint, None, path)
    if _batch.helper is not None:
        text = _as_text_path(path)
        if "\0" not in text:
            b = _batch.read([text], _DESCRIBE_IDS,
                            _batch.WITH_FILE_INFO | _batch.WITH_STATUS)
            if b is not None and b.opened[0]:
                view = _BatchView(b)
                split = _split_lists(view.ordered(0, _DESCRIBE_IDS))
                if split is not None:  # else more streams than it read: by handle
                    ordered, streams, chapters = split
                    d = _description(text, ordered, view.file_info(0), streams, chapters)
                    d.file_size, d.modified_ns = view.status(0)
                    return d
    with open(path) as h:
        return h.describe()


def describe_many(paths, *, jobs: Optional[int] = None, walk: bool = True,
                  columns: Optional[List[str]] = None, recurse: bool = True,
                  only_known_extensions: bool = False):
    """A pandas data frame of many files on this machine: one typed row per
    file, the catalogue columns of :mod:`tav.fields` (those of ``tavinfo
    --csv --fields``), in tavinfo's order.  Folders among ``paths`` stand for
    their files (entries that are not media are left out, as tavinfo skips
    them); files that are refused keep a row with ``ok`` False and
    ``error``.  ``jobs`` threads describe at once (default: the cores);
    ``only_known_extensions`` opens in folders only the names the library
    classifies."""
    from . import fields as _fields
    return _fields.describe_many(paths, jobs=jobs, walk=walk, columns=columns, recurse=recurse,
                                 only_known_extensions=only_known_extensions)


class _StreamSource:
    """A byte source over a Python file object, with a ctypes table laid out
    as the library's C interface.  Exceptions raised by the file object are
    kept and end the read as a failure; nothing crosses into C."""

    def __init__(self, fileobj: BinaryIO, name: Optional[str]):
        self.f = fileobj
        self.error: Optional[BaseException] = None
        self.name_buf = utf16z(name) if name is not None else None
        # Asked once, before the open, so that a size the interface cannot
        # carry is refused here rather than wrapped on its way into C.
        self.size = _checked_size(self._measure())
        self.vtbl = ByteSourceVtbl(GET_SIZE(self._size), READ(self._read), SEEK(self._seek),
                                   GET_NAME(self._name), RELEASE(self._release))
        self.obj = ByteSourceObject(ctypes.pointer(self.vtbl))

    def _guard(self, fn, failure):
        if self.error is not None:
            return failure
        try:
            return fn()
        except BaseException as e:  # kept, re-raised after the library returns
            self.error = e
            return failure

    def _measure(self) -> Any:
        try:
            fileno = self.f.fileno()
        except (AttributeError, OSError, ValueError):
            fileno = None
        if fileno is not None:
            st = os.fstat(fileno)
            if stat.S_ISREG(st.st_mode):
                return st.st_size
        here = self.f.tell()
        end = self.f.seek(0, 2)
        self.f.seek(here, 0)
        return end

    def _size(self, _self) -> int:
        return self.size

    def _read(self, _self, dst, length, got) -> int:
        def read() -> int:
            got[0] = 0
            done = 0
            # Short reads from the file object are joined: the library
            # expects a short read only at the end of the data.
            while done < length:
                chunk = _bytes_read(self.f.read(length - done))
                if not chunk:
                    break
                if len(chunk) > length - done:
                    chunk = chunk[:length - done]
                ctypes.memmove(dst + done, chunk, len(chunk))
                done += len(chunk)
            got[0] = done
            return 1 if done > 0 else 0
        return self._guard(read, 0)

    def _seek(self, _self, offset, origin) -> int:
        def seek() -> int:
            if origin not in (0, 1, 2):
                return 0
            # A position before the start is refused here, as the library
            # expects of a source, rather than by an exception of the file.
            if origin == 0:
                target = offset
            elif origin == 1:
                target = self.f.tell() + offset
            else:
                target = self.size + offset
            if target < 0:
                return 0
            try:
                self.f.seek(target, 0)
            except (OverflowError, ValueError):
                return 0  # a position the file object cannot express
            except OSError as e:
                if e.errno == errno.EINVAL:
                    return 0  # a position the system cannot reach: a failed seek
                raise
            return 1
        return self._guard(seek, 0)

    def _name(self, _self):
        return ctypes.addressof(self.name_buf) if self.name_buf is not None else None

    def _release(self, _self, _flags) -> None:
        pass  # the caller keeps its file object


# The largest size the byte-source interface carries (an unsigned 64-bit
# number); the library refuses sizes above 2^63 - 1 as the size of nothing.
_MAX_SIZE = 2 ** 64 - 1


def _checked_size(size: Any) -> int:
    """The file object's size as the interface carries it; ValueError for a
    size that is not an integer or does not fit."""
    if isinstance(size, bool) or not isinstance(size, int):
        raise ValueError(f"the file object's size is not an integer: {size!r}")
    if size < 0 or size > _MAX_SIZE:
        raise ValueError(f"the file object's size {size} is out of range "
                         f"(0 to 2^64 - 1)")
    return size


def _bytes_read(chunk: Any) -> bytes:
    """What a file object's read returned, as bytes: any bytes-like object
    (bytes, bytearray, memoryview, array) is taken; text and None are not
    the bytes of a file."""
    if isinstance(chunk, bytes):
        return chunk
    if isinstance(chunk, str):
        raise TypeError("read() returned str: a binary file object is needed "
                        "(open the file with 'rb')")
    if chunk is None:
        raise TypeError("read() returned None (a non-blocking stream with no data "
                        "ready): a blocking binary file object is needed")
    try:
        return memoryview(chunk).tobytes()
    except TypeError:
        raise TypeError(f"read() returned {type(chunk).__name__}, not a bytes-like "
                        "object") from None


def describe_stream(fileobj: BinaryIO, hint: int = 0, name: Optional[str] = None) -> Description:
    """Describes a seekable binary file object (an open file, ``io.BytesIO``,
    a wrapper over an HTTP response) through the library's caller-source
    interface.  ``hint`` is a format code to try first (0: the content
    decides); ``name``, if given, is the source's name (its extension helps
    some formats).  An exception raised by the file object is re-raised
    after the library returns.  ``read`` may return any bytes-like object;
    text or None raises ``TypeError``.  The size (from ``fileno`` or a seek
    to the end) is asked once, before the open: one that is not an integer
    from 0 to 2^64 - 1 raises ``ValueError``."""
    label = name if name is not None else getattr(fileobj, "name", "<stream>")
    if not isinstance(label, str):
        label = "<stream>"
    return _describe_source(fileobj, hint, name, label)


def _open_source(fileobj: BinaryIO, hint: int, name: Optional[str]) -> Optional[int]:
    """The library's handle of the file object, or None when it refused it;
    an exception the file object raised is raised again."""
    source = _StreamSource(fileobj, name)
    handle = lib.TAV_OpenStream(ctypes.byref(source.obj), int(hint))
    if source.error is not None:
        if handle:
            lib.TAV_Close(handle)
        raise source.error
    return handle or None


def _describe_source(fileobj: BinaryIO, hint: int, name: Optional[str],
                     label: str) -> Description:
    handle = _open_source(fileobj, hint, name)
    if not handle:
        raise NotMediaError(label, REASON_NOT_MEDIA)
    with Handle(handle, label) as h:
        return h.describe()
