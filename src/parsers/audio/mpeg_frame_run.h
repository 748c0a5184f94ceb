// The runs of MPEG audio frames that show a buffer to hold MPEG audio: the
// frame starts that keep following the first one (the rule of a file named
// for MPEG audio), and the stronger evidence asked of a stream that is not
// (a Xing/Info/VBRI header with a frame after it, or three frames in a row).
#pragma once

#include <cstdint>

namespace tav {

// An ID3v1 tag at the end of the audio.
constexpr uint32_t kId3v1Size = 128;

// Bytes of side information between the frame header h and a Xing or VBRI
// header in the first frame.
uint32_t MpegSideInfoSize(uint32_t h);

// Checks that frame starts keep following from offset frame_length on in
// buffer[0..count) (at most 32 are examined); fails at the first stretch
// without one, unless that stretch is short enough to be the rest of the
// last frame (and an ID3v1 tag) at the end of the buffer.
bool CheckMpegFrameRun(const uint8_t* buffer, uint32_t count, uint32_t frame_length);

// Whether the frames from buffer[first] on show the evidence: a Xing, Info
// or VBRI header and a frame after it, or three frames in a row of one
// version, layer and sample rate, each where the previous frame's length
// puts it.  The bytes end at buffer[end]; ends: the audio ends there too
// (fewer frames then suffice), else it goes on past them.
bool HasMpegFrameEvidence(const uint8_t* buffer, uint32_t end, uint32_t first, bool ends);

}  // namespace tav
