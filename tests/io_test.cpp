// Byte sources, the reader's width-named reads and positions, and the
// byte-order loads.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>

#include "io/byte_source.h"
#include "io/fourcc.h"
#include "io/reader.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;
using test::VectorSource;

// Bytes whose value is their offset (mod 256).
std::vector<uint8_t> Ramp(size_t n) {
  // The pattern repeats every 256 bytes, so a byte identifies its offset only within one such run:
  // offset 872 holds 872 - 768 = 104.
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

// ---- Integer helpers ---------------------------------------------------------

struct HelperCase {
  const char* name;
  std::vector<uint8_t> bytes;
  // One signature for all widths, so a single table can drive them; the lambdas below widen each
  // result to 64 bits.
  std::function<uint64_t(Reader&)> read;
  uint64_t expected;
};

TEST(ReadHelpers, ByteOrderAndShortReads) {
  const auto u8 = [](Reader& s) { return uint64_t{s.U8()}; };
  const auto u16le = [](Reader& s) { return uint64_t{s.U16LE()}; };
  const auto u16be = [](Reader& s) { return uint64_t{s.U16BE()}; };
  const auto u24be = [](Reader& s) { return uint64_t{s.U24BE()}; };
  const auto u32le = [](Reader& s) { return uint64_t{s.U32LE()}; };
  const auto u32be = [](Reader& s) { return uint64_t{s.U32BE()}; };
  const auto u64le = [](Reader& s) { return s.U64LE(); };
  const HelperCase cases[] = {
      {"U8", {0xFF}, u8, 0xFF},
      {"U8 at the end", {}, u8, 0},
      {"U16LE", {0x01, 0x02}, u16le, 0x0201},
      {"U16BE", {0x01, 0x02}, u16be, 0x0102},
      {"U24BE", {0x01, 0x02, 0x03}, u24be, 0x010203},
      {"U32BE", {0x0A, 0x0B, 0x0C, 0x0D}, u32be, 0x0A0B0C0D},
      {"U32LE", {0x0A, 0x0B, 0x0C, 0x0D}, u32le, 0x0D0C0B0A},
      {"U32BE high bit", {0xFF, 0xFE, 0xFD, 0xFC}, u32be, 0xFFFEFDFC},
      {"U64LE", {1, 2, 3, 4, 5, 6, 7, 0x88}, u64le, 0x8807060504030201},
      // A missing byte counts as 0 wherever it falls.
      {"U16BE at the last byte", {0x12}, u16be, 0x1200},
      {"U16LE at the last byte", {0x12}, u16le, 0x0012},
      {"U24BE short", {0x01, 0x02}, u24be, 0x010200},
      {"U32LE short", {1, 2, 3}, u32le, 0x030201},
      {"U32BE short", {1, 2}, u32be, 0x01020000},
      {"U64LE short", {1, 2, 3, 4, 5}, u64le, 0x0504030201},
  };
  // Each case gets its own source and reader, so a short read in one cannot shift the position of
  // the next.
  for (const HelperCase& c : cases) {
    SCOPED_TRACE(c.name);
    VectorSource src(c.bytes);
    Reader reader(&src);
    EXPECT_EQ(c.read(reader), c.expected);
  }
}

TEST(ReadHelpers, GuidOfTheAsfHeaderObject) {
  // 75B22630-668E-11CF-A6D9-00AA0062CE6C as it is stored in a file.
  VectorSource src(Bytes{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA,
                         0x00, 0x62, 0xCE, 0x6C});
  Reader reader(&src);
  Guid g{};
  reader.ReadGuid(&g);
  // The first three fields are stored low byte first, so 30 26 B2 75 reads as 0x75B22630, while
  // the last eight bytes keep their file order.
  const Guid expected{0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
  EXPECT_EQ(g, expected);
}

TEST(ReadHelpers, ArraysAndRawBytes) {
  VectorSource src(Bytes{'a', 0, 'b', 0, 0x3A, 0x26, 'z'});
  Reader reader(&src);
  char16_t units[4] = {u'x', u'x', u'x', u'x'};
  // These two calls come before any other read, so the source's read counter can show that neither
  // of them reached it.
  reader.U16LEArray(units, 0);
  reader.U16LEArray(units, -3);
  EXPECT_EQ(src.reads, 0u) << "a count of 0 or less reads nothing";
  // Takes six bytes as three little-endian units; 3A 26 gives 0x263A. The fourth unit keeps its
  // 'x', which shows that the count is in units and nothing is written past it.
  reader.U16LEArray(units, 3);
  EXPECT_EQ(std::u16string(units, 3), u"ab\u263A");
  EXPECT_EQ(units[3], u'x');

  uint8_t buf[8] = {};
  // Only the 'z' is left, so a plain Read returns the count it could get, and then 0 at the end,
  // where the exact reads below fail instead.
  EXPECT_EQ(reader.Read(buf, sizeof(buf)), 1u);
  EXPECT_EQ(buf[0], 'z');
  EXPECT_EQ(reader.Read(buf, sizeof(buf)), 0u);
}

TEST(ReaderExact, RawReadsAreAllOrNothing) {
  // The low half comes first: 1 and then 2 make 2 * 2^32 + 1.
  VectorSource src(Bytes{1, 0, 0, 0, 2, 0, 0, 0});
  Reader reader(&src);
  uint64_t v = 0;
  ASSERT_TRUE(reader.ReadExactU64LE(&v));
  EXPECT_EQ(v, (uint64_t{2} << 32) + 1);

  // Seven bytes: the second half is short, so the value stays as it was.
  VectorSource short_src(Bytes{1, 0, 0, 0, 2, 0, 0});
  Reader short_reader(&short_src);
  v = 77;
  EXPECT_FALSE(short_reader.ReadExactU64LE(&v));
  EXPECT_EQ(v, 77u);

  // Unlike ReadGuid, which fills the fields of a Guid, this read hands over the 16 bytes without
  // swapping any of them.
  const std::vector<uint8_t> guid_bytes = Ramp(16);
  VectorSource guid_src(guid_bytes);
  Reader guid_reader(&guid_src);
  uint8_t guid[16] = {};
  EXPECT_TRUE(guid_reader.ReadExactGuid(guid));
  EXPECT_EQ(std::memcmp(guid, guid_bytes.data(), 16), 0) << "bytes in file order";

  VectorSource cut_src(Ramp(15));
  Reader cut_reader(&cut_src);
  EXPECT_FALSE(cut_reader.ReadExactGuid(guid));

  VectorSource three(Bytes{9, 8, 7});
  Reader r3(&three);
  uint8_t b[4] = {};
  EXPECT_TRUE(r3.ReadExact(b, 2));
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(b[1], 8);
  EXPECT_FALSE(r3.ReadExact(b, 2)) << "one byte left";
  EXPECT_FALSE(r3.ReadExact(b, 1)) << "the short read used it up";
  // A failed exact read still consumes what was there: two bytes from the first call and one from
  // the short one put the position at 3.
  EXPECT_EQ(r3.Tell(), 3);
}

// ---- Reader ------------------------------------------------------------

TEST(ReaderName, CopiedOnceAndCutSafely) {
  struct Case {
    const char* name;
    size_t length;  // 0: the source has no name
    size_t expected;
  };
  const Case cases[] = {
      {"no name", 0, 0},       {"short", 12, 12},       {"259 units", 259, 259},
      {"260 units", 260, 259}, {"300 units", 300, 259},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string name(c.length, u'n');
    VectorSource src({1, 2, 3}, name);
    Reader reader(&src);
    // At most 259 units are kept, so a name of 260 loses its last one. The comparison below reads
    // up to the terminator, so it also checks that a cut name is still terminated.
    const char16_t* got = reader.GetName();
    ASSERT_NE(got, nullptr) << "never null, even without a name";
    EXPECT_EQ(std::u16string(got), name.substr(0, c.expected));
  }
}

// Traced: 1000 - 128 = 872, the one-byte read moves to 873, and Skip(-73) lands on 800. The two
// refused moves after that, one before the start and one with an unknown origin, must leave 800 in
// place.
TEST(ReaderPosition, FollowsSuccessfulSeeksOnly) {
  VectorSource src(Ramp(1000));
  Reader reader(&src);
  EXPECT_EQ(reader.Seek(-128, kSeekEnd), 1);
  EXPECT_EQ(reader.Tell(), 872);
  EXPECT_EQ(reader.U8(), static_cast<uint8_t>(872));
  EXPECT_EQ(reader.Skip(-73), 1);
  EXPECT_EQ(reader.Tell(), 800);
  EXPECT_EQ(reader.Skip(-5000), 0) << "the source refuses a position before 0";
  EXPECT_EQ(reader.Tell(), 800);
  EXPECT_EQ(reader.Seek(5, 9), 0);
  EXPECT_EQ(reader.Tell(), 800);
  EXPECT_EQ(src.releases, 0u) << "the source stays the caller's";
}

// ---- FileSource --------------------------------------------------------------

class FileSourceTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so each starts with a newly opened file at position 0
  // and does not depend on where another test left it.
  void SetUp() override {
    bytes_ = Ramp(1000);
    path_ = test::U16(test::WriteTempFile("file_source_1000.bin", bytes_));
    ASSERT_EQ(file_.Open(path_.c_str()), 1);
  }

  std::vector<uint8_t> bytes_;
  std::u16string path_;
  FileSource file_;
};

TEST_F(FileSourceTest, ReadsAreShortOnlyAtTheEnd) {
  EXPECT_EQ(file_.GetSize(), 1000u);
  // The buffer is 24 bytes longer than the file and filled with 0xEE, so a write past the 1000
  // bytes delivered would show at index 1000.
  std::vector<uint8_t> buf(1024, 0xEE);
  uint32_t got = 0;
  EXPECT_NE(file_.Read(buf.data(), 1024, &got), 0);
  EXPECT_EQ(got, 1000u);
  EXPECT_TRUE(std::equal(bytes_.begin(), bytes_.end(), buf.begin()));
  EXPECT_EQ(buf[1000], 0xEE) << "nothing written past what was read";
  got = 0;
  // At the end of the file the return value itself is 0; the short read before it still counted as
  // a success.
  EXPECT_EQ(file_.Read(buf.data(), 1024, &got), 0);
  EXPECT_EQ(got, 0u);
}

TEST_F(FileSourceTest, SeeksFromEveryOrigin) {
  // Returns the next byte, or -1 when nothing was read, so that the end of the file cannot be
  // mistaken for a byte of value 0. Each successful call also moves the position on by one.
  const auto next = [this] {
    uint8_t b = 0;
    uint32_t got = 0;
    file_.Read(&b, 1, &got);
    return got == 1 ? b : -1;
  };
  EXPECT_EQ(file_.Seek(-128, kSeekEnd), 1);
  EXPECT_EQ(next(), 872 % 256);
  EXPECT_EQ(file_.Seek(10, kSeekSet), 1);
  // Relative to 10, this gives position 6. Reading there moves to 7, which is where the refused
  // seek below must leave the file.
  EXPECT_EQ(file_.Seek(-4, kSeekCur), 1);
  EXPECT_EQ(next(), 6);
  EXPECT_EQ(file_.Seek(-1, kSeekSet), 0) << "no position before the start";
  EXPECT_EQ(next(), 7) << "a failed seek moves nothing";
  EXPECT_EQ(file_.Seek(5000, kSeekSet), 1) << "beyond the end is allowed";
  uint8_t b = 0;
  uint32_t got = 0;
  // The seek to 5000 succeeded, so it is the read that reports the end. MemorySource differs: it
  // refuses the seek itself.
  EXPECT_EQ(file_.Read(&b, 1, &got), 0);
  EXPECT_EQ(file_.Seek(0, 3), 0) << "unknown origin";
}

TEST_F(FileSourceTest, NameIsThePathAsPassed) {
  EXPECT_EQ(std::u16string(file_.GetName()), path_);
  file_.Close();
  file_.Close();  // harmless
  FileSource missing;
  EXPECT_EQ(missing.Open((path_ + u".missing").c_str()), 0);
  EXPECT_EQ(missing.Open(nullptr), 0);
}

TEST(ReaderOverAFile, ByteByByteParseCostsFewPlatformReads) {
  const std::vector<uint8_t> bytes = Ramp(100000);
  const std::u16string path = test::U16(test::WriteTempFile("read_ahead.bin", bytes));
  FileSource file;
  ASSERT_EQ(file.Open(path.c_str()), 1);
  Reader reader(&file, true);
  // A header walk: 4000 single-byte reads with short hops back and forth.
  uint64_t sum = 0, expected = 0;
  // Each round reads four bytes and skips two, so round i starts at offset i * 6 and the whole
  // walk covers 6000 bytes.
  for (int i = 0; i < 1000; ++i) {
    sum += reader.U32BE();
    expected += LoadU32BE(&bytes[static_cast<size_t>(i) * 6]);
    reader.Skip(2);
  }
  EXPECT_EQ(sum, expected);
  // The walk made 1000 reads and 1000 skips, so a bound of 2 holds only if nearly all of them are
  // served from bytes already fetched.
  EXPECT_LE(file.platform_reads(), 2u);

  // Far seeks and large reads still see the file as it is.
  ASSERT_EQ(reader.Seek(-10, kSeekEnd), 1);
  EXPECT_EQ(reader.U8(), bytes[99990]);
  ASSERT_EQ(reader.Seek(50000, kSeekSet), 1);
  std::vector<uint8_t> big(40000);
  ASSERT_EQ(reader.Read(big.data(), 40000), 40000u);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), bytes.begin() + 50000));
  // The large read ended at 50000 + 40000 = 90000. A reader whose buffered bytes and file position
  // had drifted apart would return the wrong byte here.
  EXPECT_EQ(reader.U8(), bytes[90000]);
  // The counter runs on from the walk above, so this bound covers both parts of the test together.
  EXPECT_LE(file.platform_reads(), 6u);
}

TEST(FileSourceLarge, SizeAndPositionsBeyond4GiB) {
  namespace fs = std::filesystem;
  const std::string path = test::WriteTempFile("large_sparse.bin", {});
  // 5 GiB does not fit in 32 bits: cut to that width it would become 1 GiB, so a narrow size or
  // offset anywhere on the way fails the checks below.
  const uint64_t size = uint64_t{5} << 30;
  std::error_code ec;
  fs::resize_file(path, size, ec);
  if (ec) GTEST_SKIP() << "no sparse 5 GiB file here: " << ec.message();
  {
    // Opening for both input and output keeps the existing contents, where output alone would
    // empty the file again. The inner scope closes the stream, so the four bytes are written out
    // before FileSource opens the file.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(size - 4));
    out.write("tail", 4);
  }
  FileSource file;
  ASSERT_EQ(file.Open(test::U16(path).c_str()), 1);
  EXPECT_EQ(file.GetSize(), size);
  Reader reader(&file);
  ASSERT_EQ(reader.Seek(static_cast<int64_t>(size - 4), kSeekSet), 1);
  EXPECT_EQ(reader.U32BE(), Fourcc("tail"));
  EXPECT_EQ(reader.Tell(), static_cast<int64_t>(size));
  // Closed before the removal, since some platforms refuse to delete a file that is still open.
  file.Close();
  fs::remove(path, ec);
}

// ---- MemorySource ------------------------------------------------------------

TEST(MemorySource, RefusesPositionsOutsideItsBuffer) {
  auto buffer = std::make_unique<uint8_t[]>(100);
  std::iota(buffer.get(), buffer.get() + 100, uint8_t{0});
  // The buffer's ownership moves into the source, so the test must not use its own pointer
  // afterwards.
  MemorySource mem(std::move(buffer), 100);
  EXPECT_EQ(mem.GetName(), nullptr);
  struct Seek {
    int64_t offset;
    int32_t origin;
    int32_t result;
    uint8_t next;  // byte read afterwards (0 when at the end)
  };
  // The rows run in order on one source, and each starts where the previous row's seek and
  // one-byte read left it. After {1, kSeekEnd} is refused, byte 1 is read and the position is 2;
  // -3 from there is refused, byte 2 is read, and +50 from 3 gives 53. The last row, at position
  // 1, would overflow a signed 64-bit sum and must be refused.
  const Seek seeks[] = {
      {99, kSeekSet, 1, 99}, {100, kSeekSet, 1, 0},       {101, kSeekSet, 0, 0},
      {-1, kSeekSet, 0, 0},  {-100, kSeekEnd, 1, 0},      {1, kSeekEnd, 0, 1},
      {-3, kSeekCur, 0, 2},  {50, kSeekCur, 1, 53},       {0, 7, 1, 54},
      {-55, kSeekCur, 1, 0}, {INT64_MAX, kSeekCur, 0, 1},
  };
  for (const Seek& s : seeks) {
    SCOPED_TRACE(::testing::Message() << "seek " << s.offset << " origin " << s.origin);
    EXPECT_EQ(mem.Seek(s.offset, s.origin), s.result);
    uint8_t b = 0;
    uint32_t got = 0;
    mem.Read(&b, 1, &got);
    EXPECT_EQ(got == 1 ? b : 0, s.next);
  }

  // Five bytes remain from 95, so a request for ten succeeds with 95 to 99, and only the next
  // read, which gets nothing, returns 0.
  ASSERT_EQ(mem.Seek(95, kSeekSet), 1);
  uint8_t buf[10] = {};
  uint32_t got = 0;
  EXPECT_EQ(mem.Read(buf, 10, &got), 1);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(buf[4], 99);
  got = 0;
  EXPECT_EQ(mem.Read(buf, 10, &got), 0);
  EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// A caller's source that claims to have delivered more than was asked for.
class OverReportingSource final : public ByteSource {
 public:
  uint64_t TAV_MEMBERCALL GetSize() override { return 1000; }
  // Writes no more than length bytes, so the buffer itself is respected; only the reported count
  // is wrong, 108 for a request of 8.
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    std::memset(dst, 0xAB, length);
    *got = length + 100;
    return 1;
  }
  int32_t TAV_MEMBERCALL Seek(int64_t, int32_t) override { return 1; }
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  // Nothing to free: the test keeps the source on its stack.
  void TAV_MEMBERCALL Release(uint32_t) override {}
};

// Both the returned count and the position must use the capped value of 8. Passing on 108 would
// let a caller treat memory beyond its buffer as data and would put later relative moves 100 bytes
// off.
TEST(ReaderCount, NeverMoreThanWasAskedFor) {
  OverReportingSource source;
  Reader reader(&source);
  uint8_t buf[8];
  EXPECT_EQ(reader.Read(buf, sizeof(buf)), 8u);
  EXPECT_EQ(reader.Tell(), 8);
}

}  // namespace
}  // namespace tav
