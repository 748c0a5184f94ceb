// The tool's block cache for remote files: what reaches the network for the
// reads a parser makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "sources/block_cache.h"

namespace tavinfo {
namespace {

// A file of size bytes whose byte i is i mod 251; records every range asked.
class FakeFetcher final : public RangeFetcher {
 public:
  explicit FakeFetcher(uint64_t size) : size_(size) {}
  bool Fetch(uint64_t offset, uint32_t length, uint8_t* dst) override {
    // Recorded before the outcome is known, so failed requests are in the list too.
    ranges.emplace_back(offset, length);
    // A range that passes the end fails as a whole and is not shortened. The cache therefore has
    // to cut the last block itself: in a file of 10500 bytes it asks for 500 at 10000, not for
    // 1000.
    if (fail || offset + length > size_) return false;
    for (uint32_t i = 0; i < length; ++i) dst[i] = static_cast<uint8_t>((offset + i) % 251);
    return true;
  }
  std::vector<std::pair<uint64_t, uint32_t>> ranges;
  bool fail = false;

 private:
  uint64_t size_;
};

// Checks bytes against their place in the file. The pattern repeats every 251 bytes, which does
// not divide the block size, so data from a neighbouring block is noticed: byte 1000 is 247, not
// 0.
bool Holds(const std::vector<uint8_t>& bytes, uint64_t offset) {
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != static_cast<uint8_t>((offset + i) % 251)) return false;
  return true;
}

constexpr uint32_t kBlock = 1000;

struct Read {
  uint64_t offset;
  uint32_t length;
};
struct Case {
  const char* name;
  uint64_t size;
  std::vector<Read> reads;
  // In order and complete: an extra, absent or differently split request fails the case.
  std::vector<std::pair<uint64_t, uint32_t>> ranges;  // asked of the network
};

// Cache of 4 blocks of 1000 bytes.
const Case kCases[] = {
    {"small reads inside one block cost one request",
     10000,
     {{0, 8}, {8, 100}, {500, 4}, {996, 4}},
     {{0, 1000}}},
    {"a small read across blocks fetches the missing run at once",
     10000,
     {{1500, 800}},
     {{1000, 2000}}},
    {"a read of a block or more fetches exactly what it lacks",
     10000,
     {{1500, 2000}, {2100, 10}},
     {{1500, 2000}}},
    {"a small read at the end fetches the cut last block only",
     10500,
     {{10372, 128}},
     {{10000, 500}}},
    {"held blocks are not asked again, the gap between them is",
     10000,
     {{0, 10}, {2000, 10}, {0, 2500}},
     {{0, 1000}, {2000, 1000}, {1000, 1000}}},
    {"a scan in small steps widens its requests up to half the cache",
     20000,
     {{0, 500},
      {1000, 500},
      {2000, 500},
      {3000, 500},
      {4000, 500},
      {5000, 500},
      {6000, 500},
      {7000, 500},
      {8000, 500},
      {9000, 500},
      {10000, 500}},
     {{0, 1000}, {1000, 2000}, {3000, 3000}, {6000, 3000}, {9000, 3000}}},
    {"a jump ends the widening",
     20000,
     {{0, 10}, {1000, 10}, {15000, 10}, {16000, 10}},
     {{0, 1000}, {1000, 2000}, {15000, 1000}, {16000, 2000}}},
    {"a read longer than the cache is one request, its last blocks kept",
     20000,
     {{100, 9000}, {8500, 100}, {5500, 10}, {4500, 10}},
     {{100, 9000}, {4000, 1000}}},
    {"the least recently used block goes first",
     10000,
     {{0, 1}, {2000, 1}, {4000, 1}, {6000, 1}, {0, 1}, {8000, 1}, {0, 1}, {2000, 1}},
     {{0, 1000}, {2000, 1000}, {4000, 1000}, {6000, 1000}, {8000, 1000}, {2000, 1000}}},
    {"reads past the end ask for nothing", 10000, {{10000, 10}, {20000, 10}}, {}},
};

class BlockCacheCases : public testing::TestWithParam<Case> {};

// Each case starts with an empty cache, so its reads build on one another. In the scan the
// requests grow from 1 block to 2 and then 3, and stay there; after the jump to 15000 they start
// at 1 again. In the case on the least recently used block, reading 0 again makes block 2000 the
// oldest, so 8000 replaces it and it has to be asked for again. The 9000-byte read at 100 leaves
// blocks 5000 to 8000 held, so only 4500 needs a request.
TEST_P(BlockCacheCases, AsksForTheseRangesAndReturnsTheFileBytes) {
  const Case& c = GetParam();
  FakeFetcher fetcher(c.size);
  BlockCache cache(&fetcher, c.size, kBlock, 4);
  for (const Read& r : c.reads) {
    std::vector<uint8_t> out(r.length);
    const uint32_t got = cache.Read(r.offset, out.data(), r.length);
    // The end is tested first because the subtraction is unsigned and would wrap for an offset
    // past it.
    const uint64_t expected =
        r.offset >= c.size ? 0 : std::min<uint64_t>(r.length, c.size - r.offset);
    ASSERT_EQ(got, expected) << "read at " << r.offset;
    out.resize(got);
    EXPECT_TRUE(Holds(out, r.offset)) << "read at " << r.offset;
  }
  EXPECT_EQ(fetcher.ranges, c.ranges);
  EXPECT_FALSE(cache.failed());
}

INSTANTIATE_TEST_SUITE_P(Reads, BlockCacheCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so other characters become "_". Two case names that differ
                           // only in such characters would clash.
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// The seed reaches the end of the file, so its last 500 bytes count as a complete, cut block and
// are kept.
TEST(BlockCache, SeededBlocksAreServedWithoutRequests) {
  FakeFetcher fetcher(2500);
  std::vector<uint8_t> head(2500);
  for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<uint8_t>(i % 251);
  BlockCache cache(&fetcher, 2500, kBlock, 4);
  cache.Seed(0, head.data(), head.size());
  std::vector<uint8_t> out(2500);
  EXPECT_EQ(cache.Read(0, out.data(), 2500), 2500u);
  EXPECT_TRUE(Holds(out, 0));
  EXPECT_TRUE(fetcher.ranges.empty());
}

// Of the 1500 bytes block 0 is kept, and the 500 bytes of block 1 are dropped as that block goes
// on in the file. The read at 1400 lies wholly in block 1, so the request starts at 1000 and not
// at 1500.
TEST(BlockCache, ASeedCutInsideTheFileKeepsOnlyWholeBlocks) {
  FakeFetcher fetcher(5000);
  std::vector<uint8_t> head(1500);
  for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<uint8_t>(i % 251);
  BlockCache cache(&fetcher, 5000, kBlock, 4);
  cache.Seed(0, head.data(), head.size());
  std::vector<uint8_t> out(200);
  EXPECT_EQ(cache.Read(1400, out.data(), 200), 200u);
  EXPECT_TRUE(Holds(out, 1400));
  // The next block after the seed continues the sequence: it is widened.
  ASSERT_EQ(fetcher.ranges.size(), 1u);
  EXPECT_EQ(fetcher.ranges[0].first, 1000u);
}

// The first read brings in block 0. The second gets bytes 500 to 999 from it, then fails on block
// 1 and returns the 500 bytes it has. From then on held blocks are still served, but a missing one
// gives 0 without a request, even once the network works again; hence two ranges in all.
TEST(BlockCache, AFailedFetchEndsTheReadAndIsRemembered) {
  FakeFetcher fetcher(10000);
  BlockCache cache(&fetcher, 10000, kBlock, 4);
  std::vector<uint8_t> out(3000);
  EXPECT_EQ(cache.Read(0, out.data(), 10), 10u);
  fetcher.fail = true;
  // What is held is still served, up to the first missing block.
  EXPECT_EQ(cache.Read(500, out.data(), 3000), 500u);
  EXPECT_TRUE(cache.failed());
  fetcher.fail = false;
  EXPECT_EQ(cache.Read(5000, out.data(), 10), 0u);  // no more requests after a failure
  EXPECT_EQ(fetcher.ranges.size(), 2u);
  EXPECT_EQ(cache.Read(0, out.data(), 10), 10u);
}

// Seek counts from the start for 0, from the current position for 1 and from the end for 2, and
// returns 1 or 0. From the end, -128 gives 2872. A short read still returns 1, as with the 10
// bytes at 2990; only a read that gets nothing returns 0. A position before the start is refused,
// while one past the end is accepted and the next read fails.
TEST(CachedSource, ReadsAndSeeksLikeAFile) {
  FakeFetcher fetcher(3000);
  BlockCache cache(&fetcher, 3000, kBlock, 4);
  CachedSource source(&cache);
  EXPECT_EQ(source.GetSize(), 3000u);
  EXPECT_EQ(source.GetName(), nullptr);
  std::vector<uint8_t> out(128);
  uint32_t got = 0;
  ASSERT_EQ(source.Seek(-128, 2), 1);
  ASSERT_EQ(source.Read(out.data(), 128, &got), 1);
  EXPECT_EQ(got, 128u);
  EXPECT_TRUE(Holds(out, 2872));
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
