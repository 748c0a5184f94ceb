// The reader of an open: each region fetched once, spans in one piece, and
// to the parser exactly the behaviour of the source itself.
#include "io/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "io/byte_search.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::VectorSource;

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return v;
}

// A caller's source with the faults callers' sources have: reads that fail
// from an offset on, seeks it refuses, a size it does not know, reads cut
// short before the end.
class CallerSource final : public ByteSource {
 public:
  struct Faults {
    uint64_t fail_from = UINT64_MAX;  // reads touching this offset or beyond fail
    bool refuse_seeks = false;
    bool refuse_beyond_end = false;  // as a memory buffer does
    bool unknown_size = false;
    uint32_t chunk = 0;  // most bytes one read delivers; 0: no limit
  };
  CallerSource(std::vector<uint8_t> data, Faults faults) : data_(std::move(data)), f_(faults) {}

  uint64_t TAV_MEMBERCALL GetSize() override { return f_.unknown_size ? 0 : data_.size(); }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    ++reads;
    *got = 0;
    if (position_ < 0 || static_cast<uint64_t>(position_) >= data_.size()) return 0;
    uint64_t n = std::min<uint64_t>(length, data_.size() - position_);
    if (f_.chunk != 0) n = std::min<uint64_t>(n, f_.chunk);
    if (static_cast<uint64_t>(position_) >= f_.fail_from) return 0;
    n = std::min<uint64_t>(n, f_.fail_from - position_);
    std::memcpy(dst, data_.data() + position_, n);
    position_ += static_cast<int64_t>(n);
    *got = static_cast<uint32_t>(n);
    return n > 0 ? 1 : 0;
  }
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    ++seeks;
    if (f_.refuse_seeks) return 0;
    int64_t target;
    switch (origin) {
      case kSeekSet:
        target = offset;
        break;
      case kSeekCur:
        target = position_ + offset;
        break;
      case kSeekEnd:
        target = static_cast<int64_t>(data_.size()) + offset;
        break;
      default:
        return 0;
    }
    if (target < 0) return 0;
    if (f_.refuse_beyond_end && static_cast<uint64_t>(target) > data_.size()) return 0;
    position_ = target;
    return 1;
  }
  const char16_t* TAV_MEMBERCALL GetName() override { return u"caller.bin"; }
  void TAV_MEMBERCALL Release(uint32_t) override {}

  uint32_t reads = 0;
  uint32_t seeks = 0;

 private:
  std::vector<uint8_t> data_;
  Faults f_;
  int64_t position_ = 0;
};

// A parser reading the source itself: every seek passed on, the position
// kept, nothing read after a failed seek until an absolute one succeeds.
class Direct {
 public:
  explicit Direct(ByteSource* source) : s_(*source) {}
  int32_t Seek(int64_t offset, int32_t origin) {
    int64_t target = position_;
    bool known = true;
    if (origin == kSeekSet) {
      target = offset;
    } else if (origin == kSeekCur) {
      target = position_ + offset;
    } else if (origin == kSeekEnd) {
      target = static_cast<int64_t>(s_.GetSize()) + offset;
    } else {
      known = false;
    }
    const int32_t result = lost_ && origin == kSeekCur ? 0 : s_.Seek(offset, origin);
    lost_ = result == 0;
    if (known && (result != 0 || target >= 0)) position_ = target;
    return result;
  }
  uint32_t Read(void* dst, uint32_t length) {
    uint32_t got = 0;
    if (lost_ || s_.Read(dst, length, &got) == 0) return 0;
    position_ += got;
    return got;
  }
  int64_t Tell() const { return position_; }

 private:
  ByteSource& s_;
  int64_t position_ = 0;
  bool lost_ = false;
};

// The same operations, in the same order, on the source itself and through
// the reader over a second copy of it: every result, count, byte and
// position must agree until the source fails; from then on the reader
// delivers nothing and asks the source nothing.
TEST(Reader, SeesWhatTheSourceGives) {
  struct Case {
    const char* name;
    size_t size;
    CallerSource::Faults faults;
    bool fails;
  };
  const Case cases[] = {
      {"small source", 3000, {}, false},
      {"larger than head and tail", 3u << 20, {}, false},
      {"between one and two limits", 1500000, {}, false},
      {"empty", 0, {}, false},
      {"fails mid-region", 200000, {70000, false, false, false, 0}, true},
      {"fails in the first block", 200000, {1000, false, false, false, 0}, true},
      {"refuses every seek", 100000, {UINT64_MAX, true, false, false, 0}, true},
      {"refuses positions beyond its end", 100000, {UINT64_MAX, false, true, false, 0}, false},
      {"does not know its size", 150000, {UINT64_MAX, false, false, true, 0}, false},
      {"delivers 1000 bytes a read", 150000, {UINT64_MAX, false, false, false, 1000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> data = Pattern(c.size);
    // A source that delivers a region in pieces has it gathered by the
    // reader: the reader sees what a source delivering it whole would give.
    CallerSource::Faults whole = c.faults;
    whole.chunk = 0;
    CallerSource plain(data, whole);
    CallerSource behind(data, c.faults);
    Direct direct(&plain);
    Reader cached(&behind);
    std::mt19937 rng(1234);
    for (int step = 0; step < 3000; ++step) {
      const uint32_t op = rng() % 10;
      const int64_t size = static_cast<int64_t>(c.size);
      if (op < 3) {
        // Seeks of every origin, near the start, the end, beyond it, before 0.
        const int32_t origin = static_cast<int32_t>(rng() % 4);
        const int64_t offset = static_cast<int64_t>(rng() % (size + 4000)) - 2000;
        const int32_t a = direct.Seek(offset, origin);
        const int32_t b = cached.Seek(offset, origin);
        if (cached.failed()) break;
        ASSERT_EQ(a, b) << "seek " << offset << " from " << origin << " at step " << step;
      } else {
        const uint32_t length = op < 8 ? 1 + rng() % 16 : 1 + rng() % 150000;
        std::vector<uint8_t> a(length, 0xEE), b(length, 0xEE);
        const uint32_t got_a = direct.Read(a.data(), length);
        const uint32_t got_b = cached.Read(b.data(), length);
        if (cached.failed()) break;
        ASSERT_EQ(got_a, got_b) << "read " << length << " at step " << step;
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), got_a)) << "step " << step;
      }
      ASSERT_EQ(direct.Tell(), cached.Tell()) << "step " << step;
    }
    EXPECT_EQ(cached.failed(), c.fails);
    if (!cached.failed()) continue;
    const uint32_t reads = behind.reads, seeks = behind.seeks;
    uint8_t buf[16];
    const uint8_t* p = nullptr;
    EXPECT_EQ(cached.Seek(0, kSeekSet), 0);
    EXPECT_EQ(cached.Read(buf, sizeof buf), 0u);
    EXPECT_EQ(cached.U32BE(), 0u);
    EXPECT_EQ(cached.View(0, 16, &p), 0u);
    EXPECT_EQ(behind.reads, reads);
    EXPECT_EQ(behind.seeks, seeks);
  }
}

// A head read again by every candidate, a tail read again, a window in the
// middle read again: one source read per region.
TEST(Reader, EachRegionIsReadOnce) {
  struct Case {
    const char* name;
    size_t size;
    uint32_t expected_reads;
  };
  const Case cases[] = {
      {"small file: the head is all", 20000, 1},
      {"head, tail and a middle window", 5u << 20, 3},
      {"empty", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorSource source(Pattern(c.size));
    Reader reader(&source);
    for (int candidate = 0; candidate < 10; ++candidate) {
      reader.Seek(0, kSeekSet);
      for (int i = 0; i < 100; ++i) reader.U32BE();
      reader.Seek(-128, kSeekEnd);
      uint8_t tag[128];
      reader.Read(tag, sizeof tag);
      reader.Seek(static_cast<int64_t>(c.size / 2), kSeekSet);
      reader.U16LE();
    }
    EXPECT_EQ(source.reads, c.expected_reads);
    EXPECT_EQ(reader.source_reads(), c.expected_reads);
    EXPECT_LE(reader.source_bytes(), c.size) << "no byte is fetched twice";
  }
}

// A plain file ends at its size: neither the end nor positions beyond it
// cost a call.
TEST(Reader, PlainFileEndsAtItsSize) {
  const std::vector<uint8_t> data = Pattern(5000);
  const std::string path = test::WriteTempFile("region_cache_end.bin", data);
  FileSource file;
  ASSERT_EQ(file.Open(test::U16(path).c_str()), 1);
  Reader reader(&file, true);
  uint8_t buf[64];
  EXPECT_EQ(reader.Read(buf, sizeof buf), 64u);
  reader.Seek(4990, kSeekSet);
  EXPECT_EQ(reader.Read(buf, sizeof buf), 10u);
  EXPECT_EQ(reader.Read(buf, sizeof buf), 0u);
  reader.Seek(100000, kSeekSet);
  EXPECT_EQ(reader.Read(buf, sizeof buf), 0u);
  EXPECT_EQ(file.platform_reads(), 1u);
}

// A read larger than a block that the head cannot take whole is one call of
// the file, wherever it lies; so is a block read of a plain file's bytes.
TEST(Reader, ALargeReadIsOneCallOfTheFile) {
  const std::vector<uint8_t> data = Pattern(8u << 20);
  const std::string path = test::WriteTempFile("reader_large_read.bin", data);
  struct Case {
    const char* name;
    int64_t at;
    uint32_t length;
    bool block;           // through ReadBlock
    uint32_t file_reads;  // the head's first block, then the read
  };
  const Case cases[] = {
      {"from the head on, past its reach", 100, 3u << 20, false, 2},
      {"in the middle", 3u << 20, 2u << 20, false, 2},
      {"a block read from the head on", 100, 3u << 20, true, 2},
      {"a block read in the middle", 3u << 20, 3u << 20, true, 2},
      {"a block read past the end", (7u << 20) + 5, 3u << 20, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileSource file;
    ASSERT_EQ(file.Open(test::U16(path).c_str()), 1);
    Reader reader(&file, true);
    reader.U32BE();
    reader.Seek(c.at, kSeekSet);
    std::vector<uint8_t> out(c.length);
    uint32_t got = 0;
    if (c.block) {
      reader.ReadBlock(c.length, &out);
      got = static_cast<uint32_t>(out.size());
    } else {
      got = reader.Read(out.data(), c.length);
    }
    const uint32_t expected = static_cast<uint32_t>(
        std::min<uint64_t>(c.length, data.size() - static_cast<uint64_t>(c.at)));
    ASSERT_EQ(got, expected);
    EXPECT_EQ(std::memcmp(out.data(), data.data() + c.at, got), 0);
    EXPECT_EQ(file.platform_reads(), c.file_reads);
  }
}

// Spans: in one piece across the head's first block, cut where the data
// ends, moved along with the window, never beyond the head's reach.
TEST(Reader, SpansAcrossBlockEdges) {
  const size_t size = 4u << 20;
  const std::vector<uint8_t> data = Pattern(size);
  struct Case {
    const char* name;
    uint64_t first;  // a span asked for before, as a scan does
    uint32_t first_length;
    uint64_t offset;
    uint32_t length;
    uint32_t expected;
  };
  const uint32_t block = Reader::kBlock;
  const uint32_t head = Reader::kHeadLimit;
  const Case cases[] = {
      {"inside the first block", 0, 0, 100, 1000, 1000},
      {"across the first block's edge", 0, 16, block - 2, 8, 8},
      {"the head's whole reach", 0, 16, 0, head, head},
      {"across the head's limit, in one piece", 0, head, head - 10, 100, 100},
      {"in the middle, across a window's edge", 2000000, 10, 2000000 + block - 3, 6, 6},
      {"cut at the end of the data", 0, 0, size - 5, 100, 5},
      {"beyond the end", 0, 0, size + 5, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorSource source(data);
    Reader reader(&source);
    const uint8_t* p = nullptr;
    if (c.first_length > 0) {
      ASSERT_EQ(reader.View(static_cast<int64_t>(c.first), c.first_length, &p), c.first_length);
    }
    const uint32_t n = reader.View(static_cast<int64_t>(c.offset), c.length, &p);
    ASSERT_EQ(n, c.expected);
    if (n > 0) {
      EXPECT_EQ(0, std::memcmp(p, data.data() + c.offset, n));
    }
    EXPECT_EQ(reader.Tell(), 0) << "a span does not move the position";
    EXPECT_LE(reader.source_bytes(), size) << "no byte is fetched twice";
  }
}

// A span far from the position leaves reading where the reader stands.
TEST(Reader, SpansLeaveThePosition) {
  const std::vector<uint8_t> data = Pattern(100000);
  VectorSource source(data);
  Reader reader(&source);
  reader.Seek(500, kSeekSet);
  const uint8_t* p = nullptr;
  ASSERT_EQ(reader.View(70000, 16, &p), 16u);
  EXPECT_EQ(0, std::memcmp(p, data.data() + 70000, 16));
  EXPECT_EQ(reader.U8(), data[500]);
  EXPECT_EQ(reader.Tell(), 501);
}

// The source's failures: a read that says failure before the end of the
// data, a seek refused inside it, a size beyond the position range.  Each
// sets the error for good; a read that is only short at the end, a seek
// before the start or beyond the end, do not.
TEST(Reader, FailuresOfTheSource) {
  struct Case {
    const char* name;
    CallerSource::Faults faults;
    int64_t seek_to;  // -1: no seek
    bool fails;
  };
  CallerSource::Faults failing;
  failing.fail_from = 30000;
  CallerSource::Faults refusing;
  refusing.refuse_seeks = true;
  CallerSource::Faults memory_like;
  memory_like.refuse_beyond_end = true;
  CallerSource::Faults unknown;
  unknown.unknown_size = true;
  const Case cases[] = {
      {"a read fails before the end", failing, -1, true},
      {"a seek refused inside the data", refusing, 100, true},
      {"a seek refused at the end", refusing, 200000, true},
      {"a seek refused beyond the end", memory_like, 300000, false},
      {"a seek refused before the start", {}, -5, false},
      {"the end of the data of unknown size", unknown, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerSource source(Pattern(200000), c.faults);
    Reader reader(&source);
    if (c.seek_to != -1) reader.Seek(c.seek_to, kSeekSet);
    std::vector<uint8_t> buf(250000);
    reader.Seek(0, kSeekSet);
    const uint32_t got = reader.Read(buf.data(), 250000);
    EXPECT_EQ(reader.failed(), c.fails);
    if (!c.fails) {
      EXPECT_EQ(got, 200000u);
    }
  }
  const uint8_t* p0 = nullptr;
  // Bytes delivered before the failure stay delivered; none after it.
  CallerSource::Faults later;
  later.fail_from = 100000;
  CallerSource source(Pattern(200000), later);
  Reader reader(&source);
  std::vector<uint8_t> buf(40000);
  EXPECT_EQ(reader.Read(buf.data(), 20000), 20000u);
  EXPECT_FALSE(reader.failed());
  reader.Seek(90000, kSeekSet);
  EXPECT_EQ(reader.Read(buf.data(), 20000), 0u) << "the fetch that failed delivers nothing";
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(reader.View(0, 100, &p0), 0u) << "not even bytes held before";
}

TEST(Reader, SizesBeyondThePositionRangeAreTheSizeOfNothing) {
  struct HugeSource final : public ByteSource {
    uint64_t size;
    explicit HugeSource(uint64_t s) : size(s) {}
    uint64_t TAV_MEMBERCALL GetSize() override { return size; }
    int32_t TAV_MEMBERCALL Read(void*, uint32_t, uint32_t*) override { return 0; }
    int32_t TAV_MEMBERCALL Seek(int64_t, int32_t) override { return 1; }
    const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
    void TAV_MEMBERCALL Release(uint32_t) override {}
  };
  for (const uint64_t size : {uint64_t{1} << 63, ~uint64_t{0}}) {
    HugeSource source(size);
    Reader reader(&source);
    EXPECT_EQ(reader.GetSize(), 0u);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(TAV_OpenStream(&source, 0), nullptr);
  }
  HugeSource largest(uint64_t{INT64_MAX});
  Reader reader(&largest);
  EXPECT_EQ(reader.GetSize(), uint64_t{INT64_MAX});
  EXPECT_FALSE(reader.failed());
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// Searches over spans: a match straddling two spans, two regions, the end of
// the search range, and none at all.
TEST(SpanSearch, MatchesWhereverTheyFall) {
  const uint32_t block = Reader::kBlock;
  const uint32_t head = Reader::kHeadLimit;
  struct Case {
    const char* name;
    int64_t match_at;  // where the pattern is written; -1: nowhere
    int64_t from, last;
    int64_t expected;
  };
  const Case cases[] = {
      {"inside the first span", 1000, 0, 3000000, 1000},
      {"straddling the first two spans", block - 2, 0, 3000000, block - 2},
      {"straddling the head's limit", head - 2, 0, 3000000, head - 2},
      {"straddling two windows", 2000000 + block - 1, 1900000, 3000000, 2000000 + block - 1},
      {"at the last place tried", 5000, 0, 5000, 5000},
      {"one past the last place tried", 5001, 0, 5000, -1},
      {"before the first place tried", 999, 1000, 3000000, -1},
      {"nowhere", -1, 0, 3000000, -1},
  };
  const uint8_t pattern[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  const auto find = [&](const uint8_t* p, uint32_t n) -> int64_t {
    for (uint32_t i = 0; i < n; ++i)
      if (std::memcmp(p + i, pattern, 4) == 0) return i;
    return -1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data(3u << 20, 0x11);
    if (c.match_at >= 0) std::memcpy(data.data() + c.match_at, pattern, 4);
    VectorSource source(data);
    Reader reader(&source);
    EXPECT_EQ(FindInSpans(reader, c.from, c.last, 4, find), c.expected);
    EXPECT_LE(reader.source_bytes(), data.size()) << "no byte is fetched twice";
    EXPECT_EQ(reader.Tell(), 0);
  }
}

// Start codes 00 00 01 B3 found by their last byte; candidates whose other
// bytes differ are passed over, a match must begin among the n places.
TEST(SpanSearch, CandidatesByOneByte) {
  const std::vector<uint8_t> bytes = {0xB3, 0, 0, 2,    0xB3, 0, 0, 1,
                                      0xB3, 0, 1, 0xB3, 0,    0, 1, 0xB3};
  const auto start_code = [](const uint8_t* g) { return LoadU32LE(g) == 0xB3010000; };
  struct Case {
    uint32_t places;
    int64_t expected;
  };
  const Case cases[] = {{13, 5}, {6, 5}, {5, -1}, {1, -1}, {0, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(FindCandidate(bytes.data(), c.places, 3, 0xB3, start_code), c.expected) << c.places;
  }
  // The byte itself at offset 0: the first 0xB3 that the match accepts.
  const auto then_0_1 = [](const uint8_t* g) { return g[1] == 0 && g[2] == 1; };
  EXPECT_EQ(FindCandidate(bytes.data(), 14, 0, 0xB3, then_0_1), 8);
  EXPECT_EQ(FindCandidate(bytes.data(), 8, 0, 0xB3, then_0_1), -1);
}

TEST(SpanSearch, LastByteEightAtATime) {
  std::vector<uint8_t> bytes(100, 0);
  bytes[3] = 1;
  bytes[50] = 1;
  bytes[57] = 1;
  struct Case {
    int64_t from, to, expected;
  };
  const Case cases[] = {{0, 99, 57}, {0, 57, 57}, {0, 56, 50}, {51, 56, -1},
                        {0, 49, 3},  {4, 49, -1}, {3, 3, 3},   {0, 2, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(FindLastByte(bytes.data(), c.from, c.to, 1), c.expected) << c.from << ".." << c.to;
  }
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// A walk that moves by MoveTo reads what one that seeks reads, and costs the
// source the same reads and bytes, without its seeks: in the head and past
// its first block, in the middle, towards the end and beyond it, from a
// source that fails part way, of unknown size, and in steps longer than a
// region.
TEST(ReaderMoveTo, LikeAWalkThatSeeks) {
  struct Step {
    int64_t at;
    uint32_t count;
  };
  struct Case {
    const char* name;
    size_t size;
    CallerSource::Faults faults;
    std::vector<Step> steps;
  };
  const size_t big = 5u << 20;
  const std::vector<Step> walk = {{0, 40},           {65530, 20},    {300000, 8},    {2500000, 12},
                                  {big - 70000, 30}, {big - 10, 30}, {big + 100, 4}, {12, 3}};
  CallerSource::Faults failing;
  failing.fail_from = 70000;
  CallerSource::Faults unknown;
  unknown.unknown_size = true;
  CallerSource::Faults chunked;
  chunked.chunk = 1000;
  const Case cases[] = {
      {"small file", 3000, {}, {{0, 16}, {2990, 20}, {100, 5}}},
      {"large file", big, {}, walk},
      {"failing part way", big, failing, walk},
      {"size unknown", big, unknown, walk},
      {"short reads", big, chunked, walk},
      {"long steps", 200000, {}, {{0, 10}, {150000, 70000}, {5, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerSource by_byte_source(Pattern(c.size), c.faults);
    CallerSource by_cursor_source(Pattern(c.size), c.faults);
    Reader by_byte(&by_byte_source);
    Reader by_cursor_reader(&by_cursor_source);
    Reader& cursor = by_cursor_reader;
    std::vector<std::vector<uint8_t>> walked;
    for (const Step& s : c.steps) {
      std::vector<uint8_t> expected, got;
      by_byte.Seek(s.at, kSeekSet);
      for (uint32_t i = 0; i < s.count; ++i) {
        const int64_t before = by_byte.Tell();
        const uint8_t b = by_byte.U8();
        if (by_byte.Tell() != before) expected.push_back(b);
      }
      cursor.MoveTo(s.at);
      for (uint32_t i = 0; i < s.count; ++i) {
        const int64_t before = cursor.Tell();
        const uint8_t b = cursor.U8();
        if (cursor.Tell() != before) {
          got.push_back(b);
        } else {
          EXPECT_EQ(b, 0);
        }
      }
      EXPECT_EQ(got, expected) << "at " << s.at;
      EXPECT_EQ(cursor.Tell(), by_byte.Tell()) << "at " << s.at;
      walked.push_back(expected);
    }
    EXPECT_EQ(by_cursor_reader.source_reads(), by_byte.source_reads());
    EXPECT_EQ(by_cursor_reader.source_bytes(), by_byte.source_bytes());
    EXPECT_EQ(by_cursor_reader.failed(), by_byte.failed());
    // The source is seeked only where bytes are fetched.
    EXPECT_LE(by_cursor_source.seeks, by_cursor_reader.source_reads());
    EXPECT_LT(by_cursor_source.seeks, by_byte_source.seeks);
    // A block read through the cursor gives the same bytes; after a failure
    // of the source, none.
    for (size_t k = 0; k < c.steps.size(); ++k) {
      cursor.MoveTo(c.steps[k].at);
      std::vector<uint8_t> block(c.steps[k].count);
      block.resize(cursor.Read(block.data(), c.steps[k].count));
      EXPECT_EQ(block, by_cursor_reader.failed() ? std::vector<uint8_t>{} : walked[k])
          << "at " << c.steps[k].at;
    }
  }
}

}  // namespace
}  // namespace tav
