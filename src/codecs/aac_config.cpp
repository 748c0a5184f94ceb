#include "codecs/aac_config.h"

#include "io/bit_reader.h"

namespace tav {
namespace {

// Sampling frequencies by index; 13 and 14 are reserved, 15 escapes.
constexpr uint32_t kSamplingFrequencies[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                               22050, 16000, 12000, 11025, 8000,  7350};
constexpr uint32_t kExplicitFrequency = 15;

// Channels by channel configuration 1-7.
constexpr uint32_t kChannelsByConfiguration[8] = {0, 1, 2, 3, 4, 5, 6, 8};

}  // namespace

uint32_t AacSampleRate(uint32_t index) {
  return index < 13 ? kSamplingFrequencies[index] : 0;
}

bool DecodeAacAudioConfig(const uint8_t* config, size_t size, AacAudioConfig* out) {
  if (config == nullptr || out == nullptr) return false;
  BitReader bits(config, size);
  uint32_t object_type = bits.Bits(5);
  if (object_type == 31) object_type = 32 + bits.Bits(6);
  const uint32_t index = bits.Bits(4);
  // A reserved index gives 0 and so fails below, as an explicit rate of 0 does.
  const uint32_t rate = index == kExplicitFrequency ? bits.Bits(24) : AacSampleRate(index);
  const uint32_t configuration = bits.Bits(4);
  if (bits.failed() || rate == 0) return false;
  out->object_type = object_type;
  out->sample_rate = rate;
  out->channels = configuration < 8 ? kChannelsByConfiguration[configuration] : 0;  // 8-15 reserved
  return true;
}

}  // namespace tav
