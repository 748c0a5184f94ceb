/*
 * Table-driven tests for decoding four-byte MPEG audio frame headers. The search takes a raw
 * buffer and yields the offset and byte length of the first usable frame, while the other
 * functions read single fields from a header already packed into a 32-bit word. The search rejects
 * headers with reserved fields, but the field functions must still return defined values for them.
 */
#include "parsers/audio/mpeg_audio_header.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

namespace tav {
namespace {

TEST(MpegAudioSync, FindsTheFirstValidFrameStart) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // -1 means no frame was found; the length in such a row is not compared.
    int32_t offset;
    uint32_t length;
  };
  // A match needs all four header bytes in the buffer, so FF FB 90 alone fails although its sync,
  // version, layer and rates are valid.
  const Case kCases[] = {
      {"MPEG-1 layer 3 at 0", {0xFF, 0xFB, 0x90, 0x00}, 0, 417},
      {"after a zero byte", {0x00, 0xFF, 0xFB, 0x90, 0x00}, 1, 417},
      {"padded frame", {0xFF, 0xFB, 0x92, 0x00}, 0, 418},
      // The second FF starts the frame when the first's third byte fails.
      {"FF FF FB 90", {0xFF, 0xFF, 0xFB, 0x90, 0x00}, 1, 417},
      {"FF E2 FF FB 90", {0xFF, 0xE2, 0xFF, 0xFB, 0x90, 0x00}, 2, 417},
      {"last header byte missing", {0xFF, 0xFB, 0x90}, -1, 0},
      {"reserved version", {0xFF, 0xEB, 0x90, 0x00}, -1, 0},
      {"layer 0", {0xFF, 0xF9, 0x90, 0x00}, -1, 0},
      {"free format", {0xFF, 0xFB, 0x00, 0x00}, -1, 0},
      {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x00}, -1, 0},
      {"sample-rate index 3", {0xFF, 0xFB, 0x9C, 0x00}, -1, 0},
      {"sync bits incomplete", {0xFF, 0xDB, 0x90, 0x00}, -1, 0},
      {"empty", {}, -1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t length = 0;
    EXPECT_EQ(FindMpegAudioSync(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &length),
              c.offset);
    if (c.offset >= 0) {
      EXPECT_EQ(length, c.length);
    }
  }
}

TEST(MpegAudioSync, FindsAFrameStartLateInALargeBuffer) {
  // The byte just before the header is also FF, but FF FF F3 fails as well: F3 as third byte gives
  // bit-rate index 15. So 99990 is the first match.
  std::vector<uint8_t> bytes(100000, 0xFF);  // FF FF FF ...: third bytes all fail
  const uint8_t header[] = {0xFF, 0xF3, 0x80, 0xC4};
  std::copy(header, header + 4, bytes.begin() + 99990);
  uint32_t length = 0;
  EXPECT_EQ(FindMpegAudioSync(bytes.data(), static_cast<uint32_t>(bytes.size()), &length), 99990);
  EXPECT_EQ(length, 417u);
}

TEST(MpegAudioHeader, FrameLengthUsesOneFactorForAllLayers) {
  struct Case {
    const char* name;
    // The four header bytes with the first one highest: FF FB 90 00 is 0xFFFB9000.
    uint32_t h;
    uint32_t length;
  };
  // Length is 144000 * kbit/s / sample rate, truncated, plus padding: 144000 * 128 / 44100 gives
  // 417. Padding adds 1 byte, or 4 in Layer I. With a reserved sample rate there is nothing to
  // divide by, and only the padding remains.
  const Case kCases[] = {
      {"MPEG-1 L3 128k 44100", 0xFFFB9000, 417},
      {"MPEG-1 L3 128k 44100 padded", 0xFFFB9200, 418},
      {"MPEG-1 L1 288k 44100", 0xFFFF9000, 940},
      {"MPEG-1 L1 288k 44100 padded", 0xFFFF9200, 944},
      // 144000, not 72000, for MPEG-2 Layer III.
      {"MPEG-2 L3 64k 22050", 0xFFF38000, 417},
      {"MPEG-2.5 L3 8k 8000", 0xFFE31800, 144},
      {"MPEG-1 L2 384k 32000", 0xFFFDE800, 1728},
      {"reserved sample rate, padded", 0xFFFB9E00, 1},
      {"reserved sample rate, padded L1", 0xFFFF9E00, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MpegAudioFrameLength(c.h), c.length);
  }
}

TEST(MpegAudioHeader, TablesByVersionLayerAndIndex) {
  struct Case {
    const char* name;
    uint32_t h;
    uint32_t kbps;
    uint32_t rate;
    uint32_t channels;
    const char* codec;
  };
  // Each field is decoded on its own: sample-rate index 3 gives rate 0 but keeps 128 kbit/s. A
  // reserved version leaves the name with its leading space, and layer 0 leaves out the layer
  // part. Only top bits 11 in the last byte (C0) mean one channel.
  const Case kCases[] = {
      {"MPEG-1 L1 idx 14", 0xFFFFE000, 448, 44100, 2, "MPEG-1 layer 1"},
      {"MPEG-1 L2 idx 14", 0xFFFDE400, 384, 48000, 2, "MPEG-1 layer 2"},
      {"MPEG-1 L3 idx 14 mono", 0xFFFBE8C0, 320, 32000, 1, "MPEG-1 layer 3"},
      {"MPEG-1 L3 idx 1 joint", 0xFFFB1040, 32, 44100, 2, "MPEG-1 layer 3"},
      {"MPEG-2 L1 idx 9", 0xFFF79000, 144, 22050, 2, "MPEG-2 layer 1"},
      {"MPEG-2 L2 idx 14", 0xFFF5E400, 160, 24000, 2, "MPEG-2 layer 2"},
      {"MPEG-2 L3 idx 1 dual", 0xFFF31880, 8, 16000, 2, "MPEG-2 layer 3"},
      {"MPEG-2.5 L3 idx 8", 0xFFE38000, 64, 11025, 2, "MPEG-2.5 layer 3"},
      {"MPEG-2.5 L1 idx 14", 0xFFE7E400, 256, 12000, 2, "MPEG-2.5 layer 1"},
      {"MPEG-2.5 L2 8000 mono", 0xFFE518C0, 8, 8000, 1, "MPEG-2.5 layer 2"},
      {"free format", 0xFFFB0000, 0, 44100, 2, "MPEG-1 layer 3"},
      {"index 15", 0xFFFBF000, 0, 44100, 2, "MPEG-1 layer 3"},
      {"reserved version", 0xFFEB9000, 0, 0, 2, " layer 3"},
      {"layer 0", 0xFFF99000, 0, 44100, 2, "MPEG-1"},
      {"sample-rate index 3", 0xFFFB9C00, 128, 0, 2, "MPEG-1 layer 3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MpegAudioBitRateKbps(c.h), c.kbps);
    EXPECT_EQ(MpegAudioSampleRate(c.h), c.rate);
    EXPECT_EQ(MpegAudioChannels(c.h), c.channels);
    EXPECT_EQ(MpegAudioCodecName(c.h), test::U16(c.codec));
  }
}

}  // namespace
}  // namespace tav
