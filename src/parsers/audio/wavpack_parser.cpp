#include "parsers/audio/wavpack_parser.h"

#include <algorithm>

#include "io/fourcc.h"
#include "parsers/audio/sampled_audio.h"

namespace tav {
namespace {

constexpr uint32_t kHeaderBytes = 32;
// The versions of the block format that writers have used.
constexpr uint16_t kFirstVersion = 0x402;
constexpr uint16_t kLastVersion = 0x410;
// The metadata sub-blocks sought lie at the start of the first block.
constexpr uint32_t kMetadataBytes = 4096;
// A block larger than this is not a WavPack block.
constexpr uint32_t kMaxBlockBytes = 1u << 24;

// Header flags.
constexpr uint32_t kBytesStoredMask = 3;  // bytes per sample - 1
constexpr uint32_t kMono = 1u << 2;
constexpr uint32_t kFloat = 1u << 7;
constexpr uint32_t kRateShift = 23;
constexpr uint32_t kRateMask = 0xF;
constexpr uint32_t kCustomRate = 15;
constexpr uint32_t kDsd = 1u << 31;

constexpr uint32_t kRates[] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                               32000, 44100, 48000, 64000, 88200, 96000, 192000};

// Metadata sub-block ids (the function, without the size flags).
constexpr uint8_t kIdFunction = 0x3F;
constexpr uint8_t kIdOddSize = 0x40;
constexpr uint8_t kIdLargeSize = 0x80;
constexpr uint8_t kIdChannelInfo = 0x0D;
constexpr uint8_t kIdSampleRate = 0x27;

// A count of 0xFFFFFFFF in the low 32 bits: the writer did not know it.
constexpr uint32_t kUnknownSamples = 0xFFFFFFFF;

}  // namespace

Verdict WavPackSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 4) return Verdict::kCannotTell;
  return StrictVerdict(LoadU32BE(head) == Fourcc("wvpk"));
}

WavPackParser::WavPackParser(Reader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_WAVPACK, 0, 1);
}

int32_t WavPackParser::Parse() {
  if (source_ == nullptr) return kFail;
  uint8_t h[kHeaderBytes];
  if (!source_->Seek(0, kSeekSet) || !source_->ReadExact(h, sizeof(h))) return kFail;
  if (LoadU32BE(h) != Fourcc("wvpk")) return kFail;
  const uint32_t block_bytes = LoadU32LE(h + 4) + 8;
  const uint16_t version = LoadU16LE(h + 8);
  const uint8_t total_high = h[11];
  const uint32_t total_low = LoadU32LE(h + 12);
  const uint32_t flags = LoadU32LE(h + 24);
  if (version < kFirstVersion || version > kLastVersion || block_bytes < kHeaderBytes ||
      block_bytes > kMaxBlockBytes || (flags & kDsd) != 0)
    return kFail;

  SampledAudio audio;
  audio.codec = u"WavPack";
  audio.bits = static_cast<uint16_t>(((flags & kBytesStoredMask) + 1) * 8);
  if ((flags & kFloat) != 0) audio.bits = 32;
  audio.channels = (flags & kMono) != 0 ? 1 : 2;
  const uint32_t rate_index = (flags >> kRateShift) & kRateMask;
  if (rate_index != kCustomRate) audio.rate = kRates[rate_index];
  if (total_low != kUnknownSamples) {
    // The high byte extends the count past 32 bits; the writer subtracts it
    // back out.
    audio.samples = total_low + (uint64_t{total_high} << 32) - total_high;
    audio.samples_known = true;
  }

  // The sub-blocks at the start of the first block, each an id, a size in
  // 16-bit words (one byte, or three with the large flag) and its data.
  uint8_t m[kMetadataBytes];
  const uint32_t held =
      source_->Read(m, std::min<uint32_t>(kMetadataBytes, block_bytes - kHeaderBytes));
  uint32_t at = 0;
  while (at + 2 <= held) {
    const uint8_t id = m[at];
    uint32_t size = m[at + 1];
    uint32_t data = at + 2;
    if ((id & kIdLargeSize) != 0) {
      if (at + 4 > held) break;
      size = m[at + 1] | (uint32_t{m[at + 2]} << 8) | (uint32_t{m[at + 3]} << 16);
      data = at + 4;
    }
    size *= 2;
    const uint32_t used = (id & kIdOddSize) != 0 && size != 0 ? size - 1 : size;
    if (size > held - data) break;
    if ((id & kIdFunction) == kIdChannelInfo && used >= 1 && m[data] != 0) {
      audio.channels = m[data];
    } else if ((id & kIdFunction) == kIdSampleRate && used >= 3) {
      audio.rate = m[data] | (uint32_t{m[data + 1]} << 8) | (uint32_t{m[data + 2]} << 16);
    }
    at = data + size;
  }
  if (audio.rate == 0) return kFail;
  DescribeSampledAudio(store_, audio, source_->GetSize());
  return kOk;
}

}  // namespace tav
