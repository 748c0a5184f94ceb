// The bounded window with one sticky error: every width at the window's
// edge, a read cut short by the end of the data, a failed seek, and nothing
// touched after the error; over the reader of an open and over memory.
#include "io/cursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/test_support.h"

namespace tav {
namespace {

using test::VectorSource;

// Bytes 1, 2, 3, ... (mod 256, never 0 after the first 255).
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(1 + i % 255);
  return v;
}

struct Width {
  const char* name;
  uint32_t bytes;
  std::function<uint64_t(Cursor&)> read;
  // The value of bytes b[0..bytes), those from `have` on counted as 0.
  std::function<uint64_t(const uint8_t*, uint32_t have)> expect;
};

uint64_t Be(const uint8_t* b, uint32_t n, uint32_t have) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | (i < have ? b[i] : 0);
  return v;
}
uint64_t Le(const uint8_t* b, uint32_t n, uint32_t have) {
  uint64_t v = 0;
  for (uint32_t i = n; i-- > 0;) v = (v << 8) | (i < have ? b[i] : 0);
  return v;
}

const Width kWidths[] = {
    {"U8", 1, [](Cursor& c) { return c.U8(); },
     [](const uint8_t* b, uint32_t h) { return Be(b, 1, h); }},
    {"U16BE", 2, [](Cursor& c) { return c.U16BE(); },
     [](const uint8_t* b, uint32_t h) { return Be(b, 2, h); }},
    {"U16LE", 2, [](Cursor& c) { return c.U16LE(); },
     [](const uint8_t* b, uint32_t h) { return Le(b, 2, h); }},
    {"U24BE", 3, [](Cursor& c) { return c.U24BE(); },
     [](const uint8_t* b, uint32_t h) { return Be(b, 3, h); }},
    {"U32BE", 4, [](Cursor& c) { return c.U32BE(); },
     [](const uint8_t* b, uint32_t h) { return Be(b, 4, h); }},
    {"U32LE", 4, [](Cursor& c) { return c.U32LE(); },
     [](const uint8_t* b, uint32_t h) { return Le(b, 4, h); }},
    {"U64BE", 8, [](Cursor& c) { return c.U64BE(); },
     [](const uint8_t* b, uint32_t h) { return Be(b, 8, h); }},
    {"U64LE", 8, [](Cursor& c) { return c.U64LE(); },
     [](const uint8_t* b, uint32_t h) { return Le(b, 8, h); }},
    {"GUID (first field)", 16, [](Cursor& c) { return c.ReadGuid().data1; },
     [](const uint8_t* b, uint32_t h) { return Le(b, 4, h); }},
};

// A window far from the start of a 3 MiB source, so that each read there
// would cost the source a call when nothing held it.
constexpr int64_t kAt = 2000000;

TEST(Cursor, EveryWidthAtTheWindowsEdge) {
  const std::vector<uint8_t> data = Counting(3u << 20);
  struct Edge {
    const char* name;
    int64_t room;  // bytes of the window before the read; < 0: width + room
    bool ok;
  };
  const Edge edges[] = {
      {"exactly the width left", 0, true},
      {"one byte short", -1, false},
      {"nothing left", -1000, false},
  };
  for (const Width& w : kWidths) {
    for (const Edge& e : edges) {
      SCOPED_TRACE(std::string(w.name) + ", " + e.name);
      const int64_t room = std::max<int64_t>(0, int64_t{w.bytes} + std::min<int64_t>(e.room, 0));
      const auto have = static_cast<uint32_t>(room);
      const uint64_t want = w.expect(data.data() + kAt, have);
      // Over the reader of an open.
      VectorSource source(data);
      Reader reader(&source);
      reader.Seek(kAt, kSeekSet);
      Cursor over_reader(reader, kAt + room);
      EXPECT_EQ(w.read(over_reader), want);
      EXPECT_EQ(over_reader.ok(), e.ok);
      EXPECT_EQ(over_reader.Tell(), kAt + room) << "bytes before the limit are taken";
      // Over memory.
      Cursor in_memory(data.data() + kAt, static_cast<uint64_t>(room));
      EXPECT_EQ(w.read(in_memory), want);
      EXPECT_EQ(in_memory.ok(), e.ok);
      EXPECT_EQ(in_memory.Tell(), room);
    }
  }
}

// The data ends inside the window: what is there is taken, the rest counts
// as 0, and the error stays.
TEST(Cursor, AReadCutShortPartWay) {
  const std::vector<uint8_t> data = Counting(kAt + 3);
  for (const Width& w : kWidths) {
    if (w.bytes < 4) continue;
    SCOPED_TRACE(w.name);
    VectorSource source(data);
    Reader reader(&source);
    reader.Seek(kAt, kSeekSet);
    Cursor c(reader, kAt + 100);
    EXPECT_EQ(w.read(c), w.expect(data.data() + kAt, 3));
    EXPECT_FALSE(c.ok());
    EXPECT_FALSE(c.lost()) << "the end of the data is no failed seek";
    EXPECT_EQ(c.U8(), 0u);
    EXPECT_FALSE(c.More());
  }
}

// After the error nothing below is asked: not the reader, not the source.
TEST(Cursor, ReadsAfterTheErrorTouchNothing) {
  const std::vector<uint8_t> data = Counting(3u << 20);
  struct Fault {
    const char* name;
    std::function<void(Reader&, Cursor&)> cause;
    bool lost;
  };
  const Fault faults[] = {
      {"a read past the limit", [](Reader&, Cursor& c) { c.U64LE(); }, false},
      {"a failed seek below", [](Reader& r, Cursor&) { r.Seek(-1, kSeekSet); }, true},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    VectorSource source(data);
    Reader reader(&source);
    reader.Seek(kAt, kSeekSet);
    Cursor c(reader, kAt + 4);
    f.cause(reader, c);
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.lost(), f.lost);
    const uint32_t reads = source.reads, seeks = source.seeks;
    const int64_t at = reader.Tell();
    uint8_t buf[8];
    EXPECT_EQ(c.U32BE(), 0u);
    EXPECT_EQ(c.Read(buf, sizeof buf), 0u);
    c.Skip(100);
    c.MoveTo(kAt);
    EXPECT_EQ(c.VintEbml(), 0u);
    EXPECT_EQ(source.reads, reads);
    EXPECT_EQ(source.seeks, seeks);
    EXPECT_EQ(reader.Tell(), at);
  }
}

TEST(Cursor, VariableLengthNumbers) {
  // The same bytes read as a number (its marker removed, with its length)
  // and as an element identifier (its marker kept, at most 4 bytes).
  struct Case {
    std::vector<uint8_t> bytes;
    uint64_t value;
    int length;
    bool ok;
    uint32_t id;
    bool id_ok;
  };
  const Case cases[] = {
      {{0x81}, 1, 1, true, 0x81, true},
      {{0x40, 0x02}, 2, 2, true, 0x4002, true},
      {{0x1A, 0x45, 0xDF, 0xA3}, 0x0A45DFA3, 4, true, 0x1A45DFA3, true},
      {{0x01, 0, 0, 0, 0, 0, 0, 0x05}, 5, 8, true, 0, false},  // too long for an identifier
      {{0x08, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 5, true, 0, false},
      {{0x00, 0x81}, 0, 0, false, 0, false},  // no length marker in the first byte
      {{0x40}, 0, 2, false, 0, false},        // cut by the window's end
      {{0x21, 0x02}, 0, 3, false, 0, false},  // three bytes, two there
  };
  for (const Case& c : cases) {
    Cursor cursor(c.bytes.data(), c.bytes.size());
    int length = 0;
    EXPECT_EQ(cursor.VintEbml(&length), c.value);
    EXPECT_EQ(cursor.ok(), c.ok);
    EXPECT_EQ(length, c.length);
    Cursor as_id(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(as_id.IdEbml(), c.id);
    EXPECT_EQ(as_id.ok(), c.id_ok);
    if (c.id_ok) {
      EXPECT_EQ(as_id.Tell(), static_cast<int64_t>(c.length));
    }
  }
}

TEST(Cursor, WindowsInsideWindows) {
  const std::vector<uint8_t> data = Counting(64);
  Cursor outer(data.data(), data.size());
  outer.Skip(10);
  Cursor inner = outer.Window(100);
  EXPECT_EQ(inner.limit(), 64) << "no wider than the window it is in";
  Cursor small = outer.Window(12);
  EXPECT_EQ(small.U16BE(), (uint64_t{11} << 8) | 12);
  EXPECT_TRUE(small.ok());
  EXPECT_EQ(small.U8(), 0u);
  EXPECT_FALSE(small.ok());
  EXPECT_TRUE(outer.ok()) << "an inner window's end is not the outer one's";
  outer.Skip(1000);
  EXPECT_EQ(outer.Tell(), 64) << "a skip stops at the limit";
  EXPECT_TRUE(outer.ok());
  outer.MoveTo(3);
  EXPECT_EQ(outer.U8(), 4u);
}

}  // namespace
}  // namespace tav
