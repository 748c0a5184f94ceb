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

// Object types with an SBR or PS extension signalled explicitly: the
// extension's sampling frequency index and the core's object type follow the
// channel configuration.
constexpr uint32_t kObjectTypeSbr = 5;
constexpr uint32_t kObjectTypePs = 29;

uint32_t ReadObjectType(BitReader& bits) {
  const uint32_t object_type = bits.Bits(5);
  return object_type == 31 ? 32 + bits.Bits(6) : object_type;
}

// Object types whose config is a general audio config (AAC main, LC, SSR,
// LTP, scalable, TwinVQ and their error-resilient forms).
constexpr uint32_t kGeneralAudioTypes[] = {1, 2, 3, 4, 6, 7, 17, 19, 20, 21, 22, 23};

bool HasGeneralAudioConfig(uint32_t object_type) {
  for (uint32_t t : kGeneralAudioTypes)
    if (t == object_type) return true;
  return false;
}

// The channels a program config element lays out: one per single channel
// element, two per channel pair, one per LFE element.  0 when the bytes end
// first.
uint32_t ProgramConfigChannels(BitReader& bits) {
  bits.SkipBits(4 + 2 + 4);  // element instance tag, object type, sampling frequency index
  const uint32_t front = bits.Bits(4);
  const uint32_t side = bits.Bits(4);
  const uint32_t back = bits.Bits(4);
  const uint32_t lfe = bits.Bits(2);
  bits.SkipBits(3 + 4);               // associated data elements, valid coupling channel elements
  if (bits.Flag()) bits.SkipBits(4);  // mono mixdown element
  if (bits.Flag()) bits.SkipBits(4);  // stereo mixdown element
  if (bits.Flag()) bits.SkipBits(3);  // matrix mixdown index, pseudo surround
  uint32_t channels = lfe;
  for (uint32_t i = 0; i < front + side + back; ++i) {
    channels += bits.Flag() ? 2 : 1;  // is_cpe
    bits.SkipBits(4);                 // element tag
  }
  return bits.failed() ? 0 : channels;
}

}  // namespace

uint32_t AacSampleRate(uint32_t index) {
  return index < 13 ? kSamplingFrequencies[index] : 0;
}

bool DecodeAacAudioConfig(const uint8_t* config, size_t size, AacAudioConfig* out) {
  if (config == nullptr || out == nullptr) return false;
  BitReader bits(config, size);
  uint32_t object_type = ReadObjectType(bits);
  const uint32_t index = bits.Bits(4);
  // A reserved index gives 0 and so fails below, as an explicit rate of 0 does.
  const uint32_t rate = index == kExplicitFrequency ? bits.Bits(24) : AacSampleRate(index);
  const uint32_t configuration = bits.Bits(4);
  if (bits.failed() || rate == 0) return false;
  out->object_type = object_type;
  out->sample_rate = rate;
  out->channel_configuration = configuration;
  out->channels = configuration < 8 ? kChannelsByConfiguration[configuration] : 0;  // 8-15 reserved
  if (configuration != 0) return true;
  // The program config element, in the general audio config.
  uint32_t core_type = object_type;
  if (object_type == kObjectTypeSbr || object_type == kObjectTypePs) {
    if (bits.Bits(4) == kExplicitFrequency) bits.SkipBits(24);
    core_type = ReadObjectType(bits);
  }
  if (!HasGeneralAudioConfig(core_type)) return true;
  bits.SkipBits(1);                    // frame length flag
  if (bits.Flag()) bits.SkipBits(14);  // depends on core coder: core coder delay
  bits.SkipBits(1);                    // extension flag
  if (!bits.failed()) out->channels = ProgramConfigChannels(bits);
  return true;
}

}  // namespace tav
