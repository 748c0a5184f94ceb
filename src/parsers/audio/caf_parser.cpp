#include "parsers/audio/caf_parser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/fourcc.h"
#include "parsers/audio/sampled_audio.h"

namespace tav {
namespace {

constexpr uint32_t kFileHeaderBytes = 8;  // "caff", version, flags
constexpr uint32_t kChunkHeaderBytes = 12;
constexpr uint32_t kDescBytes = 32;
constexpr uint64_t kMaxDescBytes = 1024;  // 32 in every file; room for fields to come
constexpr uint32_t kPaktHeaderBytes = 24;
// Real files hold a handful of chunks (desc, chan, kuki, info, free, data,
// pakt); a walk of more is not a chunk chain.
constexpr uint32_t kMaxChunks = 64;
constexpr int64_t kSizeToEnd = -1;  // a "data" chunk still being written

// "lpcm" format flags.
constexpr uint32_t kLpcmFloat = 1;
constexpr uint32_t kLpcmLittleEndian = 2;

struct CafCodec {
  uint32_t format_id;
  const char16_t* text;
  uint16_t format_tag;  // for the audio format record
};

constexpr CafCodec kCafCodecs[] = {
    {Fourcc("lpcm"), u"PCM", 1},          {Fourcc("alaw"), u"aLaw", 6},
    {Fourcc("ulaw"), u"uLaw", 7},         {Fourcc("ima4"), u"IMA 4:1", 0},
    {Fourcc("alac"), u"ALAC", 0},         {Fourcc("aac "), u"AAC", 0},
    {Fourcc(".mp3"), u"MPEG Layer-3", 0}, {Fourcc("flac"), u"FLAC", 0},
    {Fourcc("opus"), u"Opus", 0},         {Fourcc("ac-3"), u"AC-3", 0},
    {Fourcc("samr"), u"AMR", 0},          {Fourcc("Qclp"), u"QCELP", 0},
};

const CafCodec* FindCafCodec(uint32_t format_id) {
  for (const CafCodec& row : kCafCodecs)
    if (row.format_id == format_id) return &row;
  return nullptr;
}

// The bit depth an ALAC cookie names: the codec's configuration, bare or
// behind a "frma" atom and the "alac" atom's header; 0 when it names none.
uint16_t AlacBitDepth(const uint8_t* cookie, uint32_t size) {
  constexpr uint32_t kConfigBytes = 24;
  constexpr uint32_t kWrappedOffset = 24;  // "frma" atom (12) and "alac" atom header (12)
  uint32_t at = 0;
  if (size >= 8 && LoadU32BE(cookie + 4) == Fourcc("frma")) at = kWrappedOffset;
  if (size < at + kConfigBytes) return 0;
  return cookie[at + 5];
}

// ALAC's flags name the source's bit depth when its desc gives none.
uint16_t AlacFlagDepth(uint32_t flags) {
  switch (flags) {
    case 1:
      return 16;
    case 2:
      return 20;
    case 3:
      return 24;
    case 4:
      return 32;
    default:
      return 0;
  }
}

}  // namespace

Verdict CafSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 4) return Verdict::kCannotTell;
  return StrictVerdict(LoadU32BE(head) == Fourcc("caff"));
}

CafParser::CafParser(Reader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_CAF, 0, 1);
}

int32_t CafParser::Parse() {
  if (source_ == nullptr) return kFail;
  const uint64_t file_size = source_->GetSize();
  uint8_t h[kFileHeaderBytes + kChunkHeaderBytes + kDescBytes];
  if (!source_->Seek(0, kSeekSet) || !source_->ReadExact(h, sizeof(h))) return kFail;
  if (LoadU32BE(h) != Fourcc("caff") || LoadU16BE(h + 4) != 1) return kFail;

  // The first chunk is the audio description.
  const uint8_t* chunk = h + kFileHeaderBytes;
  const uint64_t desc_size = LoadU64BE(chunk + 4);
  if (LoadU32BE(chunk) != Fourcc("desc") || desc_size < kDescBytes || desc_size > kMaxDescBytes)
    return kFail;
  const uint8_t* d = chunk + kChunkHeaderBytes;
  double rate = 0;
  const uint64_t rate_bits = LoadU64BE(d);
  std::memcpy(&rate, &rate_bits, sizeof(rate));
  const uint32_t format_id = LoadU32BE(d + 8);
  const uint32_t flags = LoadU32BE(d + 12);
  const uint32_t bytes_per_packet = LoadU32BE(d + 16);
  const uint32_t frames_per_packet = LoadU32BE(d + 20);
  const uint32_t channels = LoadU32BE(d + 24);
  const uint32_t bits = LoadU32BE(d + 28);
  if (!std::isfinite(rate) || rate < 1 || rate > 1e7 || channels == 0 || channels > 0xFFFF ||
      bits > 0xFFFF)
    return kFail;

  SampledAudio audio;
  audio.rate = static_cast<uint32_t>(std::lround(rate));
  audio.channels = static_cast<uint16_t>(channels);
  audio.bits = static_cast<uint16_t>(bits);
  if (const CafCodec* codec = FindCafCodec(format_id)) {
    audio.codec = codec->text;
    audio.format_tag = codec->format_tag;
  }
  char16_t text[5] = {};
  if (*audio.codec == 0) {
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char16_t>((format_id >> (24 - 8 * i)) & 0xFF);
    audio.codec = text;
  }
  // Linear PCM: the record's WAVE tag only for little-endian samples, whose
  // layout it names.
  if (format_id == Fourcc("lpcm")) {
    const bool little = (flags & kLpcmLittleEndian) != 0;
    if ((flags & kLpcmFloat) != 0) {
      audio.codec = u"IEEE float";
      audio.format_tag = little ? 3 : 0;
    } else {
      audio.format_tag = little ? 1 : 0;
    }
  }
  if (format_id == Fourcc("alac") && audio.bits == 0) audio.bits = AlacFlagDepth(flags);

  // The chunks after desc, by their sizes, each inside the file.
  uint64_t at = kFileHeaderBytes + kChunkHeaderBytes + desc_size;
  uint64_t data_bytes = 0;
  bool data_seen = false;
  bool pakt_seen = false;
  uint64_t packets = 0;
  uint64_t pakt_frames = 0;
  for (uint32_t n = 0; n < kMaxChunks; ++n) {
    uint8_t c[kChunkHeaderBytes];
    if (!source_->Seek(static_cast<int64_t>(at), kSeekSet) || !source_->ReadExact(c, sizeof(c)))
      break;
    const uint32_t type = LoadU32BE(c);
    const auto size = static_cast<int64_t>(LoadU64BE(c + 4));
    const uint64_t content = at + kChunkHeaderBytes;
    const bool to_end = type == Fourcc("data") && size == kSizeToEnd;
    if (!to_end && (size < 0 || (file_size != 0 && static_cast<uint64_t>(size) >
                                                       file_size - std::min(file_size, content))))
      break;
    if (type == Fourcc("data")) {
      // An edit count, then the audio.
      const uint64_t bytes =
          to_end ? (file_size > content ? file_size - content : 0) : static_cast<uint64_t>(size);
      data_bytes = bytes >= 4 ? bytes - 4 : 0;
      data_seen = true;
      if (to_end) break;
    } else if (type == Fourcc("pakt") && size >= kPaktHeaderBytes && !pakt_seen) {
      uint8_t p[kPaktHeaderBytes];
      if (!source_->ReadExact(p, sizeof(p))) break;
      pakt_seen = true;
      packets = LoadU64BE(p);
      // Valid frames, then the priming and remainder frames around them.
      pakt_frames = LoadU64BE(p + 8) + LoadU32BE(p + 16) + LoadU32BE(p + 20);
    } else if (type == Fourcc("kuki") && format_id == Fourcc("alac") && size <= 256) {
      uint8_t cookie[256];
      const auto length = static_cast<uint32_t>(size);
      if (!source_->ReadExact(cookie, length)) break;
      if (const uint16_t depth = AlacBitDepth(cookie, length)) audio.bits = depth;
    }
    if (static_cast<uint64_t>(size) > uint64_t{INT64_MAX} - content) break;
    at = content + static_cast<uint64_t>(size);
  }

  // Constant-rate formats count frames by the data's size; the others by
  // their packet table (every packet at the frames per packet the
  // description fixes, else the frames the table counts).
  if (bytes_per_packet != 0 && frames_per_packet != 0 && data_seen) {
    audio.samples = data_bytes / bytes_per_packet * frames_per_packet;
    audio.samples_known = true;
  } else if (pakt_seen) {
    audio.samples = frames_per_packet != 0 && packets <= UINT64_MAX / frames_per_packet
                        ? packets * frames_per_packet
                        : pakt_frames;
    audio.samples_known = true;
  }
  if (format_id == Fourcc("lpcm") || format_id == Fourcc("alaw") || format_id == Fourcc("ulaw"))
    audio.bit_rate = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{audio.rate} * channels * bits, UINT32_MAX));
  DescribeSampledAudio(store_, audio, data_seen ? data_bytes : file_size);
  return kOk;
}

}  // namespace tav
