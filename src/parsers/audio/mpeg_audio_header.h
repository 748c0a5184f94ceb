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
#include <string>

namespace tav {

// Values of the version field (bits 20-19).
constexpr uint32_t kMpegVersion25 = 0;
constexpr uint32_t kMpegVersionReserved = 1;
constexpr uint32_t kMpegVersion2 = 2;
constexpr uint32_t kMpegVersion1 = 3;

// Values of the layer field (bits 18-17).
constexpr uint32_t kMpegLayerReserved = 0;
constexpr uint32_t kMpegLayer3 = 1;
constexpr uint32_t kMpegLayer2 = 2;
constexpr uint32_t kMpegLayer1 = 3;

// Channel mode 3 (bits 7-6): a single channel.
constexpr uint32_t kMpegSingleChannel = 3;

constexpr uint32_t MpegAudioVersion(uint32_t h) {
  return (h >> 19) & 3;
}
constexpr uint32_t MpegAudioLayer(uint32_t h) {
  return (h >> 17) & 3;
}
constexpr uint32_t MpegAudioBitRateIndex(uint32_t h) {
  return (h >> 12) & 0xF;
}
constexpr uint32_t MpegAudioSampleRateIndex(uint32_t h) {
  return (h >> 10) & 3;
}
constexpr bool MpegAudioPadding(uint32_t h) {
  return ((h >> 9) & 1) != 0;
}
constexpr uint32_t MpegAudioChannelMode(uint32_t h) {
  return (h >> 6) & 3;
}

// Offset of the first frame start in bytes[0..count), or -1; on success
// *frame_length (when given) receives the frame length of that header.
// A frame start is the smallest offset whose four header bytes all lie
// inside the bytes and show the sync, a version other than the reserved one,
// a layer other than 0, a bit-rate index other than 0 (free format) and 15,
// and a sample-rate index other than 3.
int32_t FindMpegAudioSync(const uint8_t* bytes, uint32_t count, uint32_t* frame_length);

// Frame length in bytes of header h: bit rate x 144000 / sample rate for
// every version and layer (0 when the sample rate is unknown), plus 4 for a
// padded Layer I frame and 1 for a padded frame of the other layers.  For
// MPEG-2/2.5 Layer III and for Layer I a step of this length spans several
// real frames; the searches that use it only need to land on a later frame.
uint32_t MpegAudioFrameLength(uint32_t h);

// Whether the four bytes read as h pass FindMpegAudioSync's tests.
bool IsMpegAudioHeader(uint32_t h);

// The bytes a frame of header h really takes, where the next frame starts:
// 12 x bit rate / sample rate slots of 4 bytes for Layer I, 144 x bit rate /
// sample rate bytes for Layers II and III (72 for MPEG-2/2.5 Layer III),
// plus the padding slot; 0 when h names no bit rate or sample rate.
uint32_t MpegAudioFrameBytes(uint32_t h);

// Table lookups for header h.
uint32_t MpegAudioBitRateKbps(uint32_t h);  // 0 for free format, reserved values
uint32_t MpegAudioSampleRate(uint32_t h);   // 0 for reserved values
uint32_t MpegAudioChannels(uint32_t h);     // 1 for single channel, else 2

// "MPEG-1", "MPEG-2", "MPEG-2.5"; empty for the reserved version.
const char16_t* MpegAudioVersionText(uint32_t h);
// " layer 1", " layer 2", " layer 3" (with the leading blank); empty for 0.
const char16_t* MpegAudioLayerText(uint32_t h);
// The display name of the stream: version text followed by layer text, for
// example "MPEG-1 layer 3".
std::u16string MpegAudioCodecName(uint32_t h);

}  // namespace tav
