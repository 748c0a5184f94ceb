"""Many files described in one call of the package's batch reader
(``libtavpy``, built beside the library): it opens each path, copies the
asked properties out, closes the handle and takes the file's size and time,
on threads of its own, without the interpreter lock.  Where the reader is
missing (a library installed without it, Windows), ``helper`` is None and
the package reads property by property as before; the results are the same.
"""

from __future__ import annotations

import ctypes
import functools
import os
import sys
from typing import List, Optional, Sequence, Tuple

from . import _native

WITH_FILE_INFO = 1
WITH_STATUS = 2


class _Library(ctypes.Structure):
    _fields_ = [("open_file", ctypes.c_void_p), ("get_property", ctypes.c_void_p),
                ("get_file_info", ctypes.c_void_p), ("close", ctypes.c_void_p)]


class _Record(ctypes.Structure):
    _fields_ = [("count", ctypes.c_uint32), ("id_count", ctypes.c_uint32),
                ("opened", ctypes.c_void_p), ("types", ctypes.c_void_p),
                ("scalars", ctypes.c_void_p), ("offsets", ctypes.c_void_p),
                ("lengths", ctypes.c_void_p), ("heap", ctypes.c_void_p),
                ("heap_size", ctypes.c_uint64), ("stat_ok", ctypes.c_void_p),
                ("file_size", ctypes.c_void_p), ("mtime_ns", ctypes.c_void_p),
                ("file_info", ctypes.c_void_p), ("present_starts", ctypes.c_void_p),
                ("present", ctypes.c_void_p), ("block", ctypes.c_void_p),
                ("block_size", ctypes.c_uint64), ("storage", ctypes.c_void_p)]


def _helper_names() -> List[str]:
    return [] if sys.platform == "win32" else ["libtavpy.so"]


def _load():
    """The batch reader beside the library the package loaded, else beside
    the package; None when there is none (or TAV_NO_BATCH is set)."""
    if os.environ.get("TAV_NO_BATCH"):
        return None
    folders = []
    if os.path.sep in _native.library_path:
        folders.append(os.path.dirname(os.path.realpath(_native.library_path)))
        folders.append(os.path.dirname(os.path.abspath(_native.library_path)))
    folders.append(os.path.dirname(os.path.abspath(__file__)))
    for folder in folders:
        for name in _helper_names():
            path = os.path.join(folder, name)
            if not os.path.isfile(path):
                continue
            try:
                dll = ctypes.CDLL(path)
            except OSError:
                continue
            dll.TAVPY_Read.restype = ctypes.POINTER(_Record)
            dll.TAVPY_Read.argtypes = [ctypes.POINTER(_Library), ctypes.c_char_p, ctypes.c_char_p,
                                       ctypes.c_uint32, ctypes.c_void_p, ctypes.c_uint32,
                                       ctypes.c_uint32, ctypes.c_uint32]
            dll.TAVPY_Free.restype = None
            dll.TAVPY_Free.argtypes = [ctypes.POINTER(_Record)]
            return dll
    return None


helper = _load()

_address = lambda f: ctypes.cast(f, ctypes.c_void_p).value  # noqa: E731
_LIBRARY = _Library(_address(_native.lib.TAV_OpenFile), _address(_native.lib.TAV_GetProperty),
                    _address(_native.lib.TAV_GetFileInfo), _address(_native.lib.TAV_Close))


class Batch:
    """What one call found, copied out of the reader's memory: for cell
    ``k * count + i`` (property ``ids[k]`` of file ``i``) its type (0 when
    absent), a scalar (an integer, or a double's bits), and the offset and
    length of a string's or block's bytes in ``heap``."""

    __slots__ = ("count", "id_count", "opened", "types", "scalars", "offsets", "lengths", "heap",
                 "stat_ok", "file_size", "mtime_ns", "file_info", "present_starts", "present")

    def __init__(self, record: "_Record"):
        n, k = record.count, record.id_count
        cells = n * k
        # The reader lays every array in one block: one copy, then slices.
        base = record.block
        block = ctypes.string_at(base, record.block_size) if record.block_size else b""

        def part(address, width, length):
            if length == 0 or not address:
                return b""
            start = address - base
            return block[start:start + width * length]

        self.count, self.id_count = n, k
        self.opened = part(record.opened, 1, n)
        self.types = part(record.types, 4, cells)
        self.scalars = part(record.scalars, 8, cells)
        self.offsets = part(record.offsets, 8, cells)
        self.lengths = part(record.lengths, 4, cells)
        self.heap = part(record.heap, 1, record.heap_size)
        self.stat_ok = part(record.stat_ok, 1, n)
        self.file_size = part(record.file_size, 8, n)
        self.mtime_ns = part(record.mtime_ns, 8, n)
        self.file_info = part(record.file_info, 1, 608 * n)
        # The cells each file has: file i's property indexes are
        # present[present_starts[i]:present_starts[i + 1]] (uint32 each).
        self.present_starts = part(record.present_starts, 4, n + 1)
        starts = memoryview(self.present_starts).cast("I")
        self.present = part(record.present, 4, starts[n] if n else 0)


def encoded_paths(paths: Sequence[str]):
    """The paths as the reader takes them: UTF-16 for the library's open (lone
    surrogates kept), the system's bytes for the status, each ended by NUL."""
    joined = "\0".join(paths) + "\0"
    return (joined.encode("utf-16-le", "surrogatepass"),
            joined.encode(sys.getfilesystemencoding(), "surrogateescape"))


@functools.lru_cache(maxsize=16)
def _ids_array(ids: Tuple[int, ...]) -> ctypes.Array:
    return (ctypes.c_int32 * max(1, len(ids)))(*ids)


def read(paths: Sequence[str], ids: Sequence[int], flags: int, threads: int = 1,
         encoded=None) -> Optional[Batch]:
    """One call of the reader over the paths (none may hold a NUL); None when
    the reader is missing or refused the batch (out of memory)."""
    if helper is None:
        return None
    ids_array = _ids_array(tuple(ids))
    wide, raw = encoded if encoded is not None else encoded_paths(paths)
    record = helper.TAVPY_Read(ctypes.byref(_LIBRARY), wide, raw, len(paths),
                               ctypes.addressof(ids_array), len(ids), flags, max(1, threads))
    if not record:
        return None
    try:
        return Batch(record.contents)
    finally:
        helper.TAVPY_Free(record)
