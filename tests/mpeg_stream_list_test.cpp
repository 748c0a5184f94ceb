// The stream lists of transport and program streams: real files made by
// ffmpeg checked stream by stream against ffprobe's view of them, program
// maps with the descriptors broadcasts and discs carry, and program stream
// packets walked from builder bytes.
#include "parsers/mpeg/mpeg_stream_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model/property_store.h"
#include "model/stream_list.h"
#include "parsers/mpeg/program_map.h"
#include "support/mpeg_bytes.h"
#include "support/probe_json.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

using test::Bytes;

// The text of stream index's object in ffprobe's JSON, up to the next one.
std::string ProbeStreamText(const std::string& json, int index) {
  // The "format" object follows the stream array in ffprobe's output, so its position bounds the
  // search: an index found behind it belongs to no stream and gives an empty text.
  const size_t format = json.find("\"format\": {");
  // The comma belongs to the key: without it, index 1 would also match the start of index 10.
  const std::string key = "\"index\": " + std::to_string(index) + ",";
  const size_t at = json.find(key);
  if (at == std::string::npos || at > format) return {};
  // The search resumes behind this stream's own key, which would otherwise be found again. For the
  // last stream the text ends at the format object instead.
  size_t next = json.find("\"index\": ", at + key.size());
  if (next == std::string::npos || next > format) next = format;
  return json.substr(at, next - at);
}

// Looks the key up from offset 0 of one stream's text. Because that text was cut at the next
// stream, a key this stream lacks cannot be answered by a neighbour's value.
std::string Field(const std::string& stream, const std::string& key) {
  return test::JsonValueAfter(stream, 0, key);
}

// Reads an opened file's stream fields through the exported functions.
class Opened {
 public:
  // The object holds the handle until its destructor closes it. A failed open leaves it null, so
  // ok() is checked before any field is read.
  explicit Opened(const std::string& path) : h_(TAV_OpenFile(test::U16(path).c_str())) {}
  ~Opened() {
    if (h_ != nullptr) TAV_Close(h_);
  }
  bool ok() const { return h_ != nullptr; }
  bool Has(int32_t id) const {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    return TAV_GetProperty(h_, id, &type, &data, &size) == TAV_OK;
  }
  // Widens the three integer types to 64 bits, so that a large unsigned value stays positive. A
  // missing property and one of another type both give -1, which then fails against ffprobe's
  // value instead of stopping the test.
  int64_t Int(int32_t id) const {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (TAV_GetProperty(h_, id, &type, &data, &size) != TAV_OK) return -1;
    if (type == TAV_TYPE_UINT32) return *static_cast<const uint32_t*>(data);
    if (type == TAV_TYPE_INT32) return *static_cast<const int32_t*>(data);
    if (type == TAV_TYPE_INT64) return *static_cast<const int64_t*>(data);
    return -1;
  }
  // A missing property or one that is no wide string reads as "(none)", which keeps it distinct
  // from a string that is present but empty.
  std::string Text(int32_t id) const {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (TAV_GetProperty(h_, id, &type, &data, &size) != TAV_OK || type != TAV_TYPE_WIDE_STRING)
      return "(none)";
    return test::U8(static_cast<const char16_t*>(data));
  }

 private:
  TAV_Handle h_;
};

// Writes ids the way ffprobe prints them, in lower case and without leading zeros: 256 becomes
// "0x100". For a missing id (-1) snprintf keeps only the 15 characters that fit, which still
// equals no real track id.
std::string Hex(int64_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<long long>(v));
  return b;
}

// ffprobe's names of the colour code points the fixtures carry.
struct CodeName {
  int64_t code;
  const char* name;
};
constexpr CodeName kPrimaries[] = {{1, "bt709"}, {9, "bt2020"}};
constexpr CodeName kTransfers[] = {{1, "bt709"}, {16, "smpte2084"}, {18, "arib-std-b67"}};
constexpr CodeName kMatrices[] = {{1, "bt709"}, {9, "bt2020nc"}};

// The array is taken by reference so that its length is deduced and a table can grow without a
// separate count.
template <size_t N>
std::string Name(const CodeName (&table)[N], int64_t code) {
  for (const CodeName& c : table)
    if (c.code == code) return c.name;
  // A code outside the table, or -1 for a missing property, becomes text such as "(code -1)". It
  // matches no ffprobe name, so the comparison fails and shows the number. A fixture with another
  // colour needs its code added to the tables first.
  return "(code " + std::to_string(code) + ")";
}

// Fields a listed stream must carry, by letter: c codec, t track id, l
// language, s size, p profile, d bit depth, o colour, i interlaced, r sample
// rate and channels, y layout.
struct ExpectedStream {
  uint32_t kind;
  // The letters are looked up one by one, so their order is free. A letter the test has no branch
  // for compares nothing and raises no failure.
  const char* fields;
};

// The position in streams is also ffprobe's stream index, and the length of the list is the stream
// count expected of the file.
struct FileCase {
  const char* file;
  std::vector<ExpectedStream> streams;
};

// Stream count and kind are compared for each file, the other fields only where the stream's
// letters ask for them. Most expected values come from ffprobe's JSON at run time, so the table
// says what to compare rather than what the value is.
TEST(MpegStreamList, RealFilesAgreeWithFfprobe) {
  const FileCase cases[] = {
      {"ts_two_audio_lang.ts",
       {{TAV_KIND_VIDEO, "cts"}, {TAV_KIND_AUDIO, "ctlry"}, {TAV_KIND_AUDIO, "ctl"}}},
      {"ts_h264_10bit_pq_interlaced.ts", {{TAV_KIND_VIDEO, "ctspdoi"}, {TAV_KIND_AUDIO, "ctry"}}},
      // MPEG-2 video whose size the scan left to a stand-in.
      {"m2ts_mpeg2_ac3.m2ts", {{TAV_KIND_VIDEO, "cts"}, {TAV_KIND_AUDIO, "ctry"}}},
      {"ts_hevc_main10_hlg.ts", {{TAV_KIND_VIDEO, "ctspdo"}, {TAV_KIND_AUDIO, "ctry"}}},
      {"ts_h264_aac.ts", {{TAV_KIND_VIDEO, "ctspd"}, {TAV_KIND_AUDIO, "ctry"}}},
      {"ts_mpeg2_eac3.ts", {{TAV_KIND_VIDEO, "cts"}, {TAV_KIND_AUDIO, "ctry"}}},
      {"m2ts_mpeg2_ac3_51.m2ts", {{TAV_KIND_VIDEO, "cts"}, {TAV_KIND_AUDIO, "ctry"}}},
      {"m2ts_hevc_aac.m2ts", {{TAV_KIND_VIDEO, "ctspd"}, {TAV_KIND_AUDIO, "ctry"}}},
      {"long_m2ts_h264_mp2.m2ts", {{TAV_KIND_VIDEO, "ctspd"}, {TAV_KIND_AUDIO, "ctry"}}},
      {"vob_ac3_and_mp2.vob",
       {{TAV_KIND_VIDEO, "cts"}, {TAV_KIND_AUDIO, "ctry"}, {TAV_KIND_AUDIO, "ct"}}},
      {"vob_mpeg2_lpcm.vob", {{TAV_KIND_VIDEO, "cts"}, {TAV_KIND_AUDIO, "ctry"}}},
      {"vob_mpeg2_dts.vob", {{TAV_KIND_VIDEO, "cts"}, {TAV_KIND_AUDIO, "ct"}}},
      {"mpg_mpeg1_mp2.mpg", {{TAV_KIND_VIDEO, "cts"}, {TAV_KIND_AUDIO, "ctry"}}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string json = test::ProbeJson(std::string("mpeg/") + c.file);
    // The ASSERT macros return from the whole test body, so a missing probe result or an unopened
    // file also leaves the later files of the table unchecked.
    ASSERT_FALSE(json.empty());
    Opened f(test::DataPath(std::string("mpeg/") + c.file));
    ASSERT_TRUE(f.ok());
    // Must hold before the loop below, which pairs our stream i with ffprobe's stream i.
    ASSERT_EQ(f.Int(TAV_PROP_STREAM_COUNT), static_cast<int64_t>(c.streams.size()));
    EXPECT_EQ(std::to_string(c.streams.size()), test::ProbeFormat(json, "nb_streams"));
    for (size_t i = 0; i < c.streams.size(); ++i) {
      SCOPED_TRACE("stream " + std::to_string(i));
      const int32_t n = static_cast<int32_t>(i);
      const std::string probe = ProbeStreamText(json, n);
      const std::string fields = c.streams[i].fields;
      auto wants = [&](char k) { return fields.find(k) != std::string::npos; };
      auto id = [&](int32_t field) { return TAV_STREAM_PROP(n, field); };
      EXPECT_EQ(f.Int(id(TAV_STREAM_KIND)), c.streams[i].kind);
      EXPECT_EQ(Field(probe, "codec_type"),
                c.streams[i].kind == TAV_KIND_VIDEO ? "video" : "audio");
      if (wants('c')) {
        EXPECT_EQ(f.Text(id(TAV_STREAM_CODEC_ID)), Field(probe, "codec_name"));
      }
      if (wants('t')) {
        // ffprobe gives the id as hexadecimal text, hence the conversion before comparing.
        EXPECT_EQ(Hex(f.Int(id(TAV_STREAM_TRACK_ID))), Field(probe, "id"));
      }
      if (wants('l')) {
        EXPECT_EQ(f.Text(id(TAV_STREAM_LANGUAGE)), Field(probe, "language"));
      }
      if (wants('s')) {
        EXPECT_EQ(std::to_string(f.Int(id(TAV_STREAM_WIDTH))), Field(probe, "width"));
        EXPECT_EQ(std::to_string(f.Int(id(TAV_STREAM_HEIGHT))), Field(probe, "height"));
      }
      if (wants('p')) {
        EXPECT_EQ(f.Text(id(TAV_STREAM_PROFILE)), Field(probe, "profile"));
      }
      // ffprobe's pixel format supplies the depth: "yuv420p10le" contains "10" and means 10 bits,
      // "yuv420p" does not and means 8. The chroma format is fixed, so the letter d suits 4:2:0
      // fixtures only.
      if (wants('d')) {
        const std::string pix_fmt = Field(probe, "pix_fmt");
        const bool ten = pix_fmt.find("10") != std::string::npos;
        EXPECT_EQ(f.Int(id(TAV_STREAM_BIT_DEPTH)), ten ? 10 : 8) << pix_fmt;
        EXPECT_EQ(f.Text(id(TAV_STREAM_CHROMA)), "4:2:0") << pix_fmt;
      }
      if (wants('o')) {
        EXPECT_EQ(Name(kPrimaries, f.Int(id(TAV_STREAM_COLOR_PRIMARIES))),
                  Field(probe, "color_primaries"));
        EXPECT_EQ(Name(kTransfers, f.Int(id(TAV_STREAM_COLOR_TRANSFER))),
                  Field(probe, "color_transfer"));
        EXPECT_EQ(Name(kMatrices, f.Int(id(TAV_STREAM_COLOR_MATRIX))), Field(probe, "color_space"));
        // Full range ("pc") is expected as 2, and anything else ffprobe says, or leaves out, as 1.
        // A property missing on our side reads as -1 and fails either way.
        EXPECT_EQ(f.Int(id(TAV_STREAM_COLOR_RANGE)), Field(probe, "color_range") == "pc" ? 2 : 1);
      }
      if (wants('i')) {
        // Confirms first that ffprobe too sees the fixture as interlaced, top field first, since
        // the scan type below is compared with a constant.
        EXPECT_EQ(Field(probe, "field_order"), "tt");
        EXPECT_EQ(f.Int(id(TAV_STREAM_SCAN_TYPE)), TAV_SCAN_INTERLACED);
      }
      if (wants('r')) {
        EXPECT_EQ(std::to_string(f.Int(id(TAV_STREAM_SAMPLE_RATE))), Field(probe, "sample_rate"));
        EXPECT_EQ(std::to_string(f.Int(id(TAV_STREAM_CHANNELS))), Field(probe, "channels"));
      }
      if (wants('y')) {
        EXPECT_EQ(f.Text(id(TAV_STREAM_CHANNEL_LAYOUT)), Field(probe, "channel_layout"));
      }
    }
  }
}

// A descriptor: tag, length, body.
Bytes Descriptor(uint8_t tag, const Bytes& body) {
  // The length byte counts the body alone, which may therefore hold at most 255 bytes. Tag 0x0A
  // with "eng" and a zero gives 0A 04 65 6E 67 00.
  return Bytes().U8(tag).U8(static_cast<uint32_t>(body.size())).Append(body);
}

struct MapEntry {
  uint8_t type;
  // At most 0x1FFF: the PID has 13 bits, and a larger value would run into the reserved bits set
  // beside it.
  uint16_t pid;
  Bytes descriptors;
};

// A program map section from its table identifier on (no pointer field).
std::vector<uint8_t> MapSection(const std::vector<MapEntry>& entries) {
  Bytes body;
  for (const MapEntry& e : entries) {
    // Each entry takes five bytes plus its descriptors. The reserved bits above the 13-bit PID and
    // the 12-bit descriptor length are set to one, so PID 0x100 is written as 0xE100.
    body.U8(e.type)
        .U16BE(0xE000 | e.pid)
        .U16BE(0xF000 | static_cast<uint32_t>(e.descriptors.size()));
    body.Append(e.descriptors);
  }
  // The section length counts what follows its own field: nine fixed header bytes, the entries and
  // four CRC bytes. For 150 entries without descriptors that is 9 + 750 + 4 = 763, written as
  // 0xB2FB.
  const uint32_t length = 9 + static_cast<uint32_t>(body.size()) + 4;
  Bytes b;
  // Program 1, current version, section 0 of 0, clock PID 0x100 and no program descriptors.
  b.U8(0x02).U16BE(0xB000 | length).U16BE(1).U8(0xC1).U8(0).U8(0).U16BE(0xE100).U16BE(0xF000);
  // The CRC is left at zero, and the tests expect such a section to parse all the same.
  b.Append(body).U32BE(0);
  return b.data();
}

TEST(MpegStreamList, ProgramMapDescriptorsNameTheCoding) {
  const Bytes eng = Bytes().Text("eng").U8(0);
  const Bytes subtitling = Bytes().Text("deu").U8(0x10).U16BE(1).U16BE(1);
  const Bytes teletext = Bytes().Text("fin").U8(0x09).U8(0x00);
  // The PIDs run on from 0x100 without gaps, because the check below derives the track id from the
  // row number. Entries and rows must stay in the same order. Type 0x06 means private data, so
  // there the descriptors alone decide the coding, and without any the stream is listed as data.
  const std::vector<uint8_t> section = MapSection({
      {0x1B, 0x100, {}},
      {0x06, 0x101, Descriptor(0x0A, eng).Append(Descriptor(0x6A, Bytes().U8(0)))},
      {0x06, 0x102, Descriptor(0x7A, Bytes().U8(0))},
      {0x06, 0x103, Descriptor(0x05, Bytes().Text("DTS2"))},
      {0x06, 0x104, Descriptor(0x59, subtitling)},
      {0x06, 0x105, Descriptor(0x56, teletext)},
      {0x90, 0x106, Descriptor(0x0A, Bytes().Text("jpn").U8(0))},
      {0x06, 0x107, {}},
      {0x15, 0x108, {}},
      // A language that is no text and a descriptor past the entry's end.
      {0x03, 0x109, Descriptor(0x0A, Bytes().U8(1).U8(2).U8(3).U8(0))},
  });
  MpegStreamState state;
  ASSERT_TRUE(ParseProgramMapSection(section.data(), static_cast<uint32_t>(section.size()),
                                     &state.program_map));
  // The section parser is handed only the program map, so the flag beside it is set by hand before
  // the streams are listed.
  state.program_map_found = true;
  PropertyStore store;
  ListTransportStreams(store, state);
  // In a row, "(none)" and a subtitle format of 0 mean that the property must be absent or, for
  // the format, may also be zero.
  struct Row {
    uint32_t kind;
    const char* codec;
    const char* language;
    uint32_t subtitle_format;
  };
  const Row rows[] = {
      {TAV_KIND_VIDEO, "h264", "(none)", 0},
      {TAV_KIND_AUDIO, "ac3", "eng", 0},
      {TAV_KIND_AUDIO, "eac3", "(none)", 0},
      {TAV_KIND_AUDIO, "dts", "(none)", 0},
      {TAV_KIND_SUBTITLE, "dvb_subtitle", "deu", TAV_SUBTITLE_BITMAP},
      {TAV_KIND_SUBTITLE, "dvb_teletext", "fin", 0},
      {TAV_KIND_SUBTITLE, "hdmv_pgs_subtitle", "jpn", TAV_SUBTITLE_BITMAP},
      {TAV_KIND_DATA, "(none)", "(none)", 0},
      {TAV_KIND_DATA, "(none)", "(none)", 0},
      {TAV_KIND_AUDIO, "mp2", "(none)", 0},
  };
  // Stops the test before the loop reads entries that were not listed.
  ASSERT_EQ(StreamCount(store), std::size(rows));
  auto text = [&](int32_t id) {
    const PropertyValue* v = store.FindProperty(id);
    return v != nullptr ? test::U8(static_cast<const char16_t*>(v->payload.block))
                        : std::string("(none)");
  };
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(rows)); ++i) {
    SCOPED_TRACE(i);
    ListEntry s = StreamAt(store, i);
    // Kind and track id are dereferenced directly, as the test counts on both being present in
    // each row, data streams included.
    EXPECT_EQ(s.Find(TAV_STREAM_KIND)->payload.u32, rows[i].kind);
    EXPECT_EQ(s.Find(TAV_STREAM_TRACK_ID)->payload.u32, 0x100u + static_cast<uint32_t>(i));
    EXPECT_EQ(text(TAV_STREAM_PROP(i, TAV_STREAM_CODEC_ID)), rows[i].codec);
    EXPECT_EQ(text(TAV_STREAM_PROP(i, TAV_STREAM_LANGUAGE)), rows[i].language);
    const PropertyValue* format = s.Find(TAV_STREAM_SUBTITLE_FORMAT);
    EXPECT_EQ(format != nullptr ? format->payload.u32 : 0u, rows[i].subtitle_format);
  }
}

TEST(MpegStreamList, ProgramMapBeyondItsHeldStreamsKeepsTheCount) {
  std::vector<MapEntry> entries;
  // All entries are MPEG audio, a type that gets a codec when held, so a missing codec further
  // down can only come from the limit. The PIDs run from 0x100 to 0x195.
  for (uint16_t i = 0; i < 150; ++i)
    entries.push_back({0x03, static_cast<uint16_t>(0x100 + i), {}});
  const std::vector<uint8_t> section = MapSection(entries);
  MpegStreamState state;
  ASSERT_TRUE(ParseProgramMapSection(section.data(), static_cast<uint32_t>(section.size()),
                                     &state.program_map));
  // The map stores no more than its capacity but still reports how many streams the section
  // declared; the listing takes its total from the latter.
  EXPECT_EQ(state.program_map.count, kMaxProgramStreams);
  EXPECT_EQ(state.program_map.declared, 150u);
  state.program_map_found = true;
  PropertyStore store;
  ListTransportStreams(store, state);
  EXPECT_EQ(StreamCount(store), 150u);
  EXPECT_EQ(ListedStreams(store), 150);
  // The streams beyond those held are counted as data without a codec.
  EXPECT_FALSE(StreamAt(store, 100).Has(TAV_STREAM_CODEC_ID));
  // Together with the check of stream 100 this ties the test to a capacity of 32 to 100 streams. A
  // change of kMaxProgramStreams beyond that needs other indices here.
  EXPECT_TRUE(StreamAt(store, 31).Has(TAV_STREAM_CODEC_ID));
}

// A private stream 1 PES whose data begins with the sub-stream id.
Bytes Private(uint8_t sub) {
  // All private streams share the id 0xBD, so this first data byte is what tells them apart.
  return test::Pes(0xBD, Bytes().U8(sub).Fill(8, 0x11));
}

TEST(MpegStreamList, ProgramStreamPacketsNameEachStreamOnce) {
  struct Case {
    const char* name;
    Bytes bytes;
    // Expected pairs of PES stream id and sub-stream id, in the order first met; the second is 0
    // for streams other than private stream 1.
    std::vector<std::pair<uint8_t, uint8_t>> ids;
  };
  // The first case has eight packets but six ids, since 0x80 and 0xE0 come twice. In the cut
  // packet the header length of 20 puts the sub-stream id past the end, so nothing may be named.
  // The overlong video packet still counts, as its start code alone identifies it.
  const Case cases[] = {
      {"video, MPEG audio and the private sub-streams in the order met",
       test::Mpeg2Pack()
           .Append(test::Pes(0xE0, Bytes().Fill(20, 0)))
           .Append(Private(0x80))
           .Append(Private(0x20))
           .Append(test::Pes(0xC1, Bytes().Fill(10, 0)))
           .Append(Private(0x88))
           .Append(Private(0xA0))
           .Append(Private(0x80))
           .Append(test::Pes(0xE0, Bytes().Fill(20, 0))),
       {{0xE0, 0}, {0xBD, 0x80}, {0xBD, 0x20}, {0xC1, 0}, {0xBD, 0x88}, {0xBD, 0xA0}}},
      {"MPEG-1 packs and PES headers",
       test::Mpeg1Pack()
           .Append(test::Mpeg1Pes(0xE0, Bytes().Fill(20, 0)))
           .Append(test::Mpeg1Pes(0xBD, Bytes().U8(0x81).Fill(4, 0)))
           .Append(test::Mpeg1Pes(0xC0, Bytes().Fill(10, 0))),
       {{0xE0, 0}, {0xBD, 0x81}, {0xC0, 0}}},
      {"padding, a system header and a private stream 2 name nothing",
       test::Mpeg2Pack()
           .Append(Bytes().U32BE(0x000001BB).U16BE(6).Fill(6, 0))
           .Append(test::Padding(40))
           .Append(test::Pes(0xBF, Bytes().Fill(10, 0)))
           .Append(test::Pes(0xC0, Bytes().Fill(10, 0))),
       {{0xC0, 0}}},
      {"a private packet cut before its sub-stream id",
       test::Mpeg2Pack().Append(Bytes().U32BE(0x000001BD).U16BE(30).U8(0x81).U8(0).U8(20)),
       {}},
      {"a length past the end", Bytes().U32BE(0x000001E0).U16BE(0xFFFF).Fill(10, 0), {{0xE0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that no case sees the ids of the one before.
    ProgramStreamIds ids;
    CollectProgramStreamIds(c.bytes.data().data(), static_cast<uint32_t>(c.bytes.size()), &ids);
    ASSERT_EQ(ids.count, c.ids.size());
    for (size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(ids.ids[i].id, c.ids[i].first);
      EXPECT_EQ(ids.ids[i].sub, c.ids[i].second);
    }
  }
  // More streams than the list holds: the first ones are kept.
  Bytes many = test::Mpeg2Pack();
  // Makes 96 distinct sub-stream ids, 0 to 0x5F. The capacity must not exceed 96 for the check
  // below to hold; a larger one needs more packets here.
  for (uint32_t sub = 0; sub < 0x60; ++sub) many.Append(Private(static_cast<uint8_t>(sub)));
  ProgramStreamIds ids;
  CollectProgramStreamIds(many.data().data(), static_cast<uint32_t>(many.size()), &ids);
  EXPECT_EQ(ids.count, kMaxProgramStreamIds);
}

}  // namespace
}  // namespace tav
