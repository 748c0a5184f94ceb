// The WAVE format chunk ("fmt "), which RIFF WAVE, RF64 and Wave64 files
// share: the audio format record, the codec its tag (or an extensible
// record's sub-format) names, and that codec's text.
#pragma once

#include <cstdint>
#include <string>

#include "io/reader.h"
#include "model/audio_format.h"

namespace tav {

struct WaveFormat {
  AudioFormatRecord record;   // without its extra size
  uint16_t codec_tag = 0;     // the tag, or the sub-format's of an extensible record
  uint32_t channel_mask = 0;  // the speaker mask of an extensible record; 0: none
};

// Reads the format chunk's record at the reader's position (chunk_size: the
// chunk's data size); the sub-format of an extensible record when the chunk
// is large enough to hold it.
WaveFormat ReadWaveFormat(Reader& reader, uint64_t chunk_size);

// The codec's name, or "Unknown Audio Codec(0x%x)" for a tag without one.
std::u16string WaveCodecText(uint16_t tag);

// Format tags whose duration follows from the byte count.
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatIeeeFloat = 3;

}  // namespace tav
