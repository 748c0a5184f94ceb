/*
 * Checks the AAC sample rate table and the decoder for the configuration bytes against tables of
 * expected values, refused inputs included.
 */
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

}  // namespace
}  // namespace tav
