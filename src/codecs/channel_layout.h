// Channel layouts: the speaker mask of WAVE_FORMAT_EXTENSIBLE (front left
// 0x1, front right 0x2, centre 0x4, LFE 0x8, back left 0x10, back right 0x20,
// front left/right of centre 0x40/0x80, back centre 0x100, side left/right
// 0x200/0x400, ...) and the names ffprobe gives the common ones.
#pragma once

#include <cstdint>

namespace tav {

constexpr uint32_t kSpeakerFrontLeft = 0x1;
constexpr uint32_t kSpeakerFrontRight = 0x2;
constexpr uint32_t kSpeakerFrontCenter = 0x4;
constexpr uint32_t kSpeakerLowFrequency = 0x8;
constexpr uint32_t kSpeakerBackLeft = 0x10;
constexpr uint32_t kSpeakerBackRight = 0x20;
constexpr uint32_t kSpeakerFrontLeftOfCenter = 0x40;
constexpr uint32_t kSpeakerFrontRightOfCenter = 0x80;
constexpr uint32_t kSpeakerBackCenter = 0x100;
constexpr uint32_t kSpeakerSideLeft = 0x200;
constexpr uint32_t kSpeakerSideRight = 0x400;

// The name of a speaker mask ("mono", "stereo", "5.1(side)", "7.1"), or null
// when the mask has no common name.
const char* ChannelLayoutName(uint32_t mask);

// The layout a stream of that many channels has when its format names none:
// the first common layout of that count (1 mono, 2 stereo, 3 "2.1", 4 "4.0",
// 5 "5.0", 6 "5.1", 7 "6.1", 8 "7.1"); 0 for other counts.
uint32_t DefaultChannelMask(uint32_t channels);

// The layout a FLAC stream of that many channels (1 to 8) has unless a
// WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment names another: mono, stereo,
// 3.0, quad, 5.0(side), 5.1(side), 6.1, 7.1.
uint32_t FlacChannelMask(uint32_t channels);

// The number of speakers in a mask.
uint32_t ChannelsInMask(uint32_t mask);

}  // namespace tav
