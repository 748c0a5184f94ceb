// The exp-Golomb bit reader, emulation-prevention removal and the picture
// size of H.264 and HEVC sequence parameter sets (real ones, as x264 and
// x265 wrote them).
#include "parsers/mpeg/parameter_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tav {
namespace {

// Two digits make one byte, so a trailing odd digit is dropped and "" gives an empty vector.
// Testing i + 1 against the size, rather than i against size() - 1, keeps the unsigned arithmetic
// from wrapping on empty text.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    b.push_back(std::stoul(text.substr(i, 2), nullptr, 16));
  return b;
}

// The bits of the text ('0'/'1', blanks ignored) packed into bytes, the last
// one padded with zeros.
std::vector<uint8_t> BitString(const std::string& text) {
  std::vector<uint8_t> b;
  // Counts the bits taken, not the characters read, so blanks don't shift the packing. "00001"
  // becomes the single byte 0x08.
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) b.push_back(0);
    if (c == '1') b.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return b;
}

// A code is n zeros, a 1 and n suffix bits, worth 2^n - 1 + suffix: "00111" has n = 2 and suffix
// 3, so 3 + 3 = 6. The signed reading maps an odd code k to (k + 1) / 2 and an even one to -k / 2:
// "00101" is k = 4, hence -2.
TEST(BitReader, ExpGolombCodes) {
  struct Case {
    const char* bits;
    bool is_signed;
    int64_t value;
  };
  const Case cases[] = {
      {"1", false, 0},
      {"010", false, 1},
      {"011", false, 2},
      {"00100", false, 3},
      {"00111", false, 6},
      {"0001000", false, 7},
      {"000000011111111", false, 254},
      {"0000000000000000 1 0000000000000000", false, 65535},
      // 31 leading zeros: the largest code that fits.
      {"0000000000000000000000000000000 1 1111111111111111111111111111111", false, 4294967294},
      {"1", true, 0},
      {"010", true, 1},
      {"011", true, -1},
      {"00100", true, 2},
      {"00101", true, -2},
      {"0001000", true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::vector<uint8_t> b = BitString(c.bits);
    BitReader r(b.data(), static_cast<uint32_t>(b.size()));
    // int64_t holds both result ranges; 4294967294 would not fit in a signed 32-bit value.
    const int64_t v = c.is_signed ? int64_t{r.SignedExpGolomb()} : int64_t{r.UnsignedExpGolomb()};
    EXPECT_EQ(v, c.value);
    EXPECT_FALSE(r.failed());
  }
}

// Each case fails for its own reason. With 32 leading zeros the data does not run out: 39 bits
// follow the 1 and the suffix needs 32, so the reader has to refuse the length itself.
TEST(BitReader, CodesThatCannotBeReadFail) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"no bytes", {}},
      {"only zero bits", {0, 0, 0}},
      {"suffix cut off", BitString("00001")},  // padded: 0000 1000, needs 4 more bits
      {"32 leading zeros", {0, 0, 0, 0, 0x80, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitReader r(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    r.UnsignedExpGolomb();
    EXPECT_TRUE(r.failed());
  }
  // 0xA5 is 1010 0101: four bits give 0xA, the flag takes the next 0, and three bits remain.
  // Skipping eight therefore overruns. Those three bits are 101, so the zero read afterwards shows
  // that a failed reader no longer hands out data.
  const std::vector<uint8_t> one = {0xA5};
  BitReader r(one.data(), 1);
  EXPECT_EQ(r.Bits(4), 0xAu);
  EXPECT_TRUE(r.Flag() == false);
  r.SkipBits(8);
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.Bits(3), 0u);  // past the end: zeros, still failed
}

// A 03 goes only when at least two zero bytes stand directly before it, even if it is the last
// byte. Trailing zeros without a 03 stay.
TEST(RemoveEmulationPrevention, DropsTheThirdByteAfterTwoZeros) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"000003", "0000"},
      {"00000301", "000001"},
      {"0000030000030000", "000000000000"},  // the count starts again after a 03
      {"000303", "000303"},                  // one zero is not enough
      {"0000000003", "00000000"},            // more zeros before it
      {"12340000", "12340000"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::vector<uint8_t> in = Hex(c.in);
    EXPECT_EQ(RemoveEmulationPrevention(in.data(), static_cast<uint32_t>(in.size())), Hex(c.out));
  }
}

TEST(SequenceParameterSet, PictureSizeOfRealParameterSets) {
  struct Case {
    const char* name;
    VideoCoding coding;
    const char* nal;
    uint32_t width, height;
    double frame_rate;  // from the VUI timing, as ffmpeg's parser reads it
  };
  const Case cases[] = {
      {"H.264 High, 160x120: 8 lines cropped", VideoCoding::kH264,
       "6764000bacd942847e5c0440000003004000000c83c50a6580", 160, 120, 25},
      {"H.264 High, 128x96", VideoCoding::kH264, "6764000aacd9420db011000003000100000300320f122596",
       128, 96, 25},
      {"H.264 High, interlaced 160x120 (field pairs)", VideoCoding::kH264,
       "67640015acd94288fde022000003000200000300643e28532c", 160, 120, 25},
      {"H.264 High 4:4:4, 160x120", VideoCoding::kH264,
       "67f4000b919b28508fc4e022000003000200000300641e28532c", 160, 120, 25},
      {"H.264 Constrained Baseline, 98x54", VideoCoding::kH264,
       "6742c00ad90727889b011000000300100000030320f1226480", 98, 54, 25},
      {"HEVC Main, 176x100: conformance window", VideoCoding::kHevc,
       "42010101600000030090000003000003001ea0162069f796566924caf0168080000003008000000c84", 176,
       100, 25},
      {"HEVC 4:2:2, 98x54", VideoCoding::kHevc,
       "4201010408000003009d0800000300001eb034839c9796566b932bc05a020000030002000003003210", 98, 54,
       25},
      // Built bit by bit with every field that stands before the VUI timing:
      // scaling list data (coefficients and a DC one), PCM, three short-term
      // picture sets (the second predicted from the first with use_delta
      // flags, the third explicit after it), two long-term pictures, an
      // extended sample aspect, colour description, chroma location and a
      // default display window; 1001/24000.  ffprobe reads the same rate,
      // size and 4:3 sample aspect from it.
      {"HEVC Main, every field before the timing", VideoCoding::kHevc,
       "42010101600000030090000003000003001ea0162069f79657b912ebfffaaaaab082fffffffffffffffeaaaf77c"
       "46b5bd25ec1612fff00040003b5010101e3f000003e900005dc0080",
       176, 100, 24000.0 / 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> nal = Hex(c.nal);
    PictureSize size;
    ASSERT_TRUE(
        ReadSequenceParameterSet(c.coding, nal.data(), static_cast<uint32_t>(nal.size()), &size));
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    EXPECT_NEAR(size.frame_rate, c.frame_rate, 1e-9);

    // In Annex B bytes behind an access unit delimiter; cut short it is not
    // taken.
    std::vector<uint8_t> annex_b =
        c.coding == VideoCoding::kH264 ? Hex("0000000109f0000001") : Hex("00000146015000000001");
    annex_b.insert(annex_b.end(), nal.begin(), nal.end());
    PictureSize found;
    EXPECT_TRUE(FindSequenceParameterSet(c.coding, annex_b.data(),
                                         static_cast<uint32_t>(annex_b.size()), &found));
    EXPECT_EQ(found.width, c.width);
    // The same bytes arriving in pieces (as a payload gathered packet by
    // packet, followed by another unit): found, with the same size, once
    // the set's end has arrived, wherever the bytes are cut.
    annex_b.insert(annex_b.end(), {0, 0, 1, 0x09, 0xF0});
    for (uint32_t step : {1u, 2u, 3u, 7u, 188u}) {
      SequenceParameterSetSearch search(c.coding);
      PictureSize pieces;
      uint32_t have = 0;
      bool hit = false;
      while (!hit && have < annex_b.size()) {
        have = std::min<uint32_t>(have + step, static_cast<uint32_t>(annex_b.size()));
        hit = search.Continue(annex_b.data(), have, have == annex_b.size(), &pieces);
      }
      EXPECT_TRUE(hit) << "step " << step;
      EXPECT_EQ(pieces.width, c.width) << "step " << step;
      EXPECT_EQ(pieces.height, c.height) << "step " << step;
    }
    PictureSize cut;
    EXPECT_FALSE(ReadSequenceParameterSet(c.coding, nal.data(), 6, &cut));
    EXPECT_EQ(cut.width, 0u);
  }
}

// A set cut anywhere before the end of its timing gives no frame rate made
// from bytes it does not hold: the size when that much is there, else
// nothing.
TEST(SequenceParameterSet, CutBeforeTheTimingGivesNoRate) {
  const std::vector<uint8_t> nal = Hex(
      "42010101600000030090000003000003001ea0162069f79657b912ebfffaaaaab082fffffffffffffffeaaaf77c"
      "46b5bd25ec1612fff00040003b5010101e3f000003e900005dc0080");
  // The time scale's last byte is the third from the end.
  for (uint32_t cut = 2; cut + 3 < nal.size(); ++cut) {
    SCOPED_TRACE(cut);
    PictureSize size;
    if (ReadSequenceParameterSet(VideoCoding::kHevc, nal.data(), cut, &size)) {
      EXPECT_EQ(size.width, 176u);
      EXPECT_EQ(size.frame_rate, 0);
    }
  }
}

TEST(SequenceParameterSet, OtherUnitsAndCodingsAreNotTaken) {
  const std::vector<uint8_t> avc = Hex("6764000bacd942847e5c0440000003004000000c83c50a6580");
  PictureSize size;
  // An H.264 parameter set read as HEVC: its header says another unit type.
  EXPECT_FALSE(ReadSequenceParameterSet(VideoCoding::kHevc, avc.data(), 25, &size));
  const std::vector<uint8_t> pps = Hex("68ebe3cb22c0");
  EXPECT_FALSE(ReadSequenceParameterSet(VideoCoding::kH264, pps.data(), 6, &size));
  // The same bytes as avc except for the first, 0xE7 instead of 0x67. Only the top bit differs,
  // which must be zero in a unit header; the type bits still name a parameter set.
  const std::vector<uint8_t> forbidden = Hex("e764000bacd942847e5c0440000003004000000c83c50a6580");
  EXPECT_FALSE(ReadSequenceParameterSet(VideoCoding::kH264, forbidden.data(), 25, &size));
  // Two units of other types, then a start code as the very last bytes: the search must cope with
  // a unit that has no header byte.
  const std::vector<uint8_t> none = Hex("000001090000016800000001");
  EXPECT_FALSE(FindSequenceParameterSet(VideoCoding::kH264, none.data(), 12, &size));
  EXPECT_FALSE(FindSequenceParameterSet(VideoCoding::kH264, nullptr, 0, &size));
}

}  // namespace
}  // namespace tav
