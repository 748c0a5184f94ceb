// What the library says about one open handle, read through the exported
// functions only, and how the tool prints it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/tav.h"

namespace tavinfo {

// One property as TAV_GetProperty handed it out, copied before the handle
// closes.  A text keeps its UTF-16 units without the terminator.
struct Property {
  int32_t id = 0;
  int32_t type = 0;
  std::vector<uint8_t> bytes;
};

// Properties looked up by identifier: a description's, or a listed stream's
// or chapter's, whose identifiers are then the field numbers (TAV_STREAM_*,
// TAV_CHAPTER_*).
struct PropertySet {
  std::vector<Property> properties;  // in identifier order

  const Property* Find(int32_t id) const;
  // Integer properties (types 1, 2, 3 and 5) as a signed 64-bit value.
  bool Int(int32_t id, int64_t* value) const;
  bool Double(int32_t id, double* value) const;
  bool Text(int32_t id, std::u16string* text) const;
  bool Text(int32_t id, std::string* utf8) const;
};

struct Description : PropertySet {
  TAV_FileInfo info{};
  // The listed streams (each of them has a kind) and chapters, in order.
  std::vector<PropertySet> streams;
  std::vector<PropertySet> chapters;

  // The audio format record (property 10), when it is whole.
  bool AudioRecord(TAV_AudioFormatRecord* record) const;
  // The first listed stream of a kind (TAV_KIND_*), or null.
  const PropertySet* FirstStream(int64_t kind) const;
};

// Every identifier of the property catalogue.
const std::vector<int32_t>& CatalogueIds();

// Fills the record (cleared first) and reads every catalogued property.
Description Describe(TAV_Handle handle);

// Text for people: a block of lines per file.
std::string DescriptionText(const std::string& path, const Description& d);
// How the JSON output names properties: by the lower-case name of their
// TAV_PROP_* constant (with the short format name and, for a refused file, the
// reason), or by their numeric identifier alone.
enum class JsonKeys { kNames, kIds };

// One JSON object on one line; d null for a refused file, with the reason.
std::string DescriptionJson(const std::u16string& path, const Description* d, JsonKeys keys,
                            const std::string& error);

// The record of TAV_GetInfo, as text and as one JSON line (record null for a
// file that was not described).
std::string InfoRecordText(const std::string& path, const TAV_InfoRecord& record);
std::string InfoRecordJson(const std::u16string& path, const TAV_InfoRecord* record);

}  // namespace tavinfo
