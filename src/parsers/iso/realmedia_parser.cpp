#include "parsers/iso/realmedia_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "codecs/channel_layout.h"
#include "codecs/codec_names.h"
#include "io/byte_search.h"
#include "io/fourcc.h"
#include "model/audio_format.h"
#include "model/stream_list.h"

namespace tav {
namespace {

constexpr uint32_t kRealAudioSignature = Fourcc(".ra\xFD");

// Bytes of a stream's type-specific data held in memory.  Real stream
// headers are a few dozen bytes and every field read lies at the start, so
// of a larger block only its head is read and the rest skipped.
constexpr uint32_t kMaxTypeSpecificBytes = 1 << 20;

constexpr uint32_t kRealAudioHeaderMin = 48;   // bytes from ".ra" on
constexpr uint32_t kRealVideoHeaderSize = 34;  // size, "VIDO", codec, ... frame rate
constexpr uint32_t kRealAudioFileMin = 100;    // bytes a version 4/5 file header needs
constexpr uint32_t kRealAudioFileHead = 256;
constexpr int64_t kRealAudio5Texts = 73;

struct CodecTag {
  char id[5];
  uint16_t tag;
};

// "lpcJ" is how RealMedia streams name the 14.4 codec.
constexpr CodecTag kRealAudioCodecTags[] = {
    {"14_4", 0x2002}, {"LPCJ", 0x2002}, {"28_8", 0x2003}, {"COOK", 0x2004}, {"DNET", 0x2005},
    {"RAAC", 0x2006}, {"RACP", 0x2007}, {"ATRC", 0x0270}, {"SIPR", 0x0130},
};

// RealAudio codec ids and the short names of their codecs.
struct RealCodecId {
  const char* fourcc;
  const char* id;
};
constexpr RealCodecId kRealCodecIds[] = {
    {"dnet", "ac3"}, {"cook", "cook"},   {"sipr", "sipr"},   {"atrc", "atrac3"}, {"raac", "aac"},
    {"racp", "aac"}, {"lpcJ", "ra_144"}, {"28_8", "ra_288"}, {"ralf", "ralf"},
};

bool FourccEqualNoCase(uint32_t code, const char* text) {
  for (int i = 0; i < 4; ++i) {
    auto a = static_cast<char>(code >> (24 - 8 * i));
    char b = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

constexpr char kMimeRealAudio[] = "audio/x-pn-realaudio";
constexpr char kMimeRealVideo[] = "video/x-pn-realvideo";
constexpr char kMimeMultirateAudio[] = "audio/x-pn-multirate-realaudio";
constexpr char kMimeMultirateVideo[] = "video/x-pn-multirate-realvideo";

bool MimeIs(const std::vector<char>& mime, const char* text) {
  return mime.size() == std::strlen(text) && std::memcmp(mime.data(), text, mime.size()) == 0;
}

// Reads exactly n bytes; a field of length 0 needs no read.
bool ReadExactly(Reader& reader, void* dst, uint32_t n) {
  return n == 0 || reader.Read(dst, n) == n;
}

// A text of length bytes from the file (ANSI code page) into property id;
// nothing is set for an empty text.  False when it cannot be read whole.
bool ReadCountedText(Reader& reader, uint32_t length, PropertyStore& store, int32_t id) {
  if (length == 0) return true;
  std::vector<char> text(size_t{length} + 1, 0);
  if (!ReadExactly(reader, text.data(), length)) return false;
  SetAnsiText(store, id, text.data(), length);
  return true;
}

// A big-endian field of a header held in memory; a field that does not lie
// wholly inside the size bytes reads as 0.
uint16_t Field16(const uint8_t* h, uint32_t size, uint32_t offset) {
  return offset + 2 <= size ? LoadU16BE(h + offset) : 0;
}

}  // namespace

uint16_t RealAudioCodecTag(const uint8_t id[4]) {
  char upper[4];
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(id[i]);
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (const CodecTag& t : kRealAudioCodecTags)
    if (std::memcmp(t.id, upper, 4) == 0) return t.tag;
  return 0;
}

RealMediaParser::RealMediaParser(Reader* reader) : MediaParser(reader) {
  store_.SetInt32(TAV_PROP_HAS_VIDEO, 0);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 0);
  store_.SetInt32(TAV_PROP_SEEKABLE, 1);
}

// Chunks: identifier, size (the whole chunk), 16-bit object version.  A
// RealAudio file has no chunks: its header follows the signature directly.
Verdict RealMediaSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 4) return Verdict::kCannotTell;
  const uint32_t id = LoadU32BE(head);
  return StrictVerdict(id == Fourcc(".RMF") || id == kRealAudioSignature);
}

int32_t RealMediaParser::Parse() {
  if (source_ == nullptr) return kFail;
  Reader& r = *source_;
  uint32_t id = r.U32BE();
  if (id != Fourcc(".RMF") && id != kRealAudioSignature) return kFail;
  uint32_t size = r.U32BE();
  int64_t chunk_start = 0;
  int64_t last = -1;
  const int64_t end = DataEnd(r.GetSize());
  if (r.Tell() >= end) return Finish();

  // Each step moves on by at least a chunk header; a chunk shorter than its
  // header, a step without progress and the end of the file end the walk.
  for (;;) {
    switch (id) {
      case kRealAudioSignature:
        // Only at the start of the file; anywhere else an unknown chunk.
        if (chunk_start != 0) break;
        r.Skip(-4);
        ReadRealAudioFile();
        return Finish();
      case Fourcc(".RMF"):
        r.Skip(6);  // object version, file version
        if (size == 16)
          r.U16BE();  // header count
        else
          r.U32BE();
        break;
      case Fourcc("PROP"):
        r.U32BE();   // maximum bit rate
        r.Skip(16);  // average bit rate, packet sizes, packet count
        store_.SetUInt32(TAV_PROP_DURATION, r.U32BE());
        break;
      case Fourcc("CONT"):
        if (ReadContentDescription() != kOk) return kFail;
        break;
      case Fourcc("MDPR"):
        if (ReadMediaProperties() != kOk) return kFail;
        break;
      default:  // "DATA", "INDX" ...
        break;
    }
    // A chunk smaller than what was read from it ends the walk.
    const int64_t rest = chunk_start + int64_t{size} - r.Tell();
    if (rest < 0) break;
    if (rest > 0) r.Skip(rest);

    chunk_start = r.Tell();
    id = r.U32BE();
    size = r.U32BE();
    r.U16BE();  // object version
    const int64_t at = r.Tell();
    if (at == last) break;
    last = at;
    if (at >= end) break;
  }
  return Finish();
}

// Title and author with 16-bit lengths; copyright and comment follow and are
// not read.
int32_t RealMediaParser::ReadContentDescription() {
  Reader& r = *source_;
  const uint16_t title_length = r.U16BE();
  if (!ReadCountedText(r, title_length, store_, TAV_PROP_TITLE)) return kFail;
  const uint16_t author_length = r.U16BE();
  if (!ReadCountedText(r, author_length, store_, TAV_PROP_AUTHOR)) return kFail;
  return kOk;
}

// Stream number, bit rates, packet sizes, times; the stream name, the MIME
// type and the type-specific data, each counted.
int32_t RealMediaParser::ReadMediaProperties() {
  Reader& r = *source_;
  const uint16_t stream_number = r.U16BE();
  r.Skip(4);  // maximum bit rate
  const uint32_t bit_rate = r.U32BE();
  r.Skip(16);  // packet sizes, start time, preroll
  const uint32_t duration = r.U32BE();

  const uint8_t name_length = r.U8();
  uint8_t name[256];
  if (!ReadExactly(r, name, name_length)) return kFail;
  const uint8_t mime_length = r.U8();
  std::vector<char> mime(mime_length);
  if (!ReadExactly(r, mime.data(), mime_length)) return kFail;

  // Data that cannot be read (cut off, or larger than the source holds)
  // makes the stream count for nothing.
  const uint32_t data_size = r.U32BE();
  const auto end = static_cast<uint64_t>(DataEnd(r.GetSize()));
  const uint64_t at = static_cast<uint64_t>(r.Tell());
  if (at > end || data_size > end - at) return kOk;
  const uint32_t held = std::min(data_size, kMaxTypeSpecificBytes);
  std::vector<uint8_t> data(held);
  if (!ReadExactly(r, data.data(), held)) return kOk;
  if (held < data_size) r.Skip(data_size - held);

  if (MimeIs(mime, kMimeRealAudio)) {
    uint32_t codec = 0;
    const bool described = ReadRealAudioHeader(data.data(), held, &codec);
    if (described) has_audio_ = 1;
    store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, bit_rate);
    if (duration != 0) store_.SetUInt32(TAV_PROP_AUDIO_DURATION, duration);
    ListEntry s = AddStream(store_, TAV_KIND_AUDIO);
    ListCommon(s, stream_number, bit_rate, duration);
    if (described) ListRealAudio(s, codec);
  } else if (MimeIs(mime, kMimeRealVideo)) {
    DescribeRealVideo(data.data(), held, bit_rate, duration);
    ListEntry s = AddStream(store_, TAV_KIND_VIDEO);
    ListCommon(s, stream_number, bit_rate, duration);
    if (held >= kRealVideoHeaderSize) ListRealVideo(s, data.data());
  } else if (MimeIs(mime, kMimeMultirateAudio)) {
    multirate_audio_ = 1;
  } else if (MimeIs(mime, kMimeMultirateVideo)) {
    multirate_video_ = 1;
  }
  return kOk;
}

void RealMediaParser::ListCommon(ListEntry& s, uint32_t stream_number, uint32_t bit_rate,
                                 uint32_t duration) {
  s.SetUInt32(TAV_STREAM_TRACK_ID, stream_number);
  if (bit_rate != 0) s.SetUInt32(TAV_STREAM_BIT_RATE, bit_rate);
  if (duration != 0) s.SetInt64(TAV_STREAM_DURATION, duration);
}

// The audio stream just described: its record and codec name as the header
// gave them, and the codec id's short name.
void RealMediaParser::ListRealAudio(ListEntry& s, uint32_t codec) {
  const PropertyValue* format = store_.FindProperty(TAV_PROP_AUDIO_FORMAT);
  if (format != nullptr && format->type == PropertyType::kBlob &&
      format->size >= static_cast<int32_t>(kAudioFormatRecordSize - 2)) {
    uint8_t record[kAudioFormatRecordSize] = {};
    std::memcpy(record, format->payload.block,
                std::min<size_t>(sizeof record, static_cast<size_t>(format->size)));
    const AudioFormatRecord f = DecodeAudioFormat(record);
    if (f.samples_per_sec != 0) s.SetUInt32(TAV_STREAM_SAMPLE_RATE, f.samples_per_sec);
    if (f.channels != 0) s.SetUInt32(TAV_STREAM_CHANNELS, f.channels);
    // One or two channels are mono or stereo whatever the codec.
    if (f.channels == 1 || f.channels == 2) {
      const uint32_t mask = DefaultChannelMask(f.channels);
      s.SetUInt32(TAV_STREAM_CHANNEL_MASK, mask);
      s.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(ChannelLayoutName(mask)));
    }
  }
  const PropertyValue* name = store_.FindProperty(TAV_PROP_AUDIO_CODEC);
  if (name != nullptr && name->type == PropertyType::kWideString && name->size > 0)
    s.SetText(TAV_STREAM_CODEC_NAME,
              std::u16string_view(static_cast<const char16_t*>(name->payload.block),
                                  static_cast<size_t>(name->size)));
  for (const RealCodecId& row : kRealCodecIds) {
    if (FourccEqualNoCase(codec, row.fourcc)) {
      s.SetText(TAV_STREAM_CODEC_ID, std::string_view(row.id));
      break;
    }
  }
}

void RealMediaParser::ListRealVideo(ListEntry& s, const uint8_t* d) {
  const uint32_t f = LoadU32BE(d + 22);
  const double frame_rate = f <= 0x10000 ? static_cast<double>(f) : f / 65536.0;
  if (frame_rate > 0) s.SetDouble(TAV_STREAM_FRAME_RATE, frame_rate);
  const uint16_t width = LoadU16BE(d + 12), height = LoadU16BE(d + 14);
  if (width != 0) s.SetUInt32(TAV_STREAM_WIDTH, width);
  if (height != 0) s.SetUInt32(TAV_STREAM_HEIGHT, height);
  if (width != 0 && height != 0)
    s.SetDouble(TAV_STREAM_DISPLAY_ASPECT, static_cast<double>(width) / height);
  char16_t text[kCodecTextUnits];
  s.SetText(TAV_STREAM_CODEC_NAME, std::u16string_view(FourccToText(LoadU32BE(d + 8), text)));
}

// RealVideo header: size, "VIDO", codec (4 characters), width and height
// (16 bits each), bit count, 4 bytes, frame rate (32 bits), 8 bytes.  A
// header cut short still marks a video stream, without size, frame rate and
// codec.
void RealMediaParser::DescribeRealVideo(const uint8_t* d, uint32_t size, uint32_t bit_rate,
                                        uint32_t duration) {
  has_video_ = 1;
  if (size >= kRealVideoHeaderSize) {
    const uint32_t f = LoadU32BE(d + 22);
    // Small values are whole frames per second, larger ones 16.16 fixed point.
    const double frame_rate = f <= 0x10000 ? static_cast<double>(f) : f / 65536.0;
    store_.SetDouble(TAV_PROP_FRAME_RATE, frame_rate);
    store_.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(LoadU16BE(d + 12)));
    store_.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(LoadU16BE(d + 14)));
    char16_t text[kCodecTextUnits];
    store_.SetString(TAV_PROP_VIDEO_CODEC, FourccToText(LoadU32BE(d + 8), text));
  }
  store_.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, bit_rate);
  if (duration != 0) store_.SetUInt32(TAV_PROP_VIDEO_DURATION, duration);
}

// Header offsets from ".ra": second version at 16 and block alignment at 42;
// version 4: sample rate 48, bits 52, channels 54, interleaver and codec as
// counted strings from 56; version 5: sample rate 54, bits 58, channels 60,
// codec id at 66.  Fields past the end of the bytes read as 0.
bool RealMediaParser::ReadRealAudioHeader(const uint8_t* bytes, uint32_t count,
                                          uint32_t* codec_id) {
  if (codec_id != nullptr) *codec_id = 0;
  if (bytes == nullptr || count < kRealAudioHeaderMin) return false;
  // The first ".ra" that starts more than four bytes before the end; else
  // start stops four bytes before it.
  const int64_t found = FindCandidate(
      bytes, count - 4, 0, '.', [](const uint8_t* p) { return std::memcmp(p, ".ra", 3) == 0; });
  const uint32_t start = found >= 0 ? static_cast<uint32_t>(found) : count - 4;
  if (count - start < kRealAudioHeaderMin) return false;  // also when not found
  const uint8_t* h = bytes + start;
  const uint32_t size = count - start;

  AudioFormatRecord format;
  const uint8_t* codec = nullptr;
  const uint16_t version = Field16(h, size, 16);
  if (version == 4) {
    format.samples_per_sec = Field16(h, size, 48);
    format.bits_per_sample = Field16(h, size, 52);
    format.channels = Field16(h, size, 54);
    format.block_align = Field16(h, size, 42);
    if (size > 56) {
      const uint32_t codec_length_at = 57 + uint32_t{h[56]};  // after the interleaver
      if (codec_length_at + 5 <= size && h[codec_length_at] == 4) codec = h + codec_length_at + 1;
    }
  } else if (version == 5) {
    format.samples_per_sec = Field16(h, size, 54);
    format.bits_per_sample = Field16(h, size, 58);
    format.channels = Field16(h, size, 60);
    format.block_align = Field16(h, size, 42);
    if (size >= 70) codec = h + 66;
  }
  // The codec id gives the record's format tag, and the tag the name ("AC3"
  // for "dnet", "Real Audio" for "cook"); a code that the table lacks is
  // named by its own characters.
  char16_t name[kCodecTextUnits] = {};
  if (codec != nullptr) {
    if (codec_id != nullptr) *codec_id = LoadU32BE(codec);
    format.format_tag = RealAudioCodecTag(codec);
    if (format.format_tag == 0 || *AudioTagName(format.format_tag) == 0)
      FourccToText(LoadU32BE(codec), name);
  }
  store_.SetString(TAV_PROP_AUDIO_CODEC, name[0] != 0 ? name : AudioTagName(format.format_tag));
  SetAudioFormat(store_, format);
  return true;
}

// A RealAudio file, the reader just after the signature: a 16-bit version,
// then the version's header.
bool RealMediaParser::ReadRealAudioFile() {
  Reader& r = *source_;
  const uint16_t version = r.U16BE();
  if (version == 4 || version == 5) {
    uint8_t head[kRealAudioFileHead] = {};
    r.Seek(0, kSeekSet);
    const uint32_t got = r.Read(head, sizeof(head));
    if (got > kRealAudioFileMin && !ReadRealAudioHeader(head, got)) return false;
    has_audio_ = 1;
    r.Seek(6, kSeekSet);
    r.Skip(22);
    // Duration from two numbers of the header (a × 60 ÷ b seconds).
    const uint32_t a = r.U32BE();
    const uint32_t b = r.U32BE();
    if (b != 0) {
      const uint64_t ms = uint64_t{a} * 60 / b * 1000;
      if (ms <= std::numeric_limits<uint32_t>::max())
        store_.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(ms));
    }
    if (version == 4) {
      // Interleaver and codec as counted strings from offset 56, then 3 bytes.
      r.Skip(20);
      const uint8_t interleaver_length = r.U8();
      r.Skip(interleaver_length);
      const uint8_t codec_length = r.U8();
      r.Skip(int64_t{codec_length} + 3);
    } else {
      // Version 5 holds the sample format where version 4 has its strings;
      // the texts follow the codec id (offset 66) and 3 bytes.
      r.Seek(kRealAudio5Texts, kSeekSet);
    }
  } else if (version <= 3) {
    has_audio_ = 1;
    store_.SetString(TAV_PROP_AUDIO_CODEC, u"Real Audio");
    r.U16BE();  // not used
    AudioFormatRecord format;
    format.channels = r.U16BE();
    format.bits_per_sample = static_cast<uint16_t>(r.U32BE());
    format.samples_per_sec = r.U32BE() >> 3;  // stored as rate × 8
    SetAudioFormat(store_, format);
    store_.SetUInt32(TAV_PROP_DURATION, r.U32BE());
  } else {
    return true;  // a later version: not described
  }
  // Title and author, 8-bit lengths.
  if (!ReadCountedText(r, r.U8(), store_, TAV_PROP_TITLE)) return false;
  return ReadCountedText(r, r.U8(), store_, TAV_PROP_AUTHOR);
}

int32_t RealMediaParser::Finish() {
  if (has_video_ == 0 && has_audio_ == 0) {
    // Streams offered at several rates carry no details of their own here.
    if (multirate_audio_ == 0 && multirate_video_ == 0) return kFail;
    store_.SetInt32(TAV_PROP_MULTI_RATE, 1);
  }
  const PropertyValue* duration = store_.FindProperty(TAV_PROP_DURATION);
  const PropertyValue* video = store_.FindProperty(TAV_PROP_VIDEO_DURATION);
  const PropertyValue* audio = store_.FindProperty(TAV_PROP_AUDIO_DURATION);
  if ((duration == nullptr || duration->payload.u32 == 0) && video != nullptr && audio != nullptr)
    store_.SetUInt32(TAV_PROP_DURATION, std::max(video->payload.u32, audio->payload.u32));
  store_.SetInt32(TAV_PROP_HAS_VIDEO, has_video_);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, has_audio_);
  if (has_audio_ != 0 || multirate_audio_ != 0)
    store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_REALAUDIO);
  if (has_video_ != 0 || multirate_video_ != 0)
    store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_REALMEDIA);
  return kOk;
}

}  // namespace tav
