/*
 * Turns tag boxes already loaded in memory into properties of a PropertyStore. The two predicates
 * and the key lookup tell whether a box type or key feeds a property at all, and the three readers
 * decode the contents. A reader checks sizes before it loads a field, and gives up without
 * touching the store when the content is too short. Values are stored only if absent, so the first
 * box to supply a property wins.
 */
#include "parsers/iso/movie_tags.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "io/fourcc.h"
#include "io/reader.h"
#include "model/text_tags.h"
#include "parsers/audio/id3_tag.h"
#include "platform/unicode.h"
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

struct KeyedTagRow {
  std::string_view key;
  int32_t property;
};

// Keys of the keyed item lists phones and cameras write.
constexpr KeyedTagRow kKeyedTags[] = {
    {"com.apple.quicktime.location.ISO6709", TAV_PROP_LOCATION},
    {"com.apple.quicktime.creationdate", TAV_PROP_DATE},
    {"com.apple.quicktime.album.artist", TAV_PROP_ALBUM_ARTIST},
    {"com.apple.quicktime.composer", TAV_PROP_COMPOSER},
    {"com.apple.quicktime.comment", TAV_PROP_COMMENT},
    {"com.apple.quicktime.publisher", TAV_PROP_PUBLISHER},
    {"location", TAV_PROP_LOCATION},
    {"date", TAV_PROP_DATE},
};

}  // namespace

int32_t KeyedTagProperty(std::string_view key) {
  for (const KeyedTagRow& row : kKeyedTags)
    if (row.key == key) return row.property;
  return 0;
}

bool IsUserDataTag(uint32_t type) {
  // Requires the 0xA9 lead byte as well, so an item type without it is refused here even if
  // IsItemListTag takes it.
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
  // The declared size counts the 16 header bytes: 20 means a 4-byte value, and below 16 the
  // subtraction for length would wrap.
  if (data_size < kDataHeaderBytes || data_size > size) return;
  const uint32_t data_type = LoadU32BE(content + 8) & 0xFFFFFF;
  const uint8_t* value = content + kDataHeaderBytes;
  const size_t length = data_size - kDataHeaderBytes;

  // The genre is a number, so it is handled before the UTF-8 test below, which would drop it.
  if (item_type == Fourcc("gnre")) {
    if ((data_type != kDataTypeImplicit && data_type != kDataTypeSignedInteger) || length < 2)
      return;
    const uint16_t number = LoadU16BE(value);
    if (number == 0) return;
    // Stored numbers start at 1 and the lookup at 0: 18 asks for index 17. Zero was refused above,
    // as it has no index.
    if (const char16_t* genre = GenreName(number - 1u))
      SetTextIfAbsent(store, TAV_PROP_GENRE, genre);
    return;
  }
  if (data_type != kDataTypeUtf8) return;
  SetTagIfAbsent(store, TagScheme::kMp4Item, item_type,
                 std::string_view(reinterpret_cast<const char*>(value), length),
                 TextEncoding::kUtf8);
}

void ReadLocationBox(PropertyStore& store, const uint8_t* content, size_t size) {
  if (size < 7) return;
  size_t at = 6;  // version, flags, language
  const size_t name_start = at;
  while (at < size && content[at] != 0) ++at;
  const std::string place(reinterpret_cast<const char*>(content + name_start), at - name_start);
  at += 1 + 1;  // the zero, the role
  // A name without its zero leaves the offset beyond size; testing that first keeps size - at from
  // wrapping.
  if (size < at || size - at < 12) return;
  const float unit = 65536.0f;
  // Longitude is stored first but printed second. The signed cast keeps west and south negative:
  // 0xFFFF8000 gives -0.5.
  const double longitude = static_cast<int32_t>(LoadU32BE(content + at)) / unit;
  const double latitude = static_cast<int32_t>(LoadU32BE(content + at + 4)) / unit;
  const double altitude = static_cast<int32_t>(LoadU32BE(content + at + 8)) / unit;
  char text[96];
  // Zero padding counts the sign, so 2.295 east prints as +002.2950.
  int n = std::snprintf(text, sizeof text, "%+08.4f%+09.4f", latitude, longitude);
  if (altitude != 0 && n > 0 && static_cast<size_t>(n) < sizeof text)
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%+f", altitude);
  // snprintf returns the length it needed, so a result that reaches the buffer size means cut
  // text, which is dropped.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return;
  std::string location = std::string(text) + "/" + place;
  SetTextIfAbsent(store, TAV_PROP_LOCATION, unicode::Utf8ToUtf16(location.data(), location.size()));
}

void ReadUserDataText(PropertyStore& store, uint32_t type, const uint8_t* content, size_t size) {
  if (size < 4) return;
  const uint16_t length = LoadU16BE(content);
  const uint16_t language = LoadU16BE(content + 2);
  // The declared length is capped by what follows the 4 header bytes: size 10 with length 20
  // yields 6.
  const size_t held = size - 4 < length ? size - 4 : length;
  SetTagIfAbsent(store, TagScheme::kMp4Item, type,
                 std::string_view(reinterpret_cast<const char*>(content + 4), held),
                 language >= kFirstPackedLanguage ? TextEncoding::kUtf8 : TextEncoding::kAnsi);
}

}  // namespace tav
