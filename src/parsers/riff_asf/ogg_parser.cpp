#include "parsers/riff_asf/ogg_parser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/channel_layout.h"
#include "codecs/codec_names.h"
#include "io/byte_search.h"
#include "io/cursor.h"
#include "io/fourcc.h"
#include "model/audio_format.h"
#include "model/stream_list.h"
#include "model/text_tags.h"
#include "platform/platform.h"

namespace tav {
namespace {

// The head window holds the pages of the header packets (identification and
// comment headers come first in every stream); the tail window holds at
// least one page of the largest size (27 + 255 + 255 * 255 = 65307 bytes).
constexpr uint32_t kHeadWindow = 64 * 1024;
constexpr uint32_t kTailWindow = 64 * 1024;
constexpr size_t kPageHeaderBytes = 27;
// Logical streams followed at the start of a file; more are passed over.
constexpr size_t kMaxStreams = 16;

constexpr uint8_t kPageContinued = 0x01;
constexpr uint8_t kPageFirst = 0x02;  // beginning of a stream

constexpr uint32_t kOpusGranuleRate = 48000;
constexpr double kOgmTimeUnitsPerSecond = 1e7;  // OGM times count 100 ns

// ---- Pages ------------------------------------------------------------------

// The page checksum (CRC-32, polynomial 0x04C11DB7, first bit the highest,
// no reflection, start 0), eight bytes a step: v[k][i] is the checksum of
// byte i followed by k zero bytes.
struct CrcTable {
  uint32_t v[8][256];
};

constexpr CrcTable MakeCrcTable() {
  CrcTable t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    t.v[0][i] = r;
  }
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i)
      t.v[k][i] = (t.v[k - 1][i] << 8) ^ t.v[0][t.v[k - 1][i] >> 24];
  return t;
}

constexpr CrcTable kCrcTable = MakeCrcTable();

uint32_t CrcUpdate(uint32_t crc, const uint8_t* p, size_t n) {
  const auto& v = kCrcTable.v;
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t a = crc ^ LoadU32BE(p);
    const uint32_t b = LoadU32BE(p + 4);
    crc = v[7][a >> 24] ^ v[6][(a >> 16) & 0xFF] ^ v[5][(a >> 8) & 0xFF] ^ v[4][a & 0xFF] ^
          v[3][b >> 24] ^ v[2][(b >> 16) & 0xFF] ^ v[1][(b >> 8) & 0xFF] ^ v[0][b & 0xFF];
  }
  for (; n > 0; --n, ++p) crc = (crc << 8) ^ v[0][((crc >> 24) ^ *p) & 0xFF];
  return crc;
}

// Page header: "OggS", version 0, header type flags, granule position (64
// bits), stream serial number, page sequence number, checksum, the count of
// lacing values and the lacing values, then the body.
struct Page {
  uint8_t flags = 0;
  int64_t granule = 0;
  uint32_t serial = 0;
  const uint8_t* lacing = nullptr;
  uint32_t segments = 0;
  const uint8_t* body = nullptr;
  size_t size = 0;  // header, lacing values and body
};

// The page at the cursor: false unless all of it lies within the window
// and its checksum matches; then the cursor stands after it.
bool ReadPage(Cursor& c, Page* page) {
  const uint8_t* start = c.Here();
  if (c.U32BE() != Fourcc("OggS") || c.U8() != 0) return false;
  page->flags = c.U8();
  page->granule = static_cast<int64_t>(c.U64LE());
  page->serial = c.U32LE();
  c.Skip(4);  // page sequence number
  const uint32_t crc = c.U32LE();
  page->segments = c.U8();
  if (!c.ok() || c.Left() < page->segments) return false;
  page->lacing = c.Here();
  c.Skip(page->segments);
  size_t body_size = 0;
  for (uint32_t i = 0; i < page->segments; ++i) body_size += page->lacing[i];
  if (static_cast<uint64_t>(c.Left()) < body_size) return false;
  page->body = c.Here();
  page->size = kPageHeaderBytes + page->segments + body_size;
  if (OggPageCrc(start, page->size) != crc) return false;
  c.Skip(static_cast<int64_t>(body_size));
  return true;
}

// ---- Streams ------------------------------------------------------------------

struct CodecEntry;

// One logical stream: what its identification header says, and how its
// granule positions count time.
struct Stream {
  uint32_t serial = 0;
  const CodecEntry* codec = nullptr;  // null: not (yet) identified
  uint32_t packets = 0;               // complete packets seen
  std::vector<uint8_t> packet;        // the packet being gathered
  bool ended = false;                 // header packets read or given up

  bool video = false;
  char16_t name[kCodecTextUnits] = {};
  AudioFormatRecord format;
  uint32_t bit_rate = 0;  // bit/s stated by the header, 0 when none
  uint32_t width = 0, height = 0;
  double frame_rate = 0;
  double aspect = 0;

  // Granule units per second as num / den; Theora splits its granules at
  // granule_shift; frame_offset counts frames that the granule leaves out;
  // pre_skip units at the start are not played (Opus).
  uint64_t units_num = 0, units_den = 1;
  uint32_t granule_shift = 0;
  uint32_t frame_offset = 0;
  uint32_t pre_skip = 0;
  int64_t last_granule = -1;

  // What the stream list adds: the short codec name, the speakers the
  // channels stand for (0: none said), the pixel aspect, and the comment
  // header's title and language.
  const char* codec_id = nullptr;
  uint32_t channel_mask = 0;
  double pixel_aspect = 0;
  std::string title, language;
};

// The speakers of 1 to 8 channels in the Vorbis order, which Opus (mapping
// family 0 and 1) and FLAC use too.
constexpr uint32_t kVorbisChannelMasks[] = {0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};

uint32_t VorbisChannelMask(uint32_t channels) {
  return channels >= 1 && channels <= 8 ? kVorbisChannelMasks[channels - 1] : 0;
}

// A header decoder: false when the packet is too short or states nothing
// usable.
using Identify = bool (*)(const uint8_t* p, size_t n, Stream& s);
// Where the comment block starts in a comment header packet, or false when
// the packet is not one.
using FindComments = bool (*)(const uint8_t* p, size_t n, size_t* offset);

struct CodecEntry {
  const char* magic;
  size_t magic_size;
  Identify identify;
  FindComments comments;
};

void SetName(Stream& s, const char16_t* name) {
  size_t i = 0;
  for (; name[i] != 0 && i + 1 < kCodecTextUnits; ++i) s.name[i] = name[i];
  s.name[i] = 0;
}

void SetAudioRate(Stream& s, uint32_t rate, uint32_t channels) {
  s.format.samples_per_sec = rate;
  s.format.channels = static_cast<uint16_t>(channels);
  s.units_num = rate;
}

// Vorbis: 01 "vorbis", version (0), channels, sample rate, maximum,
// nominal and minimum bit rates, block sizes, framing flag.
bool IdentifyVorbis(const uint8_t* p, size_t n, Stream& s) {
  if (n < 30 || LoadU32LE(p + 7) != 0 || p[11] == 0 || LoadU32LE(p + 12) == 0) return false;
  SetName(s, u"Vorbis");
  s.codec_id = "vorbis";
  SetAudioRate(s, LoadU32LE(p + 12), p[11]);
  s.channel_mask = VorbisChannelMask(p[11]);
  const auto nominal = static_cast<int32_t>(LoadU32LE(p + 20));
  if (nominal > 0) s.bit_rate = static_cast<uint32_t>(nominal);
  return true;
}

// Opus: "OpusHead", version, channels, pre-skip, the input's sample rate,
// output gain, mapping family.  Granules count 48 kHz samples whatever the
// input rate was, and so does the decoder.
bool IdentifyOpus(const uint8_t* p, size_t n, Stream& s) {
  if (n < 19 || (p[8] & 0xF0) != 0 || p[9] == 0) return false;
  SetName(s, u"Opus");
  s.codec_id = "opus";
  SetAudioRate(s, kOpusGranuleRate, p[9]);
  s.pre_skip = LoadU16LE(p + 10);
  // Mapping family 0 (one or two channels) and 1 (the Vorbis order) say
  // where the speakers stand; the others do not.
  if (p[18] == 0 || p[18] == 1) s.channel_mask = VorbisChannelMask(p[9]);
  return true;
}

// FLAC: 7F "FLAC", mapping version, count of header packets, "fLaC", then
// the STREAMINFO block: its header, block and frame sizes, sample rate (20
// bits), channels - 1 (3 bits), bits per sample - 1 (5 bits).
bool IdentifyFlac(const uint8_t* p, size_t n, Stream& s) {
  if (n < 51 || p[5] != 1 || std::memcmp(p + 9, "fLaC", 4) != 0 || (p[13] & 0x7F) != 0)
    return false;
  const uint32_t rate = LoadU32BE(p + 27) >> 12;
  if (rate == 0) return false;
  SetName(s, u"Free Lossless");
  s.codec_id = "flac";
  SetAudioRate(s, rate, ((p[29] >> 1) & 7) + 1);
  s.channel_mask = VorbisChannelMask(((p[29] >> 1) & 7) + 1u);
  s.format.bits_per_sample = static_cast<uint16_t>((((p[29] & 1) << 4) | (p[30] >> 4)) + 1);
  return true;
}

// Speex: "Speex   ", version text (20 bytes), version id, header size,
// sample rate, mode, mode bitstream version, channels, bit rate (-1 when
// unknown), frame size, VBR flag, frames per packet, extra headers.
bool IdentifySpeex(const uint8_t* p, size_t n, Stream& s) {
  if (n < 80 || LoadU32LE(p + 36) == 0 || LoadU32LE(p + 48) == 0 || LoadU32LE(p + 48) > 255)
    return false;
  SetName(s, u"Speex");
  s.codec_id = "speex";
  SetAudioRate(s, LoadU32LE(p + 36), LoadU32LE(p + 48));
  s.channel_mask = DefaultChannelMask(LoadU32LE(p + 48));
  const auto bit_rate = static_cast<int32_t>(LoadU32LE(p + 52));
  if (bit_rate > 0) s.bit_rate = static_cast<uint32_t>(bit_rate);
  return true;
}

// Theora: 80 "theora", version (3.x.x), frame size in macroblocks, picture
// width and height (24 bits each), picture offset, frame rate numerator and
// denominator (32 bits each), pixel aspect numerator and denominator (24
// bits each), colour space, nominal bit rate (24 bits), then quality (6
// bits), keyframe granule shift (5 bits), pixel format and reserved bits.
bool IdentifyTheora(const uint8_t* p, size_t n, Stream& s) {
  if (n < 42 || p[7] != 3) return false;
  SetName(s, u"Theora");
  s.codec_id = "theora";
  s.video = true;
  s.width = LoadU32BE(p + 13) & 0xFFFFFF;
  s.height = LoadU32BE(p + 16) & 0xFFFFFF;
  const uint32_t rate_num = LoadU32BE(p + 22);
  const uint32_t rate_den = LoadU32BE(p + 26);
  const uint32_t par_num = LoadU32BE(p + 29) & 0xFFFFFF;
  const uint32_t par_den = LoadU32BE(p + 32) & 0xFFFFFF;
  if (rate_num != 0 && rate_den != 0) {
    s.frame_rate = static_cast<double>(rate_num) / rate_den;
    s.units_num = rate_num;
    s.units_den = rate_den;
  }
  if (s.width != 0 && s.height != 0) {
    s.aspect = static_cast<double>(s.width) / s.height;
    if (par_num != 0 && par_den != 0) {
      s.aspect = s.aspect * par_num / par_den;
      s.pixel_aspect = static_cast<double>(par_num) / par_den;
    }
  }
  s.bit_rate = LoadU32BE(p + 36) & 0xFFFFFF;
  s.granule_shift = ((p[40] & 0x03) << 3) | (p[41] >> 5);
  // Before 3.2.1 a granule position named the frame's index, not its count.
  if (p[8] < 2 || (p[8] == 2 && p[9] == 0)) s.frame_offset = 1;
  return true;
}

// OGM stream header: 01, the stream type (8 bytes), the subtype (a
// four-character code for video, the format tag in hexadecimal for audio),
// the header size, the time unit (100 ns) and samples per unit (64 bits
// each), default length, buffer size, bits per sample, padding, then width
// and height (video) or channels, block alignment and bytes per second
// (audio).
constexpr size_t kOgmHeaderBytes = 53;

bool ReadOgmTiming(const uint8_t* p, Stream& s) {
  const uint64_t time_unit = uint64_t{LoadU32LE(p + 17)} | uint64_t{LoadU32LE(p + 21)} << 32;
  const uint64_t per_unit = uint64_t{LoadU32LE(p + 25)} | uint64_t{LoadU32LE(p + 29)} << 32;
  if (time_unit == 0 || per_unit == 0 || per_unit > std::numeric_limits<uint32_t>::max())
    return false;
  s.units_num = per_unit * static_cast<uint64_t>(kOgmTimeUnitsPerSecond);
  s.units_den = time_unit;
  return true;
}

bool IdentifyOgmVideo(const uint8_t* p, size_t n, Stream& s) {
  if (n < kOgmHeaderBytes || !ReadOgmTiming(p, s)) return false;
  s.video = true;
  FourccName(LoadU32BE(p + 9), s.name);
  s.width = LoadU32LE(p + 45);
  s.height = LoadU32LE(p + 49);
  s.frame_rate = static_cast<double>(s.units_num) / static_cast<double>(s.units_den);
  if (s.width != 0 && s.height != 0) s.aspect = static_cast<double>(s.width) / s.height;
  return true;
}

bool IdentifyOgmAudio(const uint8_t* p, size_t n, Stream& s) {
  if (n < kOgmHeaderBytes || !ReadOgmTiming(p, s)) return false;
  uint32_t tag = 0;
  for (size_t i = 9; i < 13 && p[i] != 0; ++i) {
    const uint8_t c = p[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    tag = tag * 16 + static_cast<uint32_t>(digit);
  }
  const double rate = static_cast<double>(s.units_num) / static_cast<double>(s.units_den);
  SetName(s, AudioTagName(tag));
  s.format.format_tag = static_cast<uint16_t>(tag);
  s.format.channels = LoadU16LE(p + 45);
  s.format.block_align = LoadU16LE(p + 47);
  s.format.avg_bytes_per_sec = LoadU32LE(p + 49);
  s.format.bits_per_sample = LoadU16LE(p + 41);
  s.format.samples_per_sec = TruncateToUInt32(rate);
  s.bit_rate = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{s.format.avg_bytes_per_sec} * 8,
                                                        std::numeric_limits<uint32_t>::max()));
  return true;
}

// Comment headers: the packet type and codec name before a comment block
// (Vorbis, Theora, OGM), "OpusTags", a FLAC VORBIS_COMMENT metadata block,
// or the whole packet (Speex).
bool CommentsAfter(const uint8_t* p, size_t n, const char* magic, size_t magic_size,
                   size_t* offset) {
  if (n < magic_size || std::memcmp(p, magic, magic_size) != 0) return false;
  *offset = magic_size;
  return true;
}

bool VorbisComments(const uint8_t* p, size_t n, size_t* offset) {
  return CommentsAfter(p, n, "\003vorbis", 7, offset);
}
bool OpusComments(const uint8_t* p, size_t n, size_t* offset) {
  return CommentsAfter(p, n, "OpusTags", 8, offset);
}
bool TheoraComments(const uint8_t* p, size_t n, size_t* offset) {
  return CommentsAfter(p, n, "\201theora", 7, offset);
}
bool FlacComments(const uint8_t* p, size_t n, size_t* offset) {
  constexpr uint8_t kVorbisCommentBlock = 4;
  if (n < 4 || (p[0] & 0x7F) != kVorbisCommentBlock) return false;
  *offset = 4;
  return true;
}
bool SpeexComments(const uint8_t*, size_t, size_t* offset) {
  *offset = 0;
  return true;
}

// Identification headers by their first bytes (written with octal escapes,
// which end after three digits, where a hex escape would run on into
// "audio").
constexpr CodecEntry kCodecs[] = {
    {"\001vorbis", 7, IdentifyVorbis, VorbisComments},
    {"OpusHead", 8, IdentifyOpus, OpusComments},
    {"\177FLAC", 5, IdentifyFlac, FlacComments},
    {"Speex   ", 8, IdentifySpeex, SpeexComments},
    {"\200theora", 7, IdentifyTheora, TheoraComments},
    {"\001video\0\0\0", 9, IdentifyOgmVideo, VorbisComments},
    {"\001audio\0\0\0", 9, IdentifyOgmAudio, VorbisComments},
};

// ---- The head: header packets of every stream -----------------------------------

class HeadWalk {
 public:
  explicit HeadWalk(PropertyStore* store) : store_(store) {}

  // Walks the pages at the start of the bytes until every stream's header
  // packets are read.  A page that is cut by the window or whose checksum
  // fails ends the walk: nothing after it is trusted.
  void Walk(const uint8_t* data, size_t size) {
    bool past_first_pages = false;
    for (Cursor pages(data, size); pages.More();) {
      Page page;
      if (!ReadPage(pages, &page)) break;
      if ((page.flags & kPageFirst) != 0) {
        if (!past_first_pages && streams_.size() < kMaxStreams) {
          streams_.emplace_back();
          streams_.back().serial = page.serial;
        }
      } else {
        past_first_pages = true;
      }
      if (Stream* s = Find(page.serial)) OnPage(page, *s);
      if (past_first_pages && AllEnded()) break;
      // Without a store only the answer to identified() is wanted, and a
      // stream once identified stays so.
      if (store_ == nullptr && identified()) break;
    }
    // A comment header cut by the window still gives the comments it holds.
    for (Stream& s : streams_) {
      if (s.codec != nullptr && s.packets == 1 && !s.packet.empty()) OnCommentPacket(s);
    }
  }

  bool identified() const {
    return std::any_of(streams_.begin(), streams_.end(),
                       [](const Stream& s) { return s.codec != nullptr; });
  }
  std::vector<Stream>& streams() { return streams_; }

 private:
  Stream* Find(uint32_t serial) {
    for (Stream& s : streams_)
      if (s.serial == serial) return &s;
    return nullptr;
  }

  bool AllEnded() const {
    return std::all_of(streams_.begin(), streams_.end(), [](const Stream& s) { return s.ended; });
  }

  // Gathers the page's segments into packets: a lacing value below 255 ends
  // a packet.  A page that does not continue a packet drops any unfinished
  // one, and a continuation without its start is dropped.
  void OnPage(const Page& page, Stream& s) {
    if (s.ended) return;
    const bool continued = (page.flags & kPageContinued) != 0;
    bool skipping = continued && s.packet.empty();
    if (!continued) s.packet.clear();
    const uint8_t* body = page.body;
    for (uint32_t i = 0; i < page.segments && !s.ended; ++i) {
      const uint8_t length = page.lacing[i];
      if (!skipping) s.packet.insert(s.packet.end(), body, body + length);
      body += length;
      if (length == 255) continue;
      if (!skipping) OnPacket(s);
      skipping = false;
      s.packet.clear();
    }
  }

  void OnPacket(Stream& s) {
    if (s.packets++ == 0) {
      Identify(s);
      if (s.codec == nullptr) s.ended = true;
      return;
    }
    OnCommentPacket(s);
    s.ended = true;
  }

  void Identify(Stream& s) {
    const uint8_t* p = s.packet.data();
    const size_t n = s.packet.size();
    for (const CodecEntry& c : kCodecs) {
      if (n < c.magic_size || std::memcmp(p, c.magic, c.magic_size) != 0) continue;
      if (c.identify(p, n, s)) s.codec = &c;
      return;
    }
  }

  void OnCommentPacket(Stream& s) {
    size_t offset = 0;
    if (store_ != nullptr && s.codec->comments(s.packet.data(), s.packet.size(), &offset)) {
      ReadVorbisComments(*store_, s.packet.data() + offset, s.packet.size() - offset);
      ReadStreamComments(s.packet.data() + offset, s.packet.size() - offset, s);
    }
    s.packet.clear();
  }

  // The stream's own TITLE and LANGUAGE comments (the first of each), by
  // the comment block's layout: vendor string, count, then length-prefixed
  // "KEY=value" texts.
  static void ReadStreamComments(const uint8_t* data, size_t size, Stream& s) {
    if (size < 4) return;
    size_t p = 4;
    const uint32_t vendor = LoadU32LE(data);
    if (vendor > size - p || size - p - vendor < 4) return;
    p += vendor;
    const uint32_t count = LoadU32LE(data + p);
    p += 4;
    for (uint32_t i = 0; i < count && size - p >= 4; ++i) {
      const uint32_t length = LoadU32LE(data + p);
      p += 4;
      if (length > size - p) return;
      const std::string_view comment(reinterpret_cast<const char*>(data + p), length);
      p += length;
      const size_t equals = comment.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view key = comment.substr(0, equals);
      const std::string_view value = comment.substr(equals + 1, kTagTextUnits);
      if (s.title.empty() && platform::EqualNoCase(key, "TITLE")) s.title.assign(value);
      if (s.language.empty() && platform::EqualNoCase(key, "LANGUAGE")) s.language.assign(value);
    }
  }

  PropertyStore* store_;
  std::vector<Stream> streams_;
};

// Up to size bytes at position (fewer at the end of the data) as a span of
// the reader, compared in place; the count, 0 when the position cannot be
// reached.  The span holds until the reader's next operation.
uint32_t ViewWindow(Reader& r, int64_t position, uint32_t size, const uint8_t** data) {
  *data = nullptr;
  if (!r.Seek(position, kSeekSet)) return 0;
  return r.View(position, size, data);
}

// ---- The tail: each stream's last granule position -----------------------------

// Searches the window backwards for whole pages with a correct checksum and
// takes, for each identified stream, the granule position of its last page
// that has one (-1 marks a page on which no packet ends).
void ReadLastGranules(const uint8_t* data, size_t size, std::vector<Stream>& streams) {
  size_t wanted = static_cast<size_t>(
      std::count_if(streams.begin(), streams.end(), [](const Stream& s) { return s.codec; }));
  // Page starts from the last one that leaves room for a header.
  int64_t last = size < kPageHeaderBytes ? -1 : static_cast<int64_t>(size - kPageHeaderBytes);
  for (int64_t at; wanted > 0 && (at = FindLastByte(data, 0, last, 'O')) >= 0; last = at - 1) {
    if (std::memcmp(data + at, "OggS", 4) != 0) continue;
    Page page;
    Cursor c(data + at, size - static_cast<size_t>(at));
    if (!ReadPage(c, &page) || page.granule < 0) continue;
    for (Stream& s : streams) {
      if (s.serial != page.serial || s.codec == nullptr || s.last_granule >= 0) continue;
      s.last_granule = page.granule;
      --wanted;
    }
  }
}

// Granule units from the start of the stream to the end of its last page:
// Theora's granules hold the frame number of the last keyframe above
// granule_shift and the frames since it below.
uint64_t UnitsToLastPage(const Stream& s) {
  auto units = static_cast<uint64_t>(s.last_granule);
  if (s.granule_shift != 0)
    units = (units >> s.granule_shift) + (units & ((uint64_t{1} << s.granule_shift) - 1));
  return units + s.frame_offset;
}

// The stream's length in milliseconds, without the units that are not
// played; false when it has no granule position or its granules count no
// time.
bool StreamDurationMs(const Stream& s, uint32_t* duration_ms) {
  if (s.last_granule < 0 || s.units_num == 0 || s.units_den == 0) return false;
  uint64_t units = UnitsToLastPage(s);
  units = units > s.pre_skip ? units - s.pre_skip : 0;
  const double ms = static_cast<double>(units) * 1000.0 * static_cast<double>(s.units_den) /
                    static_cast<double>(s.units_num);
  *duration_ms =
      ms >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(ms);
  return true;
}

// Every identified logical stream of the first link, in the order of their
// first pages, in front of the cover pictures their comments listed.
void ListStreams(const std::vector<Stream>& streams, PropertyStore& store) {
  int32_t next = 0;
  for (const Stream& s : streams) {
    if (s.codec == nullptr) continue;
    const uint32_t kind = s.video ? TAV_KIND_VIDEO : TAV_KIND_AUDIO;
    ListEntry e = next <= ListedStreams(store) ? InsertStream(store, next, kind)
                                               : AddStream(store, kind);
    ++next;
    if (s.codec_id != nullptr) e.SetText(TAV_STREAM_CODEC_ID, std::string_view(s.codec_id));
    e.SetText(TAV_STREAM_CODEC_NAME, std::u16string_view(s.name));
    e.SetUInt32(TAV_STREAM_TRACK_ID, s.serial);
    e.SetText(TAV_STREAM_TITLE, s.title);
    e.SetText(TAV_STREAM_LANGUAGE, s.language);
    uint32_t ms = 0;
    if (StreamDurationMs(s, &ms)) e.SetInt64(TAV_STREAM_DURATION, ms);
    if (s.bit_rate != 0) e.SetUInt32(TAV_STREAM_BIT_RATE, s.bit_rate);
    if (s.pre_skip != 0)
      e.SetInt64(TAV_STREAM_START_DELAY,
                 std::llround(static_cast<double>(s.pre_skip) * 1000.0 / kOpusGranuleRate));
    if (s.video) {
      if (s.width != 0) e.SetUInt32(TAV_STREAM_WIDTH, s.width);
      if (s.height != 0) e.SetUInt32(TAV_STREAM_HEIGHT, s.height);
      if (s.frame_rate > 0) e.SetDouble(TAV_STREAM_FRAME_RATE, s.frame_rate);
      if (s.aspect > 0) e.SetDouble(TAV_STREAM_DISPLAY_ASPECT, s.aspect);
      if (s.pixel_aspect > 0) e.SetDouble(TAV_STREAM_PIXEL_ASPECT, s.pixel_aspect);
      continue;
    }
    if (s.format.samples_per_sec != 0)
      e.SetUInt32(TAV_STREAM_SAMPLE_RATE, s.format.samples_per_sec);
    if (s.format.channels != 0) e.SetUInt32(TAV_STREAM_CHANNELS, s.format.channels);
    const uint32_t mask = s.channel_mask != 0 || s.codec_id != nullptr
                              ? s.channel_mask
                              : DefaultChannelMask(s.format.channels);
    if (mask != 0) {
      e.SetUInt32(TAV_STREAM_CHANNEL_MASK, mask);
      if (const char* name = ChannelLayoutName(mask))
        e.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(name));
    }
    if (s.format.bits_per_sample != 0)
      e.SetUInt32(TAV_STREAM_BITS_PER_SAMPLE, s.format.bits_per_sample);
  }
}

}  // namespace

uint32_t OggPageCrc(const uint8_t* page, size_t size) {
  // The checksum field (bytes 22 to 25) counts as zeros.
  constexpr size_t kField = 22;
  constexpr uint8_t kZeros[4] = {};
  if (size <= kField) return CrcUpdate(0, page, size);
  uint32_t crc = CrcUpdate(0, page, kField);
  crc = CrcUpdate(crc, kZeros, std::min<size_t>(size - kField, 4));
  return size > kField + 4 ? CrcUpdate(crc, page + kField + 4, size - kField - 4) : crc;
}

bool OggIdentifiesStream(Reader& source) {
  const int64_t saved = source.Tell();
  const uint8_t* head = nullptr;
  const uint32_t got = ViewWindow(source, 0, kHeadWindow, &head);
  HeadWalk walk(nullptr);
  walk.Walk(head, got);
  source.Seek(saved, kSeekSet);
  return walk.identified();
}

OggParser::OggParser(Reader* reader, int32_t format_code) : MediaParser(reader) {
  SetDefaults(format_code == TAV_FORMAT_OGM ? TAV_FORMAT_OGM : TAV_FORMAT_OGG, 0, 0);
}

Verdict OggSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 5) return Verdict::kCannotTell;
  return StrictVerdict(std::memcmp(head, "OggS", 4) == 0 && head[4] == 0);
}

int32_t OggParser::Parse() {
  if (source_ == nullptr) return kFail;
  Reader& r = *source_;

  // The header packets of every stream at the start of the file.
  const uint8_t* window = nullptr;
  uint32_t got = ViewWindow(r, 0, kHeadWindow, &window);
  HeadWalk head(&store_);
  head.Walk(window, got);
  if (!head.identified()) return kFail;
  std::vector<Stream>& streams = head.streams();

  // The last pages, for the durations.
  const uint64_t file_size = r.GetSize();
  const uint32_t tail = static_cast<uint32_t>(std::min<uint64_t>(file_size, kTailWindow));
  got = ViewWindow(r, static_cast<int64_t>(file_size - tail), tail, &window);
  ReadLastGranules(window, got, streams);

  // The first identified stream of each kind describes the file.
  const Stream* audio = nullptr;
  const Stream* video = nullptr;
  for (const Stream& s : streams) {
    if (s.codec == nullptr) continue;
    if (s.video && video == nullptr) video = &s;
    if (!s.video && audio == nullptr) audio = &s;
  }
  uint32_t duration_ms = 0;
  bool has_duration = false;
  if (audio != nullptr) {
    store_.SetInt32(TAV_PROP_HAS_AUDIO, 1);
    store_.SetString(TAV_PROP_AUDIO_CODEC, audio->name);
    AudioFormatRecord format = audio->format;
    if (format.avg_bytes_per_sec == 0) format.avg_bytes_per_sec = audio->bit_rate / 8;
    SetAudioFormat(store_, format);
    if (audio->bit_rate != 0) store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, audio->bit_rate);
    uint32_t ms = 0;
    if (StreamDurationMs(*audio, &ms)) {
      store_.SetUInt32(TAV_PROP_AUDIO_DURATION, ms);
      duration_ms = ms;
      has_duration = true;
    }
  }
  if (video != nullptr) {
    store_.SetInt32(TAV_PROP_HAS_VIDEO, 1);
    store_.SetString(TAV_PROP_VIDEO_CODEC, video->name);
    store_.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(video->width & 0xFFFF));
    store_.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(video->height & 0xFFFF));
    if (video->frame_rate > 0) store_.SetDouble(TAV_PROP_FRAME_RATE, video->frame_rate);
    if (video->aspect > 0) store_.SetDouble(TAV_PROP_ASPECT_RATIO, video->aspect);
    if (video->bit_rate != 0) store_.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, video->bit_rate);
    uint32_t ms = 0;
    if (StreamDurationMs(*video, &ms)) {
      store_.SetUInt32(TAV_PROP_VIDEO_DURATION, ms);
      store_.SetUInt32(TAV_PROP_FRAME_COUNT,
                       static_cast<uint32_t>(std::min<uint64_t>(
                           UnitsToLastPage(*video), std::numeric_limits<uint32_t>::max())));
      duration_ms = std::max(duration_ms, ms);
      has_duration = true;
    }
  }
  if (has_duration) store_.SetUInt32(TAV_PROP_DURATION, duration_ms);
  ListStreams(streams, store_);
  return kOk;
}

}  // namespace tav
