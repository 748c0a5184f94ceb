"""Names of the property identifiers and format codes, as tavinfo's JSON
output uses them.  Keys and names are never renamed.

FORMAT_NAMES and _EXTENSION_ROWS copy the library's format list
(src/detect/extension.cpp); tests/registry_test.cpp checks that they agree
with it row for row."""

PROPERTY_NAMES = {
    1: "format_code", 2: "subtype_code", 3: "width", 4: "height",
    5: "video_bit_depth", 6: "frame_count", 7: "video_duration",
    8: "audio_duration", 9: "frame_rate", 10: "audio_format", 11: "has_audio",
    12: "video_codec", 13: "audio_codec", 14: "aspect_ratio", 15: "scan_type",
    16: "seekable", 17: "video_bit_rate", 18: "audio_bit_rate", 20: "has_video",
    21: "video_handler", 22: "audio_handler", 23: "casio_mark", 24: "multi_rate",
    25: "analyser_value_16", 26: "analyser_value_32", 27: "ambarella_mark",
    28: "video_3d", 29: "encoder", 30: "sanyo_mark", 100: "duration",
    101: "title", 102: "author", 103: "genre", 104: "album",
    200: "mpeg4_visual_profile", 201: "asf_video_profile", 202: "asf_object_flag",
    300: "cue_count", 301: "language", 302: "variant_count",
    303: "variant_bandwidth", 304: "variant_codecs",
    400: "date", 401: "creation_time", 402: "location", 403: "track_number",
    404: "track_total", 405: "disc_number", 406: "disc_total", 407: "album_artist",
    408: "composer", 409: "comment", 410: "publisher", 411: "encoded_by",
    412: "file_size", 420: "stream_count", 421: "chapter_count",
}

# The fields of a listed stream and of a chapter, as the objects of
# "streams" and "chapters" in tavinfo's JSON output key them; a stream's kind
# is written by its name.
STREAM_FIELD_NAMES = {
    1: "kind", 2: "codec_id", 3: "codec_name", 4: "profile", 5: "track_id", 6: "language",
    7: "title", 8: "default", 9: "forced", 10: "duration", 11: "bit_rate", 12: "start_delay",
    20: "width", 21: "height", 22: "display_aspect", 23: "pixel_aspect", 24: "frame_rate",
    25: "variable_rate", 26: "scan_type", 27: "field_order", 28: "bit_depth", 29: "chroma",
    30: "rotation", 31: "color_primaries", 32: "color_transfer", 33: "color_matrix",
    34: "color_range", 35: "mastering_display", 36: "max_cll", 37: "max_fall",
    40: "sample_rate", 41: "channels", 42: "channel_mask", 43: "channel_layout",
    44: "bits_per_sample", 50: "subtitle_format", 60: "mime_type", 61: "data_size",
    62: "picture_type", 63: "file_name",
}
CHAPTER_FIELD_NAMES = {1: "start", 2: "end", 3: "title", 4: "language"}
KIND_NAMES = {1: "video", 2: "audio", 3: "subtitle", 4: "data", 5: "attachment"}
# The identifiers of the lists and their bounds.
STREAM_COUNT, CHAPTER_COUNT = 420, 421
MAX_STREAMS, MAX_CHAPTERS = 256, 1024


def stream_property(index: int, field: int) -> int:
    return 0x10000 + index * 0x100 + field


def chapter_property(index: int, field: int) -> int:
    return 0x100000 + index * 0x10 + field

FORMAT_NAMES = {
    0: "unknown", 1: "wav", 2: "mpeg-audio", 3: "wma", 4: "raw-audio",
    5: "realaudio", 6: "aiff-au", 8: "ogg", 256: "avi", 257: "mpeg-ps",
    258: "asf", 259: "quicktime", 260: "gif", 262: "dvr-ms", 264: "mp4",
    265: "realmedia", 266: "sami", 267: "h264", 268: "vc1", 269: "ogm",
    270: "matroska", 271: "flac", 272: "tm", 273: "presentation", 274: "wtv",
    1024: "swf", 1025: "flv", 1026: "dv", 1027: "dts",
    1100: "srt", 1101: "webvtt", 1102: "ass", 1103: "hls", 1104: "dash",
    1120: "caf", 1121: "wavpack", 1122: "tta", 1123: "musepack", 1124: "w64",
    1140: "mxf", 1141: "hevc", 1142: "ivf", 1143: "obu", 1144: "y4m",
}

# The format code each file-name extension names (ASCII case-insensitive;
# the first row that names an extension decides), as the library classifies
# names: the folder walk opens these names, and a URL's extension is the
# format hint of its stream.
_EXTENSION_ROWS = (
    ("mp4 3gp m4v m4a", 264), ("3g2", 264), ("264 jsv 26l h264 avc jvt", 267),
    ("aac", 4), ("amr", 4), ("qcp", 4), ("avi av divx xvid x264", 256),
    ("mpg mpeg dat vob m1v m2v", 257), ("m2p mp2 mpa mpe mpv trp", 257),
    ("ts m2ts tp evo m2t", 257), ("wmv asf asx", 258), ("gif", 260), ("mov qt", 259),
    ("dv", 1026), ("aif aiff aifc", 6), ("au", 6), ("mp3 mp1", 2), ("wav", 1), ("wma", 3),
    ("dvr-ms", 262), ("ra rma", 5), ("rm ram rmf rmvb", 265), ("sami smi", 266),
    ("vc1 rcv", 268), ("swf", 1024), ("flv", 1025), ("ogg ogs oga ogv opus spx", 8),
    ("ogm", 269), ("mkv mks", 270), ("flac", 271), ("dts dtshd cpt", 1027), ("tm", 272),
    ("ppt pptm pptx pps ppsm ppsx", 273), ("wtv", 274),
    ("ac3", 4), ("eac3 ec3", 4), ("thd", 4), ("awb", 4), ("srt", 1100), ("vtt", 1101),
    ("ass", 1102), ("ssa", 1102), ("m3u8", 1103), ("mpd", 1104),
    ("webm mka mk3d", 270), ("m4b m4r f4v f4a 3gpp", 264), ("ismv isma m4s", 264), ("mts", 257),
    ("caf", 1120), ("wv", 1121), ("tta", 1122), ("mpc", 1123), ("w64", 1124),
    ("mxf", 1140), ("hevc h265 265", 1141), ("ivf", 1142), ("obu", 1143), ("y4m", 1144),
)

EXTENSION_FORMATS = {}
for _names, _code in _EXTENSION_ROWS:
    for _ext in _names.split():
        EXTENSION_FORMATS.setdefault(_ext, _code)
del _names, _code, _ext


def extension_format(name: str) -> int:
    """The format code the extension of the name's last component names, or
    0 (no extension, or one the library does not classify)."""
    base = name.replace("\\", "/").rsplit("/", 1)[-1]
    if "." not in base:
        return 0
    return EXTENSION_FORMATS.get(base.rsplit(".", 1)[1].lower(), 0)
