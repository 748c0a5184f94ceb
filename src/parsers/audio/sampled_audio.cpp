#include "parsers/audio/sampled_audio.h"

#include <algorithm>

#include "model/audio_format.h"
#include "tav/tav.h"

namespace tav {

uint32_t SamplesToMs(uint64_t count, uint32_t rate) {
  if (rate == 0) return 0;
  // In two steps, so that a 64-bit count times 1000 cannot overflow.
  const uint64_t ms = count / rate * 1000 + count % rate * 1000 / rate;
  return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

void DescribeSampledAudio(PropertyStore& store, const SampledAudio& audio, uint64_t bytes) {
  const uint32_t ms = audio.samples_known ? SamplesToMs(audio.samples, audio.rate) : 0;
  uint64_t bit_rate = audio.bit_rate;
  if (bit_rate == 0 && ms != 0 && bytes != 0 && bytes <= UINT64_MAX / 8000)
    bit_rate = bytes * 8000 / ms;
  bit_rate = std::min<uint64_t>(bit_rate, UINT32_MAX);

  AudioFormatRecord format;
  format.format_tag = audio.format_tag;
  format.channels = audio.channels;
  format.samples_per_sec = audio.rate;
  // The record holds the rate the header fixes; one measured over the size
  // is the bit-rate property's alone.
  format.avg_bytes_per_sec = audio.bit_rate / 8;
  format.block_align = static_cast<uint16_t>(
      std::min<uint32_t>(uint32_t{audio.channels} * ((audio.bits + 7u) / 8u), UINT16_MAX));
  format.bits_per_sample = audio.bits;
  SetAudioFormat(store, format);
  store.SetString(TAV_PROP_AUDIO_CODEC, audio.codec);
  if (bit_rate != 0) store.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, static_cast<uint32_t>(bit_rate));
  if (ms != 0 || (audio.samples_known && audio.rate != 0)) {
    store.SetUInt32(TAV_PROP_DURATION, ms);
    store.SetUInt32(TAV_PROP_AUDIO_DURATION, ms);
  }
}

}  // namespace tav
