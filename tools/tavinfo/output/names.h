// Readable names of the library's codes.
#pragma once

#include <cstdint>
#include <vector>

namespace tavinfo {

// The container format of a format code; null when the code is unknown.
const char* FormatName(int64_t format_code);
// The stable short name of a format code ("mp4", "mpeg-ps"); null when the
// code is unknown.
const char* FormatShortName(int64_t format_code);
// The property's key in the JSON output: its TAV_PROP_* constant in lower
// case without the prefix ("video_codec"); null for an unnamed identifier.
const char* PropertyName(int32_t id);
// The identifiers of the named properties, in the order of their names' table.
const std::vector<int32_t>& PropertyIds();
// A field of a listed stream or chapter (TAV_STREAM_*, TAV_CHAPTER_*) and its
// key: the constant's name in lower case without the prefix ("codec_id").
struct ListField {
  int32_t field;
  const char* name;
};
// Every field of a stream, and of a chapter, in field order.
const std::vector<ListField>& StreamFields();
const std::vector<ListField>& ChapterFields();
// What a stream's kind (TAV_KIND_*) is: "video", "audio", "subtitle", "data",
// "attachment"; null for another value.
const char* StreamKindName(int64_t kind);
// An attached picture's type as ID3 numbers it ("cover front" for 3); null
// for a number without a name.
const char* PictureTypeName(int64_t type);
// The variant a subtype code names under a format code; null when unknown.
const char* SubtypeName(int64_t format_code, int64_t subtype_code);
// What a scan-type value means.
const char* ScanTypeName(int64_t scan_type);

}  // namespace tavinfo
