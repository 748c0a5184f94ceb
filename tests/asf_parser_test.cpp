/*
 * Builds ASF files in memory from nested little-endian objects, runs AsfParser over them and
 * compares the reported properties with expected ones. Object puts identifier and size before a
 * payload, the builders for the object kinds return such objects, and File gathers them in a
 * header object with further objects behind it. ParseAsf returns the parser and stores the result
 * code, which tests check before they read properties. Other tests cut or contradict sizes and
 * counts to see that the walk ends or goes on in the right place, or compare files from the test
 * data with ffprobe's view.
 */
#include "parsers/riff_asf/asf_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "detect/cascade.h"
#include "support/probe_json.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;

// ---- Builder -------------------------------------------------------------------

constexpr Guid kHeader = {
    0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
// These identifiers are written in their usual text form; PutGuid turns them into the byte order
// of the file.
constexpr Guid kFileProperties = {
    0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kStreamProperties = {
    0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kHeaderExtension = {
    0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kExtendedStreamProperties = {
    0x14E6A5CB, 0xC672, 0x4332, {0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A}};
constexpr Guid kMetadata = {
    0xC5F8CBEA, 0x5BAF, 0x4877, {0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA}};
constexpr Guid kCodecList = {
    0x86D15240, 0x311D, 0x11D0, {0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
constexpr Guid kContentDescription = {
    0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr Guid kExtendedContentDescription = {
    0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
constexpr Guid kStreamBitrates = {
    0x7BF875CE, 0x468D, 0x11D1, {0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2}};
constexpr Guid kFlagObject = {
    0xE59EE762, 0xFB84, 0x4B46, {0x95, 0xED, 0xD2, 0xBD, 0x70, 0xE8, 0x0F, 0xDE}};
constexpr Guid kSimpleIndex = {
    0x33000890, 0xE5B1, 0x11CF, {0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB}};
constexpr Guid kIndex = {
    0xD6E229D3, 0x35DA, 0x11D1, {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE}};
constexpr Guid kDataObject = {
    0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
// From here to the WAVEFORMATEX identifier the values stand inside stream properties: stream types
// first, then the major type, subtype and format type of binary media. They do not start objects.
constexpr Guid kVideoMedia = {
    0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
constexpr Guid kAudioMedia = {
    0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
constexpr Guid kBinaryMedia = {
    0x3AFB65E2, 0x47EF, 0x40F2, {0xAC, 0x2C, 0x70, 0xA9, 0x0D, 0x71, 0xD3, 0x43}};
constexpr Guid kAudioMajorType = {
    0x31178C9D, 0x03E1, 0x4528, {0xB5, 0x82, 0x3D, 0xF9, 0xDB, 0x22, 0xF5, 0x03}};
constexpr Guid kAudioSubtype = {
    0xE436EB81, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr Guid kWaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// Fills identifier fields that the tests give no particular value. At the place of an object's
// identifier it ends the walk.
constexpr Guid kZero = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The first three fields are numbers and go out little-endian; the last eight bytes keep their
// order. The header identifier therefore starts with the bytes 30 26 B2 75. Returns its argument
// so that calls can be chained, which needs a named Bytes to write to.
Bytes& PutGuid(Bytes& b, const Guid& g) {
  b.U32LE(g.data1).U16LE(g.data2).U16LE(g.data3);
  for (uint8_t x : g.data4) b.U8(x);
  return b;
}

// The same bytes as a value, for use inside expressions where PutGuid has no variable to write to.
Bytes GuidOf(const Guid& g) {
  Bytes b;
  return PutGuid(b, g);
}

// UTF-16 text without terminator; with one when terminated.
Bytes Utf16(const std::string& s, bool terminated = true) {
  // Widens one char to one 16-bit unit, so it suits plain ASCII text. The result is 2 × (length +
  // 1) bytes long with the terminator, and callers store this byte count, not the character count,
  // in most length fields.
  Bytes b;
  for (char c : s) b.U16LE(static_cast<uint8_t>(c));
  if (terminated) b.U16LE(0);
  return b;
}

// The size field counts the object's own 24-byte header (16 for the identifier, 8 for the size) as
// well as the payload, so adding it to the object's start gives the next object.
Bytes Object(const Guid& id, const Bytes& payload) {
  Bytes b;
  PutGuid(b, id).U64LE(24 + payload.size()).Append(payload);
  return b;
}

// The header object holding the children; more objects may follow it.
Bytes File(const std::vector<Bytes>& children, const std::vector<Bytes>& after = {}) {
  // The header object has 30 bytes before its children: the usual 24, a 4-byte child count and two
  // single bytes. The objects in the second list come after it and are not counted in its size or
  // its child count.
  Bytes body;
  for (const Bytes& c : children) body.Append(c);
  Bytes b;
  PutGuid(b, kHeader).U64LE(30 + body.size()).U32LE(static_cast<uint32_t>(children.size()));
  b.U8(1).U8(2).Append(body);
  for (const Bytes& a : after) b.Append(a);
  return b;
}

// The payload is 80 bytes, so the object has 104. Play duration is in units of 100 ns but the
// preroll is in milliseconds, and the parser has to bring them together before it subtracts.
Bytes FileProperties(uint64_t play_100ns, uint32_t preroll_ms, uint32_t flags) {
  Bytes p;
  PutGuid(p, kZero).U64LE(0).U64LE(0).U64LE(0);
  p.U64LE(play_100ns).U64LE(play_100ns).U32LE(preroll_ms).U32LE(0).U32LE(flags);
  p.U32LE(3200).U32LE(3200).U32LE(0);
  return Object(kFileProperties, p);
}

// A fixed part of 54 bytes, then the data whose layout depends on the stream type. The stream
// number is what ties this object to the extended properties, bit rates and metadata elsewhere in
// the file.
Bytes StreamProperties(const Guid& type, uint32_t number, const Bytes& type_specific) {
  Bytes p;
  PutGuid(p, type);
  PutGuid(p, kZero).U64LE(0);
  p.U32LE(static_cast<uint32_t>(type_specific.size())).U32LE(0).U16LE(number).U32LE(0);
  p.Append(type_specific);
  return Object(kStreamProperties, p);
}

// The 11 leading bytes hold the picture size, a flag byte and the format length of 40; a
// BITMAPINFOHEADER of 20 + 20 bytes follows. The code must have exactly four characters, or the
// fields behind it shift; that is why "DVR " carries a space.
Bytes VideoStream(uint32_t number, const std::string& fourcc, uint32_t width, uint32_t height,
                  uint16_t bit_count = 24) {
  Bytes t;
  t.U32LE(width).U32LE(height).U8(2).U16LE(40);
  t.U32LE(40).U32LE(width).U32LE(height).U16LE(1).U16LE(bit_count).Text(fourcc);
  t.Fill(20);
  return StreamProperties(kVideoMedia, number, t);
}

// An 18-byte WAVEFORMATEX and its extra data. Byte rate and block size are derived: 44100 Hz, 2
// channels and 16 bits give 176400 and 4. With 0 bits, as for MP3, both come out as 0.
Bytes WaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                 const Bytes& extra = {}) {
  Bytes w;
  w.U16LE(tag).U16LE(channels).U32LE(rate).U32LE(rate * channels * bits / 8);
  w.U16LE(channels * bits / 8).U16LE(bits).U16LE(static_cast<uint32_t>(extra.size()));
  w.Append(extra);
  return w;
}

// Carries four extra bytes behind the format, so that a test can check that their size is not
// passed on in the audio record.
Bytes AudioStream(uint32_t number, uint16_t tag, uint16_t channels = 2, uint32_t rate = 44100,
                  uint16_t bits = 16) {
  return StreamProperties(kAudioMedia, number,
                          WaveFormat(tag, channels, rate, bits, Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
}

// Audio inside a binary stream sits one level deeper: three identifiers and a length, 64 bytes in
// all, stand before the format data. The parser decides from the identifiers whether it is audio
// and how to read the format.
Bytes BinaryStream(uint32_t number, const Guid& major, const Guid& subtype, const Guid& format_type,
                   const Bytes& format) {
  Bytes t;
  PutGuid(t, major);
  PutGuid(t, subtype);
  t.U32LE(1).U32LE(0).U32LE(0);
  PutGuid(t, format_type);
  t.U32LE(static_cast<uint32_t>(format.size())).Append(format);
  return StreamProperties(kBinaryMedia, number, t);
}

// The nested objects are complete, with their own headers. The 32-bit size in front of them counts
// just these objects, not the 22 bytes of fixed fields.
Bytes HeaderExtension(const std::vector<Bytes>& subs) {
  Bytes data;
  for (const Bytes& s : subs) data.Append(s);
  Bytes p;
  PutGuid(p, kZero).U16LE(6).U32LE(static_cast<uint32_t>(data.size())).Append(data);
  return Object(kHeaderExtension, p);
}

// The parts of variable length matter here: a stream name of 6 bytes and a payload extension
// record with 3 bytes of data. The parser has to step over both exactly to find the optional
// stream properties object embedded at the end.
Bytes ExtendedStreamProperties(uint16_t number, uint32_t bit_rate, uint64_t time_per_frame,
                               const Bytes& embedded = {}) {
  Bytes p;
  p.U64LE(0).U64LE(0).U32LE(bit_rate).U32LE(1000).Fill(24);
  p.U16LE(number).U16LE(0).U64LE(time_per_frame);
  p.U16LE(1).U16LE(1);  // one stream name, one payload extension system
  p.U16LE(0).U16LE(6).Append(Utf16("ab"));
  PutGuid(p, kZero).U16LE(2).U32LE(3).Fill(3);
  p.Append(embedded);
  return Object(kExtendedStreamProperties, p);
}

// The type says how to read the data: 0 is UTF-16 text and 3 a 32-bit number. The data is stored
// as given, so a test can make the two disagree.
struct MetadataRecord {
  uint16_t type;
  Bytes data;
};

// A count override other than 0 replaces the true record count, so a list can claim more than it
// holds. An override of 0 means the true count.
Bytes Metadata(const std::vector<MetadataRecord>& records, uint16_t count_override = 0) {
  Bytes p;
  p.U16LE(count_override != 0 ? count_override : static_cast<uint32_t>(records.size()));
  for (const MetadataRecord& r : records) {
    const Bytes name = Utf16("Profile");
    // The four 16-bit fields are a language index, the stream number (1 here), the name's length
    // in bytes and the type.
    p.U16LE(0).U16LE(1).U16LE(static_cast<uint32_t>(name.size())).U16LE(r.type);
    p.U32LE(static_cast<uint32_t>(r.data.size())).Append(name).Append(r.data);
  }
  return Object(kMetadata, p);
}

// Type 1 is video and 2 is audio. The information bytes hold the code that ties the entry to a
// stream: a four-character code for video, a 16-bit format tag for audio.
struct CodecEntry {
  uint16_t type;
  std::string name;
  Bytes information;
};

Bytes CodecList(const std::vector<CodecEntry>& entries, uint32_t count_override = 0) {
  Bytes p;
  PutGuid(p, kZero).U32LE(count_override != 0 ? count_override
                                              : static_cast<uint32_t>(entries.size()));
  for (const CodecEntry& e : entries) {
    // Name lengths in this object count characters with the terminator, not bytes as in the tag
    // objects. "WMV 9" would be stored as 6, followed by 12 bytes.
    p.U16LE(e.type).U16LE(static_cast<uint32_t>(e.name.size() + 1)).Append(Utf16(e.name));
    p.U16LE(3).Append(Utf16("de"));
    // The information length is in bytes again.
    p.U16LE(static_cast<uint32_t>(e.information.size())).Append(e.information);
  }
  return Object(kCodecList, p);
}

// All five lengths come first and the texts follow in the same order. The last two texts are empty
// with length 0, so nothing is stored for them.
Bytes ContentDescription(const std::string& title, const std::string& author) {
  const Bytes t = Utf16(title), a = Utf16(author), c = Utf16("(c)");
  Bytes p;
  p.U16LE(static_cast<uint32_t>(t.size())).U16LE(static_cast<uint32_t>(a.size()));
  p.U16LE(static_cast<uint32_t>(c.size())).U16LE(0).U16LE(0).Append(t).Append(a).Append(c);
  return Object(kContentDescription, p);
}

// One tag with its value in raw form. Type 0 is text, 1 plain bytes, 3 a 32-bit and 5 a 16-bit
// number.
struct Descriptor {
  std::string name;
  uint16_t type;
  Bytes value;
};

// Differs from the metadata objects in layout: the value length has 16 bits, and the name stands
// between its length and the type. A count override of 0 means the true count.
Bytes ExtendedContentDescription(const std::vector<Descriptor>& descriptors,
                                 uint16_t count_override = 0) {
  Bytes p;
  p.U16LE(count_override != 0 ? count_override : static_cast<uint32_t>(descriptors.size()));
  for (const Descriptor& d : descriptors) {
    const Bytes name = Utf16(d.name);
    p.U16LE(static_cast<uint32_t>(name.size())).Append(name).U16LE(d.type);
    p.U16LE(static_cast<uint32_t>(d.value.size())).Append(d.value);
  }
  return Object(kExtendedContentDescription, p);
}

// Pairs of a 16-bit stream number and a 32-bit rate in bits per second.
Bytes StreamBitrates(const std::vector<std::pair<uint16_t, uint32_t>>& rates) {
  Bytes p;
  p.U16LE(static_cast<uint32_t>(rates.size()));
  for (const auto& r : rates) p.U16LE(r.first).U32LE(r.second);
  return Object(kStreamBitrates, p);
}

// Six bytes for each entry follow the count. With 0 entries the object is well formed but holds
// nothing to seek by, which the seekable test relies on.
Bytes SimpleIndex(uint32_t entries) {
  Bytes p;
  PutGuid(p, kZero).U64LE(10000000).U32LE(1).U32LE(entries).Fill(size_t{entries} * 6);
  return Object(kSimpleIndex, p);
}

// A stand-alone object for the media packets. Its contents are a repeated byte, which is enough
// because the tests just need the walk to pass it on the way to an index.
Bytes DataObject(size_t bytes) {
  return Object(kDataObject, Bytes().Fill(bytes, 0x82));
}

// 10 s × 10,000,000 units a second.
constexpr uint64_t kTenSeconds = 100000000;  // 100-ns units
// The value of the bit in the file properties' flags that allows seeking.
constexpr uint32_t kSeekableFlag = 2;

// The format code stands for what detection found before the parser ran. The parser may replace
// it, for example by the audio-only format.
std::unique_ptr<AsfParser> ParseAsf(const std::vector<uint8_t>& file, int32_t* result,
                                    int32_t format_code = 0) {
  return test::RunParser<AsfParser>(file, result, format_code);
}

// ---- Stream selection -----------------------------------------------------------

TEST(AsfParser, HighestVideoBitRateWinsAndTheFirstOnTies) {
  // The bit rates are not in the stream properties but in separate extended properties, which here
  // follow both streams. The choice can be made only after they have been matched by stream
  // number.
  struct Case {
    const char* name;
    uint32_t first_rate, second_rate;
    int64_t width;
    std::string codec;
  };
  const Case cases[] = {
      {"second is faster", 300000, 500000, 320, "WMV2"},
      {"equal rates keep the first", 400000, 400000, 160, "WMV1"},
      {"first is faster", 500000, 300000, 160, "WMV1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file =
        File({FileProperties(kTenSeconds, 0, 0), VideoStream(1, "WMV1", 160, 120),
              VideoStream(2, "WMV2", 320, 240),
              HeaderExtension({ExtendedStreamProperties(1, c.first_rate, 400000),
                               ExtendedStreamProperties(2, c.second_rate, 333333)})});
    int32_t rc = 0;
    auto p = ParseAsf(file, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_ASF);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), c.width);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.codec);
    // The winner has the higher of the two rates, so the larger one is expected in each case, ties
    // included.
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_BIT_RATE), std::max(c.first_rate, c.second_rate));
  }
}

// The play duration is 12 s and the preroll 2000 ms, which leaves 10000 ms for the file and for
// the video stream.
TEST(AsfParser, VideoPropertiesFromTheStreamAndItsExtendedProperties) {
  const Bytes file =
      File({FileProperties(kTenSeconds + 20000000, 2000, 0), VideoStream(1, "WMV3", 640, 480, 24),
            HeaderExtension({ExtendedStreamProperties(1, 800000, 400000)})});
  int32_t rc = 0;
  auto p = ParseAsf(file, &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 10000);  // play duration less preroll
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_DURATION), 10000);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_HEIGHT), 480);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_BIT_DEPTH), 24);
  // A frame takes 400,000 units of 100 ns, or 40 ms, so 10,000,000 / 400,000 gives 25 frames a
  // second.
  EXPECT_DOUBLE_EQ(test::DoubleProp(*p, TAV_PROP_FRAME_RATE), 25.0);
  // 25 frames a second over 10 s; the preroll must be taken off before this product.
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_FRAME_COUNT), 250);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), 0);
}

// Without a codec list the text comes from the four-character code. Some codes are reported as
// they stand, "DVR " as MPEG2, and WVC1 under the general text WMV. The files have no file
// properties object, which is no reason to refuse them.
TEST(AsfParser, VideoCodecTextByCompression) {
  struct Case {
    std::string fourcc, text;
  };
  const Case cases[] = {{"WMV1", "WMV1"}, {"WMV3", "WMV3"},  {"MPG4", "MPG4"},
                        {"M4S2", "M4S2"}, {"DVR ", "MPEG2"}, {"WVC1", "WMV"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fourcc);
    int32_t rc = 0;
    auto p = ParseAsf(File({VideoStream(1, c.fourcc, 64, 48)}), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.text);
  }
}

// An entry names a stream when both its type and its code match. The audio entry stands first
// here, so taking entries by position would mix up the names, and of the two video entries with
// the same code the first one counts.
TEST(AsfParser, CodecListNamesTheChosenStreams) {
  const Bytes with_list = File({VideoStream(1, "WMV3", 320, 240), AudioStream(2, 0x0161),
                                CodecList({{2, "Windows Media Audio 9.2", Bytes().U16LE(0x0161)},
                                           {1, "Windows Media Video 9", Bytes().Text("WMV3")},
                                           {1, "Another video codec", Bytes().Text("WMV3")}})});
  int32_t rc = 0;
  auto p = ParseAsf(with_list, &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), "Windows Media Video 9");
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), "Windows Media Audio 9.2");

  // An entry of the other type or with another code does not name the stream.
  auto q = ParseAsf(
      File({VideoStream(1, "WMV3", 320, 240), CodecList({{2, "Audio name", Bytes().Text("WMV3")},
                                                         {1, "Other", Bytes().Text("WMV2")}})}),
      &rc);
  ASSERT_EQ(rc, kOk);
  // Neither entry fits: one has the right code but is audio, the other is video with a different
  // code. The text falls back to the stream's own code.
  EXPECT_EQ(test::TextProp(*q, TAV_PROP_VIDEO_CODEC), "WMV3");
}

// A name of 300 characters is cut to 127 instead of being dropped, and the objects behind the
// codec list are still there to walk.
TEST(AsfParser, LongCodecNamesAreCutToTheStreamTextWidth) {
  const std::string long_name(300, 'n');
  int32_t rc = 0;
  auto p = ParseAsf(
      File({VideoStream(1, "WMV2", 320, 240), CodecList({{1, long_name, Bytes().Text("WMV2")}}),
            DataObject(8), SimpleIndex(1)}),
      &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), std::string(127, 'n'));
}

TEST(AsfParser, AudioCodecTextByFormatTag) {
  struct Case {
    const char* name;
    Bytes stream;
    std::string text;
  };
  // An identifier that equals none of those the parser looks for.
  const Guid other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // An unknown format tag gets a different fallback text depending on where the audio sits: WMA in
  // an audio stream, MPEG1 Audio in a binary media stream.
  const Case cases[] = {
      {"audio media, known tag", AudioStream(1, 0x0161), "Windows Media Audio"},
      {"audio media, unknown tag", AudioStream(1, 0x7777), "WMA"},
      {"binary media, known tag",
       BinaryStream(1, kAudioMajorType, other, kWaveFormatEx, WaveFormat(0x0055, 1, 22050, 0)),
       "MPEG-1 Layer-3"},
      {"binary media, unknown tag",
       BinaryStream(1, kAudioMajorType, other, kWaveFormatEx, WaveFormat(0x7777, 1, 22050, 0)),
       "MPEG1 Audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseAsf(File({c.stream}), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.text);
  }
}

TEST(AsfParser, AudioOnlyIsWmaAndSeekable) {
  int32_t rc = 0;
  auto p = ParseAsf(File({FileProperties(kTenSeconds, 0, 0), AudioStream(1, 0x7777, 1, 22050, 16),
                          StreamBitrates({{1, 64000}})}),
                    &rc, TAV_FORMAT_ASF);
  ASSERT_EQ(rc, kOk);
  // Detection said ASF; without a video stream the parser changes the code to the audio format.
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_WMA);
  // The flags are 0 and the file has no index, so this shows that the rule for video files does
  // not apply to audio alone.
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_SEEKABLE), 1);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), 10000);
  // The rate comes from the bit-rate list. The audio format's own 44100 bytes a second would give
  // 352800.
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 64000);
  // An unknown format tag of an audio-media stream.
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), "WMA");
  const AudioFormatRecord f = test::AudioProp(*p);
  EXPECT_EQ(f.format_tag, 0x7777);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.samples_per_sec, 22050u);
  // 22050 Hz × 1 channel × 16 bits / 8; the block alignment below is the same product without the
  // rate.
  EXPECT_EQ(f.avg_bytes_per_sec, 44100u);
  EXPECT_EQ(f.block_align, 2);
  EXPECT_EQ(f.bits_per_sample, 16);
  EXPECT_EQ(f.extra_size, 0);  // the stream's 4 extra bytes are not reported
}

// For a file with video both conditions must hold. Either kind of index will do, but a simple
// index with a count of 0 does not count as one. The indexes lie behind the data object, so the
// walk has to go on past the header to see them.
TEST(AsfParser, SeekableNeedsTheFlagAndAnIndexWithEntries) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<Bytes> after;
    int64_t seekable;
  };
  const Case cases[] = {
      {"flag and simple index with entries", kSeekableFlag, {DataObject(100), SimpleIndex(3)}, 1},
      {"flag and empty simple index", kSeekableFlag, {DataObject(100), SimpleIndex(0)}, 0},
      {"flag and index object",
       kSeekableFlag,
       {DataObject(100), Object(kIndex, Bytes().Fill(40))},
       1},
      {"flag without index", kSeekableFlag, {DataObject(100)}, 0},
      {"index without flag", 0, {DataObject(100), SimpleIndex(3)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseAsf(
        File({FileProperties(kTenSeconds, 0, c.flags), VideoStream(1, "WMV2", 32, 32)}, c.after),
        &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_SEEKABLE), c.seekable);
  }
}

// The four-character code of the video stream decides here, not the file's identifier or the
// detected format.
TEST(AsfParser, SubtypeAndRecordingFormatFromTheVideoCode) {
  int32_t rc = 0;
  auto mpeg4 = ParseAsf(File({VideoStream(1, "M4S2", 176, 144)}), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*mpeg4, TAV_PROP_SUBTYPE_CODE), 263);
  EXPECT_EQ(test::IntProp(*mpeg4, TAV_PROP_FORMAT_CODE), TAV_FORMAT_ASF);

  // The audio stream comes first, yet the video code still turns the file into a recording.
  auto recording = ParseAsf(File({AudioStream(1, 0x0050), VideoStream(2, "DVR ", 720, 576)}), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*recording, TAV_PROP_FORMAT_CODE), TAV_FORMAT_DVR_MS);
  EXPECT_EQ(test::TextProp(*recording, TAV_PROP_VIDEO_CODEC), "MPEG2");
}

// Audio is recognized by its major type or by its subtype, and either one is enough. When the
// format is not a WAVEFORMATEX there is nothing to read the sound's shape from, and fixed values
// are reported: tag 0x0050, 2 channels, 48000 Hz.
TEST(AsfParser, BinaryMediaStreams) {
  const Bytes wfx = WaveFormat(0x7777, 1, 32000, 16);
  const Guid other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  struct Case {
    const char* name;
    Bytes stream;
    bool audio;
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
  };
  const Case cases[] = {
      {"audio major type with WAVEFORMATEX",
       BinaryStream(1, kAudioMajorType, other, kWaveFormatEx, wfx), true, 0x7777, 1, 32000},
      {"audio subtype without WAVEFORMATEX",
       BinaryStream(1, other, kAudioSubtype, other, Bytes().Fill(12)), true, 0x0050, 2, 48000},
      {"pictures only", BinaryStream(1, other, other, other, Bytes().Fill(12)), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseAsf(File({c.stream}), &rc);
    if (!c.audio) {
      // A binary-media stream is never video: nothing to report.
      EXPECT_EQ(rc, kFail);
      continue;
    }
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_WMA);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), "MPEG1 Audio");
    const AudioFormatRecord f = test::AudioProp(*p);
    EXPECT_EQ(f.format_tag, c.tag);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.samples_per_sec, c.rate);
  }

  // Pictures in a binary-media stream beside an audio stream: audio only.
  int32_t rc = 0;
  // The stream that is not audio must neither hide the real audio stream nor count as video.
  auto p = ParseAsf(
      File({BinaryStream(1, other, other, other, Bytes().Fill(12)), AudioStream(2, 0x0161)}), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_WMA);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
}

// The stream's properties appear nowhere but inside the extended ones, so they are found only if
// the name and the payload extension record before them are skipped correctly. The frame time of
// 333667 units gives 10,000,000 / 333,667 = 29.97 frames a second.
TEST(AsfParser, EmbeddedStreamPropertiesInTheExtendedStreamProperties) {
  int32_t rc = 0;
  auto p = ParseAsf(File({HeaderExtension({ExtendedStreamProperties(
                        3, 256000, 333667, VideoStream(3, "WMV3", 352, 288))})}),
                    &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 352);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_BIT_RATE), 256000);
  EXPECT_NEAR(test::DoubleProp(*p, TAV_PROP_FRAME_RATE), 29.97, 0.001);
}

// The text is compared as a whole and without regard to case, and it may lack its terminator. A
// longer text that merely begins with a known profile does not match, and a record of number type
// is passed over even when it holds a valid profile value.
TEST(AsfParser, MetadataProfileText) {
  struct Case {
    const char* name;
    std::vector<MetadataRecord> records;
    int64_t profile;  // 0: property absent
  };
  const Case cases[] = {
      {"mp@ml", {{0, Utf16("mp@ml")}}, 1280},
      {"SP after a number record", {{3, Bytes().U32LE(7)}, {0, Utf16("SP")}}, 256},
      {"I2 unterminated", {{0, Utf16("I2", false)}}, 2304},
      {"unknown text", {{0, Utf16("HP@HL")}}, 0},
      {"profile text that goes on", {{0, Utf16("MP@MLMP@MLMP@MLMP@ML")}}, 0},
      {"profile as a number", {{3, Bytes().U32LE(1280)}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseAsf(
        File({HeaderExtension({Metadata(c.records)}), VideoStream(1, "WMV3", 32, 32)}), &rc);
    ASSERT_EQ(rc, kOk);
    // An unknown profile leaves the property out; it is not reported as 0.
    if (c.profile == 0) {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_ASF_VIDEO_PROFILE));
    } else {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_ASF_VIDEO_PROFILE), c.profile);
    }
  }
}

// Tag names match whatever their case, as the lower-case genre shows. The later genre entry holds
// plain bytes, so it neither replaces the first one nor stops the reading.
TEST(AsfParser, DescriptiveTexts) {
  int32_t rc = 0;
  auto p = ParseAsf(File({ContentDescription("A Title", "An Author"),
                          ExtendedContentDescription({{"WM/Track", 3, Bytes().U32LE(4)},
                                                      {"wm/genre", 0, Utf16("Jazz")},
                                                      {"WM/AlbumTitle", 0, Utf16("The Album")},
                                                      {"WM/Genre", 1, Bytes().Fill(6, 0x41)}}),
                          AudioStream(1, 0x0161)}),
                    &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "A Title");
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUTHOR), "An Author");
  // A genre that is not text is passed over.
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_GENRE), "Jazz");
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_ALBUM), "The Album");
}

// Only the value 1 is reported as set; 2 gives 0 just as 0 does. The title comes from the object
// behind, so it shows where the walk went on.
TEST(AsfParser, FlagObject) {
  for (uint8_t flag : {0, 1, 2}) {
    SCOPED_TRACE(flag);
    // The object is longer than its flag byte: the walk goes on after it.
    int32_t rc = 0;
    auto p = ParseAsf(File({Object(kFlagObject, Bytes().U8(flag).Fill(15, 0x11)),
                            ContentDescription("After", "Flag"), AudioStream(1, 0x0161)}),
                      &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_ASF_OBJECT_FLAG), flag == 1 ? 1 : 0);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "After");
  }
}

TEST(AsfParser, RefusesWhatIsNotAsfOrHasNoStreams) {
  int32_t rc = 0;
  auto p = ParseAsf(Bytes().Text("RIFF").Fill(60), &rc, TAV_FORMAT_ASF);
  EXPECT_EQ(rc, kFail);
  // The header is valid, and the seek flag, texts and index are all present, but there is no
  // stream to describe, so the parse fails.
  p = ParseAsf(File({FileProperties(kTenSeconds, 0, kSeekableFlag), ContentDescription("t", "a")},
                    {SimpleIndex(2)}),
               &rc, TAV_FORMAT_WMA);
  EXPECT_EQ(rc, kFail);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_WMA);  // the cascade's code stands
  p = ParseAsf(Bytes(), &rc);
  // An empty file is refused like one with a foreign identifier.
  EXPECT_EQ(rc, kFail);
}

// The broken object stands between the header and a good index. The largest 64-bit size is a case
// of its own because adding it to the position would wrap around and point backwards.
TEST(AsfParser, WalkEndsAtZeroIdentifierOrBadSize) {
  struct Case {
    const char* name;
    Bytes tail;
  };
  const Case cases[] = {
      {"all-zero identifier", GuidOf(kZero).Fill(8)},
      {"size below 24", GuidOf(kDataObject).U64LE(10)},
      {"size beyond every offset", GuidOf(kDataObject).U64LE(~uint64_t{0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The walk stops before the index, and what was gathered stands.
    int32_t rc = 0;
    auto p = ParseAsf(
        File({FileProperties(kTenSeconds, 0, kSeekableFlag), VideoStream(1, "WMV2", 32, 32)},
             {c.tail, SimpleIndex(3)}),
        &rc);
    ASSERT_EQ(rc, kOk);
    // Flag and index entries are both there, so just the stopped walk can leave this at 0.
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_SEEKABLE), 0);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 32);
  }
}

TEST(AsfParser, AnObjectSizeTooSmallForItsHeaderLeavesTheLayoutToTell) {
  // A known object whose size field cannot even hold the object's header is
  // still read field by field, and the walk goes on after its fields.
  for (uint64_t size : {uint64_t{0}, uint64_t{10}, uint64_t{23}}) {
    SCOPED_TRACE(size);
    Bytes properties = FileProperties(kTenSeconds + 20000000, 2000, 0);
    Bytes video = VideoStream(1, "WMV2", 176, 144);
    // Offset 16 is the size field, right after the identifier. Patching its low 32 bits sets the
    // whole value, because the high half of these small sizes is already 0.
    properties.PatchU32LE(16, static_cast<uint32_t>(size));
    video.PatchU32LE(16, static_cast<uint32_t>(size));
    int32_t rc = 0;
    auto p = ParseAsf(File({properties, video, ContentDescription("Behind", "")}), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 10000);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 176);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), "WMV2");
    // The title stands behind both damaged objects. It is found only if the walk continues from
    // where the fields ended rather than from the stated size.
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "Behind");
  }

  // A file that ends inside the size field of a File Properties object: its
  // fields read as zeros, and there is no duration.
  Bytes cut = File({VideoStream(1, "WMV2", 176, 144)}).Append(GuidOf(kFileProperties));
  // Four of the size field's eight bytes, with the normal 104 for this object, and then the file
  // ends.
  cut.U32LE(104);
  int32_t rc = 0;
  auto p = ParseAsf(cut, &rc);
  ASSERT_EQ(rc, kOk);
  // The property is present with the value 0, and the video stream read earlier keeps the file
  // acceptable.
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 0);
}

// ---- Values from the file that must stay harmless ---------------------------------

TEST(AsfParser, FrameRateAndCountStayDefined) {
  struct Case {
    const char* name;
    uint64_t play_100ns;
    uint64_t time_per_frame;
    double rate;
    int64_t frames;
  };
  // In the second case the low 32 bits of the frame time are 0, and the result is the same as for
  // no frame time. In the third a frame lasts one unit of 100 ns, so 2^63 units of play time would
  // make 2^63 frames; the count stops at the 32-bit maximum.
  const Case cases[] = {
      {"no time per frame", kTenSeconds, 0, 0.0, 0},
      {"only the high half of the time is set", kTenSeconds, uint64_t{1} << 32, 0.0, 0},
      {"ten million frames a second for 2^50 ms", uint64_t{1} << 63, 1, 1e7, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p =
        ParseAsf(File({FileProperties(c.play_100ns, 0, 0), VideoStream(1, "WMV2", 32, 32),
                       HeaderExtension({ExtendedStreamProperties(1, 1000, c.time_per_frame)})}),
                 &rc);
    ASSERT_EQ(rc, kOk);
    // An exact comparison of doubles works here because 0 and 10,000,000 are both represented
    // exactly.
    EXPECT_EQ(test::DoubleProp(*p, TAV_PROP_FRAME_RATE), c.rate);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FRAME_COUNT), c.frames);
  }
}

// The play time is 1 s and the preroll 3.1 s. An unsigned difference would wrap to a huge
// duration; the expected result is 0.
TEST(AsfParser, PrerollLongerThanThePlayTimeGivesNoDuration) {
  int32_t rc = 0;
  auto p = ParseAsf(File({FileProperties(10000000, 3100, 0), AudioStream(1, 0x0161)}), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 0);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), 0);
}

TEST(AsfParser, CountsFromTheFileStopAtTheirObject) {
  // Each list claims far more entries than it holds; the object after it is
  // still read in its place, and the parse ends promptly.
  Bytes codec_list = CodecList({{1, "Video codec", Bytes().Text("WMV2")}}, 0xFFFFFFFF);
  Bytes descriptors = ExtendedContentDescription({{"WM/Genre", 0, Utf16("Pop")}}, 0xFFFF);
  Bytes metadata = HeaderExtension({Metadata({{0, Utf16("SP")}}, 0xFFFF)});
  Bytes names;  // an Extended Stream Properties object with 65535 stream names
  {
    Bytes q;
    // These are the 60 fixed bytes of the object: bit rate 5000, stream 1 and a frame time of
    // 400,000 units.
    q.U64LE(0).U64LE(0).U32LE(5000).U32LE(0).Fill(24).U16LE(1).U16LE(0).U64LE(400000);
    // Both counts claim 65535, for names and for payload extension records, while the object ends
    // after one name of 2 bytes.
    q.U16LE(0xFFFF).U16LE(0xFFFF).U16LE(0).U16LE(2).Text("ab");
    names = HeaderExtension({Object(kExtendedStreamProperties, q)});
  }
  Bytes rates;  // a bit-rate list that claims 65535 records
  {
    Bytes q;
    // A count of 65535 followed by a single record for stream 1. Its rate equals the one in the
    // extended properties, so either source gives the expected 5000.
    q.U16LE(0xFFFF).U16LE(1).U32LE(5000);
    rates = Object(kStreamBitrates, q);
  }
  int32_t rc = 0;
  // The lists come before the stream they describe, so the parser has to keep what it gathered
  // until the stream turns up. The text object at the end shows that no list read into its
  // neighbours.
  auto p = ParseAsf(File({codec_list, descriptors, metadata, names, rates,
                          VideoStream(1, "WMV2", 32, 32), ContentDescription("Still read", "")}),
                    &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), "Video codec");
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_GENRE), "Pop");
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_ASF_VIDEO_PROFILE), 256);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_BIT_RATE), 5000);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "Still read");
}

TEST(AsfParser, InconsistentSizesInsideObjects) {
  // A video format shorter than a BITMAPINFOHEADER, audio extra data larger
  // than the type-specific data, and a header extension whose data size is
  // larger than the object: the walk still reaches the objects behind them.
  Bytes video;
  // The stated length of 4 contradicts the 40 format bytes that follow. Width and height are still
  // expected from the stream.
  video.U32LE(32).U32LE(32).U8(2).U16LE(4);  // format data size 4
  video.U32LE(40).U32LE(32).U32LE(32).U16LE(1).U16LE(24).Text("WMV2").Fill(20);
  Bytes audio;
  // The last field announces 65535 extra bytes, and the object ends right there.
  audio.U16LE(0x0161).U16LE(2).U32LE(44100).U32LE(16000).U16LE(4096).U16LE(16).U16LE(0xFFFF);
  Bytes extension;
  // Announces 4 GB of nested objects where there are none.
  PutGuid(extension, kZero).U16LE(6).U32LE(0xFFFFFFFF);
  int32_t rc = 0;
  // Object computes the outer sizes correctly, so these lead to the next object while the inner
  // sizes mislead.
  auto p = ParseAsf(
      File({StreamProperties(kVideoMedia, 1, video), StreamProperties(kAudioMedia, 2, audio),
            Object(kHeaderExtension, extension), ContentDescription("Behind", "")}),
      &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 32);
  EXPECT_EQ(test::AudioProp(*p).samples_per_sec, 44100u);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "Behind");
}

// A regression check on truncation: the file is cut at 0, 7, 14 and so on up to 1197 bytes. Seven
// is odd, so the cuts fall at different places inside 2-, 4- and 8-byte fields.
TEST(AsfParser, EveryCutOfARealFileIsHandled) {
  const std::vector<uint8_t> whole = test::ReadFile(test::DataPath("asf/wmv_wmv2_wmav2.wmv"));
  ASSERT_FALSE(whole.empty());
  for (size_t n = 0; n < 1200 && n < whole.size(); n += 7) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
    int32_t rc = 0;
    // The result code is not examined, because a short piece may be refused while a longer one may
    // already hold a stream.
    ParseAsf(cut, &rc);  // a refusal or a partial description, never a crash
  }
}

// ---- Real files --------------------------------------------------------------------

// Sizes, sample rates, channel counts, format tags and durations as ffprobe
// reports them (its stream durations are the play duration less the
// preroll); codec names come from the files' codec lists, and the muxer
// writes no bit rates or frame rates.
TEST(AsfParser, RealFiles) {
  // Codec names are listed here because ffprobe's identifiers differ from the texts stored in the
  // files; the numbers are taken from ffprobe.
  struct Case {
    const char* file;
    int64_t format;
    std::string video_codec;  // empty: no video
    std::string audio_codec;
  };
  const Case cases[] = {
      {"asf/wma_wmav1.wma", TAV_FORMAT_WMA, "", "wmav1"},
      {"asf/wma_wmav2.wma", TAV_FORMAT_WMA, "", "Windows Media Audio V8"},
      {"asf/wmv_wmv2_wmav2.wmv", TAV_FORMAT_ASF, "wmv2", "Windows Media Audio V8"},
      {"asf/wmv_msmpeg4v3_wmav2.wmv", TAV_FORMAT_ASF, "msmpeg4v3", "Windows Media Audio V8"},
      // Two video streams without bit rates: the first (wmv2 160x120) is
      // reported, and it is ffprobe's first video stream.
      {"asf/asf_two_video.asf", TAV_FORMAT_ASF, "wmv2", "Windows Media Audio V8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(c.file));
    const std::string probe = test::ProbeJson(c.file);
    ASSERT_FALSE(bytes.empty());
    ASSERT_FALSE(probe.empty());
    int32_t rc = 0;
    auto p = ParseAsf(bytes, &rc);
    ASSERT_EQ(rc, kOk);
    // Rounds to the nearest millisecond, since a decimal fraction times 1000 can come out slightly
    // below the whole number and a plain cast would then lose one.
    const int64_t duration_ms =
        std::llround(std::stod(test::ProbeStream(probe, "audio", "duration")) * 1000);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), c.format);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), duration_ms);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), duration_ms);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_SEEKABLE), 1);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), c.video_codec.empty() ? 0 : 1);
    if (!c.video_codec.empty()) {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH),
                std::stoi(test::ProbeStream(probe, "video", "width")));
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_HEIGHT),
                std::stoi(test::ProbeStream(probe, "video", "height")));
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_DURATION), duration_ms);
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.video_codec);
    }
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.audio_codec);
    const AudioFormatRecord f = test::AudioProp(*p);
    // ffprobe prints the tag as hexadecimal text with a 0x prefix, which std::stoul accepts in
    // base 16.
    EXPECT_EQ(f.format_tag,
              std::stoul(test::ProbeStream(probe, "audio", "codec_tag"), nullptr, 16));
    EXPECT_EQ(f.channels, std::stoul(test::ProbeStream(probe, "audio", "channels")));
    EXPECT_EQ(f.samples_per_sec, std::stoul(test::ProbeStream(probe, "audio", "sample_rate")));
  }
}

// The texts here were stored by a real muxer rather than by the builders above, so a mistake
// shared by the builders and the parser would show.
TEST(AsfParser, RealFileTags) {
  int32_t rc = 0;
  auto p = ParseAsf(test::ReadFile(test::DataPath("asf/wma_wmav2.wma")), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "Fixture Title");
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUTHOR), "Fixture Artist");
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_GENRE), "Rock");
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_ALBUM), "Fixture Album");
}

// Goes through OpenParser instead of building the parser directly. A hint of ASF can still end as
// WMA, and without a hint the content decides.
TEST(AsfParser, ReachedThroughTheCascade) {
  struct Case {
    const char* file;
    int32_t format_code;  // the hint
    int64_t reported;
  };
  const Case cases[] = {
      {"asf/wmv_wmv2_wmav2.wmv", TAV_FORMAT_ASF, TAV_FORMAT_ASF},
      {"asf/wma_wmav2.wma", TAV_FORMAT_ASF, TAV_FORMAT_WMA},
      {"asf/wma_wmav1.wma", 0, TAV_FORMAT_WMA},  // the content pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Source and reader must outlive the parser, which is declared last and so destroyed first.
    test::VectorSource source(test::ReadFile(test::DataPath(c.file)));
    Reader reader(&source);
    std::unique_ptr<MediaParser> p = OpenParser(&reader, c.format_code, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), c.reported);
  }
}

// ---- Stream list and file tags ----------------------------------------------------

constexpr Guid kLanguageList = {
    0x7C4346A9, 0xEFE0, 0x4BFC, {0xB2, 0x29, 0x39, 0x3E, 0xDE, 0x41, 0x5C, 0x85}};
constexpr Guid kMetadataLibrary = {
    0x44231C94, 0x9498, 0x49D1, {0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54}};
constexpr Guid kCommandMedia = {
    0x59DACFC0, 0x59E6, 0x11D0, {0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};

// Each language has a single length byte that counts bytes with the terminator: "en-us" is stored
// as 12. Streams refer to an entry by its position, counted from 0.
Bytes LanguageList(const std::vector<std::string>& languages) {
  Bytes p;
  p.U16LE(static_cast<uint32_t>(languages.size()));
  for (const std::string& l : languages) {
    const Bytes text = Utf16(l);
    p.U8(static_cast<uint32_t>(text.size())).Append(text);
  }
  return Object(kLanguageList, p);
}

// Extended Stream Properties naming the stream's language and its name.
Bytes NamedStream(uint16_t number, uint16_t language_index, const std::string& name) {
  // An empty name still has its terminator, so it is stored with a length of 2. There is one name
  // and no payload extension record, and the frame time is 0.
  const Bytes text = Utf16(name);
  Bytes p;
  p.U64LE(0).U64LE(0).U32LE(64000).U32LE(1000).Fill(24);
  p.U16LE(number).U16LE(language_index).U64LE(0);
  p.U16LE(1).U16LE(0);
  p.U16LE(0).U16LE(static_cast<uint32_t>(text.size())).Append(text);
  return Object(kExtendedStreamProperties, p);
}

// A WM/Picture value: type, declared size, MIME type, description, and the
// bytes actually there.
Bytes Picture(uint8_t type, uint32_t declared, const std::string& mime, size_t bytes) {
  // The declared size goes into the value as given, independent of the bytes that follow, so a
  // tiny value can announce a huge picture. The empty description is just its terminator.
  return Bytes().U8(type).U32LE(declared).Append(Utf16(mime)).Append(Utf16("")).Fill(bytes, 0xD8);
}

// Stream number 0 means that the record describes the whole file; other numbers tie it to one
// stream.
struct LibraryRecord {
  uint16_t stream;
  std::string name;
  uint16_t type;
  Bytes data;
};

// Records are laid out as in the Metadata object, with a 32-bit data length, but under another
// identifier and with a name and stream number of their own.
Bytes MetadataLibrary(const std::vector<LibraryRecord>& records) {
  Bytes p;
  p.U16LE(static_cast<uint32_t>(records.size()));
  for (const LibraryRecord& r : records) {
    const Bytes name = Utf16(r.name);
    p.U16LE(0).U16LE(r.stream).U16LE(static_cast<uint32_t>(name.size())).U16LE(r.type);
    p.U32LE(static_cast<uint32_t>(r.data.size())).Append(name).Append(r.data);
  }
  return Object(kMetadataLibrary, p);
}

// Stream fields are ordinary properties whose identifier is made from the stream's index in the
// list, counted from 0, and the field.
int64_t StreamInt(const MediaParser& p, int32_t index, int32_t field) {
  return test::IntProp(p, TAV_STREAM_PROP(index, field));
}
// Empty when absent.
std::string StreamText(const MediaParser& p, int32_t index, int32_t field) {
  const int32_t id = TAV_STREAM_PROP(index, field);
  return test::HasProp(p, id) ? test::TextProp(p, id) : std::string();
}

// The language list and the stream names come before the streams, so the links by stream number
// and language index have to be resolved later. Stream 2 has index 1 and gets "de"; stream 3 has
// index 7 in a list of two and gets no language.
TEST(AsfParser, EveryStreamWithItsLanguageAndName) {
  int32_t rc = 0;
  auto p = ParseAsf(
      File({FileProperties(kTenSeconds, 0, kSeekableFlag),
            HeaderExtension({LanguageList({"en-us", "de"}), NamedStream(2, 1, "Kommentar"),
                             NamedStream(3, 7, "")}),
            VideoStream(1, "WMV3", 320, 240), AudioStream(2, 0x0161, 2, 44100),
            AudioStream(3, 0x0162, 6, 48000), StreamProperties(kCommandMedia, 4, Bytes().Fill(8)),
            BinaryStream(5, kZero, kZero, kZero, {})}),
      &rc);
  ASSERT_EQ(rc, kOk);
  ASSERT_EQ(test::IntProp(*p, TAV_PROP_STREAM_COUNT), 5);
  struct Row {
    uint32_t kind;
    const char* codec;
    const char* language;
    const char* title;
  };
  const Row rows[] = {
      {TAV_KIND_VIDEO, "wmv3", "", ""},
      {TAV_KIND_AUDIO, "wmav2", "de", "Kommentar"},
      // A language index past the list names none.
      {TAV_KIND_AUDIO, "wmapro", "", ""},
      // A stream type the parser does not read, and binary media that is not
      // audio: data.
      {TAV_KIND_DATA, "", "", ""},
      {TAV_KIND_DATA, "", "", ""},
  };
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(StreamInt(*p, i, TAV_STREAM_KIND), rows[i].kind);
    // The builders numbered the streams from 1 in file order, and the list keeps that order, so
    // the track is the index plus 1.
    EXPECT_EQ(StreamInt(*p, i, TAV_STREAM_TRACK_ID), i + 1);
    EXPECT_EQ(StreamText(*p, i, TAV_STREAM_CODEC_ID), rows[i].codec);
    EXPECT_EQ(StreamText(*p, i, TAV_STREAM_LANGUAGE), rows[i].language);
    EXPECT_EQ(StreamText(*p, i, TAV_STREAM_TITLE), rows[i].title);
  }
  EXPECT_EQ(StreamInt(*p, 0, TAV_STREAM_WIDTH), 320);
  EXPECT_EQ(StreamInt(*p, 2, TAV_STREAM_CHANNELS), 6);
  EXPECT_EQ(StreamInt(*p, 2, TAV_STREAM_SAMPLE_RATE), 48000);
  // A lossy codec's record names no sample size of the stream (ffprobe: 0).
  EXPECT_FALSE(test::HasProp(*p, TAV_STREAM_PROP(1, TAV_STREAM_BITS_PER_SAMPLE)));
  // The first-stream properties are unchanged: the audio with the higher
  // bit rate (the named stream's 64 kbit/s).
  EXPECT_EQ(test::AudioProp(*p).channels, 2);
}

// Each case states just the properties it is about. Paired values such as "3/12" are split into a
// number and a total, and numbers may be stored as text or in binary form.
TEST(AsfParser, FileTagsAndPicturesByTheirHeaders) {
  struct Case {
    const char* name;
    Bytes objects;
    std::vector<std::pair<int32_t, std::string>> texts;
    std::vector<std::pair<int32_t, int64_t>> numbers;
  };
  const Case cases[] = {
      {"Extended Content Description texts",
       ExtendedContentDescription({{"WM/Year", 0, Utf16("1999")},
                                   {"WM/TrackNumber", 0, Utf16("3/12")},
                                   {"WM/PartOfSet", 0, Utf16("2/3")},
                                   {"WM/AlbumArtist", 0, Utf16("AA")},
                                   {"WM/Composer", 0, Utf16("C")},
                                   {"WM/Publisher", 0, Utf16("P")},
                                   {"WM/EncodedBy", 0, Utf16("E")},
                                   {"Description", 0, Utf16("D")}}),
       {{TAV_PROP_DATE, "1999"},
        {TAV_PROP_ALBUM_ARTIST, "AA"},
        {TAV_PROP_COMPOSER, "C"},
        {TAV_PROP_PUBLISHER, "P"},
        {TAV_PROP_ENCODED_BY, "E"},
        {TAV_PROP_COMMENT, "D"}},
       {{TAV_PROP_TRACK_NUMBER, 3},
        {TAV_PROP_TRACK_TOTAL, 12},
        {TAV_PROP_DISC_NUMBER, 2},
        {TAV_PROP_DISC_TOTAL, 3}}},
      {"numbers as DWORD and WORD; WM/Track counts from 0 and yields to WM/TrackNumber",
       ExtendedContentDescription({{"WM/Track", 3, Bytes().U32LE(4)},
                                   {"WM/TrackNumber", 3, Bytes().U32LE(9)},
                                   {"WM/Year", 5, Bytes().U16LE(2004)}}),
       {{TAV_PROP_DATE, "2004"}},
       {{TAV_PROP_TRACK_NUMBER, 5}}},
      {"a number of the wrong width is passed over",
       ExtendedContentDescription({{"WM/TrackNumber", 3, Bytes().U16LE(9)}}),
       {},
       {}},
      {"Metadata Library records of the file, not of a stream",
       HeaderExtension({MetadataLibrary({{1, "WM/Composer", 0, Utf16("Stream's")},
                                         {0, "WM/Composer", 0, Utf16("File's")},
                                         {0, "WM/TrackNumber", 3, Bytes().U32LE(7)}})}),
       {{TAV_PROP_COMPOSER, "File's"}},
       {{TAV_PROP_TRACK_NUMBER, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseAsf(File({c.objects, AudioStream(1, 0x0161)}), &rc);
    ASSERT_EQ(rc, kOk);
    // The identifier is printed on failure because the loop gives no other hint which property
    // differed.
    for (const auto& t : c.texts) EXPECT_EQ(test::TextProp(*p, t.first), t.second) << t.first;
    for (const auto& n : c.numbers) EXPECT_EQ(test::IntProp(*p, n.first), n.second) << n.first;
    // The case without expected numbers checks the opposite: a value of 2 bytes under the 32-bit
    // type must not be taken for a track number.
    if (c.numbers.empty()) {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_TRACK_NUMBER));
    }
  }
}

TEST(AsfParser, PicturesAreListedFromTheirHeadersOnly) {
  // A cover that declares 1 GB in a value of a few bytes, a PNG in the
  // Metadata Library, and more pictures than the list holds.
  std::vector<Descriptor> many;
  // Seventy small pictures whose declared size of 10 is true. They exceed the length of the
  // attachment list, not the size of any field.
  for (int i = 0; i < 70; ++i) many.push_back({"WM/Picture", 1, Picture(4, 10, "image/png", 10)});
  struct Case {
    const char* name;
    std::vector<Bytes> objects;
    int64_t count;  // streams, the audio stream's included
  };
  const Case cases[] = {
      {"a 1 GB front cover declared in a short value",
       {ExtendedContentDescription({{"WM/Picture", 1, Picture(3, 1u << 30, "image/jpeg", 4)}})},
       2},
      {"a picture of the file in the Metadata Library",
       {HeaderExtension(
           {MetadataLibrary({{0, "WM/Picture", 1, Picture(3, 1u << 30, "image/jpeg", 4)}})})},
       2},
      {"a value cut inside its MIME type is no picture",
       {ExtendedContentDescription({{"WM/Picture", 1, Bytes().U8(3).U32LE(9).U16LE('i')}})},
       1},
      {"seventy pictures", {ExtendedContentDescription(many)}, 71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> objects = c.objects;
    objects.push_back(AudioStream(1, 0x0161));
    int32_t rc = 0;
    auto p = ParseAsf(File(objects), &rc);
    ASSERT_EQ(rc, kOk);
    ASSERT_EQ(test::IntProp(*p, TAV_PROP_STREAM_COUNT), c.count);
    // Only the audio stream is left when the picture was rejected, so there is no attachment to
    // look at.
    if (c.count == 1) continue;
    EXPECT_EQ(StreamInt(*p, 1, TAV_STREAM_KIND), TAV_KIND_ATTACHMENT);
    if (c.count == 2) {
      EXPECT_EQ(StreamText(*p, 1, TAV_STREAM_MIME_TYPE), "image/jpeg");
      EXPECT_EQ(StreamText(*p, 1, TAV_STREAM_CODEC_ID), "mjpeg");
      EXPECT_EQ(StreamInt(*p, 1, TAV_STREAM_PICTURE_TYPE), 3);
      // The size is the one declared in the picture's header, although four bytes are present.
      // This shows that it is reported without reading the picture.
      EXPECT_EQ(test::IntProp(*p, TAV_STREAM_PROP(1, TAV_STREAM_DATA_SIZE)), int64_t{1} << 30);
    } else {
      // Attachments past the bound are counted, not listed.
      EXPECT_EQ(StreamText(*p, 64, TAV_STREAM_CODEC_ID), "png");
      EXPECT_FALSE(test::HasProp(*p, TAV_STREAM_PROP(65, TAV_STREAM_KIND)));
    }
  }
}

// The stream list of the real files against ffprobe: kinds and codecs,
// sizes, rates and channels; the languages as the Language List stores them
// (ffprobe turns them into ISO 639-2); the file's tags.
TEST(AsfParser, RealFileStreamsAgreeWithFfprobe) {
  struct Case {
    const char* file;
    std::vector<std::string> languages;  // per stream, as stored
  };
  const Case cases[] = {
      {"asf/wmv_two_audio_tags.wmv", {"", "en", "de"}},
      {"asf/asf_two_video.asf", {"", "", ""}},
      {"asf/wma_wmav1.wma", {""}},
      {"asf/wmv_msmpeg4v3_wmav2.wmv", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string probe = test::ProbeJson(c.file);
    int32_t rc = 0;
    auto p = ParseAsf(test::ReadFile(test::DataPath(c.file)), &rc);
    ASSERT_EQ(rc, kOk);
    // The number is compared as text because ffprobe's fields are looked up as text.
    ASSERT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_STREAM_COUNT)),
              test::ProbeFormat(probe, "nb_streams"));
    for (int32_t i = 0; i < static_cast<int32_t>(c.languages.size()); ++i) {
      SCOPED_TRACE(i);
      // Finds the stream's entry in the JSON text; the lookups below take the first matching key
      // after that position. The comma in the search text keeps index 1 from matching 10.
      const size_t at = probe.find("\"index\": " + std::to_string(i) + ",");
      ASSERT_NE(at, std::string::npos);
      auto field = [&](const char* key) { return test::JsonValueAfter(probe, at, key); };
      EXPECT_EQ(StreamText(*p, i, TAV_STREAM_CODEC_ID), field("codec_name"));
      EXPECT_EQ(StreamText(*p, i, TAV_STREAM_LANGUAGE), c.languages[i]);
      // The files hold just video and audio, so whatever is not video must be audio for ffprobe as
      // well.
      if (StreamInt(*p, i, TAV_STREAM_KIND) == TAV_KIND_VIDEO) {
        EXPECT_EQ(field("codec_type"), "video");
        EXPECT_EQ(std::to_string(StreamInt(*p, i, TAV_STREAM_WIDTH)), field("width"));
        EXPECT_EQ(std::to_string(StreamInt(*p, i, TAV_STREAM_HEIGHT)), field("height"));
      } else {
        EXPECT_EQ(field("codec_type"), "audio");
        EXPECT_EQ(std::to_string(StreamInt(*p, i, TAV_STREAM_SAMPLE_RATE)), field("sample_rate"));
        EXPECT_EQ(std::to_string(StreamInt(*p, i, TAV_STREAM_CHANNELS)), field("channels"));
      }
    }
  }
  const std::string probe = test::ProbeJson("asf/wmv_two_audio_tags.wmv");
  int32_t rc = 0;
  auto p = ParseAsf(test::ReadFile(test::DataPath("asf/wmv_two_audio_tags.wmv")), &rc);
  ASSERT_EQ(rc, kOk);
  // Streams can have tags of their own earlier in the text, so the search starts at the format
  // section to reach the file's tags.
  const size_t tags = probe.find("\"tags\"", probe.find("\"format\": {"));
  auto tag = [&](const char* key) { return test::JsonValueAfter(probe, tags, key); };
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_DATE), tag("date"));
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_ALBUM_ARTIST), tag("album_artist"));
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_COMPOSER), tag("composer"));
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_COMMENT), tag("comment"));
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_PUBLISHER), tag("publisher"));
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_ENCODED_BY), tag("encoded_by"));
  // ffprobe keeps number and total in one text such as "3/12", while the parser reports two
  // numbers; they are joined again for the comparison.
  EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_TRACK_NUMBER)) + "/" +
                std::to_string(test::IntProp(*p, TAV_PROP_TRACK_TOTAL)),
            tag("track"));
  EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_DISC_NUMBER)) + "/" +
                std::to_string(test::IntProp(*p, TAV_PROP_DISC_TOTAL)),
            tag("disc"));
}

}  // namespace
}  // namespace tav
