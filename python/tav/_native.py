"""The shared library and the C layout of its interface, through ctypes."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from typing import List

from ._names import PROPERTY_NAMES

TAV_OK = 0
TAV_E_FAIL = -2147467259  # 0x80004005 as a signed 32-bit result

TYPE_INT32 = 1
TYPE_INT16 = 2
TYPE_UINT32 = 3
TYPE_DOUBLE = 4
TYPE_INT64 = 5
TYPE_RAW16 = 6
TYPE_WIDE_STRING = 7
TYPE_BLOB = 8

PROP_AUDIO_FORMAT = 10

# Every property identifier the library may hand out, in order: the named
# ones.
CATALOGUE_IDS = tuple(sorted(PROPERTY_NAMES))


class AudioFormatRecord(ctypes.Structure):
    """The 18-byte audio format record (WAVEFORMATEX layout)."""

    _pack_ = 2
    _fields_ = [
        ("format_tag", ctypes.c_uint16),
        ("channels", ctypes.c_uint16),
        ("samples_per_sec", ctypes.c_uint32),
        ("avg_bytes_per_sec", ctypes.c_uint32),
        ("block_align", ctypes.c_uint16),
        ("bits_per_sample", ctypes.c_uint16),
        ("extra_size", ctypes.c_uint16),
    ]


class FileInfo(ctypes.Structure):
    """The 608-byte record filled by TAV_GetFileInfo."""

    _fields_ = [
        ("record_size", ctypes.c_uint32),
        ("format_code", ctypes.c_uint32),
        ("subtype_code", ctypes.c_uint32),
        ("width", ctypes.c_uint16),
        ("height", ctypes.c_uint16),
        ("video_bit_depth", ctypes.c_uint16),
        ("reserved_18", ctypes.c_uint16),
        ("frame_count", ctypes.c_uint32),
        ("video_duration_ms", ctypes.c_uint32),
        ("audio_duration_ms", ctypes.c_uint32),
        ("frame_rate", ctypes.c_double),
        ("audio_format", AudioFormatRecord),
        ("reserved_58", ctypes.c_uint16),
        ("audio_only", ctypes.c_uint32),
        ("video_codec", ctypes.c_uint16 * 128),
        ("audio_codec", ctypes.c_uint16 * 128),
        ("aspect_numerator", ctypes.c_int32),
        ("aspect_denominator", ctypes.c_int32),
        ("reserved_584", ctypes.c_uint32),
        ("not_seekable", ctypes.c_uint32),
        ("video_bit_rate_k", ctypes.c_uint32),
        ("audio_bit_rate_k", ctypes.c_uint32),
        ("reserved_600", ctypes.c_uint8 * 8),
    ]


assert ctypes.sizeof(AudioFormatRecord) == 18
assert ctypes.sizeof(FileInfo) == 608
assert FileInfo.audio_format.offset == 40 and FileInfo.video_codec.offset == 64

# The byte-source table: five operations, each taking the object first.  On
# 32-bit x86 Windows they are thiscall members, which ctypes cannot build.
GET_SIZE = ctypes.CFUNCTYPE(ctypes.c_uint64, ctypes.c_void_p)
READ = ctypes.CFUNCTYPE(
    ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32,
    ctypes.POINTER(ctypes.c_uint32))
SEEK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int32)
GET_NAME = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p)
RELEASE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint32)


class ByteSourceVtbl(ctypes.Structure):
    _fields_ = [
        ("GetSize", GET_SIZE),
        ("Read", READ),
        ("Seek", SEEK),
        ("GetName", GET_NAME),
        ("Release", RELEASE),
    ]


class ByteSourceObject(ctypes.Structure):
    _fields_ = [("vtbl", ctypes.POINTER(ByteSourceVtbl))]


def _library_names() -> List[str]:
    if sys.platform == "win32":
        return ["tav.dll"]
    if sys.platform == "darwin":
        return ["libtav.1.dylib", "libtav.dylib"]
    return ["libtav.so.1", "libtav.so"]


def _load() -> "tuple[ctypes.CDLL, str]":
    """Finds the library: TAV_LIBRARY, then beside this package, then the
    system's loader.  ImportError names every place tried."""
    tried: List[str] = []
    candidates: List[str] = []
    override = os.environ.get("TAV_LIBRARY")
    if override:
        candidates.append(override)
    here = os.path.dirname(os.path.abspath(__file__))
    candidates += [os.path.join(here, name) for name in _library_names()]
    for path in candidates:
        if not os.path.isfile(path):
            tried.append(f"{path} (no such file)")
            continue
        try:
            return ctypes.CDLL(path), path
        except OSError as e:
            tried.append(f"{path} ({e})")
    for name in _library_names() + [ctypes.util.find_library("tav") or ""]:
        if not name:
            continue
        try:
            return ctypes.CDLL(name), name
        except OSError as e:
            tried.append(f"{name} through the system loader ({e})")
    raise ImportError("the TAV library was not found; tried: " + "; ".join(tried))


lib, library_path = _load()

lib.TAV_OpenFile.restype = ctypes.c_void_p
lib.TAV_OpenFile.argtypes = [ctypes.c_void_p]
lib.TAV_OpenStream.restype = ctypes.c_void_p
lib.TAV_OpenStream.argtypes = [ctypes.c_void_p, ctypes.c_int32]
lib.TAV_GetFileInfo.restype = ctypes.c_int32
lib.TAV_GetFileInfo.argtypes = [ctypes.c_void_p, ctypes.POINTER(FileInfo)]
lib.TAV_GetProperty.restype = ctypes.c_int32
lib.TAV_GetProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32),
    ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_int32)]
_get_property = lib.TAV_GetProperty
lib.TAV_Close.restype = None
lib.TAV_Close.argtypes = [ctypes.c_void_p]

# The same library with calls that keep the interpreter lock: for the short
# reads of a store (a property, a close), where giving the lock up and taking
# it back costs more than the call and makes threads queue for it.  Opens,
# which read the file, go through lib and let other threads run.
# Its TAV_GetProperty is called without argument conversion: the handle as a
# c_void_p, the identifier as an int, the out-values by reference.
held = ctypes.PyDLL(library_path)
held.TAV_GetProperty.restype = ctypes.c_int32
held.TAV_Close.restype = None
held.TAV_Close.argtypes = [ctypes.c_void_p]


def utf16z(text: str) -> ctypes.Array:
    """A NUL-terminated UTF-16 buffer of the text (lone surrogates kept, as
    file names that are not UTF-8 carry them on POSIX)."""
    data = text.encode("utf-16-le", "surrogatepass") + b"\0\0"
    return ctypes.create_string_buffer(data, len(data))


_slots = threading.local()


def read_property(handle: int, pid: int):
    """(type, bytes) of one property, or None when absent."""
    # The three out-values are made once per thread, not once per call.
    slots = getattr(_slots, "values", None)
    if slots is None:
        ptype, data, size = ctypes.c_int32(0), ctypes.c_void_p(None), ctypes.c_int32(0)
        slots = _slots.values = (ptype, data, size, ctypes.byref(ptype), ctypes.byref(data),
                                 ctypes.byref(size))
    ptype, data, size, ptype_ref, data_ref, size_ref = slots
    data.value = None
    if _get_property(handle, pid, ptype_ref, data_ref, size_ref) != TAV_OK or not data.value:
        return None
    n = size.value if size.value > 0 else 0
    if ptype.value == TYPE_WIDE_STRING:
        n *= 2
    return ptype.value, ctypes.string_at(data.value, n)
