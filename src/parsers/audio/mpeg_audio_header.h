// MPEG audio frame headers (MPEG-1, MPEG-2, MPEG-2.5; Layers I-III): the
// frame-start search, the frame-length rule and the header tables, shared by
// the MP3 parser and the MPEG stream probes.
//
// A header is the four bytes read as a big-endian number h:
//   bits 31-21 sync, 20-19 version, 18-17 layer, 16 protection,
//   15-12 bit-rate index, 11-10 sample-rate index, 9 padding, 8 private,
//   7-6 channel mode, 5-0 not used.
#pragma once

#include <cstdint>

namespace tav {

// Offset of the first frame start in bytes[0..count), or -1; on success
// *frame_length (when given) receives the frame length of that header.
int32_t FindMpegAudioSync(const uint8_t* bytes, uint32_t count, uint32_t* frame_length);

// Frame length in bytes of header h (0 when its sample rate is unknown).
uint32_t MpegAudioFrameLength(uint32_t h);

// Table lookups for header h.
uint32_t MpegAudioBitRateKbps(uint32_t h);  // 0 for free format, reserved values
uint32_t MpegAudioSampleRate(uint32_t h);   // 0 for reserved values
uint32_t MpegAudioChannels(uint32_t h);     // 1 for single channel, else 2

}  // namespace tav
