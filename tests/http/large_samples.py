"""Large files made from the bundled samples, so that what a URL costs can be
seen on files of a realistic size: the media data is lengthened (as a hole in
a sparse file where the layout allows, by repeating the stream where it does
not) and the headers are left as they are.  Each entry: (name, family, maker)."""

import os
import struct

LARGE = 64 * 1024 * 1024  # bytes of padding in the sparse files
REPEATED = 4 * 1024 * 1024  # at least this many bytes of a repeated stream


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _write_with_hole(path, head, hole, tail=b""):
    """head, then hole zero bytes (not written: a sparse file), then tail."""
    with open(path, "wb") as f:
        f.write(head)
        if tail:
            f.seek(hole, os.SEEK_CUR)
            f.write(tail)
        else:
            f.truncate(len(head) + hole)


def _top_boxes(data):
    boxes, at = [], 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size < 8:
            break
        boxes.append((kind, at, size))
        at += size
    return boxes


def _longer_mdat(source, target):
    """An ISO file whose media data box is LARGE bytes longer, wherever it is:
    zeros at the end of its payload, so chunk offsets stay right."""
    data = bytearray(_read(source))
    kind, at, size = next(b for b in _top_boxes(data) if b[0] == b"mdat")
    struct.pack_into(">I", data, at, size + LARGE)
    end = at + size
    _write_with_hole(target, bytes(data[:end]), LARGE, bytes(data[end:]))


def _chunk(data, start, end, ident):
    at = start
    while at + 8 <= end:
        kind, size = struct.unpack("<4sI", data[at:at + 8])
        if kind == ident or (kind == b"LIST" and data[at + 8:at + 12] == ident):
            return at, size
        at += 8 + size + (size & 1)
    raise ValueError("no %r chunk" % ident)


def _longer_riff_chunk(source, target, ident):
    """A RIFF file whose chunk (or LIST) ident is LARGE bytes longer: zeros at
    the end of its payload, so an index relative to "movi" stays right."""
    data = bytearray(_read(source))
    at, size = _chunk(data, 12, len(data), ident)
    struct.pack_into("<I", data, at + 4, size + LARGE)
    struct.pack_into("<I", data, 4, struct.unpack_from("<I", data, 4)[0] + LARGE)
    end = at + 8 + size
    _write_with_hole(target, bytes(data[:end]), LARGE, bytes(data[end:]))


def _trailing_hole(source, target):
    """The file, then LARGE zero bytes after its end."""
    _write_with_hole(target, _read(source), LARGE)


def _repeated(source, target):
    """The stream repeated until it is REPEATED bytes long (program and
    transport streams and MPEG audio stay valid when repeated)."""
    data = _read(source)
    with open(target, "wb") as f:
        for _ in range(REPEATED // len(data) + 1):
            f.write(data)


# (name, family, maker, source sample)
VARIANTS = [
    ("iso_moov_first.mp4", "iso-moov-first", _longer_mdat, "iso/mp4_mpeg4_aac_faststart.mp4"),
    ("iso_moov_first.mov", "iso-moov-first", _longer_mdat, "iso/mov_mjpeg_pcm_faststart.mov"),
    ("iso_moov_last.mp4", "iso-moov-last", _longer_mdat, "iso/mp4_h264_aac.mp4"),
    ("iso_moov_last.mov", "iso-moov-last", _longer_mdat, "iso/mov_h264_aac.mov"),
    ("iso_moov_last.m4a", "iso-moov-last", _longer_mdat, "iso/m4a_aac.m4a"),
    ("riff_long_movi.avi", "riff", lambda s, t: _longer_riff_chunk(s, t, b"movi"),
     "riff/avi_mpeg4_mp3.avi"),
    ("riff_long_data.wav", "riff", lambda s, t: _longer_riff_chunk(s, t, b"data"),
     "audio/wav_s16_stereo_44k.wav"),
    ("asf_trailing.wmv", "asf", _trailing_hole, "asf/wmv_wmv2_wmav2.wmv"),
    ("mkv_trailing.mkv", "mkv", _trailing_hole, "mkv/mkv_h264_aac.mkv"),
    ("flac_trailing.flac", "flac", _trailing_hole, "audio/flac_44k_stereo.flac"),
    ("au_trailing.au", "aiff-au", _trailing_hole, "audio/au_s16_mono_sox.au"),
    ("rm_trailing.rm", "real", _trailing_hole, "real/rm_rv10_ac3.rm"),
    ("mpeg_repeated.vob", "mpeg", _repeated, "mpeg/long_vob_mpeg2_mp2.vob"),
    ("mpeg_repeated.ts", "mpeg", _repeated, "mpeg/long_ts_mpeg2_mp2.ts"),
    ("mp3_repeated.mp3", "mp3", _repeated, "audio/mp3_cbr128_44k_stereo.mp3"),
]


def make_large_samples(data_dir, target_dir):
    """Writes the variants into target_dir/large/; returns [(relative path, family)]."""
    folder = os.path.join(target_dir, "large")
    os.makedirs(folder, exist_ok=True)
    made = []
    for name, family, maker, source in VARIANTS:
        maker(os.path.join(data_dir, source), os.path.join(folder, name))
        made.append(("large/" + name, family))
    return made


def iso_family(path):
    """"iso-moov-first" or "iso-moov-last" by the order of the top-level boxes."""
    kinds = [b[0] for b in _top_boxes(_read(path))]
    if b"moov" in kinds and b"mdat" in kinds and kinds.index(b"moov") < kinds.index(b"mdat"):
        return "iso-moov-first"
    return "iso-moov-last"
