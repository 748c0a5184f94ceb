#include "parsers/audio/flac_parser.h"

#include <cstring>

#include "model/audio_format.h"

namespace tav {
namespace {

constexpr uint32_t kSearchBlock = 1024;
constexpr uint32_t kSearchBlocks = 128;  // the marker must start in the first 128 KiB
constexpr uint32_t kHeaderBytes = 64;    // marker, block header, STREAMINFO and more

// Finds "fLaC" block by block; a marker straddling two blocks is not seen.
bool FindMarker(StreamReader& reader, int64_t* position) {
  uint8_t block[kSearchBlock];
  for (uint32_t n = 0; n < kSearchBlocks; ++n) {
    std::memset(block, 0, sizeof(block));
    if (ReadBytes(block, sizeof(block), reader) < sizeof(block)) return false;
    for (uint32_t i = 0; i + 4 <= kSearchBlock; ++i) {
      if (std::memcmp(block + i, "fLaC", 4) == 0) {
        *position = static_cast<int64_t>(n) * kSearchBlock + i;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool HasFlacSignature(const uint8_t* head, size_t size) {
  return head != nullptr && size >= 4 && std::memcmp(head, "fLaC", 4) == 0;
}

FlacParser::FlacParser(StreamReader* reader) : MediaParser(reader) {
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_FLAC);
  store_.SetInt32(TAV_PROP_SEEKABLE, 1);
  store_.SetInt32(TAV_PROP_HAS_VIDEO, 0);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 1);
}

int32_t FlacParser::Parse() {
  if (source_ == nullptr) return kFail;
  int64_t marker = 0;
  if (!FindMarker(*source_, &marker)) return kFail;

  uint8_t b[kHeaderBytes] = {};
  if (!source_->Seek(marker, kSeekSet) || ReadBytes(b, sizeof(b), *source_) < sizeof(b))
    return kFail;

  // STREAMINFO from byte 18: sample rate (20 bits), channels - 1 (3 bits),
  // bits per sample - 1 (5 bits), total samples (36 bits; the low 32 count).
  const uint32_t sample_rate = LoadU32BE(b + 18) >> 12;
  const uint32_t channels = ((b[20] >> 1) & 7) + 1;
  const uint32_t bits_per_sample = ((b[20] & 1) * 16 + (b[21] >> 4)) + 1;
  const uint32_t total_samples = LoadU32BE(b + 22);
  // A sample rate of 0 gives no duration rather than a division by zero.
  const uint32_t duration_ms =
      sample_rate == 0 ? 0 : static_cast<uint32_t>(uint64_t{total_samples} * 1000 / sample_rate);

  AudioFormatRecord format;
  format.channels = static_cast<uint16_t>(channels);
  format.samples_per_sec = sample_rate;
  format.bits_per_sample = static_cast<uint16_t>(bits_per_sample);
  SetAudioFormat(store_, format);
  if (sample_rate != 0) {
    store_.SetUInt32(TAV_PROP_DURATION, duration_ms);
    store_.SetUInt32(TAV_PROP_AUDIO_DURATION, duration_ms);
  }
  return kOk;
}

}  // namespace tav
