// Transport stream recognition: packet strides, the broadcast signature and
// the two shortcuts that accept a file at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "parsers/mpeg/program_map.h"
#include "parsers/mpeg/transport_stream.h"
#include "support/mpeg_bytes.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;
using test::TsPacket;

// count packets of the stride, each with the sync byte, after prefix bytes
// of 0x00.
Bytes Strided(uint32_t stride, uint32_t count, uint32_t prefix = 0) {
  Bytes b;
  b.Fill(prefix);
  for (uint32_t i = 0; i < count; ++i) b.U8(0x47).Fill(stride - 1, 0x11);
  return b;
}

TEST(FindPacketStride, NeedsElevenSyncBytesAtOneStride) {
  struct Case {
    const char* name;
    Bytes bytes;
    size_t cut;  // keep only this many bytes (0: all)
    int32_t stride;
  };
  const Case cases[] = {
      {"188", Strided(188, 12), 0, 188},
      {"192", Strided(192, 12), 0, 192},
      {"204", Strided(204, 12), 0, 204},
      {"208", Strided(208, 12), 0, 208},
      {"ten packets, then other bytes", Strided(188, 10).Fill(3000, 0x11), 0, 0},
      {"exactly 2080 bytes", Strided(188, 12), 2080, 0},
      {"2081 bytes", Strided(188, 12), 2081, 188},
      {"prefix before the first sync byte", Strided(192, 12, 4), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = c.bytes.data();
    if (c.cut != 0) b.resize(c.cut);
    EXPECT_EQ(FindPacketStride(b.data(), static_cast<uint32_t>(b.size())), c.stride);
  }
}

// The first start of a stride, found by looking at every sync byte.
int64_t EveryStart(const std::vector<uint8_t>& b, int32_t* stride) {
  *stride = 0;
  const auto n = static_cast<uint32_t>(b.size());
  for (uint32_t c = 0; c + 2080 < n; ++c) {
    if (b[c] != 0x47) continue;
    *stride = FindPacketStride(b.data() + c, n - c);
    if (*stride != 0) return c;
  }
  return -1;
}

// The search looks at a block now and then and at the starts only around a
// block that holds a pair of sync bytes a stride apart; it must find what a
// look at every sync byte finds: runs planted at every offset around the
// blocks' edges, at each stride, among sync bytes scattered at several
// densities, in buffers cut at many lengths.
TEST(FindStrideStart, FindsTheFirstStartThatEverySyncByteFinds) {
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const int32_t strides[] = {188, 192, 204, 208};
  int found = 0;
  for (int round = 0; round < 3000; ++round) {
    const uint32_t size = 2000 + next() % 12000;
    std::vector<uint8_t> b(size);
    const uint32_t density = 1 + round % 7 * 40;  // one sync byte in this many
    for (auto& v : b) v = next() % density == 0 ? 0x47 : static_cast<uint8_t>(next());
    // Planted runs (most of them): near a multiple of the probe step or
    // anywhere, of 9 to 13 packets, some cut by the end of the buffer.
    for (uint32_t k = next() % 3; k-- > 0;) {
      const int32_t s = strides[next() % 4];
      const uint32_t start = next() % 2 ? (next() % 8) * 1672 + next() % 5 - 2 : next() % size;
      const uint32_t packets = 9 + next() % 5;
      for (uint32_t i = 0; i < packets; ++i)
        if (start + i * s < size) b[start + i * s] = 0x47;
    }
    int32_t want_stride = 0, got_stride = 0;
    const int64_t want = EveryStart(b, &want_stride);
    const int64_t got = FindStrideStart(b.data(), static_cast<uint32_t>(b.size()), &got_stride);
    ASSERT_EQ(got, want) << "round " << round << ", size " << size;
    ASSERT_EQ(got_stride, want_stride) << "round " << round;
    if (want >= 0) ++found;
  }
  EXPECT_GT(found, 500);  // the planted runs were found, not only refusals
  EXPECT_LT(found, 2900);
}

TEST(DetectPacketSize, SearchesOffsetsOnceAndRestoresThePosition) {
  // Source packets: a 4-byte prefix before each 188-byte packet.
  test::VectorSource source(Strided(192, 20, 4).data());
  Reader reader(&source);
  reader.Seek(100, kSeekSet);
  MpegStreamState state;
  EXPECT_TRUE(DetectPacketSize(reader, state));
  EXPECT_EQ(state.packet_size, 192);
  EXPECT_EQ(reader.Tell(), 100);
  EXPECT_FALSE(DetectPacketSize(reader, state));  // runs once per parser
}

TEST(DetectPacketSize, LooksOnlyAtTheFirst100KiB) {
  Bytes late;
  late.Fill(kStrideWindow - 2000, 0x11).Append(Strided(188, 40));
  Bytes early;
  early.Fill(kStrideWindow - 2200, 0x11).Append(Strided(188, 40));
  for (const auto& [bytes, found] : {std::pair{late, false}, std::pair{early, true}}) {
    test::VectorSource source(bytes.data());
    Reader reader(&source);
    MpegStreamState state;
    EXPECT_EQ(DetectPacketSize(reader, state), found);
  }
}

Bytes Packets(const std::vector<Bytes>& packets, uint32_t filler = 12) {
  Bytes b;
  for (const Bytes& p : packets) b.Append(p);
  for (uint32_t i = 0; i < filler; ++i) b.Append(TsPacket(0x100, false, {}));
  return b;
}

// A section beginning with the table identifier and the byte after it.
Bytes Section(uint8_t table_id, uint8_t second) {
  return Bytes().U8(table_id).U8(second);
}

TEST(BroadcastSignature, TablesOnTheBroadcastPidOrTheRecorderMarker) {
  const uint32_t kTablePid = kBroadcastTablePid;
  Bytes damaged = TsPacket(kTablePid, true, Bytes().U8(0).Append(Section(0xC8, 0xF0)));
  damaged.data()[1] |= 0x80;  // transport error bit
  Bytes adaptation_only = TsPacket(kTablePid, true, {});
  adaptation_only.data()[3] = 0x20;  // adaptation control 2
  adaptation_only.data()[4] = 190;   // longer than a packet: counted like a continuation
  Bytes marker;
  marker.U8(0x47).U8(0x5F).U8(0xFF).U8(0x10).U8(0x00).U8(0xFE).Text("Morlune").Fill(175, 0xFF);
  struct Case {
    const char* name;
    Bytes stream;
    bool found;
  };
  const Case cases[] = {
      // With adaptation control 1 the section starts at byte 5 (pointer 0).
      {"virtual channel table",
       Packets({TsPacket(kTablePid, true, Bytes().U8(0).Append(Section(0xC8, 0xF0)))}), true},
      {"rating region table",
       Packets({TsPacket(kTablePid, true, Bytes().U8(0).Append(Section(0xCA, 0xFF)))}), true},
      {"second byte below 0xF0",
       Packets({TsPacket(kTablePid, true, Bytes().U8(0).Append(Section(0xC8, 0xE0)))}), false},
      {"other table identifier",
       Packets({TsPacket(kTablePid, true, Bytes().U8(0).Append(Section(0xC6, 0xF0)))}), false},
      {"after an adaptation field", Packets({TsPacket(kTablePid, true, Section(0xC7, 0xF1), 6)}),
       true},
      {"on another PID",
       Packets({TsPacket(0x1FFA, true, Bytes().U8(0).Append(Section(0xC8, 0xF0)))}), false},
      {"damaged packet", Packets({damaged}), false},
      {"three continuation packets",
       Packets({TsPacket(kTablePid, false, {}), TsPacket(kTablePid, false, {}),
                TsPacket(kTablePid, false, {})}),
       true},
      {"two continuation packets",
       Packets({TsPacket(kTablePid, false, {}), TsPacket(kTablePid, false, {})}), false},
      {"two continuations and an overlong adaptation field",
       Packets({TsPacket(kTablePid, false, {}), TsPacket(kTablePid, false, {}), adaptation_only}),
       true},
      {"recorder marker", Packets({marker}), true},
      {"nothing", Packets({}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t>& b = c.stream.data();
    EXPECT_EQ(HasBroadcastSignature(b.data(), static_cast<uint32_t>(b.size()), 188), c.found);
  }
}

TEST(BroadcastSignature, StaysInsideTheData) {
  // The last packet's adaptation field claims 183 bytes, so its table
  // identifier and the byte after it would be the 189th and 190th bytes from
  // its sync byte; only 189 bytes remain.  The check ends without reading
  // behind the data.
  Bytes b = Packets({}, 2);
  b.Append(TsPacket(kBroadcastTablePid, true, {}, 183)).U8(0xC8);
  auto exact = std::make_unique<uint8_t[]>(b.size());
  std::memcpy(exact.get(), b.data().data(), b.size());
  EXPECT_FALSE(HasBroadcastSignature(exact.get(), static_cast<uint32_t>(b.size()), 188));
  EXPECT_FALSE(HasBroadcastSignature(exact.get(), static_cast<uint32_t>(b.size()), 100));
}

TEST(BroadcastSignature, UsesTheDetectedStrideFromTheReader) {
  // 204-byte packets: 188 bytes and 16 bytes of error correction.
  Bytes b;
  for (int i = 0; i < 20; ++i) {
    const Bytes p =
        i == 5 ? TsPacket(kBroadcastTablePid, true, Bytes().U8(0).Append(Section(0xC9, 0xF0)))
               : TsPacket(0x100, false, {});
    b.Append(p).Fill(16, 0x47);  // sync-like bytes in the parity, skipped by the stride
  }
  test::VectorSource source(b.data());
  Reader reader(&source);
  MpegStreamState state;
  ASSERT_TRUE(DetectPacketSize(reader, state));
  EXPECT_EQ(state.packet_size, 204);
  EXPECT_TRUE(CheckBroadcastSignature(reader, state));
  EXPECT_EQ(reader.Tell(), 0);
}

// The packets at the stride: 192 puts a 4-byte prefix (an arrival time with
// a sync-like byte) before each, 204 16 parity bytes (sync-like) behind each.
Bytes AtStride(const std::vector<Bytes>& packets, uint32_t stride) {
  Bytes b;
  uint32_t arrival = 0x00474700;
  for (const Bytes& p : packets) {
    if (stride == 192) b.U32BE(arrival += 0x10101);
    b.Append(p);
    if (stride == 204) b.Fill(16, 0x47);
  }
  return b;
}

TEST(ProgramMap, FoundThroughTheAssociationTableAtEveryStride) {
  const uint32_t kPmt = 0x1000;
  const Bytes pat = TsPacket(0, true, test::PatSection(kPmt));
  const Bytes pmt =
      TsPacket(kPmt, true, test::PmtSection({{0x24, 0x100}, {0x0F, 0x101}, {0x81, 0x102}}));
  const Bytes other_pmt = TsPacket(0x1001, true, test::PmtSection({{0x02, 0x200}}));
  const Bytes filler = TsPacket(0x1FFF, false, {});
  struct Case {
    const char* name;
    std::vector<Bytes> packets;
    bool found;
    uint8_t first_type;
  };
  const Case cases[] = {
      {"association table, then map", {pat, filler, pmt}, true, 0x24},
      {"a map on another PID than the table names is passed over",
       {pat, other_pmt, pmt},
       true,
       0x24},
      {"without an association table, the first map", {other_pmt, pmt}, true, 0x02},
      {"association table without its map", {pat, other_pmt}, false, 0},
      {"no tables", {filler, filler}, false, 0},
  };
  for (uint32_t stride : {188u, 192u, 204u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(stride) + ": " + c.name);
      const std::vector<uint8_t> b = AtStride(c.packets, stride).data();
      ProgramMap map;
      ASSERT_EQ(ReadProgramMap(b.data(), static_cast<uint32_t>(b.size()), stride, &map), c.found);
      if (!c.found) continue;
      EXPECT_EQ(map.streams[0].type, c.first_type);
      if (c.first_type != 0x24) continue;
      ASSERT_EQ(map.count, 3u);
      EXPECT_EQ(map.First(StreamKind::kVideo)->pid, 0x100);
      EXPECT_EQ(map.First(StreamKind::kAudio)->type, 0x0F);
      EXPECT_EQ(map.streams[2].pid, 0x102);
    }
  }
}

TEST(ProgramMap, SectionEntriesStayInsideTheSection) {
  Bytes section = test::PmtSection({{0x1B, 0x100}, {0x03, 0x101}});
  std::vector<uint8_t> b = section.data();
  // From the table identifier on; the section length counts the CRC.
  ProgramMap map;
  ASSERT_TRUE(ParseProgramMapSection(b.data() + 1, static_cast<uint32_t>(b.size() - 1), &map));
  EXPECT_EQ(map.count, 2u);
  // Cut inside the second entry: only the first is taken.
  ASSERT_TRUE(ParseProgramMapSection(b.data() + 1, 12 + 5 + 3, &map));
  EXPECT_EQ(map.count, 1u);
  // An entry whose descriptors claim more than the section.
  b[1 + 12 + 3] = 0xFF;
  b[1 + 12 + 4] = 0xFF;
  ASSERT_TRUE(ParseProgramMapSection(b.data() + 1, static_cast<uint32_t>(b.size() - 1), &map));
  EXPECT_EQ(map.count, 1u);
  // Not a program map; a section length below the fixed fields.
  EXPECT_FALSE(ParseProgramMapSection(b.data(), static_cast<uint32_t>(b.size()), &map));
  b[1 + 1] = 0xB0;
  b[1 + 2] = 12;
  EXPECT_FALSE(ParseProgramMapSection(b.data() + 1, static_cast<uint32_t>(b.size() - 1), &map));
  EXPECT_FALSE(ParseProgramMapSection(nullptr, 0, &map));
}

TEST(GatherPayload, JoinsOnePidFromItsFirstUnitStart) {
  const std::vector<Bytes> packets = {
      TsPacket(0x100, false, Bytes().Fill(184, 0x11)),  // before the first unit start
      TsPacket(0x100, true, Bytes().Fill(184, 0x22)),
      TsPacket(0x101, true, Bytes().Fill(184, 0x33)),
      TsPacket(0x100, false, Bytes().Fill(184, 0x44), 10),  // after an adaptation field
  };
  for (uint32_t stride : {188u, 192u, 204u}) {
    SCOPED_TRACE(stride);
    const std::vector<uint8_t> b = AtStride(packets, stride).data();
    const uint32_t n = static_cast<uint32_t>(b.size());
    const std::vector<uint8_t> all = GatherPayload(b.data(), n, stride, 0x100, 100000);
    ASSERT_EQ(all.size(), 184u + 173u);
    EXPECT_EQ(all.front(), 0x22);
    EXPECT_EQ(all[184], 0x44);
    EXPECT_EQ(GatherPayload(b.data(), n, stride, 0x100, 200).size(), 200u);
    EXPECT_TRUE(GatherPayload(b.data(), n, stride, 0x102, 1000).empty());
  }
}

void ExpectTransportMarks(const PropertyStore& store) {
  ASSERT_NE(store.FindProperty(TAV_PROP_HAS_VIDEO), nullptr);
  EXPECT_EQ(store.FindProperty(TAV_PROP_HAS_VIDEO)->payload.i32, 1);
  EXPECT_EQ(store.FindProperty(TAV_PROP_HAS_AUDIO)->payload.i32, 1);
  EXPECT_EQ(store.FindProperty(TAV_PROP_FORMAT_CODE)->payload.u32, 257u);
  EXPECT_EQ(store.FindProperty(TAV_PROP_SUBTYPE_CODE)->payload.u32, 101u);
}

TEST(SourcePacketSignature, EitherOfTheFirstTwoPackets) {
  for (int marked : {0, 1, -1}) {
    SCOPED_TRACE(marked);
    Bytes b;
    for (int i = 0; i < 3; ++i) {
      Bytes p = Bytes().U32BE(0).Append(TsPacket(0x1011, true, {}));
      if (i == marked) p.data()[33] = 0xEA;
      b.Append(p);
    }
    test::VectorSource source(b.data());
    Reader reader(&source);
    PropertyStore store;
    EXPECT_EQ(CheckSourcePacketSignature(reader, store), marked >= 0);
    EXPECT_EQ(reader.Tell(), 0);
    if (marked >= 0)
      ExpectTransportMarks(store);
    else
      EXPECT_EQ(store.FindProperty(TAV_PROP_FORMAT_CODE), nullptr);
  }
}

TEST(FirstPacketGuid, TheFiveGuidsInTextOrderAtByte11) {
  const char* kGuids[] = {"25E3950539254301 92986D88748C54F3", "6D6A84E332664F6FA95DB99C56ECACEA",
                          "CD49ADBEA2B249AFB71EDCF7DE3F2DB7", "E320EB82138B4A8B893809F62EE6BE2A",
                          "F984E5E5ADD2445193487B19971026DC"};
  for (const char* text : kGuids) {
    SCOPED_TRACE(text);
    std::string hex(text);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    Bytes guid;
    for (size_t i = 0; i < 32; i += 2) guid.U8(std::stoul(hex.substr(i, 2), nullptr, 16));
    Bytes packet = Bytes().U8(0x47).Fill(10, 0).Append(guid).Fill(161, 0xFF);
    test::VectorSource source(packet.data());
    Reader reader(&source);
    PropertyStore store;
    EXPECT_TRUE(CheckFirstPacketGuid(reader, store));
    ExpectTransportMarks(store);
    EXPECT_EQ(reader.Tell(), 0);

    // Its usual little-endian memory layout does not match; nor does a
    // packet one byte short.
    std::swap(packet.data()[11], packet.data()[14]);
    std::swap(packet.data()[12], packet.data()[13]);
    EXPECT_FALSE(MatchPacketGuid(packet.data().data(), 188,
                                 *reinterpret_cast<const PacketGuid*>(guid.data().data())));
    EXPECT_FALSE(MatchPacketGuid(guid.data().data(), 187,
                                 *reinterpret_cast<const PacketGuid*>(guid.data().data())));
  }
  test::VectorSource short_source(Bytes().Fill(187).data());
  Reader reader(&short_source);
  PropertyStore store;
  EXPECT_FALSE(CheckFirstPacketGuid(reader, store));
}

}  // namespace
}  // namespace tav
