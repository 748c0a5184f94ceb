#include "codecs/aac_config.h"

#include <gtest/gtest.h>

#include <vector>

namespace tav {
namespace {

TEST(AacSampleRate, ByIndexWithReservedIndexesZero) {
  const uint32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                               16000, 12000, 11025, 8000,  7350,  0,     0,     0};
  for (uint32_t index = 0; index < 16; ++index) {
    EXPECT_EQ(AacSampleRate(index), kRates[index]) << index;
  }
  EXPECT_EQ(AacSampleRate(255), 0u);
}

TEST(AacAudioConfig, DecodesTypeRateAndChannels) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    uint32_t object_type, sample_rate, channels;
  };
  // First row, bits 00010 0100 0010: type 2, index 4, channel value 2. In the five-byte 44100 row
  // index 15 announces a 24-bit rate, 0x00AC44, followed by channel value 7, which means eight
  // channels.
  const Case kCases[] = {
      {{0x12, 0x10}, true, 2, 44100, 2},                    // LC, index 4, stereo
      {{0xF9, 0x46, 0x20}, true, 42, 48000, 1},             // escaped object type
      {{0x17, 0x80, 0x56, 0x22, 0x38}, true, 2, 44100, 8},  // explicit rate, 7.1
      {{0x16, 0x90}, false, 0, 0, 0},                       // reserved index 13
      {{0x17, 0x80, 0x00, 0x00, 0x10}, false, 0, 0, 0},     // explicit rate 0
      {{0x12}, false, 0, 0, 0},                             // ends in the index
      {{0x17, 0x80, 0x56}, false, 0, 0, 0},                 // ends in the explicit rate
      {{}, false, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    AacAudioConfig config;
    // An empty vector's data() may be null, so the empty row passes a real address with length 0.
    const uint8_t none = 0;
    const uint8_t* data = c.bytes.empty() ? &none : c.bytes.data();
    ASSERT_EQ(DecodeAacAudioConfig(data, c.bytes.size(), &config), c.ok) << c.bytes.size();
    // Checked after a refusal too: the fields must then read 0.
    EXPECT_EQ(config.object_type, c.object_type);
    EXPECT_EQ(config.sample_rate, c.sample_rate);
    EXPECT_EQ(config.channels, c.channels);
  }
}

// Channel configuration 0: the channels of the program config element in
// the general audio config (after an explicit SBR extension's fields too).
TEST(AacAudioConfig, ChannelsFromTheProgramConfigElement) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t object_type, sample_rate, channels;
  };
  const Case kCases[] = {
      // LC 48 kHz; front: a pair and a single channel, back: a pair; one LFE.
      {"5.1", {0x11, 0x80, 0x04, 0xC8, 0x05, 0x00, 0x20, 0x08, 0x80}, 2, 48000, 6},
      // LC 44.1 kHz; front: one pair (as ffmpeg's encoder writes for stereo).
      {"stereo", {0x12, 0x00, 0x05, 0x04, 0x00, 0x00, 0x20}, 2, 44100, 2},
      // SBR 24 kHz core, 48 kHz extension, LC core object; then the stereo element.
      {"explicit SBR", {0x2B, 0x01, 0x88, 0x02, 0xC2, 0x00, 0x00, 0x10}, 5, 24000, 2},
      {"cut short", {0x11, 0x80, 0x04}, 2, 48000, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AacAudioConfig config;
    ASSERT_TRUE(DecodeAacAudioConfig(c.bytes.data(), c.bytes.size(), &config));
    EXPECT_EQ(config.object_type, c.object_type);
    EXPECT_EQ(config.sample_rate, c.sample_rate);
    EXPECT_EQ(config.channels, c.channels);
  }
}

}  // namespace
}  // namespace tav
