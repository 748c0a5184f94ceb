#include "parsers/audio/mp3_parser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/fourcc.h"
#include "io/signatures.h"
#include "model/audio_format.h"
#include "parsers/audio/mpeg_audio_header.h"
#include "platform/platform.h"

namespace tav {
namespace {

constexpr uint32_t kId3v2HeaderSize = 10;
constexpr uint32_t kId3v2FrameHeaderSize = 10;
constexpr uint32_t kId3v1Size = 128;
constexpr uint32_t kId3v1FieldSize = 30;
// The audio is searched for frames in one buffer of this size.
constexpr uint32_t kAudioBufferSize = 512000;
// Frame starts examined after the first frame.
constexpr uint32_t kFrameRunBudget = 32;

// Subtype codes by layer.
constexpr uint32_t kSubtypeLayer1 = 400;
constexpr uint32_t kSubtypeLayer2 = 401;
constexpr uint32_t kSubtypeLayer3 = 402;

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

// ID3v2 text frames that are read; every other frame is skipped.
struct Id3FrameRow {
  uint32_t id;
  int32_t property;
};
constexpr Id3FrameRow Id3FrameTable[] = {
    {Fourcc("TIT2"), TAV_PROP_TITLE},
    {Fourcc("TPE1"), TAV_PROP_AUTHOR},
    {Fourcc("TCON"), TAV_PROP_GENRE},
    {Fourcc("TALB"), TAV_PROP_ALBUM},
};

// The property an ID3v2 frame identifier feeds, or 0.
int32_t Id3FrameProperty(uint32_t id) {
  for (const Id3FrameRow& row : Id3FrameTable)
    if (row.id == id) return row.property;
  return 0;
}

// ID3v2 body size: four bytes of 7 bits each, most significant first.
uint32_t Id3v2BodySize(const uint8_t* header) {
  return (uint32_t{header[6] & 0x7Fu} << 21) | (uint32_t{header[7] & 0x7Fu} << 14) |
         (uint32_t{header[8] & 0x7Fu} << 7) | (header[9] & 0x7Fu);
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

// UTF-16 text after the first byte-order mark in content[1..size): FF FE
// little-endian, FE FF big-endian; it ends at a zero character or at the
// last whole character of the frame.  False when there is no mark.
bool DecodeUtf16AfterMark(const uint8_t* content, uint32_t size, std::u16string* text) {
  uint32_t mark = 1;
  while (mark + 1 < size && !((content[mark] == 0xFF && content[mark + 1] == 0xFE) ||
                              (content[mark] == 0xFE && content[mark + 1] == 0xFF)))
    ++mark;
  if (mark + 1 >= size) return false;
  const bool little_endian = content[mark] == 0xFF;
  for (uint32_t q = mark + 2; q + 1 < size; q += 2) {
    const char16_t c = little_endian ? static_cast<char16_t>(content[q] | (content[q + 1] << 8))
                                     : static_cast<char16_t>((content[q] << 8) | content[q + 1]);
    if (c == 0) break;
    text->push_back(c);
  }
  return true;
}

// Reads count bytes in blocks, so that a source of unknown size, or one
// shorter than it claims, never makes the buffer grow beyond what it
// delivers.  False when the bytes end early.
bool ReadBody(StreamReader& reader, uint32_t count, std::vector<uint8_t>* body) {
  constexpr uint32_t kBlock = 64 * 1024;
  body->clear();
  while (body->size() < count) {
    const size_t at = body->size();
    const uint32_t want = std::min<uint32_t>(kBlock, count - static_cast<uint32_t>(at));
    body->resize(at + want);
    uint32_t got = 0;
    if (!reader.Read(body->data() + at, want, &got) || got == 0 || got > want) return false;
    body->resize(at + got);
  }
  return true;
}

// Bytes of side information between the frame header and a Xing or VBRI
// header in the first frame.
uint32_t SideInfoSize(uint32_t h) {
  const bool mono = MpegAudioChannelMode(h) == kMpegSingleChannel;
  if (MpegAudioVersion(h) == kMpegVersion1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

// Bytes per frame x sample rate / coefficient gives the bit rate.
uint32_t XingCoefficient(uint32_t h) {
  const uint32_t version = MpegAudioVersion(h);
  const uint32_t layer = MpegAudioLayer(h);
  if (version == kMpegVersion1 && layer == kMpegLayer1) return 48;
  if (version != kMpegVersion1 && layer == kMpegLayer3) return 72;
  return 144;
}

uint32_t SubtypeOf(uint32_t h) {
  switch (MpegAudioLayer(h)) {
    case kMpegLayer1:
      return kSubtypeLayer1;
    case kMpegLayer2:
      return kSubtypeLayer2;
    default:
      return kSubtypeLayer3;
  }
}

}  // namespace

const char16_t* GenreName(uint32_t index) {
  return index < kGenreCount ? GenreTable[index] : nullptr;
}

Mp3Parser::Mp3Parser(StreamReader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_MPEG_AUDIO, /*has_video=*/0, /*has_audio=*/1);
}

int32_t Mp3Parser::Parse() {
  if (source_ == nullptr) return kFail;
  StreamReader& reader = *source_;

  const bool tags_ok = SkipId3v2Tags();
  audio_start_ = static_cast<uint64_t>(reader.Tell());
  // ID3v1 comes second so that its texts replace those of the ID3v2 frames.
  ReadId3v1Tag();
  reader.Seek(0, kSeekSet);
  if (!tags_ok) return kFail;

  bool ok = DescribeAudio();
  // An executable may carry what looks like MPEG audio; it is never one.
  if (IsWindowsExecutable(reader) == 1) ok = false;
  return ok ? kOk : kFail;
}

// Skips every ID3v2 tag at the current position, reading the text frames of
// version 2.3 and later, and leaves the reader at the first byte after them.
// False when a tag's body cannot be read whole.
bool Mp3Parser::SkipId3v2Tags() {
  StreamReader& reader = *source_;
  for (;;) {
    const int64_t tag_start = reader.Tell();
    uint8_t header[kId3v2HeaderSize];
    uint32_t got = 0;
    if (!reader.Read(header, sizeof(header), &got) || got != sizeof(header) ||
        std::memcmp(header, "ID3", 3) != 0) {
      // These bytes belong to the audio.
      reader.Seek(tag_start, kSeekSet);
      return true;
    }
    const uint32_t body_size = Id3v2BodySize(header);
    if (body_size == 0) continue;
    // A body longer than the rest of the source cannot be read whole; it is
    // refused before anything is allocated for it.
    const uint64_t size = reader.GetSize();
    const auto here = static_cast<uint64_t>(reader.Tell());
    if (size != 0 && (here > size || body_size > size - here)) return false;
    std::vector<uint8_t> body;
    if (!ReadBody(reader, body_size, &body)) return false;
    // Major version + 256 x revision: version 2.2 frames (3-byte identifiers)
    // are not read.
    if (LoadU16LE(header + 3) >= 3 && body_size > kId3v2FrameHeaderSize)
      WalkId3v2Frames(body.data(), body_size);
  }
}

// Frames of an ID3v2 body: identifier, big-endian size, two flag bytes,
// content.  Zero padding after the last frame is stepped over.
void Mp3Parser::WalkId3v2Frames(const uint8_t* body, uint32_t size) {
  uint32_t remaining = size;
  uint32_t p = 0;
  while (remaining > kId3v2FrameHeaderSize) {
    const uint32_t id = LoadU32BE(body + p);
    const uint32_t length = LoadU32BE(body + p + 4);
    p += kId3v2FrameHeaderSize;
    remaining -= kId3v2FrameHeaderSize;
    if (length == 0) continue;
    if (length > remaining) return;  // a frame running past the body ends the walk
    if (const int32_t property = Id3FrameProperty(id)) ReadId3Text(body + p, length, property);
    p += length;
    remaining -= length;
  }
}

bool Mp3Parser::ReadId3Text(const uint8_t* content, uint32_t size, int32_t property) {
  if (content == nullptr || size == 0) return false;
  std::u16string text;
  if (content[0] == 0) {
    // ISO-8859-1 in the tag, read through the ANSI code page.
    text = platform::AnsiToUtf16(reinterpret_cast<const char*>(content + 1), size - 1);
  } else if (!DecodeUtf16AfterMark(content, size, &text)) {
    return false;
  }
  if (property == TAV_PROP_GENRE) ApplyGenreNumber(text);
  store_.SetString(property, text.c_str());
  return true;
}

// "TAG", title (30 bytes), artist (30), album (30), year (4), comment (30),
// genre number (1) in the last 128 bytes.
void Mp3Parser::ReadId3v1Tag() {
  StreamReader& reader = *source_;
  uint8_t tag[kId3v1Size];
  if (!reader.Seek(-static_cast<int64_t>(kId3v1Size), kSeekEnd) ||
      ReadBytes(tag, sizeof(tag), reader) != sizeof(tag) || std::memcmp(tag, "TAG", 3) != 0)
    return;
  const auto* text = reinterpret_cast<const char*>(tag);
  SetAnsiText(store_, TAV_PROP_TITLE, text + 3, kId3v1FieldSize);
  SetAnsiText(store_, TAV_PROP_AUTHOR, text + 33, kId3v1FieldSize);
  SetAnsiText(store_, TAV_PROP_ALBUM, text + 63, kId3v1FieldSize);
  if (const char16_t* genre = GenreName(tag[127])) store_.SetString(TAV_PROP_GENRE, genre);
}

// Loads the start of the audio, finds a run of frames and describes the
// stream from their header.
bool Mp3Parser::DescribeAudio() {
  StreamReader& reader = *source_;
  if (!reader.Seek(static_cast<int64_t>(audio_start_), kSeekSet)) return false;
  auto buffer = std::make_unique<uint8_t[]>(kAudioBufferSize);
  uint32_t count = 0;
  if (!reader.Read(buffer.get(), kAudioBufferSize, &count)) return false;
  if (!FindHeaderPair(buffer.get(), count)) return false;
  const uint32_t h = frame_header_;
  if (MpegAudioVersion(h) == kMpegVersionReserved || MpegAudioLayer(h) == kMpegLayerReserved ||
      !CheckFrameRun(buffer.get(), count, MpegAudioFrameLength(h)))
    return false;
  buffer.reset();

  store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, SubtypeOf(h));
  store_.SetString(TAV_PROP_AUDIO_CODEC, MpegAudioCodecName(h).c_str());
  store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, MpegAudioBitRateKbps(h) * 1000);
  AudioFormatRecord format;
  format.channels = static_cast<uint16_t>(MpegAudioChannels(h));
  format.samples_per_sec = MpegAudioSampleRate(h);
  format.bits_per_sample = 16;
  SetAudioFormat(store_, format);

  ReadVbrHeader(h);
  return true;
}

// Bit rate and duration from a Xing or VBRI header after the side
// information of the first frame, else from the header's bit rate and the
// size of the source.
void Mp3Parser::ReadVbrHeader(uint32_t h) {
  StreamReader& reader = *source_;
  const uint64_t source_size = reader.GetSize();
  const uint32_t bit_rate_kbps = MpegAudioBitRateKbps(h);
  const int64_t tag_at = static_cast<int64_t>(audio_start_) + 4 + SideInfoSize(h);
  uint8_t tag[4] = {};
  if (!reader.Seek(tag_at, kSeekSet) || !reader.ReadExact4(tag)) std::memset(tag, 0, sizeof(tag));

  if (LoadU32BE(tag) == Fourcc("VBRI")) {
    // "VBRI", version (2), delay (2), quality (2), byte count (4), frame
    // count (4).  The sample rate is that of the frame header that carries
    // it, read back from the first frame start.
    uint8_t header[4] = {};
    uint32_t rate = 0;
    if (reader.Seek(static_cast<int64_t>(audio_start_), kSeekSet) && reader.ReadExact4(header))
      rate = MpegAudioSampleRate((uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8));
    if (rate == 0 || !reader.Seek(tag_at + 10, kSeekSet)) return;
    ReadU32BE(reader);  // byte count, not used
    const uint32_t frames = ReadU32BE(reader);
    // No frames give no duration to divide by: the header's bit rate stays.
    if (frames == 0) return;
    const uint32_t samples_per_frame = rate < 32000 ? 576 : 1152;
    const auto seconds = static_cast<float>(static_cast<double>(samples_per_frame) * frames / rate);
    store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE,
                     TruncateToUInt32(static_cast<double>(source_size * 8) / seconds));
    store_.SetUInt32(TAV_PROP_DURATION, TruncateToUInt32(seconds * 1000.0));
    return;
  }

  if (LoadU32BE(tag) == Fourcc("Xing")) {
    // "Xing", flags; then the frame count (flag bit 0) and the byte count
    // (flag bit 1), each present only when flagged.
    const uint32_t flags = ReadU32BE(reader);
    const uint32_t frames = (flags & 1) ? ReadU32BE(reader) : 0;
    const uint32_t bytes = (flags & 2) ? ReadU32BE(reader) : 0;
    if (frames == 0) return;
    const double total = bytes != 0 ? static_cast<double>(bytes) : static_cast<double>(source_size);
    const uint32_t bit_rate =
        TruncateToUInt32(total / frames * MpegAudioSampleRate(h) / XingCoefficient(h));
    store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, bit_rate);
    if (bit_rate != 0 && bytes != 0)
      store_.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(uint64_t{bytes} * 8000 / bit_rate));
    return;
  }

  // Constant bit rate (also a first frame tagged "Info"): the whole source
  // at the header's bit rate, in milliseconds.
  store_.SetUInt32(TAV_PROP_DURATION,
                   bit_rate_kbps != 0
                       ? TruncateToUInt32(static_cast<double>(source_size) * 8.0 / bit_rate_kbps)
                       : 0);
}

bool Mp3Parser::FindHeaderPair(const uint8_t* buffer, uint32_t count) {
  if (buffer == nullptr || count <= 4) return false;
  uint32_t pos = 0;
  bool first = true;
  do {
    uint32_t length = 0;
    const int32_t j = FindMpegAudioSync(buffer + pos, count - pos, &length);
    if (j < 0) return false;
    if (first) {
      audio_start_ += static_cast<uint32_t>(j);
      first = false;
    }
    pos += static_cast<uint32_t>(j);
    const uint32_t h = LoadU32BE(buffer + pos);
    if (h == frame_header_) return true;
    frame_header_ = h;
    pos += length;
  } while (pos < count && count - pos > 4);
  return false;
}

bool Mp3Parser::CheckFrameRun(const uint8_t* buffer, uint32_t count, uint32_t frame_length) {
  if (buffer == nullptr) return false;
  const bool ends_in_id3v1 =
      count >= kId3v1Size && std::memcmp(buffer + count - kId3v1Size, "TAG", 3) == 0;
  uint32_t pos = frame_length;
  for (uint32_t budget = kFrameRunBudget; budget > 0 && pos < count; --budget) {
    if (count - pos <= 4) return true;
    const int32_t j = FindMpegAudioSync(buffer + pos, count - pos, nullptr);
    if (j < 0) {
      // No frame start in the rest of a short stream: what is left may be the
      // body of its last frame (the steps below can land just past that
      // frame's start), followed by an ID3v1 tag.
      uint32_t rest = count - pos;
      if (ends_in_id3v1 && rest >= kId3v1Size) rest -= kId3v1Size;
      return rest <= frame_length;
    }
    // Step over a frame, or move onto the frame start just found.
    pos += j == 0 ? frame_length : static_cast<uint32_t>(j);
    // An ID3v1 tag right after the frame at pos ends the buffer.
    if (ends_in_id3v1 && uint64_t{pos} + frame_length + kId3v1Size == count) pos = count;
  }
  return true;
}

}  // namespace tav
