"""The streams and chapters of a :class:`tav.Description`: one typed record
per stream the container declares (``VideoStream``, ``AudioStream``,
``SubtitleStream``, ``DataStream``, ``Attachment`` for attachments and cover
pictures) and one :class:`Chapter` per chapter, in the library's order.

Each record keeps every field the library handed out in ``fields``, keyed as
``tavinfo --json`` keys the objects of ``"streams"`` and ``"chapters"``; the
attributes are the same values with the flat fields' names (``duration_ms``)
and flags as booleans, ``None`` where the file gives nothing.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field, fields as _dataclass_fields
from typing import Any, Callable, Dict, Iterable, List, Optional, Tuple

from . import _json
from ._names import (CHAPTER_COUNT, CHAPTER_FIELD_NAMES, KIND_NAMES, MAX_CHAPTERS, MAX_STREAMS,
                     STREAM_COUNT, STREAM_FIELD_NAMES, chapter_property, stream_property)

__all__ = ["Stream", "VideoStream", "AudioStream", "SubtitleStream", "DataStream",
           "Attachment", "Chapter"]

# Fields whose attribute has another name, and those that are flags.
_ATTRIBUTES = {"duration": "duration_ms", "start_delay": "start_delay_ms",
               "start": "start_ms", "end": "end_ms"}
_FLAGS = frozenset(("default", "forced", "variable_rate"))
_REALS = frozenset(("display_aspect", "pixel_aspect", "frame_rate"))
_SUBTITLE_FORMATS = {1: "text", 2: "bitmap"}
_KIND_CODES = {name: code for code, name in KIND_NAMES.items()}


def _value_json(value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return _json.number(value)
    if isinstance(value, str):
        return _json.string(value)
    return _json.string(bytes(value).hex())


def _object_json(entries: Iterable[Tuple[str, str]]) -> str:
    return "{" + ",".join(_json.string(k) + ":" + v for k, v in entries) + "}"


@dataclass
class Stream:
    """What every stream has."""

    index: int
    kind: str  # "video", "audio", "subtitle", "data", "attachment"
    codec_id: Optional[str] = None  # short, lower case, as ffprobe names codecs
    codec_name: Optional[str] = None
    profile: Optional[str] = None
    track_id: Optional[int] = None  # track number, PID or stream id
    language: Optional[str] = None  # as stored: ISO 639-2 or BCP 47
    title: Optional[str] = None
    default: Optional[bool] = None
    forced: Optional[bool] = None
    duration_ms: Optional[int] = None
    bit_rate: Optional[int] = None
    start_delay_ms: Optional[int] = None
    fields: Dict[str, Any] = field(default_factory=dict, repr=False)

    def to_json(self) -> str:
        """The stream's object as ``tavinfo --json`` writes it."""
        def value(name: str, v: Any) -> str:
            if name == "kind" and v in KIND_NAMES:
                return _json.string(KIND_NAMES[v])
            return _value_json(v)
        return _object_json((k, value(k, v)) for k, v in self.fields.items())


@dataclass
class VideoStream(Stream):
    width: Optional[int] = None
    height: Optional[int] = None
    display_aspect: Optional[float] = None
    pixel_aspect: Optional[float] = None
    frame_rate: Optional[float] = None
    variable_rate: Optional[bool] = None
    scan_type: Optional[int] = None  # 1 progressive, 2 interlaced
    field_order: Optional[int] = None  # 1 top field first, 2 bottom field first
    bit_depth: Optional[int] = None
    chroma: Optional[str] = None  # "4:2:0"
    rotation: Optional[int] = None  # degrees clockwise to turn the picture upright
    color_primaries: Optional[int] = None  # ISO/IEC 23091-2 code points
    color_transfer: Optional[int] = None
    color_matrix: Optional[int] = None
    color_range: Optional[int] = None  # 1 limited, 2 full
    mastering_display: Optional[str] = None
    max_cll: Optional[int] = None
    max_fall: Optional[int] = None


@dataclass
class AudioStream(Stream):
    sample_rate: Optional[int] = None
    channels: Optional[int] = None
    channel_mask: Optional[int] = None
    channel_layout: Optional[str] = None  # "stereo", "5.1(side)"
    bits_per_sample: Optional[int] = None


@dataclass
class SubtitleStream(Stream):
    subtitle_format: Optional[str] = None  # "text" or "bitmap"
    width: Optional[int] = None
    height: Optional[int] = None


@dataclass
class DataStream(Stream):
    pass


@dataclass
class Attachment(Stream):
    """An attachment or a cover picture: its header's fields, never its bytes."""

    mime_type: Optional[str] = None
    data_size: Optional[int] = None
    picture_type: Optional[int] = None  # ID3 picture type, 3 the front cover
    file_name: Optional[str] = None
    width: Optional[int] = None
    height: Optional[int] = None


@dataclass
class Chapter:
    index: int
    start_ms: Optional[int] = None
    end_ms: Optional[int] = None
    title: Optional[str] = None
    language: Optional[str] = None
    fields: Dict[str, Any] = field(default_factory=dict, repr=False)

    def to_json(self) -> str:
        return _object_json((k, _value_json(v)) for k, v in self.fields.items())


_CLASSES = {1: VideoStream, 2: AudioStream, 3: SubtitleStream, 4: DataStream, 5: Attachment}


def _attributes(cls, values: Dict[str, Any]) -> Dict[str, Any]:
    names = {f.name for f in _dataclass_fields(cls)}
    out: Dict[str, Any] = {}
    for key, v in values.items():
        name = _ATTRIBUTES.get(key, key)
        if name not in names or name in ("index", "kind", "fields"):
            continue
        if key in _FLAGS and isinstance(v, int):
            v = v != 0
        elif key == "subtitle_format":
            v = _SUBTITLE_FORMATS.get(v, v)
        out[name] = v
    return out


def make_stream(index: int, values: Dict[str, Any]) -> Stream:
    """A stream's record from its fields by key (the kind as its code)."""
    code = values.get("kind")
    cls = _CLASSES.get(code, Stream)
    kind = KIND_NAMES.get(code, str(code))
    return cls(index=index, kind=kind, fields=dict(values), **_attributes(cls, values))


def make_chapter(index: int, values: Dict[str, Any]) -> Chapter:
    return Chapter(index=index, fields=dict(values), **_attributes(Chapter, values))


def read_lists(read: Callable[[int], Any],
               counts: Dict[int, Any]) -> Tuple[List[Stream], List[Chapter]]:
    """The listed streams and chapters of a handle: read(pid) gives a
    property's value or None; counts holds the stream and chapter counts.
    Streams are listed while they have a kind, within 256; chapters up to
    their count, within 1,024."""
    streams: List[Stream] = []
    n = counts.get(STREAM_COUNT) or 0
    for i in range(min(n, MAX_STREAMS)):
        kind = read(stream_property(i, 1))
        if kind is None:
            break
        values: Dict[str, Any] = {"kind": kind}
        for fid, name in STREAM_FIELD_NAMES.items():
            if fid == 1:
                continue
            v = read(stream_property(i, fid))
            if v is not None:
                values[name] = v
        streams.append(make_stream(i, values))
    chapters: List[Chapter] = []
    n = counts.get(CHAPTER_COUNT) or 0
    for i in range(min(n, MAX_CHAPTERS)):
        values = {}
        for fid, name in CHAPTER_FIELD_NAMES.items():
            v = read(chapter_property(i, fid))
            if v is not None:
                values[name] = v
        chapters.append(make_chapter(i, values))
    return streams, chapters


def lists_from_json(record: Dict[str, Any]) -> Tuple[List[Stream], List[Chapter]]:
    """The streams and chapters of a ``tavinfo --json`` line's object."""
    streams = []
    for i, obj in enumerate(record.get("streams") or []):
        values = {}
        for k, v in obj.items():
            if k == "kind" and isinstance(v, str):
                v = _KIND_CODES.get(v, v)
            elif k in _REALS:
                v = math.nan if v is None else float(v)
            values[k] = v
        streams.append(make_stream(i, values))
    chapters = [make_chapter(i, dict(obj)) for i, obj in enumerate(record.get("chapters") or [])]
    return streams, chapters


# The list fields a batch read asks for beside the properties: every field of
# the first BATCH_STREAMS streams and of the first BATCH_CHAPTERS chapters.
# A file that lists more is read again through its handle.
BATCH_STREAMS, BATCH_CHAPTERS = 8, 16
LIST_IDS = tuple([stream_property(i, f) for i in range(BATCH_STREAMS)
                  for f in STREAM_FIELD_NAMES] +
                 [chapter_property(i, f) for i in range(BATCH_CHAPTERS)
                  for f in CHAPTER_FIELD_NAMES])


def lists_of_cells(by_id: Dict[int, Any], counts: Dict[int, Any]):
    """(streams, chapters) of a batch read's list cells by identifier; None
    when the file lists more than the batch read asked for."""
    if not by_id:
        return [], []
    streams, chapters = read_lists(by_id.get, counts)
    if len(streams) == BATCH_STREAMS and (counts.get(STREAM_COUNT) or 0) > BATCH_STREAMS:
        return None
    if (counts.get(CHAPTER_COUNT) or 0) > BATCH_CHAPTERS:
        return None
    return streams, chapters


def split_lists(ordered: List[Tuple[int, Any]]):
    """(properties, streams, chapters) of a batch read's (identifier, value)
    pairs, as read_lists gives them; None when the file lists more than the
    batch read asked for."""
    props = [(pid, v) for pid, v in ordered if pid < 0x10000]
    got = lists_of_cells({pid: v for pid, v in ordered if pid >= 0x10000}, dict(props))
    return None if got is None else (props, got[0], got[1])


def plain_lists(streams: List[Stream], chapters: List[Chapter], plain: Callable[[Any], Any]):
    """The lists as the json module takes them (values through plain)."""
    return ([{k: (KIND_NAMES.get(v, v) if k == "kind" else plain(v))
              for k, v in st.fields.items()} for st in streams],
            [{k: plain(v) for k, v in ch.fields.items()} for ch in chapters])
