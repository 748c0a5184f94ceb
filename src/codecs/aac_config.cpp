#include "codecs/aac_config.h"

namespace tav {
namespace {

// Sampling frequencies by index; 13 and 14 are reserved, 15 escapes.
constexpr uint32_t kSamplingFrequencies[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                               22050, 16000, 12000, 11025, 8000,  7350};
constexpr uint32_t kExplicitFrequency = 15;

// Channels by channel configuration 1-7.
constexpr uint32_t kChannelsByConfiguration[8] = {0, 1, 2, 3, 4, 5, 6, 8};

// Reads bit fields most significant bit first; reads past the end give 0
// and clear ok.
class BitReader {
 public:
  BitReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  uint32_t Read(unsigned count) {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
      if (position_ >= size_ * 8) {
        ok_ = false;
        return 0;
      }
      const unsigned bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
      value = (value << 1) | bit;
      ++position_;
    }
    return value;
  }
  bool ok() const { return ok_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace

bool DecodeAacAudioConfig(const uint8_t* config, size_t size, AacAudioConfig* out) {
  if (config == nullptr || out == nullptr) return false;
  BitReader bits(config, size);
  uint32_t object_type = bits.Read(5);
  if (object_type == 31) object_type = 32 + bits.Read(6);
  const uint32_t index = bits.Read(4);
  uint32_t rate = 0;
  if (index == kExplicitFrequency) {
    rate = bits.Read(24);
  } else if (index < 13) {
    rate = kSamplingFrequencies[index];
  } else {
    return false;
  }
  const uint32_t configuration = bits.Read(4);
  if (!bits.ok() || rate == 0) return false;
  out->object_type = object_type;
  out->sample_rate = rate;
  out->channels = configuration < 8 ? kChannelsByConfiguration[configuration] : 0;  // 8-15 reserved
  return true;
}

}  // namespace tav
