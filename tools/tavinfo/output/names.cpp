/*
 * Maps numeric codes to readable names and JSON keys, by way of constant tables, one switch and
 * the library's own format list. The lookups hand out pointers to constant text, with null for a
 * code they don't know, so a caller has to test the result before printing it. The id and field
 * lists are built from the same tables on first use and then shared by reference, so a new row
 * reaches both the lists and the lookups. Row order sets the order of those lists, and for picture
 * types and stream kinds a row's position is itself the code.
 */
#include "output/names.h"

#include "detect/extension.h"
#include "tav/tav.h"

namespace tavinfo {
namespace {

// Pairs a property identifier with its key. PropertyName searches these rows by id and PropertyIds
// walks them in order, so the two can't disagree about which properties have names. The name has
// to be a string that lasts for the whole run, since its bare pointer is returned to callers.
struct PropertyRow {
  int32_t id;
  const char* name;
};

// Same shape as PropertyRow, but for the fields of list entries. Streams and chapters need
// separate tables because some keys, such as "title" and "language", occur in both, and each
// belongs to its own set of constants.
struct ListFieldRow {
  int32_t field;
  const char* name;
};

// The header's TAV_PROP_* constants in lower case without the prefix: the keys
// of "properties" in the JSON output.  Never rename a row.
constexpr PropertyRow kProperties[] = {
    {TAV_PROP_FORMAT_CODE, "format_code"},
    {TAV_PROP_SUBTYPE_CODE, "subtype_code"},
    {TAV_PROP_WIDTH, "width"},
    {TAV_PROP_HEIGHT, "height"},
    {TAV_PROP_VIDEO_BIT_DEPTH, "video_bit_depth"},
    {TAV_PROP_FRAME_COUNT, "frame_count"},
    {TAV_PROP_VIDEO_DURATION, "video_duration"},
    {TAV_PROP_AUDIO_DURATION, "audio_duration"},
    {TAV_PROP_FRAME_RATE, "frame_rate"},
    {TAV_PROP_AUDIO_FORMAT, "audio_format"},
    {TAV_PROP_HAS_AUDIO, "has_audio"},
    {TAV_PROP_VIDEO_CODEC, "video_codec"},
    {TAV_PROP_AUDIO_CODEC, "audio_codec"},
    {TAV_PROP_ASPECT_RATIO, "aspect_ratio"},
    {TAV_PROP_SCAN_TYPE, "scan_type"},
    {TAV_PROP_SEEKABLE, "seekable"},
    {TAV_PROP_VIDEO_BIT_RATE, "video_bit_rate"},
    {TAV_PROP_AUDIO_BIT_RATE, "audio_bit_rate"},
    {TAV_PROP_HAS_VIDEO, "has_video"},
    {TAV_PROP_VIDEO_HANDLER, "video_handler"},
    {TAV_PROP_AUDIO_HANDLER, "audio_handler"},
    {TAV_PROP_CASIO_MARK, "casio_mark"},
    {TAV_PROP_MULTI_RATE, "multi_rate"},
    {TAV_PROP_ANALYSER_VALUE_16, "analyser_value_16"},
    {TAV_PROP_ANALYSER_VALUE_32, "analyser_value_32"},
    {TAV_PROP_AMBARELLA_MARK, "ambarella_mark"},
    {TAV_PROP_VIDEO_3D, "video_3d"},
    {TAV_PROP_ENCODER, "encoder"},
    {TAV_PROP_SANYO_MARK, "sanyo_mark"},
    {TAV_PROP_DURATION, "duration"},
    {TAV_PROP_TITLE, "title"},
    {TAV_PROP_AUTHOR, "author"},
    {TAV_PROP_GENRE, "genre"},
    {TAV_PROP_ALBUM, "album"},
    {TAV_PROP_MPEG4_VISUAL_PROFILE, "mpeg4_visual_profile"},
    {TAV_PROP_ASF_VIDEO_PROFILE, "asf_video_profile"},
    {TAV_PROP_ASF_OBJECT_FLAG, "asf_object_flag"},
    {TAV_PROP_CUE_COUNT, "cue_count"},
    {TAV_PROP_LANGUAGE, "language"},
    {TAV_PROP_VARIANT_COUNT, "variant_count"},
    {TAV_PROP_VARIANT_BANDWIDTH, "variant_bandwidth"},
    {TAV_PROP_VARIANT_CODECS, "variant_codecs"},
    {TAV_PROP_DATE, "date"},
    {TAV_PROP_CREATION_TIME, "creation_time"},
    {TAV_PROP_LOCATION, "location"},
    {TAV_PROP_TRACK_NUMBER, "track_number"},
    {TAV_PROP_TRACK_TOTAL, "track_total"},
    {TAV_PROP_DISC_NUMBER, "disc_number"},
    {TAV_PROP_DISC_TOTAL, "disc_total"},
    {TAV_PROP_ALBUM_ARTIST, "album_artist"},
    {TAV_PROP_COMPOSER, "composer"},
    {TAV_PROP_COMMENT, "comment"},
    {TAV_PROP_PUBLISHER, "publisher"},
    {TAV_PROP_ENCODED_BY, "encoded_by"},
    {TAV_PROP_FILE_SIZE, "file_size"},
    {TAV_PROP_STREAM_COUNT, "stream_count"},
    {TAV_PROP_CHAPTER_COUNT, "chapter_count"},
};

// The fields of a listed stream: the TAV_STREAM_* constants in lower case
// without the prefix, the keys of a "streams" entry.  Never rename a row.
constexpr ListFieldRow kStreamFields[] = {
    {TAV_STREAM_KIND, "kind"},
    {TAV_STREAM_CODEC_ID, "codec_id"},
    {TAV_STREAM_CODEC_NAME, "codec_name"},
    {TAV_STREAM_PROFILE, "profile"},
    {TAV_STREAM_TRACK_ID, "track_id"},
    {TAV_STREAM_LANGUAGE, "language"},
    {TAV_STREAM_TITLE, "title"},
    {TAV_STREAM_DEFAULT, "default"},
    {TAV_STREAM_FORCED, "forced"},
    {TAV_STREAM_DURATION, "duration"},
    {TAV_STREAM_BIT_RATE, "bit_rate"},
    {TAV_STREAM_START_DELAY, "start_delay"},
    {TAV_STREAM_WIDTH, "width"},
    {TAV_STREAM_HEIGHT, "height"},
    {TAV_STREAM_DISPLAY_ASPECT, "display_aspect"},
    {TAV_STREAM_PIXEL_ASPECT, "pixel_aspect"},
    {TAV_STREAM_FRAME_RATE, "frame_rate"},
    {TAV_STREAM_VARIABLE_RATE, "variable_rate"},
    {TAV_STREAM_SCAN_TYPE, "scan_type"},
    {TAV_STREAM_FIELD_ORDER, "field_order"},
    {TAV_STREAM_BIT_DEPTH, "bit_depth"},
    {TAV_STREAM_CHROMA, "chroma"},
    {TAV_STREAM_ROTATION, "rotation"},
    {TAV_STREAM_COLOR_PRIMARIES, "color_primaries"},
    {TAV_STREAM_COLOR_TRANSFER, "color_transfer"},
    {TAV_STREAM_COLOR_MATRIX, "color_matrix"},
    {TAV_STREAM_COLOR_RANGE, "color_range"},
    {TAV_STREAM_MASTERING_DISPLAY, "mastering_display"},
    {TAV_STREAM_MAX_CLL, "max_cll"},
    {TAV_STREAM_MAX_FALL, "max_fall"},
    {TAV_STREAM_SAMPLE_RATE, "sample_rate"},
    {TAV_STREAM_CHANNELS, "channels"},
    {TAV_STREAM_CHANNEL_MASK, "channel_mask"},
    {TAV_STREAM_CHANNEL_LAYOUT, "channel_layout"},
    {TAV_STREAM_BITS_PER_SAMPLE, "bits_per_sample"},
    {TAV_STREAM_SUBTITLE_FORMAT, "subtitle_format"},
    {TAV_STREAM_MIME_TYPE, "mime_type"},
    {TAV_STREAM_DATA_SIZE, "data_size"},
    {TAV_STREAM_PICTURE_TYPE, "picture_type"},
    {TAV_STREAM_FILE_NAME, "file_name"},
};

// The fields of a chapter: the TAV_CHAPTER_* constants, as above.
constexpr ListFieldRow kChapterFields[] = {
    {TAV_CHAPTER_START, "start"},
    {TAV_CHAPTER_END, "end"},
    {TAV_CHAPTER_TITLE, "title"},
    {TAV_CHAPTER_LANGUAGE, "language"},
};

// The ID3 picture types, by number.
constexpr const char* kPictureTypes[] = {"other",
                                         "file icon",
                                         "icon",
                                         "cover front",
                                         "cover back",
                                         "leaflet",
                                         "media",
                                         "lead artist",
                                         "artist",
                                         "conductor",
                                         "band",
                                         "composer",
                                         "lyricist",
                                         "recording location",
                                         "during recording",
                                         "during performance",
                                         "screen capture",
                                         "bright coloured fish",
                                         "illustration",
                                         "band logo",
                                         "publisher logo"};

// What the TAV_KIND_* values of a stream's kind mean.
constexpr const char* kKindNames[] = {nullptr, "video", "audio", "subtitle", "data", "attachment"};

// A subtype code has meaning only together with its format code, so the two form the key. Code 1,
// for example, is "other video" under TAV_FORMAT_AVI but "VP6" under TAV_FORMAT_FLV.
struct SubtypeRow {
  int64_t format_code;
  int64_t subtype_code;
  const char* name;
};

// Searched from the top with the first match winning, so a second row with the same pair of codes
// would never be reached. The rows need no sorting and the codes may have gaps: TAV_FORMAT_AVI
// with 7 has no row and so has no name.
constexpr SubtypeRow kSubtypes[] = {
    {TAV_FORMAT_AVI, 1, "other video"},
    {TAV_FORMAT_AVI, 2, "interleaved DV"},
    {TAV_FORMAT_AVI, 3, "DV"},
    {TAV_FORMAT_AVI, 4, "Motion JPEG"},
    {TAV_FORMAT_AVI, 5, "MPEG-4 visual"},
    {TAV_FORMAT_AVI, 6, "H.264"},
    {TAV_FORMAT_AVI, 8, "MPEG-2"},
    {TAV_FORMAT_AVI, 9, "MPEG-1"},
    {TAV_FORMAT_MPEG_STREAM, 100, "MPEG-1"},
    {TAV_FORMAT_MPEG_STREAM, 101, "MPEG-2"},
    {TAV_FORMAT_MPEG_STREAM, 103, "MPEG-2 transport with broadcast tables"},
    {TAV_FORMAT_ASF, 263, "MPEG-4 video (M4S2)"},
    {TAV_FORMAT_MP4, TAV_SUBTYPE_MP4, "MP4 family"},
    {TAV_FORMAT_MP4, TAV_SUBTYPE_3GPP2, "3GPP"},
    {TAV_FORMAT_MP4, 202, "3GPP2"},
    {TAV_FORMAT_MP4, TAV_SUBTYPE_H264, "AVC brand"},
    {TAV_FORMAT_MP4, 300, "M4A audio"},
    {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_MP4, "MP4 family, sound only"},
    {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AAC, "AAC"},
    {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AMR, "AMR"},
    {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_QCELP, "QCELP"},
    {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_AC3, "AC-3"},
    {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_EAC3, "E-AC-3"},
    {TAV_FORMAT_RAW_AUDIO, TAV_SUBTYPE_TRUEHD, "TrueHD/MLP"},
    {TAV_FORMAT_H264, TAV_SUBTYPE_H264, "H.264 elementary stream"},
    {TAV_FORMAT_MPEG_AUDIO, 400, "Layer I"},
    {TAV_FORMAT_MPEG_AUDIO, 401, "Layer II"},
    {TAV_FORMAT_MPEG_AUDIO, 402, "Layer III"},
    {TAV_FORMAT_AIFF_AU, TAV_SUBTYPE_AIFF, "AIFF/AIFC"},
    {TAV_FORMAT_AIFF_AU, TAV_SUBTYPE_AU, "AU"},
    {TAV_FORMAT_FLV, 1, "VP6"},
    {TAV_FORMAT_SSA, TAV_SUBTYPE_SSA, "SSA"},
    {TAV_FORMAT_SSA, TAV_SUBTYPE_ASS, "ASS"},
    {TAV_FORMAT_HLS, TAV_SUBTYPE_HLS_MEDIA, "media playlist"},
    {TAV_FORMAT_HLS, TAV_SUBTYPE_HLS_MASTER, "master playlist"},
    {TAV_FORMAT_DASH, TAV_SUBTYPE_DASH_STATIC, "static"},
    {TAV_FORMAT_DASH, TAV_SUBTYPE_DASH_DYNAMIC, "dynamic"},
};

// Copies a table into a vector of the public ListField type. Taking the array by reference lets
// the compiler deduce N; passed as a plain pointer it would lose its length and the range-for
// below wouldn't compile. Only the name pointers are copied, which is sound because they point to
// string literals.
template <size_t N>
std::vector<ListField> ListFields(const ListFieldRow (&rows)[N]) {
  std::vector<ListField> v;
  for (const ListFieldRow& row : rows) v.push_back({row.field, row.name});
  return v;
}

}  // namespace

// The function-local static is filled on the first call, and the language makes that
// initialisation happen once even when threads race for it. Later calls return the same vector, so
// callers may keep the reference or pointers to its elements while the program runs.
const std::vector<ListField>& StreamFields() {
  static const std::vector<ListField> fields = ListFields(kStreamFields);
  return fields;
}

// Built once and shared in the same way as StreamFields, from the chapter table, so start and end
// come before the title and language.
const std::vector<ListField>& ChapterFields() {
  static const std::vector<ListField> fields = ListFields(kChapterFields);
  return fields;
}

// The type is used directly as an index, so inserting or moving an entry in kPictureTypes would
// rename all those after it. Type 0 gives "other", 3 gives "cover front" and 20, the last,
// "publisher logo"; -1 and 21 both give null.
const char* PictureTypeName(int64_t type) {
  // Held as int64_t so that the comparison with type stays signed and at full width, with no
  // narrowing of a large value before the range check.
  const int64_t n = sizeof(kPictureTypes) / sizeof(kPictureTypes[0]);
  return type >= 0 && type < n ? kPictureTypes[type] : nullptr;
}

// Indexed by kind like the picture types, but slot 0 holds a null placeholder that lines the names
// up with their values. Kind 1 gives "video" and 5 "attachment"; 0, negative values and 6 upwards
// give null.
const char* StreamKindName(int64_t kind) {
  const int64_t n = sizeof(kKindNames) / sizeof(kKindNames[0]);
  return kind > 0 && kind < n ? kKindNames[kind] : nullptr;
}

// The format codes' names come from the library's format list.
const char* FormatName(int64_t code) {
  // The search returns null for a code that isn't in the list, so the pointer is tested before its
  // name is read and the null is passed on to the caller.
  const tav::FormatName* names = tav::FindFormatName(code);
  return names != nullptr ? names->name : nullptr;
}

// Reads the same list entry as FormatName but takes its short name, so for one code both functions
// find an entry or neither does.
const char* FormatShortName(int64_t code) {
  const tav::FormatName* names = tav::FindFormatName(code);
  return names != nullptr ? names->short_name : nullptr;
}

// Lets a caller go through the named properties without knowing the constants; each id listed here
// has a name from PropertyName.
const std::vector<int32_t>& PropertyIds() {
  // The lambda runs only when the static is initialised, which allows the vector to be filled in a
  // loop and still be const afterwards.
  static const std::vector<int32_t> ids = [] {
    std::vector<int32_t> v;
    for (const PropertyRow& row : kProperties) v.push_back(row.id);
    return v;
  }();
  return ids;
}

// A linear search, as the ids aren't used as positions; the table can therefore be reordered
// without changing any name, though that does change the order PropertyIds gives.
const char* PropertyName(int32_t id) {
  for (const PropertyRow& row : kProperties)
    if (row.id == id) return row.name;
  return nullptr;
}

// Both codes have to match. A known format with an unlisted subtype gives null rather than a name
// from another format, so the caller can fall back to the number.
const char* SubtypeName(int64_t format_code, int64_t subtype_code) {
  for (const SubtypeRow& row : kSubtypes)
    if (row.format_code == format_code && row.subtype_code == subtype_code) return row.name;
  return nullptr;
}

// Value 2 says interlaced without stating a field order, while 1 states that the top field comes
// first. Anything else, negative values included, gives null.
const char* ScanTypeName(int64_t scan_type) {
  switch (scan_type) {
    case 0:
      return "progressive";
    case 1:
      return "interlaced, top field first";
    case 2:
      return "interlaced";
    default:
      return nullptr;
  }
}

}  // namespace tavinfo
