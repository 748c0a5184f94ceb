"""Short codec identifiers (lower case, as ffprobe names codecs) for the
codec texts the library hands out: a copy of the library's table (its
codecs/codec_ids.cpp, in order; tests/registry_test.cpp checks the copy)."""

import functools
from typing import Optional

# (codec text, format code or 0, audio format tag or 0, identifier); the first
# row that matches wins; "pcm" and "pcm_f" are refined by sample size and the
# container's byte order.
CODEC_ID_ROWS = (
    ("H263", 1025, 0, "flv1"),
    ("ADPCM", 1025, 0, "adpcm_swf"),
    ("LPCM", 257, 0, "pcm_dvd"),
    ("AAC", 0, 5634, "aac_latm"),
    ("AAC LC", 0, 5634, "aac_latm"),
    ("AAC Main", 0, 5634, "aac_latm"),
    ("AAC LTP", 0, 5634, "aac_latm"),
    ("HE-AAC", 0, 5634, "aac_latm"),
    ("HE-AACv2", 0, 5634, "aac_latm"),
    ("AV1", 0, 0, "av1"),
    ("H.264", 0, 0, "h264"),
    ("H264", 0, 0, "h264"),
    ("AVC", 0, 0, "h264"),
    ("AVC1", 0, 0, "h264"),
    ("HEVC", 0, 0, "hevc"),
    ("H.265", 0, 0, "hevc"),
    ("H265", 0, 0, "hevc"),
    ("H.263", 0, 0, "h263"),
    ("H263", 0, 0, "h263"),
    ("MPEG-1", 0, 0, "mpeg1video"),
    ("MPEG-2", 0, 0, "mpeg2video"),
    ("MPEG-4", 0, 0, "mpeg4"),
    ("MPEG-4 Visual", 0, 0, "mpeg4"),
    ("MPEG-4 Simple @ L1", 0, 0, "mpeg4"),
    ("FMP4", 0, 0, "mpeg4"),
    ("XVID", 0, 0, "mpeg4"),
    ("DIVX", 0, 0, "mpeg4"),
    ("DX50", 0, 0, "mpeg4"),
    ("MP43", 0, 0, "msmpeg4v3"),
    ("DIV3", 0, 0, "msmpeg4v3"),
    ("msmpeg4v3", 0, 0, "msmpeg4v3"),
    ("MJPG", 0, 0, "mjpeg"),
    ("jpeg", 0, 0, "mjpeg"),
    ("RGB", 0, 0, "rawvideo"),
    ("RV10", 0, 0, "rv10"),
    ("RV20", 0, 0, "rv20"),
    ("RV30", 0, 0, "rv30"),
    ("RV40", 0, 0, "rv40"),
    ("Theora", 0, 0, "theora"),
    ("VP8", 0, 0, "vp8"),
    ("V_VP8", 0, 0, "vp8"),
    ("VP9", 0, 0, "vp9"),
    ("V_VP9", 0, 0, "vp9"),
    ("V_MPEGH/ISO/HEVC", 0, 0, "hevc"),
    ("V_AV1", 0, 0, "av1"),
    ("wmv1", 0, 0, "wmv1"),
    ("Windows Media Video V7", 0, 0, "wmv1"),
    ("wmv2", 0, 0, "wmv2"),
    ("Windows Media Video V8", 0, 0, "wmv2"),
    ("wmv3", 0, 0, "wmv3"),
    ("Windows Media Video 9", 0, 0, "wmv3"),
    ("VC-1", 0, 0, "vc1"),
    ("WVC1", 0, 0, "vc1"),
    ("DV", 0, 0, "dvvideo"),
    ("DVCPRO50", 0, 0, "dvvideo"),
    ("VC-3", 0, 0, "dnxhd"),
    ("ProRes", 0, 0, "prores"),
    ("JPEG 2000", 0, 0, "jpeg2000"),
    ("Uncompressed", 0, 0, "rawvideo"),
    ("AAC", 0, 0, "aac"),
    ("MPEG-4 AAC LC", 0, 0, "aac"),
    ("MPEG4 AAC", 0, 0, "aac"),
    ("AAC LC", 0, 0, "aac"),
    ("AAC Main", 0, 0, "aac"),
    ("AAC SSR", 0, 0, "aac"),
    ("AAC LTP", 0, 0, "aac"),
    ("HE-AAC", 0, 0, "aac"),
    ("HE-AACv2", 0, 0, "aac"),
    ("AMR-NB", 0, 0, "amr_nb"),
    ("AMR", 0, 0, "amr_nb"),
    ("AMR-WB", 0, 0, "amr_wb"),
    ("QCELP", 0, 0, "qcelp"),
    ("AC-3", 0, 0, "ac3"),
    ("AC3", 0, 0, "ac3"),
    ("DOLBY_AC3", 0, 0, "ac3"),
    ("E-AC-3", 0, 0, "eac3"),
    ("EAC3", 0, 0, "eac3"),
    ("ALAC", 0, 0, "alac"),
    ("DTS", 0, 0, "dts"),
    ("DTS-HD", 0, 0, "dts"),
    ("TrueHD", 0, 0, "truehd"),
    ("MLP", 0, 0, "mlp"),
    ("FLAC", 0, 0, "flac"),
    ("Free Lossless", 0, 0, "flac"),
    ("GSM610", 0, 0, "gsm_ms"),
    ("IMA 4:1", 0, 0, "adpcm_ima_qt"),
    ("ADPCM", 0, 17, "adpcm_ima_wav"),
    ("ADPCM", 0, 0, "adpcm_ms"),
    ("MPEG-1 layer 2", 0, 0, "mp2"),
    ("MPEG-2 layer 2", 0, 0, "mp2"),
    ("MPEG Layer-3", 0, 0, "mp3"),
    ("MPEG-1 Layer-3", 0, 0, "mp3"),
    ("MPEG-1 layer 3", 0, 0, "mp3"),
    ("MPEG-2 layer 3", 0, 0, "mp3"),
    ("MPEG-2.5 layer 3", 0, 0, "mp3"),
    ("MPEG-2 Audio (13818-3)", 0, 0, "mp3"),
    ("MP3", 0, 0, "mp3"),
    ("Opus", 0, 0, "opus"),
    ("WavPack", 0, 0, "wavpack"),
    ("TTA", 0, 0, "tta"),
    ("Musepack SV7", 0, 0, "musepack7"),
    ("Musepack SV8", 0, 0, "musepack8"),
    ("Speex", 0, 0, "speex"),
    ("Vorbis", 0, 0, "vorbis"),
    ("A_OPUS", 0, 0, "opus"),
    ("A_EAC3", 0, 0, "eac3"),
    ("A_TRUEHD", 0, 0, "truehd"),
    ("A_ALAC", 0, 0, "alac"),
    ("wmav1", 0, 0, "wmav1"),
    ("Windows Media Audio", 0, 0, "wmav2"),
    ("Windows Media Audio V8", 0, 0, "wmav2"),
    ("wmav2", 0, 0, "wmav2"),
    ("8-bit ISDN A-law", 0, 0, "pcm_alaw"),
    ("aLaw", 0, 0, "pcm_alaw"),
    ("8-bit ISDN u-law", 0, 0, "pcm_mulaw"),
    ("uLaw", 0, 0, "pcm_mulaw"),
    ("A-law", 0, 0, "pcm_alaw"),
    ("16-bit big endian", 0, 0, "pcm_s16be"),
    ("16-bit little endian", 0, 0, "pcm_s16le"),
    ("16-bit linear PCM", 0, 0, "pcm_s16be"),
    ("IEEE float", 0, 0, "pcm_f"),
    ("PCM", 0, 0, "pcm"),
    ("PCM(8 bits)", 0, 0, "pcm"),
    ("PCM(16 bits)", 0, 0, "pcm"),
    ("not compressed", 0, 0, "pcm"),
    ("LPCM", 0, 0, "pcm"),
)

_FORMAT_AIFF_AU = 6
_FORMAT_CAF = 1120


def _pcm(float_samples: bool, format_code: int, format_tag: int, bits: int) -> Optional[str]:
    # CAF stores either byte order: its little-endian samples under a WAVE
    # tag, its big-endian ones under none.
    big = format_code == _FORMAT_AIFF_AU or (format_code == _FORMAT_CAF and format_tag == 0)
    if float_samples:
        if bits == 64:
            return "pcm_f64be" if big else "pcm_f64le"
        return "pcm_f32be" if big else "pcm_f32le"
    names = {8: ("pcm_s8", "pcm_u8"), 16: ("pcm_s16be", "pcm_s16le"),
             24: ("pcm_s24be", "pcm_s24le"), 32: ("pcm_s32be", "pcm_s32le")}
    if bits not in names:
        return None
    return names[bits][0 if big else 1]


@functools.lru_cache(maxsize=1024)
def codec_id(text: Optional[str], format_code: int = 0, format_tag: int = 0,
             bits: int = 0) -> Optional[str]:
    """The identifier of a video or audio codec text, or None."""
    if text is None or any(ord(c) > 0x7F for c in text):
        return None
    lower = text.lower()
    for row_text, row_format, row_tag, ident in CODEC_ID_ROWS:
        if row_format and row_format != format_code:
            continue
        if row_tag and row_tag != format_tag:
            continue
        if row_text.lower() != lower:
            continue
        if ident == "pcm":
            return _pcm(False, format_code, format_tag, bits)
        if ident == "pcm_f":
            return _pcm(True, format_code, format_tag, bits)
        return ident
    return None
