// The tool's range reader for remote files: what reaches the network for the
// reads the library makes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sources/range_reader.h"

namespace tavinfo {
namespace {

// A file of size bytes whose byte i is i mod 251; records every range asked.
class FakeFetcher final : public RangeFetcher {
 public:
  explicit FakeFetcher(uint64_t size) : size_(size) {}
  bool Fetch(uint64_t offset, uint32_t length, uint8_t* dst) override {
    // Noted before the checks below, so a refused request counts as one that was made.
    ranges.emplace_back(offset, length);
    // A range past the end is refused outright, so the reader has to cut its request to the file:
    // 1000 bytes at 10372 of 10500 become 128.
    if (fail || offset + length > size_) return false;
    for (uint32_t i = 0; i < length; ++i) dst[i] = static_cast<uint8_t>((offset + i) % 251);
    return true;
  }
  std::vector<std::pair<uint64_t, uint32_t>> ranges;
  bool fail = false;

 private:
  uint64_t size_;
};

// Gives the bytes the file has from offset on, by the same rule as Fetch. It knows no file size,
// so it can also build a head longer than the file.
std::vector<uint8_t> FileBytes(uint64_t offset, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((offset + i) % 251);
  return bytes;
}

struct Read {
  uint64_t offset;
  uint32_t length;
};
struct Case {
  const char* name;
  uint64_t size;
  // May exceed size; the reader then has to ignore the surplus.
  size_t head;  // bytes the first answer brought
  std::vector<Read> reads;
  std::vector<std::pair<uint64_t, uint32_t>> ranges;  // asked of the network
};

const Case kCases[] = {
    {"reads inside the head ask for nothing", 10000, 4000, {{0, 8}, {8, 100}, {3996, 4}}, {}},
    {"a read past the head asks for exactly its bytes", 10000, 4000, {{6000, 100}}, {{6000, 100}}},
    {"a read across the head's end asks for the part it lacks",
     10000,
     4000,
     {{3900, 200}},
     {{4000, 100}}},
    {"nothing is kept but the head: a read again asks again",
     10000,
     1000,
     {{5000, 10}, {5000, 10}},
     {{5000, 10}, {5000, 10}}},
    {"a read at the end is cut at the size", 10500, 1000, {{10372, 1000}}, {{10372, 128}}},
    {"a head longer than the file is cut at the size", 500, 4000, {{0, 1000}}, {}},
    {"reads past the end ask for nothing", 10000, 1000, {{10000, 10}, {20000, 10}}, {}},
};

class RangeReaderCases : public testing::TestWithParam<Case> {};

// The head is the only data held, so a request covers just the part of a read outside it. For 200
// bytes at 3900 with a head of 4000, the first 100 are copied from the head and 100 are asked for
// at 4000. The same read made twice past the head gives two equal requests. With a file of 500
// bytes and a head of 4000, a read of 1000 returns 500 and asks for nothing.
TEST_P(RangeReaderCases, AsksForTheseRangesAndReturnsTheFileBytes) {
  const Case& c = GetParam();
  FakeFetcher fetcher(c.size);
  RangeReader reader(&fetcher, c.size, FileBytes(0, c.head));
  for (const Read& r : c.reads) {
    std::vector<uint8_t> out(r.length);
    const uint32_t got = reader.Read(r.offset, out.data(), r.length);
    // The comparison guards the unsigned subtraction, which would wrap for an offset such as 20000
    // in a file of 10000.
    const uint64_t expected =
        r.offset >= c.size ? 0 : std::min<uint64_t>(r.length, c.size - r.offset);
    ASSERT_EQ(got, expected) << "read at " << r.offset;
    out.resize(got);
    EXPECT_EQ(out, FileBytes(r.offset, got)) << "read at " << r.offset;
  }
  // Compares order and number as well as the ranges, so a request made twice or split in two
  // fails.
  EXPECT_EQ(fetcher.ranges, c.ranges);
  EXPECT_FALSE(reader.failed());
}

INSTANTIATE_TEST_SUITE_P(Reads, RangeReaderCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Case names are sentences, and GoogleTest wants only letters, digits
                           // and underscores, so the rest is replaced by "_".
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Bytes 500 to 999 come from the head and the request at 1000 fails, so the read returns 500. The
// failure stays: the read at 5000 gets 0 without reaching the fetcher, which leaves one range
// recorded, while reads inside the head go on working.
TEST(RangeReader, AFailedFetchEndsTheReadAndIsRemembered) {
  FakeFetcher fetcher(10000);
  RangeReader reader(&fetcher, 10000, FileBytes(0, 1000));
  std::vector<uint8_t> out(3000);
  fetcher.fail = true;
  // The head is still served, up to the first byte that needs the network.
  EXPECT_EQ(reader.Read(500, out.data(), 3000), 500u);
  EXPECT_TRUE(reader.failed());
  fetcher.fail = false;
  EXPECT_EQ(reader.Read(5000, out.data(), 10), 0u);  // no more requests after a failure
  EXPECT_EQ(fetcher.ranges.size(), 1u);
  EXPECT_EQ(reader.Read(0, out.data(), 10), 10u);
}

// The head covers only the first 1000 of 3000 bytes, so the reads near the end go through the
// fetcher. Seek takes 0, 1 or 2 for start, current position or end. After the read up to 3000,
// going back 10 leaves 10 bytes, and that short read still counts as a success; only a read that
// returns nothing gives 0.
TEST(RangeSource, ReadsAndSeeksLikeAFile) {
  FakeFetcher fetcher(3000);
  RangeReader reader(&fetcher, 3000, FileBytes(0, 1000));
  RangeSource source(&reader);
  EXPECT_EQ(source.GetSize(), 3000u);
  EXPECT_EQ(source.GetName(), nullptr);
  std::vector<uint8_t> out(128);
  uint32_t got = 0;
  ASSERT_EQ(source.Seek(-128, 2), 1);
  ASSERT_EQ(source.Read(out.data(), 128, &got), 1);
  EXPECT_EQ(got, 128u);
  EXPECT_EQ(out, FileBytes(2872, 128));
  got = 0;
  EXPECT_EQ(source.Read(out.data(), 128, &got), 0);  // at the end
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(source.Seek(-10, 1), 1);
  ASSERT_EQ(source.Read(out.data(), 128, &got), 1);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(source.Seek(-1, 0), 0);
  EXPECT_EQ(source.Seek(5000, 0), 1);  // beyond the end, like a file
  EXPECT_EQ(source.Read(out.data(), 1, &got), 0);
}

}  // namespace
}  // namespace tavinfo
