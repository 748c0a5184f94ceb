#include "model/text_tags.h"

#include <utility>

#include "io/reader.h"
#include "platform/platform.h"
#include "platform/unicode.h"
#include "tav/tav.h"

namespace tav {
namespace {

struct TagKeyRow {
  TagScheme scheme;
  std::string_view key;
  int32_t property;
};

// Every key that feeds a property.  MP4 item types begin with the byte 0xA9
// (the copyright sign in Mac OS Roman); "gnre" holds an ID3 genre number,
// which its reader turns into the genre's name first.
constexpr TagKeyRow kTagKeyTable[] = {
    {TagScheme::kVorbisComment, "TITLE", TAV_PROP_TITLE},
    {TagScheme::kVorbisComment, "ARTIST", TAV_PROP_AUTHOR},
    {TagScheme::kVorbisComment, "GENRE", TAV_PROP_GENRE},
    {TagScheme::kVorbisComment, "ALBUM", TAV_PROP_ALBUM},

    {TagScheme::kMatroska, "TITLE", TAV_PROP_TITLE},
    {TagScheme::kMatroska, "ARTIST", TAV_PROP_AUTHOR},
    {TagScheme::kMatroska, "GENRE", TAV_PROP_GENRE},
    {TagScheme::kMatroska, "ALBUM", TAV_PROP_ALBUM},

    {TagScheme::kMp4Item, "\xA9nam", TAV_PROP_TITLE},
    {TagScheme::kMp4Item,
     "\xA9"
     "ART",
     TAV_PROP_AUTHOR},
    {TagScheme::kMp4Item, "\xA9gen", TAV_PROP_GENRE},
    {TagScheme::kMp4Item, "gnre", TAV_PROP_GENRE},
    {TagScheme::kMp4Item,
     "\xA9"
     "alb",
     TAV_PROP_ALBUM},

    {TagScheme::kRiffInfo, "INAM", TAV_PROP_TITLE},
    {TagScheme::kRiffInfo, "IART", TAV_PROP_AUTHOR},
    {TagScheme::kRiffInfo, "IGNR", TAV_PROP_GENRE},
    {TagScheme::kRiffInfo, "IPRD", TAV_PROP_ALBUM},

    {TagScheme::kAiff, "NAME", TAV_PROP_TITLE},
    {TagScheme::kAiff, "AUTH", TAV_PROP_AUTHOR},

    {TagScheme::kAuAnnotation, "title", TAV_PROP_TITLE},
    {TagScheme::kAuAnnotation, "artist", TAV_PROP_AUTHOR},
    {TagScheme::kAuAnnotation, "genre", TAV_PROP_GENRE},
    {TagScheme::kAuAnnotation, "album", TAV_PROP_ALBUM},

    {TagScheme::kId3v2Frame, "TIT2", TAV_PROP_TITLE},
    {TagScheme::kId3v2Frame, "TPE1", TAV_PROP_AUTHOR},
    {TagScheme::kId3v2Frame, "TCON", TAV_PROP_GENRE},
    {TagScheme::kId3v2Frame, "TALB", TAV_PROP_ALBUM},
};

bool IsCaseInsensitive(TagScheme scheme) {
  return scheme == TagScheme::kVorbisComment || scheme == TagScheme::kMatroska ||
         scheme == TagScheme::kAuAnnotation;
}

// The four bytes of a four-character code, as the table spells its keys.
struct CodeKey {
  explicit CodeKey(uint32_t code)
      : bytes{static_cast<char>(code >> 24), static_cast<char>(code >> 16),
              static_cast<char>(code >> 8), static_cast<char>(code)} {}
  std::string_view view() const { return std::string_view(bytes, 4); }
  char bytes[4];
};

}  // namespace

int32_t TagProperty(TagScheme scheme, std::string_view key) {
  const bool no_case = IsCaseInsensitive(scheme);
  for (const TagKeyRow& row : kTagKeyTable) {
    if (row.scheme != scheme) continue;
    if (no_case ? platform::EqualNoCase(row.key, key) : row.key == key) return row.property;
  }
  return 0;
}

int32_t TagProperty(TagScheme scheme, uint32_t code) {
  return TagProperty(scheme, CodeKey(code).view());
}

bool SetTextIfAbsent(PropertyStore& store, int32_t id, std::u16string text) {
  if (id == 0 || store.Has(id)) return false;
  const size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  if (text.size() > kTagTextUnits) {
    size_t n = kTagTextUnits;
    if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    text.resize(n);
  }
  if (text.empty()) return false;
  store.SetString(id, text.c_str());
  return true;
}

bool SetTagIfAbsent(PropertyStore& store, TagScheme scheme, std::string_view key,
                    std::string_view text, TextEncoding encoding) {
  const int32_t id = TagProperty(scheme, key);
  if (id == 0 || store.Has(id)) return false;
  // Only the bytes that can become kept units are converted: no character
  // takes more than four bytes per UTF-16 unit in either coding, so a long
  // text costs no more than its kept part.
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  if (text.size() > kTagTextUnits * 4) text = text.substr(0, kTagTextUnits * 4);
  std::u16string wide = encoding == TextEncoding::kUtf8
                            ? unicode::Utf8ToUtf16(text.data(), text.size())
                            : platform::AnsiToUtf16(text.data(), text.size());
  return SetTextIfAbsent(store, id, std::move(wide));
}

bool SetTagIfAbsent(PropertyStore& store, TagScheme scheme, uint32_t code, std::string_view text,
                    TextEncoding encoding) {
  return SetTagIfAbsent(store, scheme, CodeKey(code).view(), text, encoding);
}

bool ReadVorbisComments(PropertyStore& store, const uint8_t* data, size_t size) {
  if (data == nullptr || size < 4) return false;
  size_t p = 0;
  const uint32_t vendor_length = LoadU32LE(data);
  p += 4;
  if (vendor_length > size - p) return false;
  p += vendor_length;
  if (size - p < 4) return false;
  const uint32_t count = LoadU32LE(data + p);
  p += 4;
  // Each comment takes at least its 4-byte length, so the block bounds the
  // walk whatever the count says.
  for (uint32_t i = 0; i < count; ++i) {
    if (size - p < 4) return false;
    const uint32_t length = LoadU32LE(data + p);
    p += 4;
    if (length > size - p) return false;
    const std::string_view comment(reinterpret_cast<const char*>(data + p), length);
    p += length;
    const size_t equals = comment.find('=');
    if (equals == std::string_view::npos) continue;
    SetTagIfAbsent(store, TagScheme::kVorbisComment, comment.substr(0, equals),
                   comment.substr(equals + 1), TextEncoding::kUtf8);
  }
  return true;
}

}  // namespace tav
