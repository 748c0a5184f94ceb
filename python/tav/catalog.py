"""Read the catalogue that ``tavinfo --catalog lib.sqlite ROOT...`` keeps.

    >>> import tav.catalog
    >>> with tav.catalog.open("lib.sqlite") as cat:
    ...     films = [d for d in cat.descriptions() if d.width and d.width >= 1920]
    ...     frame = cat.dataframe()          # one row per file (pandas)
    ...     per_format = frame.groupby("format")["duration_ms"].sum() / 3.6e6

The catalogue is an SQLite database (schema in ``docs/tavinfo-output.md``);
it is opened read-only, so a scan may run at the same time.  A file that is
not a catalogue, or one of a newer schema, raises :class:`CatalogError`.
"""

from __future__ import annotations

import json
import math
import os
import sqlite3
import urllib.parse
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple

from . import AudioFormat, Description, _description
from ._names import PROPERTY_NAMES
from .streams import lists_from_json

__all__ = ["open", "Catalog", "CatalogError", "SCHEMA_VERSION", "description_from_json"]

# The newest schema this package reads, and the mark of a catalogue in the
# database header ("TAVC"), as tavinfo writes them.
SCHEMA_VERSION = 2
APPLICATION_ID = 0x54415643

_PROPERTY_IDS = {name: pid for pid, name in PROPERTY_NAMES.items()}
_DOUBLE_IDS = frozenset((9, 14))  # frame rate, aspect ratio: null when not finite

# The files table's columns of a data frame: the path as text, everything
# but the stored JSON line and the path's bytes.
_FRAME_COLUMNS = (
    "id", "path_text AS path", "size", "mtime_ns", "inode", "device", "ok", "reason", "format",
    "format_code", "subtype_code", "duration_ms", "video_duration_ms", "audio_duration_ms",
    "width", "height", "frame_rate", "aspect_ratio", "frame_count", "video_codec",
    "video_bit_rate", "audio_codec", "sample_rate", "channels", "bits_per_sample",
    "audio_bit_rate", "title", "artist", "album", "genre", "encoder", "scan", "changed_at",
    "missing_since")
# Those version 2 added: the list counts and the file-level tags.
_V2_COLUMNS = ("stream_count", "chapter_count", "date", "creation_time", "location",
               "track_number", "track_total", "disc_number", "disc_total", "album_artist",
               "composer", "comment", "publisher", "encoded_by")
_REAL_COLUMNS = frozenset(("frame_rate", "aspect_ratio"))
_TEXT_COLUMNS = frozenset(("path", "reason", "format", "video_codec", "audio_codec", "title",
                           "artist", "album", "genre", "encoder", "date", "creation_time",
                           "location", "album_artist", "composer", "comment", "publisher",
                           "encoded_by"))


class CatalogError(ValueError):
    """The file is not a catalogue this package reads; ``reason`` says why."""

    def __init__(self, path: str, reason: str):
        super().__init__(f"{path}: {reason}")
        self.path = path
        self.reason = reason


def _audio_format(value: Any) -> Any:
    return AudioFormat(**value) if isinstance(value, dict) else value


def description_from_json(line: str) -> Description:
    """The Description of one described file from its ``tavinfo --json``
    line; its ``to_json()`` gives the line back."""
    record = json.loads(line)
    if not record.get("ok"):
        raise ValueError("the line is of a file that was not described")
    ordered: List[Tuple[int, Any]] = []
    for name, value in record["properties"].items():
        pid = _PROPERTY_IDS.get(name)
        if pid is None:
            pid = int(name)
        if pid in _DOUBLE_IDS:
            value = math.nan if value is None else float(value)
        elif pid == 10:
            value = _audio_format(value)
        ordered.append((pid, value))
    info = dict(record["file_info"])
    info["audio_format"] = _audio_format(info["audio_format"])
    info["frame_rate"] = math.nan if info["frame_rate"] is None else float(info["frame_rate"])
    streams, chapters = lists_from_json(record)
    return _description(record["path"], ordered, info, streams, chapters)


class Catalog:
    """An open catalogue (read-only).  Rows of files that are gone since a
    scan with ``--keep-missing`` are left out unless asked for."""

    def __init__(self, path: "os.PathLike[str] | str"):
        self.path = os.fspath(path)
        if not os.path.isfile(self.path):
            raise CatalogError(self.path, "no such catalogue")
        uri = "file:" + urllib.parse.quote(os.path.abspath(self.path)) + "?mode=ro"
        try:
            self._db = sqlite3.connect(uri, uri=True, check_same_thread=False)
            app = self._db.execute("PRAGMA application_id").fetchone()[0]
            version = self._db.execute("PRAGMA user_version").fetchone()[0]
        except sqlite3.DatabaseError as e:
            raise CatalogError(self.path, f"not a tavinfo catalogue ({e})") from None
        if app != APPLICATION_ID:
            self._db.close()
            raise CatalogError(self.path, "not a tavinfo catalogue")
        if version > SCHEMA_VERSION:
            self._db.close()
            raise CatalogError(self.path, f"written by a newer tavinfo (catalogue schema "
                                          f"{version}; this package reads up to {SCHEMA_VERSION})")
        self.version = version

    def close(self) -> None:
        self._db.close()

    def __enter__(self) -> "Catalog":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _where(self, where: Optional[str], missing: bool) -> str:
        parts = [] if missing else ["missing_since IS NULL"]
        if where:
            parts.append(f"({where})")
        return (" WHERE " + " AND ".join(parts)) if parts else ""

    def lines(self, where: Optional[str] = None, params: Sequence[Any] = (),
              missing: bool = False) -> Iterator[str]:
        """The stored ``tavinfo --json`` lines, by path; ``where`` is an SQL
        condition on the files table (``"format = ?"``, with ``params``)."""
        sql = "SELECT json FROM files" + self._where(where, missing) + " ORDER BY path"
        for (line,) in self._db.execute(sql, tuple(params)):
            yield line

    def descriptions(self, where: Optional[str] = None, params: Sequence[Any] = (),
                     missing: bool = False) -> Iterator[Description]:
        """A :class:`tav.Description` per described file, by path (files
        that were refused have none: see ``dataframe()``'s ok and reason)."""
        condition = "ok = 1" + (f" AND ({where})" if where else "")
        sql = ("SELECT json, size, mtime_ns FROM files" + self._where(condition, missing) +
               " ORDER BY path")
        for line, size, mtime_ns in self._db.execute(sql, tuple(params)):
            d = description_from_json(line)
            # The size and modification time the scan saw.
            d.file_size, d.modified_ns = size, mtime_ns
            yield d

    def dataframe(self, where: Optional[str] = None, params: Sequence[Any] = (),
                  missing: bool = False):
        """The files table as a pandas DataFrame, one row per file, the path
        as text (nullable integer columns stay integers)."""
        import pandas as pd

        columns = _FRAME_COLUMNS + (_V2_COLUMNS if self.version >= 2 else ())
        sql = ("SELECT " + ", ".join(columns) + " FROM files" +
               self._where(where, missing) + " ORDER BY path")
        frame = pd.read_sql_query(sql, self._db, params=tuple(params))
        for column in frame.columns:
            if column in _REAL_COLUMNS:
                frame[column] = frame[column].astype("float64")
            elif column in _TEXT_COLUMNS:
                frame[column] = frame[column].astype("string")
            else:
                frame[column] = frame[column].astype("Int64")
        frame["ok"] = frame["ok"].astype(bool)
        return frame

    def streams(self):
        """The streams table as a pandas DataFrame, with each stream's path."""
        import pandas as pd

        return pd.read_sql_query(
            "SELECT files.path_text AS path, streams.* FROM streams JOIN files ON "
            "files.id = streams.file_id ORDER BY files.path, stream_index", self._db)

    def chapters(self):
        """The chapters table as a pandas DataFrame, with each chapter's path."""
        import pandas as pd

        return pd.read_sql_query(
            "SELECT files.path_text AS path, chapters.* FROM chapters JOIN files ON "
            "files.id = chapters.file_id ORDER BY files.path, chapter_index", self._db)


def open(path: "os.PathLike[str] | str") -> Catalog:  # noqa: A001 (the module's own open)
    """Opens a catalogue that ``tavinfo --catalog`` wrote, read-only."""
    return Catalog(path)
