/*
 * Turns the tags that different media formats carry into entries of one PropertyStore. A key is
 * looked up in a single table to get a property id, its bytes are cut and converted to UTF-16, and
 * the result is stored as a text or a number. Has is checked before a tag's text or number is
 * stored, so the first usable tag wins and callers decide precedence by the order of their calls.
 * ReadVorbisComments walks a whole comment block and sends each entry down that path, apart from
 * channel masks, which go to the caller, and embedded pictures, which ListPictureBlock adds as
 * attachment streams.
 */
#include "model/text_tags.h"

#include <utility>
#include <vector>

#include "io/reader.h"
#include "model/stream_list.h"
#include "platform/platform.h"
#include "platform/unicode.h"
#include "tav/tav.h"

namespace tav {
namespace {

// Several keys of one scheme may share a property, as TRACKTOTAL and TOTALTRACKS do. Which of them
// wins depends on their order in the file, not on the order of the rows.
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
    {TagScheme::kVorbisComment, "DATE", TAV_PROP_DATE},
    {TagScheme::kVorbisComment, "YEAR", TAV_PROP_DATE},
    {TagScheme::kVorbisComment, "TRACKNUMBER", TAV_PROP_TRACK_NUMBER},
    {TagScheme::kVorbisComment, "TRACKTOTAL", TAV_PROP_TRACK_TOTAL},
    {TagScheme::kVorbisComment, "TOTALTRACKS", TAV_PROP_TRACK_TOTAL},
    {TagScheme::kVorbisComment, "DISCNUMBER", TAV_PROP_DISC_NUMBER},
    {TagScheme::kVorbisComment, "DISCTOTAL", TAV_PROP_DISC_TOTAL},
    {TagScheme::kVorbisComment, "TOTALDISCS", TAV_PROP_DISC_TOTAL},
    {TagScheme::kVorbisComment, "ALBUMARTIST", TAV_PROP_ALBUM_ARTIST},
    {TagScheme::kVorbisComment, "ALBUM ARTIST", TAV_PROP_ALBUM_ARTIST},
    {TagScheme::kVorbisComment, "ALBUM_ARTIST", TAV_PROP_ALBUM_ARTIST},
    {TagScheme::kVorbisComment, "COMPOSER", TAV_PROP_COMPOSER},
    {TagScheme::kVorbisComment, "COMMENT", TAV_PROP_COMMENT},
    {TagScheme::kVorbisComment, "DESCRIPTION", TAV_PROP_COMMENT},
    {TagScheme::kVorbisComment, "PUBLISHER", TAV_PROP_PUBLISHER},
    {TagScheme::kVorbisComment, "LABEL", TAV_PROP_PUBLISHER},
    {TagScheme::kVorbisComment, "ORGANIZATION", TAV_PROP_PUBLISHER},
    {TagScheme::kVorbisComment, "ENCODED-BY", TAV_PROP_ENCODED_BY},
    {TagScheme::kVorbisComment, "ENCODED_BY", TAV_PROP_ENCODED_BY},
    {TagScheme::kVorbisComment, "ENCODEDBY", TAV_PROP_ENCODED_BY},

    {TagScheme::kMatroska, "TITLE", TAV_PROP_TITLE},
    {TagScheme::kMatroska, "ARTIST", TAV_PROP_AUTHOR},
    {TagScheme::kMatroska, "GENRE", TAV_PROP_GENRE},
    {TagScheme::kMatroska, "ALBUM", TAV_PROP_ALBUM},
    {TagScheme::kMatroska, "DATE_RELEASED", TAV_PROP_DATE},
    {TagScheme::kMatroska, "DATE_RECORDED", TAV_PROP_DATE},
    {TagScheme::kMatroska, "DATE", TAV_PROP_DATE},
    {TagScheme::kMatroska, "PART_NUMBER", TAV_PROP_TRACK_NUMBER},
    {TagScheme::kMatroska, "TOTAL_PARTS", TAV_PROP_TRACK_TOTAL},
    {TagScheme::kMatroska, "ALBUM_ARTIST", TAV_PROP_ALBUM_ARTIST},
    {TagScheme::kMatroska, "COMPOSER", TAV_PROP_COMPOSER},
    {TagScheme::kMatroska, "COMMENT", TAV_PROP_COMMENT},
    {TagScheme::kMatroska, "PUBLISHER", TAV_PROP_PUBLISHER},
    {TagScheme::kMatroska, "LABEL", TAV_PROP_PUBLISHER},
    {TagScheme::kMatroska, "ENCODED_BY", TAV_PROP_ENCODED_BY},
    {TagScheme::kMatroska, "CREATION_TIME", TAV_PROP_CREATION_TIME},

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

    {TagScheme::kMp4Item,
     "\xA9"
     "day",
     TAV_PROP_DATE},
    {TagScheme::kMp4Item, "aART", TAV_PROP_ALBUM_ARTIST},
    {TagScheme::kMp4Item, "\xA9wrt", TAV_PROP_COMPOSER},
    {TagScheme::kMp4Item,
     "\xA9"
     "cmt",
     TAV_PROP_COMMENT},
    {TagScheme::kMp4Item, "\xA9pub", TAV_PROP_PUBLISHER},
    {TagScheme::kMp4Item,
     "\xA9"
     "enc",
     TAV_PROP_ENCODED_BY},
    {TagScheme::kMp4Item, "\xA9xyz", TAV_PROP_LOCATION},

    {TagScheme::kRiffInfo, "INAM", TAV_PROP_TITLE},
    {TagScheme::kRiffInfo, "IART", TAV_PROP_AUTHOR},
    {TagScheme::kRiffInfo, "IGNR", TAV_PROP_GENRE},
    {TagScheme::kRiffInfo, "IPRD", TAV_PROP_ALBUM},
    {TagScheme::kRiffInfo, "ICRD", TAV_PROP_DATE},
    {TagScheme::kRiffInfo, "ITRK", TAV_PROP_TRACK_NUMBER},
    {TagScheme::kRiffInfo, "IPRT", TAV_PROP_TRACK_NUMBER},
    {TagScheme::kRiffInfo, "ICMT", TAV_PROP_COMMENT},
    {TagScheme::kRiffInfo, "IMUS", TAV_PROP_COMPOSER},
    {TagScheme::kRiffInfo, "IPUB", TAV_PROP_PUBLISHER},
    {TagScheme::kRiffInfo, "ITCH", TAV_PROP_ENCODED_BY},

    {TagScheme::kAiff, "NAME", TAV_PROP_TITLE},
    {TagScheme::kAiff, "AUTH", TAV_PROP_AUTHOR},
    {TagScheme::kAiff, "ANNO", TAV_PROP_COMMENT},

    {TagScheme::kAuAnnotation, "title", TAV_PROP_TITLE},
    {TagScheme::kAuAnnotation, "artist", TAV_PROP_AUTHOR},
    {TagScheme::kAuAnnotation, "genre", TAV_PROP_GENRE},
    {TagScheme::kAuAnnotation, "album", TAV_PROP_ALBUM},
    {TagScheme::kAuAnnotation, "date", TAV_PROP_DATE},
    {TagScheme::kAuAnnotation, "comment", TAV_PROP_COMMENT},
    {TagScheme::kAuAnnotation, "track", TAV_PROP_TRACK_NUMBER},
    {TagScheme::kAuAnnotation, "composer", TAV_PROP_COMPOSER},
    {TagScheme::kAuAnnotation, "album_artist", TAV_PROP_ALBUM_ARTIST},

    {TagScheme::kId3v2Frame, "TIT2", TAV_PROP_TITLE},
    {TagScheme::kId3v2Frame, "TPE1", TAV_PROP_AUTHOR},
    {TagScheme::kId3v2Frame, "TCON", TAV_PROP_GENRE},
    {TagScheme::kId3v2Frame, "TALB", TAV_PROP_ALBUM},
    {TagScheme::kId3v2Frame, "TDRC", TAV_PROP_DATE},
    {TagScheme::kId3v2Frame, "TYER", TAV_PROP_DATE},
    {TagScheme::kId3v2Frame, "TRCK", TAV_PROP_TRACK_NUMBER},
    {TagScheme::kId3v2Frame, "TPOS", TAV_PROP_DISC_NUMBER},
    {TagScheme::kId3v2Frame, "TPE2", TAV_PROP_ALBUM_ARTIST},
    {TagScheme::kId3v2Frame, "TCOM", TAV_PROP_COMPOSER},
    {TagScheme::kId3v2Frame, "TPUB", TAV_PROP_PUBLISHER},
    {TagScheme::kId3v2Frame, "TENC", TAV_PROP_ENCODED_BY},
};

// The schemes not named here use four-byte codes, which must match exactly: "title" finds TITLE in
// a Vorbis comment, but "inam" does not find INAM in a RIFF file.
bool IsCaseInsensitive(TagScheme scheme) {
  return scheme == TagScheme::kVorbisComment || scheme == TagScheme::kMatroska ||
         scheme == TagScheme::kAuAnnotation;
}

// The four bytes of a four-character code, as the table spells its keys.
struct CodeKey {
  // Shifting rather than copying memory makes the result independent of the host's byte order:
  // 0x494E414D gives 'I', 'N', 'A', 'M'.
  explicit CodeKey(uint32_t code)
      : bytes{static_cast<char>(code >> 24), static_cast<char>(code >> 16),
              static_cast<char>(code >> 8), static_cast<char>(code)} {}
  // The view points into this object and must not outlive it. The length is given because bytes
  // has no terminating zero.
  std::string_view view() const { return std::string_view(bytes, 4); }
  char bytes[4];
};

}  // namespace

int32_t TagProperty(TagScheme scheme, std::string_view key) {
  const bool no_case = IsCaseInsensitive(scheme);
  for (const TagKeyRow& row : kTagKeyTable) {
    if (row.scheme != scheme) continue;
    // Both comparisons take the whole key, so a key that merely begins like a row's key does not
    // match.
    if (no_case ? platform::EqualNoCase(row.key, key) : row.key == key) return row.property;
  }
  return 0;
}

int32_t TagProperty(TagScheme scheme, uint32_t code) {
  // The temporary CodeKey lives until the end of the full expression, so the view stays valid
  // throughout the call.
  return TagProperty(scheme, CodeKey(code).view());
}

// SetTextIfAbsent and SetTagIfAbsent do not stop early for these ids when the property is already
// present, because the same text may still supply a missing total.
bool IsNumberTag(int32_t id) {
  return id == TAV_PROP_TRACK_NUMBER || id == TAV_PROP_TRACK_TOTAL || id == TAV_PROP_DISC_NUMBER ||
         id == TAV_PROP_DISC_TOTAL;
}

// Number and total are judged separately, and one of them being stored is enough for true. With 3
// and 12 and a track number already present, only the total 12 is stored.
bool SetNumberTagIfAbsent(PropertyStore& store, int32_t id, uint32_t number, uint32_t total) {
  bool set = false;
  if (number > 0 && !store.Has(id)) {
    store.SetUInt32(id, number);
    set = true;
  }
  // An id other than the track or disc number has no partner, so its total is dropped.
  const int32_t total_id = id == TAV_PROP_TRACK_NUMBER  ? TAV_PROP_TRACK_TOTAL
                           : id == TAV_PROP_DISC_NUMBER ? TAV_PROP_DISC_TOTAL
                                                        : 0;
  if (total > 0 && total_id != 0 && !store.Has(total_id)) {
    store.SetUInt32(total_id, total);
    set = true;
  }
  return set;
}

namespace {

// The decimal number at text[*p] (spaces before it skipped), held at a
// billion; 0 when there is none.
uint32_t ReadDecimal(const std::u16string& text, size_t* p) {
  while (*p < text.size() && text[*p] == u' ') ++*p;
  uint32_t n = 0;
  while (*p < text.size() && text[*p] >= u'0' && text[*p] <= u'9') {
    if (n < 1000000000u) n = n * 10 + static_cast<uint32_t>(text[*p] - u'0');
    // Runs for every digit, whether or not n took it in, so that *p ends at the first character
    // after the number, where SetNumberText looks for the slash.
    ++*p;
  }
  return n < 1000000000u ? n : 1000000000u;
}

// "3", "3/12", " 03 / 12 ": the number and the total after a slash.
bool SetNumberText(PropertyStore& store, int32_t id, const std::u16string& text) {
  size_t p = 0;
  const uint32_t number = ReadDecimal(text, &p);
  while (p < text.size() && text[p] == u' ') ++p;
  uint32_t total = 0;
  // For " 03 / 12 " the first call reads 3, the loop above skips the space before the slash, and
  // the second call skips the one after it and reads 12. Without a slash, as in "3 of 12", the
  // total stays 0 and the rest is ignored.
  if (p < text.size() && text[p] == u'/') {
    ++p;
    total = ReadDecimal(text, &p);
  }
  // A property that is itself a total takes the first number, and anything after a slash is
  // ignored. A zero counts as not given and leaves the property free for a later tag.
  if (id == TAV_PROP_TRACK_TOTAL || id == TAV_PROP_DISC_TOTAL) {
    if (number == 0 || store.Has(id)) return false;
    store.SetUInt32(id, number);
    return true;
  }
  return SetNumberTagIfAbsent(store, id, number, total);
}

}  // namespace

bool SetTextIfAbsent(PropertyStore& store, int32_t id, std::u16string text) {
  if (id == 0) return false;
  // Cutting here, before anything else looks at the text, means that a text starting with a zero
  // counts as empty below.
  const size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  // This must come before the Has test: with the track number already set, "3/12" can still fill
  // in the track total.
  if (IsNumberTag(id)) return SetNumberText(store, id, text);
  if (store.Has(id)) return false;
  // A text of 40000 units is cut to 32767, or to 32766 when the last kept unit would be the first
  // half of a surrogate pair.
  text.resize(KeptTagText(text).size());
  // Storing nothing keeps the property absent, so a later tag with a real text can still fill it.
  if (text.empty()) return false;
  store.SetString(id, text.c_str());
  return true;
}

bool SetTagIfAbsent(PropertyStore& store, TagScheme scheme, std::string_view key,
                    std::string_view text, TextEncoding encoding) {
  const int32_t id = TagProperty(scheme, key);
  // Leaves before the conversion when its result could not be used.
  if (id == 0 || (store.Has(id) && !IsNumberTag(id))) return false;
  // Only the bytes that can become kept units are converted: no character
  // takes more than four bytes per UTF-16 unit in either coding, so a long
  // text costs no more than its kept part.
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  // The limit is 131068 bytes and may split a character. In well-formed UTF-8 a unit takes at most
  // three bytes, so over 43000 units come before the split, and the broken end lies beyond the
  // 32767 that are kept.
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

bool ListPictureBlock(PropertyStore& store, const uint8_t* block, size_t held,
                      uint64_t block_size) {
  // Eight bytes hold the picture type and the MIME type's length, the two fields read before the
  // first variable part.
  if (block == nullptr || held < 8) return false;
  size_t p = 0;
  const uint32_t picture_type = LoadU32BE(block);
  const uint32_t mime_length = LoadU32BE(block + 4);
  p = 8;
  // The lengths come from the file, so they are compared with the bytes that remain instead of
  // being added to p, where a huge value could wrap. The first test must stay first, because it
  // keeps the subtraction in the second from going below zero. The 4 is the description's length
  // field.
  if (mime_length > held - p || held - p - mime_length < 4) return false;
  const std::string_view mime(reinterpret_cast<const char*>(block + p), mime_length);
  p += mime_length;
  const uint32_t description_length = LoadU32BE(block + p);
  p += 4;
  // The 20 bytes are the five 32-bit fields that follow the description: width, height, colour
  // depth, colours and picture length.
  if (description_length > held - p || held - p - description_length < 20) return false;
  const std::string_view description(reinterpret_cast<const char*>(block + p), description_length);
  p += description_length;
  const uint32_t width = LoadU32BE(block + p);
  const uint32_t height = LoadU32BE(block + p + 4);
  // Offset 16 steps over the colour depth and the number of colours, which are not stored.
  const uint32_t picture_length = LoadU32BE(block + p + 16);
  // The stream is added only once all the fields are known to be held, so a false return leaves no
  // half-filled entry behind.
  ListEntry cover = AddStream(store, TAV_KIND_ATTACHMENT);
  cover.SetAnsiText(TAV_STREAM_MIME_TYPE, mime);
  cover.SetText(TAV_STREAM_TITLE, description);
  cover.SetUInt32(TAV_STREAM_PICTURE_TYPE, picture_type);
  // A single zero dimension leaves both unset.
  if (width != 0 && height != 0) {
    cover.SetUInt32(TAV_STREAM_WIDTH, width);
    cover.SetUInt32(TAV_STREAM_HEIGHT, height);
  }
  // This is where the picture's own bytes begin. With the MIME type "image/png" and no description
  // it is 8 + 9 + 4 + 20 = 41, so a block of 1041 bytes can hold a picture of at most 1000. An
  // unknown block size of 0 fails the first test below, which also guards the subtraction, and the
  // entry then has no data size.
  const uint64_t fields = p + 20;
  if (block_size >= fields && picture_length <= block_size - fields)
    cover.SetInt64(TAV_STREAM_DATA_SIZE, picture_length);
  return true;
}

namespace {

// Bytes of a METADATA_BLOCK_PICTURE value decoded: the picture block's
// fields with a MIME type and a description of any length a tagger writes.
constexpr size_t kPictureFieldBytes = 4096;

// Gives the six-bit value of a character in the standard base64 alphabet. The padding '=' and line
// breaks give -1 and so end the decoding.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64 text up to limit bytes; stops at padding or a stray byte.
std::vector<uint8_t> DecodeBase64Head(std::string_view text, size_t limit) {
  std::vector<uint8_t> out;
  // The low count bits of this are still waiting to be output, at most six between characters;
  // older bits above them are harmless, since the cast to a byte drops them.
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int d = Base64Digit(c);
    if (d < 0) break;
    bits = (bits << 6) | static_cast<uint32_t>(d);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // For "TW", T is 19 and W is 22, so bits is 19 * 64 + 22 = 1238 and count falls from 12 to
      // 4; 1238 >> 4 is 77, the letter 'M'. The four bits left over join the next character, or
      // are dropped if the text ends.
      out.push_back(static_cast<uint8_t>(bits >> count));
      if (out.size() >= limit) break;
    }
  }
  return out;
}

}  // namespace

namespace {

// "0x003F" or "63": the speaker mask a channel-mask comment gives, 0 when
// it is not a number.
uint32_t ParseMask(std::string_view text) {
  uint32_t base = 10;
  // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and gives 0 at the
  // 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t mask = 0;
  for (char c : text) {
    uint32_t d = 0;
    if (c >= '0' && c <= '9')
      d = static_cast<uint32_t>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<uint32_t>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<uint32_t>(c - 'A' + 10);
    else
      return 0;
    if (d >= base) return 0;
    mask = mask * base + d;
    // Testing after each digit keeps the 64-bit value from overflowing however long the text is.
    // "0x100000000" gives 0 instead of being truncated to its low 32 bits.
    if (mask > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(mask);
}

}  // namespace

bool ReadVorbisComments(PropertyStore& store, const uint8_t* data, size_t size,
                        uint32_t* channel_mask) {
  if (data == nullptr || size < 4) return false;
  size_t p = 0;
  const uint32_t vendor_length = LoadU32LE(data);
  p += 4;
  // As in ListPictureBlock, lengths are compared with what is left, size - p; p never exceeds
  // size, so the subtraction cannot wrap.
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
    // p moves past the comment before its content is looked at, so each continue below resumes at
    // the next length field.
    p += length;
    // The first '=' separates key and value, so a value may contain more of them. A comment
    // without one is skipped and does not make the block fail.
    const size_t equals = comment.find('=');
    if (equals == std::string_view::npos) continue;
    if (channel_mask != nullptr &&
        platform::EqualNoCase(comment.substr(0, equals), "WAVEFORMATEXTENSIBLE_CHANNEL_MASK")) {
      // A mask of 0 or an unreadable one leaves *channel_mask as it was. Unlike tags, a later
      // valid mask replaces an earlier one.
      if (const uint32_t mask = ParseMask(comment.substr(equals + 1))) *channel_mask = mask;
      continue;
    }
    if (platform::EqualNoCase(comment.substr(0, equals), "METADATA_BLOCK_PICTURE")) {
      const std::string_view base64 = comment.substr(equals + 1);
      const std::vector<uint8_t> block = DecodeBase64Head(base64, kPictureFieldBytes);
      // The full size is estimated from the text, four characters for three bytes: 8000 characters
      // give 6000, though only 4096 are decoded. Padding can make the estimate slightly too large.
      // The result is ignored, so a malformed picture does not stop the walk.
      ListPictureBlock(store, block.data(), block.size(), base64.size() / 4 * 3);
      continue;
    }
    // The result is ignored because an unknown key or a property already filled is normal and says
    // nothing about whether the block is well formed.
    SetTagIfAbsent(store, TagScheme::kVorbisComment, comment.substr(0, equals),
                   comment.substr(equals + 1), TextEncoding::kUtf8);
  }
  return true;
}

}  // namespace tav
