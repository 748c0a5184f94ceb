#include "codecs/codec_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "io/fourcc.h"
#include "support/test_support.h"

namespace tav {
namespace {

TEST(AudioTagName, NamesTagsByTheirLow16Bits) {
  struct Case {
    uint32_t tag;
    const char* name;
  };
  const Case kCases[] = {
      {0x0000, "PCM"},
      {0x0001, "PCM"},
      {0x0003, "IEEE float"},
      {0x0011, "ADPCM"},
      {0x0055, "MPEG-1 Layer-3"},
      {0x10055, "MPEG-1 Layer-3"},  // only the low 16 bits count
      {0x2001, ""},                 // between two AC3 tags
      {0x2004, "Real Audio"},       // end of a run
      {0x2005, "AC3"},
      {0x6750, "Vorbis"},
      {0x6752, ""},  // just past a run
      {0x676E, ""},  // just before a run
      {0x6771, "Vorbis"},
      {0xFFFF, ""},
  };
  for (const Case& c : kCases) {
    const char16_t* name = AudioTagName(c.tag);
    ASSERT_NE(name, nullptr) << std::hex << c.tag;
    EXPECT_EQ(test::U8(name), c.name) << std::hex << c.tag;
  }
}

// The code as the four bytes stand in the file.
uint32_t Bytes4(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | b3;
}

TEST(FourccName, TableHitsAndFallbacks) {
  struct Case {
    uint32_t code;
    const char* name;
  };
  const Case kCases[] = {
      {Fourcc("avc1"), "H.264"},
      {Fourcc("AVC1"), "AVC1"},  // matching is case-sensitive
      {Fourcc("dvsd"), "DV"},
      {Fourcc("dvcp"), "Apple DV/DVCPRO"},
      {Fourcc("NONE"), "16-bit Big Endian"},
      {Fourcc("rle "), "Apple Animation"},  // the trailing blank is part of the code
      {Fourcc("rle_"), "rle_"},
      {Fourcc("WMV1"), "Windows Media Video V7"},  // the longest name
      {Bytes4(0x6D, 0x73, 0x00, 0x55), "MPEG Layer-3"},
      {Bytes4(0x6D, 0x73, 0x00, 0x02), "ADPCM"},
      {Bytes4(0x6D, 0x73, 0x00, 0x11), "ADPCM"},
      {Bytes4(0x6D, 0x73, 0x00, 0x12), "ms"},  // unknown: the text stops at the zero byte
      {Bytes4(0, 0, 0, 0), "Uncompressed RGB"},
      {Bytes4(1, 0, 0, 0), "RLE RGB"},
      {Bytes4(2, 0, 0, 0), "RLE RGB"},
      {Bytes4(3, 0, 0, 0), "\x03"},
      {Bytes4(0, 0, 0, 1), ""},  // little-endian 0x01000000: no fallback name
  };
  for (const Case& c : kCases) {
    char16_t buffer[kCodecTextUnits];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(FourccName(c.code, buffer), buffer);
    EXPECT_EQ(test::U8(buffer), c.name) << std::hex << c.code;
  }
}

TEST(FourccToText, StopsAtTheFirstZeroByte) {
  struct Case {
    uint32_t code;
    const char* text;
  };
  const Case kCases[] = {
      {Fourcc("avc1"), "avc1"},  // no table lookup here
      {Bytes4('a', 'b', 0, 0), "ab"},
      {Bytes4('a', 0, 'c', 'd'), "a"},
      {Bytes4(0, 'b', 'c', 'd'), ""},
  };
  for (const Case& c : kCases) {
    char16_t buffer[kCodecTextUnits];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(FourccToText(c.code, buffer), buffer);
    EXPECT_EQ(test::U8(buffer), c.text) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace tav
