#include "parsers/iso/movie_tags.h"

#include <string_view>

#include "io/fourcc.h"
#include "io/reader.h"
#include "model/text_tags.h"
#include "parsers/audio/id3_tag.h"
#include "tav/tav.h"

namespace tav {
namespace {

constexpr size_t kDataHeaderBytes = 16;  // size, "data", type indicator, locale
constexpr uint32_t kDataTypeImplicit = 0;
constexpr uint32_t kDataTypeUtf8 = 1;
constexpr uint32_t kDataTypeSignedInteger = 21;
// Language codes below this are old Macintosh codes; from it on they are
// packed ISO 639-2 codes, whose texts are UTF-8.
constexpr uint16_t kFirstPackedLanguage = 0x400;

}  // namespace

bool IsUserDataTag(uint32_t type) {
  return (type >> 24) == 0xA9 && TagProperty(TagScheme::kMp4Item, type) != 0;
}

bool IsItemListTag(uint32_t type) {
  return TagProperty(TagScheme::kMp4Item, type) != 0;
}

void ReadItemListEntry(PropertyStore& store, uint32_t item_type, const uint8_t* content,
                       size_t size) {
  if (TagProperty(TagScheme::kMp4Item, item_type) == 0) return;
  // The first "data" box holds the value; its size bounds it within the item.
  if (size < kDataHeaderBytes || LoadU32BE(content + 4) != Fourcc("data")) return;
  const uint32_t data_size = LoadU32BE(content);
  if (data_size < kDataHeaderBytes || data_size > size) return;
  const uint32_t data_type = LoadU32BE(content + 8) & 0xFFFFFF;
  const uint8_t* value = content + kDataHeaderBytes;
  const size_t length = data_size - kDataHeaderBytes;

  if (item_type == Fourcc("gnre")) {
    if ((data_type != kDataTypeImplicit && data_type != kDataTypeSignedInteger) || length < 2)
      return;
    const uint16_t number = LoadU16BE(value);
    if (number == 0) return;
    if (const char16_t* genre = GenreName(number - 1u))
      SetTextIfAbsent(store, TAV_PROP_GENRE, genre);
    return;
  }
  if (data_type != kDataTypeUtf8) return;
  SetTagIfAbsent(store, TagScheme::kMp4Item, item_type,
                 std::string_view(reinterpret_cast<const char*>(value), length),
                 TextEncoding::kUtf8);
}

void ReadUserDataText(PropertyStore& store, uint32_t type, const uint8_t* content, size_t size) {
  if (size < 4) return;
  const uint16_t length = LoadU16BE(content);
  const uint16_t language = LoadU16BE(content + 2);
  const size_t held = size - 4 < length ? size - 4 : length;
  SetTagIfAbsent(store, TagScheme::kMp4Item, type,
                 std::string_view(reinterpret_cast<const char*>(content + 4), held),
                 language >= kFirstPackedLanguage ? TextEncoding::kUtf8 : TextEncoding::kAnsi);
}

}  // namespace tav
