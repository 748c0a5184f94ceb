#include "parsers/audio/id3_tag.h"

#include <cstring>
#include <string>
#include <vector>

#include "codecs/picture_header.h"
#include "io/fourcc.h"
#include "io/reader.h"
#include "model/stream_list.h"
#include "model/text_tags.h"
#include "platform/platform.h"
#include "platform/unicode.h"
#include "tav/tav.h"

namespace tav {
namespace {

constexpr uint32_t kFrameHeaderSize = 10;

// Tag header flags.
constexpr uint8_t kTagUnsynchronised = 0x80;
constexpr uint8_t kTagExtendedHeader = 0x40;
// Version 2.4 frame format flags (the second flag byte).
constexpr uint8_t kFrameCompressed = 0x08;
constexpr uint8_t kFrameEncrypted = 0x04;
constexpr uint8_t kFrameUnsynchronised = 0x02;
constexpr uint8_t kFrameDataLength = 0x01;

// Text encodings (the first byte of a text frame).
constexpr uint8_t kEncodingLatin1 = 0;
constexpr uint8_t kEncodingUtf16BigEndian = 2;
constexpr uint8_t kEncodingUtf8 = 3;

// ID3 genre names by genre number; the spellings are those the tags use.
constexpr uint32_t kGenreCount = 148;
constexpr const char16_t* GenreTable[kGenreCount] = {
    /*   0 */ u"Blues",
    /*   1 */ u"Classic Rock",
    /*   2 */ u"Country",
    /*   3 */ u"Dance",
    /*   4 */ u"Disco",
    /*   5 */ u"Funk",
    /*   6 */ u"Grunge",
    /*   7 */ u"Hip-Hop",
    /*   8 */ u"Jazz",
    /*   9 */ u"Metal",
    /*  10 */ u"New Age",
    /*  11 */ u"Oldies",
    /*  12 */ u"Other",
    /*  13 */ u"Pop",
    /*  14 */ u"R&B",
    /*  15 */ u"Rap",
    /*  16 */ u"Reggae",
    /*  17 */ u"Rock",
    /*  18 */ u"Techno",
    /*  19 */ u"Industrial",
    /*  20 */ u"Alternative",
    /*  21 */ u"Ska",
    /*  22 */ u"Death Metal",
    /*  23 */ u"Pranks",
    /*  24 */ u"Soundtrack",
    /*  25 */ u"Euro-Techno",
    /*  26 */ u"Ambient",
    /*  27 */ u"Trip-Hop",
    /*  28 */ u"Vocal",
    /*  29 */ u"Jazz+Funk",
    /*  30 */ u"Fusion",
    /*  31 */ u"Trance",
    /*  32 */ u"Classical",
    /*  33 */ u"Instrumental",
    /*  34 */ u"Acid",
    /*  35 */ u"House",
    /*  36 */ u"Game",
    /*  37 */ u"SoundClip",
    /*  38 */ u"Gospel",
    /*  39 */ u"Noise",
    /*  40 */ u"Altern Rock",
    /*  41 */ u"Bass",
    /*  42 */ u"Soul",
    /*  43 */ u"Punk",
    /*  44 */ u"Space",
    /*  45 */ u"Meditative",
    /*  46 */ u"Instrumental Pop",
    /*  47 */ u"Instrumental Rock",
    /*  48 */ u"Ethnic",
    /*  49 */ u"Gothic",
    /*  50 */ u"Darkwave",
    /*  51 */ u"Techno-Industrial",
    /*  52 */ u"Electronic",
    /*  53 */ u"Pop-Folk",
    /*  54 */ u"Eurodance",
    /*  55 */ u"Dream",
    /*  56 */ u"Southern Rock",
    /*  57 */ u"Comedy",
    /*  58 */ u"Cult",
    /*  59 */ u"Gangsta",
    /*  60 */ u"Top40",
    /*  61 */ u"Christian Rap",
    /*  62 */ u"Pop/Funk",
    /*  63 */ u"Jungle",
    /*  64 */ u"Native American",
    /*  65 */ u"Cabaret",
    /*  66 */ u"New Wave",
    /*  67 */ u"Psychadelic",
    /*  68 */ u"Rave",
    /*  69 */ u"Showtunes",
    /*  70 */ u"Trailer",
    /*  71 */ u"Lo-Fi",
    /*  72 */ u"Tribal",
    /*  73 */ u"Acid Punk",
    /*  74 */ u"Acid Jazz",
    /*  75 */ u"Polka",
    /*  76 */ u"Retro",
    /*  77 */ u"Musical",
    /*  78 */ u"Rock&Roll",
    /*  79 */ u"Hard Rock",
    /*  80 */ u"Folk",
    /*  81 */ u"Folk-Rock",
    /*  82 */ u"National Folk",
    /*  83 */ u"Swing",
    /*  84 */ u"Fast Fusion",
    /*  85 */ u"Bebob",
    /*  86 */ u"Latin",
    /*  87 */ u"Revival",
    /*  88 */ u"Celtic",
    /*  89 */ u"Bluegrass",
    /*  90 */ u"Avantgarde",
    /*  91 */ u"Gothic Rock",
    /*  92 */ u"Progessive Rock",
    /*  93 */ u"Psychedelic Rock",
    /*  94 */ u"Symphonic Rock",
    /*  95 */ u"Slow Rock",
    /*  96 */ u"Big Band",
    /*  97 */ u"Chorus",
    /*  98 */ u"Easy Listening",
    /*  99 */ u"Acoustic",
    /* 100 */ u"Humour",
    /* 101 */ u"Speech",
    /* 102 */ u"Chanson",
    /* 103 */ u"Opera",
    /* 104 */ u"Chamber Music",
    /* 105 */ u"Sonata",
    /* 106 */ u"Symphony",
    /* 107 */ u"Booty Bass",
    /* 108 */ u"Primus",
    /* 109 */ u"Porn Groove",
    /* 110 */ u"Satire",
    /* 111 */ u"Slow Jam",
    /* 112 */ u"Club",
    /* 113 */ u"Tango",
    /* 114 */ u"Samba",
    /* 115 */ u"Folklore",
    /* 116 */ u"Ballad",
    /* 117 */ u"Power Ballad",
    /* 118 */ u"Rhythmic Soul",
    /* 119 */ u"Freestyle",
    /* 120 */ u"Duet",
    /* 121 */ u"Punk Rock",
    /* 122 */ u"Drum Solo",
    /* 123 */ u"A Capella",
    /* 124 */ u"Euro-House",
    /* 125 */ u"Dance Hall",
    /* 126 */ u"Goa",
    /* 127 */ u"Drum&Bass",
    /* 128 */ u"Club-House",
    /* 129 */ u"Hardcore",
    /* 130 */ u"Terror",
    /* 131 */ u"Indie",
    /* 132 */ u"Brit Pop",
    /* 133 */ u"Negerpunk",
    /* 134 */ u"PolskPunk",
    /* 135 */ u"Beat",
    /* 136 */ u"Christian Gangsta Rap",
    /* 137 */ u"Heavy Metal",
    /* 138 */ u"Black Metal",
    /* 139 */ u"Crossover",
    /* 140 */ u"Contemporary Christian",
    /* 141 */ u"Christian Rock",
    /* 142 */ u"Merengue",
    /* 143 */ u"Salsa",
    /* 144 */ u"Trash Metal",
    /* 145 */ u"Anime",
    /* 146 */ u"JPop",
    /* 147 */ u"Synthpop",
};

// Four bytes of 7 bits each, most significant first.
uint32_t Synchsafe32(const uint8_t* b) {
  return (uint32_t{b[0] & 0x7Fu} << 21) | (uint32_t{b[1] & 0x7Fu} << 14) |
         (uint32_t{b[2] & 0x7Fu} << 7) | (b[3] & 0x7Fu);
}

// The decimal number at the start of text[from..], read the way the C
// library's text-to-integer conversion reads it: leading white space, an
// optional sign, digits; no digits give 0.  Large values saturate.
int64_t LeadingInteger(const std::u16string& text, size_t from) {
  size_t i = from;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (value < (int64_t{1} << 40)) value = value * 10 + (text[i] - u'0');
  }
  return negative ? -value : value;
}

// A genre text of the form "(n)..." names genre number n.
void ApplyGenreNumber(std::u16string& text) {
  const size_t open = text.find(u'(');
  const size_t close = text.find(u')');
  if (open == std::u16string::npos || close == std::u16string::npos || close < open) return;
  const int64_t number = LeadingInteger(text, open + 1);
  if (number >= 0 && number < kGenreCount) text = GenreTable[number];
}

// Whether the two bytes are a byte-order mark (FF FE or FE FF).
bool IsMark(const uint8_t* p) {
  return (p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF);
}

// UTF-16 units from content[from..size) in the byte order given, up to a
// zero character or the last whole character of the frame.
void AppendUtf16Units(const uint8_t* content, uint32_t from, uint32_t size, bool little_endian,
                      std::u16string* text) {
  for (uint32_t q = from; q + 1 < size; q += 2) {
    const char16_t c = little_endian ? static_cast<char16_t>(content[q] | (content[q + 1] << 8))
                                     : static_cast<char16_t>((content[q] << 8) | content[q + 1]);
    if (c == 0) break;
    text->push_back(c);
  }
}

// UTF-16 text after the first byte-order mark in content[1..size): FF FE
// little-endian, FE FF big-endian; it ends at a zero character or at the
// last whole character of the frame.  False when there is no mark.
bool DecodeUtf16AfterMark(const uint8_t* content, uint32_t size, std::u16string* text) {
  uint32_t mark = 1;
  while (mark + 1 < size && !IsMark(content + mark)) ++mark;
  if (mark + 1 >= size) return false;
  AppendUtf16Units(content, mark + 2, size, content[mark] == 0xFF, text);
  return true;
}

// Whether a byte-order mark follows the encoding byte.
bool StartsWithMark(const uint8_t* content, uint32_t size) {
  return size >= 3 && IsMark(content + 1);
}

// UTF-16 big-endian text from content[1..size), without a mark.
std::u16string DecodeUtf16BigEndian(const uint8_t* content, uint32_t size) {
  std::u16string text;
  AppendUtf16Units(content, 1, size, false, &text);
  return text;
}

// UTF-8 text from content[1..size) up to a zero byte.  Bytes that are not
// UTF-8 (a tagger that wrote Latin-1 under encoding 3) are read as 8-bit
// text instead.
std::u16string DecodeUtf8Text(const uint8_t* content, uint32_t size) {
  const uint8_t* text = content + 1;
  const size_t limit = size - 1;
  const auto* end = static_cast<const uint8_t*>(std::memchr(text, 0, limit));
  const size_t length = end != nullptr ? static_cast<size_t>(end - text) : limit;
  std::u16string out;
  if (unicode::DecodeUtf8(text, length, &out)) return out;
  return platform::AnsiToUtf16(reinterpret_cast<const char*>(text), length);
}

// Undoes unsynchronisation: every 00 byte after an FF byte was inserted.
std::vector<uint8_t> Resynchronise(const uint8_t* bytes, uint32_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  for (uint32_t i = 0; i < size; ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == 0xFF && i + 1 < size && bytes[i + 1] == 0) ++i;
  }
  return out;
}

// A version 2.4 frame size is synchsafe; a size with a high bit set cannot
// be, and is the plain big-endian number that some writers put there.
uint32_t FrameSize24(const uint8_t* b) {
  if (((b[0] | b[1] | b[2] | b[3]) & 0x80) != 0) return LoadU32BE(b);
  return Synchsafe32(b);
}

}  // namespace

const char16_t* GenreName(uint32_t index) {
  return index < kGenreCount ? GenreTable[index] : nullptr;
}

bool DecodeId3v2Header(const uint8_t* bytes, size_t size, Id3v2Header* header) {
  if (bytes == nullptr || size < kId3v2HeaderSize || std::memcmp(bytes, "ID3", 3) != 0)
    return false;
  header->major_version = bytes[3];
  header->revision = bytes[4];
  header->flags = bytes[5];
  header->body_size = Synchsafe32(bytes + 6);
  return true;
}

namespace {

// Bytes of a frame's content read at most: every text the store keeps
// (32,767 units, at most 4 bytes each in UTF-8 and doubled by
// unsynchronisation) fits, and so do a picture frame's header (encoding,
// MIME type, picture type, description) and the first bytes of its picture.
constexpr uint32_t kTextFrameBytes = 256 * 1024;
constexpr uint32_t kPictureFrameBytes = 4096;

enum class FrameUse : uint8_t { kSkip, kText, kComment, kUserText, kPicture };

FrameUse UseOf(uint32_t id, int32_t* property) {
  *property = TagProperty(TagScheme::kId3v2Frame, id);
  if (*property != 0) return FrameUse::kText;
  if (id == Fourcc("COMM")) return FrameUse::kComment;
  if (id == Fourcc("TXXX")) return FrameUse::kUserText;
  if (id == Fourcc("APIC")) return FrameUse::kPicture;
  return FrameUse::kSkip;
}

// The end of a text of the given encoding that begins at content[p]: the
// offset of its terminator (one zero byte, or two aligned ones in UTF-16),
// or size when there is none.
uint32_t TextEnd(const uint8_t* content, uint32_t p, uint32_t size, uint8_t encoding) {
  const bool wide = encoding == 1 || encoding == 2;
  if (!wide) {
    const auto* zero = static_cast<const uint8_t*>(std::memchr(content + p, 0, size - p));
    return zero != nullptr ? static_cast<uint32_t>(zero - content) : size;
  }
  for (uint32_t i = p; i + 1 < size; i += 2)
    if (content[i] == 0 && content[i + 1] == 0) return i;
  return size;
}

// COMM: encoding, language (3 bytes), a short description, the text.  The
// comment a player shows is the one without a description (the others are
// taggers' private notes).
void ReadComment(const uint8_t* content, uint32_t size, PropertyStore& store) {
  if (size < 5 || store.Has(TAV_PROP_COMMENT)) return;
  const uint8_t encoding = content[0];
  const bool wide = encoding == 1 || encoding == 2;
  const uint32_t description_end = TextEnd(content, 4, size, encoding);
  const uint32_t text = description_end + (wide ? 2 : 1);
  if (description_end >= size || text > size) return;
  // An empty description (a byte-order mark alone counts as empty).
  const uint32_t description = description_end - 4;
  if (description != 0 && !(wide && description == 2 && IsMark(content + 4))) return;
  // The text again as a text frame: the encoding byte, then the text.
  std::vector<uint8_t> frame;
  frame.reserve(size - text + 1);
  frame.push_back(encoding);
  frame.insert(frame.end(), content + text, content + size);
  ReadId3Text(frame.data(), static_cast<uint32_t>(frame.size()), TAV_PROP_COMMENT, store);
}

// TXXX: encoding, a description, the text.  Writers put tags that have no
// frame of their own here under their usual names ("comment",
// "ALBUMARTIST"), which feed the properties those names feed in a Vorbis
// comment, where absent.
void ReadUserText(const uint8_t* content, uint32_t size, PropertyStore& store) {
  if (size < 2) return;
  const uint8_t encoding = content[0];
  const bool wide = encoding == 1 || encoding == 2;
  const uint32_t description_end = TextEnd(content, 1, size, encoding);
  const uint32_t text = description_end + (wide ? 2 : 1);
  if (description_end >= size || text > size) return;
  // The description as a text frame of its own, to read its key.
  std::vector<uint8_t> frame;
  frame.push_back(encoding);
  frame.insert(frame.end(), content + 1, content + description_end);
  PropertyStore key_store;
  if (!ReadId3Text(frame.data(), static_cast<uint32_t>(frame.size()), TAV_PROP_TITLE, key_store))
    return;
  const PropertyValue* key = key_store.FindProperty(TAV_PROP_TITLE);
  if (key == nullptr) return;
  std::string ascii;
  const auto* units = static_cast<const char16_t*>(key->payload.block);
  for (int32_t i = 0; i < key->size && i < 64; ++i) {
    if (units[i] >= 0x80) return;
    ascii.push_back(static_cast<char>(units[i]));
  }
  const int32_t property = TagProperty(TagScheme::kVorbisComment, ascii);
  if (property == 0 || (store.Has(property) && !IsNumberTag(property))) return;
  frame.resize(1);
  frame.insert(frame.end(), content + text, content + size);
  PropertyStore value;
  if (!ReadId3Text(frame.data(), static_cast<uint32_t>(frame.size()), TAV_PROP_COMMENT, value))
    return;
  const PropertyValue* v = value.FindProperty(TAV_PROP_COMMENT);
  if (v != nullptr)
    SetTextIfAbsent(store, property,
                    std::u16string(static_cast<const char16_t*>(v->payload.block),
                                   static_cast<size_t>(v->size)));
}

// APIC: encoding, MIME type (Latin-1, ended by a zero), picture type, a
// description in the encoding, then the picture.  Listed as an attachment
// from these fields and the picture's first bytes; data_size is the
// content's whole size (0 when unknown), of which only size bytes are here.
void ListPicture(const uint8_t* content, uint32_t size, uint64_t data_size, PropertyStore& store) {
  if (size < 4) return;
  const uint8_t encoding = content[0];
  const uint32_t mime_end = TextEnd(content, 1, size, 0);
  if (mime_end + 2 > size) return;
  const std::string_view mime(reinterpret_cast<const char*>(content + 1), mime_end - 1);
  const uint8_t picture_type = content[mime_end + 1];
  const uint32_t description_end = TextEnd(content, mime_end + 2, size, encoding);
  const bool wide = encoding == 1 || encoding == 2;
  const uint32_t picture = description_end + (wide ? 2 : 1);
  const bool whole_header = description_end < size && picture <= size;
  const uint8_t* bytes = whole_header ? content + picture : nullptr;
  const uint32_t held = whole_header ? size - picture : 0;

  ListEntry cover = AddStream(store, TAV_KIND_ATTACHMENT);
  cover.SetAnsiText(TAV_STREAM_MIME_TYPE, mime);
  cover.SetUInt32(TAV_STREAM_PICTURE_TYPE, picture_type);
  if (const char* codec = PictureCodecId(bytes, held, mime))
    cover.SetText(TAV_STREAM_CODEC_ID, std::string_view(codec));
  if (whole_header && data_size >= picture)
    cover.SetInt64(TAV_STREAM_DATA_SIZE, static_cast<int64_t>(data_size - picture));
  uint32_t width = 0, height = 0;
  if (PictureSize(bytes, held, &width, &height)) {
    cover.SetUInt32(TAV_STREAM_WIDTH, width);
    cover.SetUInt32(TAV_STREAM_HEIGHT, height);
  }
}

// Frames: identifier, size, two flag bytes, content.  The walk reads each
// frame's header and only the content of the frames it uses (text frames,
// the comment, the picture's header), stepping over the rest by their
// sizes; a frame of size 0 (zero padding) is stepped over as a bare header.
// A frame running past the body ends the walk.
//
// Bytes come through fetch(offset, count, scratch): a pointer to count bytes
// of the body from offset (kept in scratch if need be), or null when they
// cannot all be had.
template <typename Fetch>
void WalkFrames(const Id3v2Header& header, uint64_t size, Fetch&& fetch, PropertyStore& store) {
  // Major version + 256 x revision: version 2.2 frames are not read.
  if (header.major_version + 256u * header.revision < 3) return;
  const bool v24 = header.major_version >= 4;
  std::vector<uint8_t> scratch;
  uint64_t p = 0;
  uint64_t remaining = size;
  // The version 2.4 extended header counts its own size field.
  if (v24 && (header.flags & kTagExtendedHeader) != 0 && remaining >= 4) {
    const uint8_t* b = fetch(0, 4, &scratch);
    if (b == nullptr) return;
    const uint32_t extended = Synchsafe32(b);
    if (extended > remaining) return;
    p += extended;
    remaining -= extended;
  }
  while (remaining > kFrameHeaderSize) {
    const uint8_t* frame = fetch(p, kFrameHeaderSize, &scratch);
    if (frame == nullptr) return;
    const uint32_t id = LoadU32BE(frame);
    const uint32_t length = v24 ? FrameSize24(frame + 4) : LoadU32BE(frame + 4);
    const uint8_t format_flags = frame[9];
    p += kFrameHeaderSize;
    remaining -= kFrameHeaderSize;
    if (length == 0) continue;
    if (length > remaining) return;
    int32_t property = 0;
    const FrameUse use = UseOf(id, &property);
    const bool readable = !(v24 && (format_flags & (kFrameCompressed | kFrameEncrypted)) != 0);
    if (use != FrameUse::kSkip && readable) {
      const uint32_t limit = use == FrameUse::kPicture ? kPictureFrameBytes : kTextFrameBytes;
      uint32_t content_size = length < limit ? length : limit;
      const uint8_t* content = fetch(p, content_size, &scratch);
      if (content == nullptr) return;
      std::vector<uint8_t> resynchronised;
      const bool unsynchronised = v24 && ((format_flags & kFrameUnsynchronised) != 0 ||
                                          (header.flags & kTagUnsynchronised) != 0);
      if (unsynchronised) {
        resynchronised = Resynchronise(content, content_size);
        content = resynchronised.data();
        content_size = static_cast<uint32_t>(resynchronised.size());
      }
      // A data length indicator (4 bytes, synchsafe) comes before the
      // content, and gives its size before unsynchronisation.
      uint64_t whole = unsynchronised ? 0 : length;
      if (v24 && (format_flags & kFrameDataLength) != 0) {
        const uint32_t skip = content_size < 4 ? content_size : 4;
        whole = content_size >= 4 ? Synchsafe32(content) : 0;
        content += skip;
        content_size -= skip;
        if (!unsynchronised) whole = length - skip;
      }
      switch (use) {
        case FrameUse::kText:
          ReadId3Text(content, content_size, property, store);
          break;
        case FrameUse::kComment:
          ReadComment(content, content_size, store);
          break;
        case FrameUse::kUserText:
          ReadUserText(content, content_size, store);
          break;
        case FrameUse::kPicture:
          ListPicture(content, content_size, whole, store);
          break;
        case FrameUse::kSkip:
          break;
      }
    }
    p += length;
    remaining -= length;
  }
}

}  // namespace

void ReadId3v2Frames(const Id3v2Header& header, const uint8_t* body, size_t size,
                     PropertyStore& store) {
  if (body == nullptr) return;
  WalkFrames(
      header, size,
      [&](uint64_t offset, uint32_t count, std::vector<uint8_t>*) -> const uint8_t* {
        return offset <= size && count <= size - offset ? body + offset : nullptr;
      },
      store);
}

void ReadId3v2Frames(const Id3v2Header& header, Reader& reader, int64_t body_start,
                     PropertyStore& store) {
  WalkFrames(
      header, header.body_size,
      [&](uint64_t offset, uint32_t count, std::vector<uint8_t>* scratch) -> const uint8_t* {
        reader.MoveTo(body_start + static_cast<int64_t>(offset));
        if (!reader.ReadBlock(count, scratch)) return nullptr;
        return scratch->data();
      },
      store);
}

bool ReadId3v2Tag(const uint8_t* tag, size_t size, PropertyStore& store) {
  Id3v2Header header;
  if (!DecodeId3v2Header(tag, size, &header) || header.body_size > size - kId3v2HeaderSize)
    return false;
  ReadId3v2Frames(header, tag + kId3v2HeaderSize, header.body_size, store);
  return true;
}

bool ReadEmbeddedId3v2Tag(const uint8_t* tag, size_t size, PropertyStore& store) {
  PropertyStore texts;
  if (!ReadId3v2Tag(tag, size, texts)) return false;
  for (const int32_t id : kTagProperties) {
    const PropertyValue* v = texts.FindProperty(id);
    if (v != nullptr && v->type == PropertyType::kUInt32 && !store.Has(id))
      store.SetUInt32(id, v->payload.u32);
    if (v == nullptr || v->type != PropertyType::kWideString) continue;
    SetTextIfAbsent(store, id,
                    std::u16string(static_cast<const char16_t*>(v->payload.block),
                                   static_cast<size_t>(v->size)));
  }
  return true;
}

bool ReadId3Text(const uint8_t* content, uint32_t size, int32_t property, PropertyStore& store) {
  if (content == nullptr || size == 0) return false;
  std::u16string text;
  const uint8_t encoding = content[0];
  if (encoding == kEncodingLatin1) {
    // ISO-8859-1 in the tag, read through the ANSI code page.
    text = platform::AnsiToUtf16(reinterpret_cast<const char*>(content + 1), size - 1);
  } else if (encoding == kEncodingUtf8) {
    text = DecodeUtf8Text(content, size);
  } else if (encoding == kEncodingUtf16BigEndian && !StartsWithMark(content, size)) {
    text = DecodeUtf16BigEndian(content, size);
  } else if (!DecodeUtf16AfterMark(content, size, &text)) {
    return false;
  }
  if (property == TAV_PROP_GENRE) ApplyGenreNumber(text);
  if (IsNumberTag(property)) return SetTextIfAbsent(store, property, std::move(text));
  // Texts are cut as every tag text is, never inside a surrogate pair.
  const size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  text.resize(KeptTagText(text).size());
  store.SetString(property, text.c_str());
  return true;
}

}  // namespace tav
