#include "parsers/audio/aiff_au_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/codec_names.h"
#include "io/fourcc.h"
#include "model/audio_format.h"
#include "model/stream_list.h"
#include "model/text_tags.h"
#include "parsers/audio/id3_tag.h"
#include "platform/platform.h"

namespace tav {
namespace {

// ".snd" read big-endian; a little-endian file starts with the bytes "dns.".
constexpr uint32_t kAuMagic = Fourcc(".snd");
constexpr uint32_t kAuMagicSwapped = Fourcc("dns.");

constexpr uint32_t kPlainCommonSize = 18;      // AIFF: no compression fields
constexpr uint32_t kCompressionTypeSize = 22;  // AIFF-C: type, no name
constexpr uint32_t kCompressionNameSize = 24;  // AIFF-C: type and counted name
constexpr size_t kCompressionNameUnits = 100;  // terminator included

struct AuEncoding {
  uint32_t encoding;
  const char16_t* name;
  uint32_t bytes_per_sample;  // 0: no duration can be derived
};

constexpr AuEncoding kAuEncodings[] = {
    {1, u"8-bit ISDN u-law", 1},
    {2, u"8-bit linear PCM", 1},
    {3, u"16-bit linear PCM", 2},
    {4, u"24-bit linear PCM", 3},
    {5, u"32-bit linear PCM", 4},
    {6, u"32-bit float", 4},
    {7, u"64-bit double precision float", 8},
    {19, u"Weird NeXT encoding format (unsupported)", 0},
    {23, u"G721 32kbs ADPCM", 0},
    {24, u"G722 64 kbs ADPCM (unsupported)", 0},
    {25, u"G723 24kbs ADPCM", 0},
    {26, u"G723 40kbs ADPCM", 0},
    {27, u"8-bit ISDN A-law", 1},
};
constexpr AuEncoding kAuUnknown = {0, u"Unknown", 0};

const AuEncoding& AuEncodingName(uint32_t encoding) {
  for (const AuEncoding& e : kAuEncodings)
    if (e.encoding == encoding) return e;
  return kAuUnknown;
}

// Duration in whole seconds and the average bit rate of the whole file, in 64
// bits; a value beyond its property's 32-bit range is not set (a size that
// claims exabytes must not wrap into a plausible duration), and neither is a
// bit rate over a duration that is not set, nor one of a source that does not
// know its size (0).
void SetWholeSecondDuration(PropertyStore& store, uint64_t frames, uint32_t sample_rate,
                            uint64_t file_size) {
  const uint64_t seconds = frames / sample_rate;
  if (seconds > UINT32_MAX / 1000) return;
  store.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(seconds * 1000));
  if (seconds == 0 || file_size == 0) return;
  // file_size * 8 / seconds without overflow.
  const uint64_t whole = file_size / seconds;
  const uint64_t rest = file_size % seconds;
  if (whole > UINT32_MAX / 8) return;
  const uint64_t rest_bits = seconds <= UINT64_MAX / 8 ? rest * 8 / seconds : rest / (seconds / 8);
  const uint64_t bits = whole * 8 + rest_bits;
  if (bits <= UINT32_MAX) store.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, static_cast<uint32_t>(bits));
}

// Walks the chunks from the reader's position by their even-padded sizes,
// calling visit(id, size) with the reader at each chunk's content; a visit
// that returns false stops the walk there, and the walk then returns true.
// It gives up (false) at the end of the file (or of the data, where a chunk
// header comes back short), after max_chunks chunks, and when a step makes no
// progress.
template <typename Visit>
bool WalkChunks(Reader& reader, uint64_t file_size, uint32_t max_chunks, Visit visit) {
  int64_t last = -1;
  const int64_t end = DataEnd(file_size);
  for (uint32_t n = 0; n < max_chunks; ++n) {
    const int64_t at = reader.Tell();
    if (at < 0 || at == last || at >= end) return false;
    last = at;
    // The data ends where a chunk header cannot be read whole.
    uint8_t header[8];
    if (reader.Read(header, sizeof(header)) != sizeof(header)) return false;
    const uint32_t id = LoadU32BE(header);
    const uint32_t chunk_size = LoadU32BE(header + 4);
    const int64_t content = reader.Tell();
    if (!visit(id, chunk_size)) return true;
    if (!reader.Seek(content + int64_t{chunk_size} + (chunk_size & 1), kSeekSet)) return false;
  }
  return false;
}

// AIFF files carry a handful of chunks; the tag walk looks at no more.
constexpr uint32_t kMaxTagChunks = 1024;
// An ID3 chunk is read up to this many bytes.
constexpr uint32_t kMaxId3ChunkBytes = 16u << 20;
// An AU annotation is read up to this many bytes.
constexpr uint32_t kMaxAnnotationBytes = 1u << 20;
// A text chunk ("NAME", "AUTH") is read up to this many bytes.
constexpr uint32_t kMaxTextChunkBytes = 1u << 20;

// Reads count bytes at the reader's position, never more than the file still
// holds nor than limit.
std::vector<uint8_t> ReadHeld(Reader& reader, uint64_t count, uint32_t limit) {
  const uint64_t size = reader.GetSize();
  const auto at = static_cast<uint64_t>(reader.Tell());
  if (size != 0) count = at < size ? std::min<uint64_t>(count, size - at) : 0;
  std::vector<uint8_t> bytes;
  reader.ReadBlock(static_cast<uint32_t>(std::min<uint64_t>(count, limit)), &bytes);
  return bytes;
}

// The "key=value" lines of an AU annotation; it ends at its first zero byte.
void ReadAnnotation(PropertyStore& store, const std::vector<uint8_t>& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text = text.substr(0, text.find('\0'));
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    SetTagIfAbsent(store, TagScheme::kAuAnnotation, line.substr(0, equals), line.substr(equals + 1),
                   TextEncoding::kUtf8);
  }
}

// AIFF-C compression types and the codec identifiers ffprobe gives them;
// "NONE", "twos" and "sowt" are integer PCM whose name follows the sample
// size (null here).
struct CompressionRow {
  uint32_t type;
  const char* codec_id;
};
constexpr CompressionRow kCompressionRows[] = {
    {Fourcc("alaw"), "pcm_alaw"},  {Fourcc("ALAW"), "pcm_alaw"},  {Fourcc("ulaw"), "pcm_mulaw"},
    {Fourcc("ULAW"), "pcm_mulaw"}, {Fourcc("fl32"), "pcm_f32be"}, {Fourcc("FL32"), "pcm_f32be"},
    {Fourcc("fl64"), "pcm_f64be"}, {Fourcc("FL64"), "pcm_f64be"}, {Fourcc("in24"), "pcm_s24be"},
    {Fourcc("in32"), "pcm_s32be"}, {Fourcc("raw "), "pcm_u8"},    {Fourcc("ima4"), "adpcm_ima_qt"},
    {Fourcc("GSM "), "gsm"},       {Fourcc("MAC3"), "mace3"},     {Fourcc("MAC6"), "mace6"},
    {Fourcc("QDM2"), "qdm2"},      {Fourcc("Qclp"), "qcelp"},     {Fourcc("alac"), "alac"},
};

// The codec identifier of an AIFF-C stream, or null.
const char* CompressionCodecId(uint32_t type, uint32_t bits) {
  if (type == Fourcc("NONE") || type == Fourcc("twos") || type == Fourcc("sowt")) {
    if (bits == 8) return "pcm_s8";
    const bool little = type == Fourcc("sowt");
    switch (bits) {
      case 16:
        return little ? "pcm_s16le" : "pcm_s16be";
      case 24:
        return little ? "pcm_s24le" : "pcm_s24be";
      case 32:
        return little ? "pcm_s32le" : "pcm_s32be";
      default:
        return nullptr;
    }
  }
  for (const CompressionRow& row : kCompressionRows)
    if (row.type == type) return row.codec_id;
  return nullptr;
}

// The frame count of the common chunk counts packets for some compressions.
uint64_t AdjustFrames(uint32_t compression, uint64_t frames) {
  switch (compression) {
    case Fourcc("ima4"):
      return frames * 64;  // 64 samples per packet
    case Fourcc("Qclp"):
      return frames * 160;
    case Fourcc("QDM2"):
    case Fourcc("MAC3"):
    case Fourcc("MAC6"):
      return 0;  // no usable count: no duration
    default:
      return frames;
  }
}

}  // namespace

uint32_t ExtendedToInt(const uint8_t e[10]) {
  if (e[0] & 0x80) return 0;         // negative
  if (e[0] < 0x40) return 1;         // below 2
  if (e[0] > 0x40) return 67108864;  // 0x4000000
  if (e[1] > 28) return 800000000;   // 2^30 and beyond
  const uint32_t mantissa = (uint32_t{e[2]} << 23) | (uint32_t{e[3]} << 15) |
                            (uint32_t{e[4]} << 7) | (e[5] >> 1);  // top 31 bits
  return mantissa >> (29 - e[1]);
}

AiffAuParser::AiffAuParser(Reader* reader) : MediaParser(reader) {
  store_.SetInt32(TAV_PROP_SEEKABLE, 1);
  store_.SetInt32(TAV_PROP_HAS_VIDEO, 0);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 0);
}

Verdict AiffAuSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 4) return Verdict::kCannotTell;
  const uint32_t magic = LoadU32BE(head);
  if (magic == Fourcc("FORM")) {
    const uint32_t type = size >= 12 ? LoadU32BE(head + 8) : 0;
    return type == Fourcc("AIFF") || type == Fourcc("AIFC") ? Verdict::kAccepts
                                                            : Verdict::kCannotTell;
  }
  return StrictVerdict(magic == kAuMagic || magic == kAuMagicSwapped);
}

int32_t AiffAuParser::Parse() {
  if (source_ == nullptr) return kFail;
  const uint32_t magic = source_->U32BE();
  if (magic == Fourcc("FORM")) return ParseAiff();
  if (magic == kAuMagic) return ParseAu(true);
  if (magic == kAuMagicSwapped) return ParseAu(false);
  return kFail;
}

// AU header after the magic: data offset, data size, encoding, sample rate,
// channels, each 32 bits in the magic's byte order.  Accepted on the magic
// alone.
int32_t AiffAuParser::ParseAu(bool big_endian) {
  Reader& r = *source_;
  auto read32 = [&r, big_endian] { return big_endian ? r.U32BE() : r.U32LE(); };
  const uint32_t data_offset = read32();
  read32();  // data size: not used, the file size counts
  const uint32_t encoding = read32();
  const uint32_t sample_rate = read32();
  const uint32_t channels = read32();

  const AuEncoding& e = AuEncodingName(encoding);
  AudioFormatRecord format;
  format.channels = static_cast<uint16_t>(channels);
  format.samples_per_sec = sample_rate;
  format.bits_per_sample = static_cast<uint16_t>(e.bytes_per_sample * 8);
  SetAudioFormat(store_, format);
  store_.SetString(TAV_PROP_AUDIO_CODEC, e.name);

  const uint64_t frame_bytes = uint64_t{e.bytes_per_sample} * channels;
  if (frame_bytes != 0 && sample_rate != 0) {
    // The sample data runs to the end of the file: a source of unknown size
    // gives no duration.  A data offset beyond the end leaves no sample data.
    const uint64_t file_size = r.GetSize();
    const uint64_t data_bytes = file_size > data_offset ? file_size - data_offset : 0;
    if (file_size != 0)
      SetWholeSecondDuration(store_, data_bytes / frame_bytes, sample_rate, file_size);
  }
  // The annotation fills the bytes between the header and the sample data.
  constexpr uint32_t kAuHeaderBytes = 24;
  if (data_offset > kAuHeaderBytes)
    ReadAnnotation(store_, ReadHeld(r, data_offset - kAuHeaderBytes, kMaxAnnotationBytes));

  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_AIFF_AU);
  store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_AU);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 1);
  return kOk;
}

// "FORM", form size, form type, then the chunks, walked once: the common
// chunk (the first "COMM"; the comments ("COMT") and instrument ("INST")
// chunks that may precede it have other layouts): channels (16), sample
// frames (32), sample size in bits (16), sample rate (80-bit extended) and,
// in AIFF-C, the compression type and its counted name; and the text and
// ID3 chunks among the first kMaxTagChunks, whose tags never decide
// acceptance.
int32_t AiffAuParser::ParseAiff() {
  Reader& r = *source_;
  r.U32BE();  // form size: not used
  const uint64_t file_size = r.GetSize();
  if (r.Tell() < 0 || r.Tell() >= DataEnd(file_size)) return kFail;
  r.U32BE();  // form type: "AIFF", "AIFC" (not checked)

  bool common = false;
  bool refused = false;
  uint32_t n = 0;
  WalkChunks(r, file_size, UINT32_MAX, [&](uint32_t id, uint32_t size) {
    const bool tags = n++ < kMaxTagChunks;
    if (id == Fourcc("COMM") && !common) {
      common = true;
      if (size < kPlainCommonSize) {
        refused = true;
        return false;
      }
      ReadCommonChunk(size);
    } else if (tags) {
      ReadTagChunk(id, size);
    }
    return tags || !common;
  });
  if (!common || refused) return kFail;

  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_AIFF_AU);
  store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_AIFF);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 1);
  return kOk;
}

void AiffAuParser::ReadCommonChunk(uint32_t chunk_size) {
  Reader& r = *source_;
  const uint16_t channels = r.U16BE();
  const uint32_t frames = r.U32BE();
  const uint16_t bits = r.U16BE();
  uint8_t rate[10] = {};
  // Without the sample rate the file is still AIFF, only undescribed.
  if (r.Read(rate, sizeof(rate)) == sizeof(rate))
    DescribeCommonChunk(chunk_size, channels, frames, bits, rate);
}

// A text chunk ("NAME", "AUTH", ...) or an ID3 chunk, at its content.
void AiffAuParser::ReadTagChunk(uint32_t id, uint32_t size) {
  Reader& r = *source_;
  if (TagProperty(TagScheme::kAiff, id) != 0) {
    const std::vector<uint8_t> text = ReadHeld(r, size, kMaxTextChunkBytes);
    SetTagIfAbsent(store_, TagScheme::kAiff, id,
                   std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                   TextEncoding::kAnsi);
  } else if (id == Fourcc("ID3 ")) {
    const std::vector<uint8_t> tag = ReadHeld(r, size, kMaxId3ChunkBytes);
    ReadEmbeddedId3v2Tag(tag.data(), tag.size(), store_);
  }
}

void AiffAuParser::DescribeCommonChunk(uint32_t chunk_size, uint16_t channels, uint64_t frames,
                                       uint16_t bits, const uint8_t rate[10]) {
  Reader& r = *source_;
  const uint32_t bytes_per_sample = (uint32_t{bits} + 7) / 8;  // 12 bits count as 16
  AudioFormatRecord format;
  format.channels = channels;
  format.samples_per_sec = ExtendedToInt(rate);
  format.bits_per_sample = static_cast<uint16_t>(bytes_per_sample * 8);
  SetAudioFormat(store_, format);

  if (chunk_size == kPlainCommonSize) {
    char name[32];
    const int n =
        std::snprintf(name, sizeof(name), "PCM(%d bits)", static_cast<int>(bytes_per_sample * 8));
    SetAnsiText(store_, TAV_PROP_AUDIO_CODEC, name, static_cast<size_t>(n));
  } else if (chunk_size >= kCompressionTypeSize) {
    const uint32_t compression = r.U32BE();
    frames = AdjustFrames(compression, frames);
    if (const char* codec = CompressionCodecId(compression, bytes_per_sample * 8))
      InsertStream(store_, 0, TAV_KIND_AUDIO).SetText(TAV_STREAM_CODEC_ID, std::string_view(codec));
    if (chunk_size == kCompressionTypeSize) {
      char16_t text[kCodecTextUnits];
      store_.SetString(TAV_PROP_AUDIO_CODEC, FourccToText(compression, text));
    } else if (chunk_size >= kCompressionNameSize) {
      // A counted name; an empty one (or one cut off by the end of the file)
      // names nothing.
      const uint8_t length = r.U8();
      std::vector<char> name(size_t{length} + 1, 0);
      if (length > 0 && r.Read(name.data(), length) == length) {
        std::u16string text = platform::AnsiToUtf16(name.data(), length);
        if (text.size() >= kCompressionNameUnits) text.resize(kCompressionNameUnits - 1);
        store_.SetString(TAV_PROP_AUDIO_CODEC, text.c_str());
      }
    }
  }

  if (format.samples_per_sec != 0 && frames != 0)
    SetWholeSecondDuration(store_, frames, format.samples_per_sec, r.GetSize());
}

}  // namespace tav
