// The AAC AudioSpecificConfig that MP4, FLV and Matroska carry in front of
// the audio: object type, sampling rate and channel configuration.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav {

struct AacAudioConfig {
  uint32_t object_type = 0;
  uint32_t sample_rate = 0;  // samples per second
  uint32_t channels = 0;     // 0: not known (a program config element that could not be read)
  uint32_t channel_configuration = 0;  // the 4-bit field (0: a program config element)
};

// The sampling rate of a sampling frequency index (the 4-bit field of an
// AudioSpecificConfig or an ADTS header); 0 for the reserved indexes 13-15.
uint32_t AacSampleRate(uint32_t index);

// Decodes the first fields of an AudioSpecificConfig: 5 bits object type
// (31: 6 more bits, plus 32), 4 bits sampling frequency index (15: the rate
// itself in 24 bits), 4 bits channel configuration.  False when the bytes end
// first or the frequency index is reserved.  The rate is that of the core
// stream (an SBR or PS extension's own rate, which follows, is not read).
// Channel configuration 0 gives the channels of the program config element
// that the general audio config of AAC object types carries; they stay 0
// when it cannot be read.
bool DecodeAacAudioConfig(const uint8_t* config, size_t size, AacAudioConfig* out);

}  // namespace tav
