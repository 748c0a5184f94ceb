#include "parsers/audio/mpeg_audio_header.h"

namespace tav {

// Placeholder until the frame-header tables land.
int32_t FindMpegAudioSync(const uint8_t*, uint32_t, uint32_t*) { return -1; }
uint32_t MpegAudioFrameLength(uint32_t) { return 0; }
uint32_t MpegAudioBitRateKbps(uint32_t) { return 0; }
uint32_t MpegAudioSampleRate(uint32_t) { return 0; }
uint32_t MpegAudioChannels(uint32_t) { return 2; }

}  // namespace tav
