// The one stream of an audio-only container (CAF, WavPack, TTA, Musepack,
// Wave64) as its header gives it: codec, rate, channels, bits and a sample
// count, written to the store the same way for each.
#pragma once

#include <cstdint>

#include "model/property_store.h"

namespace tav {

struct SampledAudio {
  const char16_t* codec = u"";  // the codec text
  uint16_t format_tag = 0;      // the WAVE format tag of the record, 0 for none
  uint32_t rate = 0;            // samples per second
  uint16_t channels = 0;
  uint16_t bits = 0;     // bits per sample, 0 when the codec has none
  uint64_t samples = 0;  // per channel
  bool samples_known = false;
  uint32_t bit_rate = 0;  // bit/s; 0: the file's size over the duration
};

// The duration of count samples at rate, in milliseconds (0 for a rate of
// 0), held to the 32-bit range.
uint32_t SamplesToMs(uint64_t count, uint32_t rate);

// Writes the codec text, the audio format record, the duration (when the
// sample count is known and the rate is not 0) and the bit rate (bytes, the
// size of the audio or of the file, over the duration when the header gives
// none).
void DescribeSampledAudio(PropertyStore& store, const SampledAudio& audio, uint64_t bytes);

}  // namespace tav
