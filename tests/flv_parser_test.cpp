/*
 * Builds FLV files byte by byte, parses them and checks the properties that come out, then does
 * the same with real files and ffprobe's figures. The builders nest: script values go into
 * entries, entries into a script tag, and tags into a file whose previous-tag sizes are either all
 * zero or properly chained. Most tests hand the finished bytes to ParseFlv and read properties
 * from the parser it returns; those that care about the amount of reading set up a source and a
 * Reader themselves. The expected values also fix which origin wins: metadata over timestamps for
 * durations, picture headers over metadata for sizes.
 */
#include "parsers/riff_asf/flv_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "detect/cascade.h"
#include "model/stream_list.h"
#include "support/probe_json.h"
#include "support/stream_probe.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;

// ---- Builder -------------------------------------------------------------------

constexpr uint8_t kAudio = 8, kVideo = 9, kScript = 18;

// The flags byte 5 announces both audio and video whatever tags follow. Tests with one kind of tag
// thereby also check that the parser reports the streams it met and not the ones announced.
Bytes Header() {
  return Bytes().Text("FLV").U8(1).U8(5).U32BE(9);
}

// The result starts with the 4-byte previous-tag size, left 0, followed by the 11-byte tag header:
// type, data size, low 24 bits of the timestamp, its high byte (0 here) and the stream id. A tag
// thus takes 15 bytes plus its data, and timestamps above 0xFFFFFF cannot be expressed.
Bytes Tag(uint8_t type, uint32_t timestamp, const Bytes& data) {
  Bytes b;
  b.U32BE(0).U8(type).U24BE(static_cast<uint32_t>(data.size())).U24BE(timestamp).U8(0).U24BE(0);
  return b.Append(data);
}

// The previous-tag sizes are all 0, so the last tag cannot be found from the end of such a file.
// ChainedFlv writes the real sizes.
Bytes Flv(const std::vector<Bytes>& tags) {
  Bytes b = Header();
  for (const Bytes& t : tags) b.Append(t);
  return b.U32BE(0);  // the last previous-tag size
}

// Script data values.
Bytes Name(const std::string& s) {
  // A length of 16 bits and the text, without a type byte: the form of keys and of class names.
  // String puts the type byte 2 in front to make it a value.
  return Bytes().U16BE(static_cast<uint32_t>(s.size())).Text(s);
}
Bytes Number(double v) {
  // The bits of the double are copied into an integer so that they can be written in big-endian
  // order; value type 0 goes ahead of them.
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof(bits));
  return Bytes().U8(0).U64BE(bits);
}
Bytes Boolean(bool v) {
  return Bytes().U8(1).U8(v ? 1 : 0);
}
Bytes String(const std::string& s) {
  return Bytes().U8(2).Append(Name(s));
}
Bytes ObjectEnd() {
  // An object ends with an empty key followed by type 9.
  return Bytes().U16BE(0).U8(9);
}

// The value carries its own type byte, so any script value, nested ones included, can stand behind
// a key.
struct Entry {
  std::string key;
  Bytes value;
};

// A script tag: its name, then an associative array of the entries.
Bytes Script(const std::string& name, const std::vector<Entry>& entries, uint32_t timestamp = 0) {
  // The name is a string value (type 2), the entries an associative array (type 8) with a 32-bit
  // count. The array is closed by an end marker as well, so a reader has two ways to tell where it
  // stops.
  Bytes d = Bytes().U8(2).Append(Name(name)).U8(8).U32BE(static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) d.Append(Name(e.key)).Append(e.value);
  d.Append(ObjectEnd());
  return Tag(kScript, timestamp, d);
}

Bytes Audio(uint8_t sound, uint32_t timestamp = 0) {
  // The sound byte holds codec, rate, sample size and channels. The 0x55 behind it is not 0, so an
  // AAC tag made here does not pass for a sequence header. The whole tag has 4 + 11 + 21 = 36
  // bytes, which the truncation test relies on.
  return Tag(kAudio, timestamp, Bytes().U8(sound).Fill(20, 0x55));
}

Bytes Video(uint8_t codec, const Bytes& picture, uint32_t timestamp = 0) {
  // The upper half of the first byte is frame type 1, a key frame, and the lower half the codec.
  // The trailing filler lengthens every picture header, so tests of a header cut short call Tag
  // directly.
  return Tag(kVideo, timestamp, Bytes().U8(0x10 | codec).Append(picture).Fill(8, 0x33));
}

// Sorenson H.263 picture header: start code (17 bits), version 0 (5),
// temporal reference 0 (8), picture size (3), then for sizes 0 and 1 the
// width and height in 8 or 16 bits each.
Bytes H263(uint32_t size_code, uint32_t width = 0, uint32_t height = 0) {
  std::vector<bool> bits;
  // Appends the low n bits of v, highest first. The fields do not start on byte boundaries, hence
  // the list of single bits.
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(((v >> i) & 1) != 0);
  };
  put(1, 17);
  put(0, 5);
  put(0, 8);
  put(size_code, 3);
  // The fields before this take 17 + 5 + 8 + 3 = 33 bits. Sizes of 8 bits bring the header to 49
  // bits and sizes of 16 bits to 65, so the padding to 80 bits below gives 10 bytes in every form.
  if (size_code == 0) put(width, 8), put(height, 8);
  if (size_code == 1) put(width, 16), put(height, 16);
  while (bits.size() % 8 != 0 || bits.size() < 80) bits.push_back(false);
  Bytes b;
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint32_t byte = 0;
    for (size_t j = 0; j < 8; ++j) byte = (byte << 1) | (bits[i + j] ? 1 : 0);
    b.U8(byte);
  }
  return b;
}

// The parser is returned after a refusal too, so that a test can look at the properties it was
// left with.
std::unique_ptr<FlvParser> ParseFlv(const std::vector<uint8_t>& bytes, int32_t* rc) {
  return test::RunParser<FlvParser>(bytes, rc);
}

// ---- Header and tags --------------------------------------------------------------

TEST(FlvParser, RefusesWhatIsNotFlvOrHasNoStreams) {
  int32_t rc = 0;
  auto p = ParseFlv(Bytes().Text("FWS").Fill(40), &rc);
  EXPECT_EQ(rc, kFail);
  // A refused file must not be left labelled with the FLV format code.
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), 0);
  // The metadata is well formed and has a duration, but it describes streams that are not there.
  p = ParseFlv(Flv({Script("onMetaData", {{"duration", Number(3)}})}), &rc);
  EXPECT_EQ(rc, kFail);
  // Video tags of codecs 1 and 8 are not recognised.
  p = ParseFlv(Flv({Video(1, Bytes().Fill(8)), Video(8, Bytes().Fill(8))}), &rc);
  EXPECT_EQ(rc, kFail);
  p = ParseFlv({}, &rc);
  EXPECT_EQ(rc, kFail);
}

TEST(FlvParser, AudioDescriptionFromTheFirstAudioTag) {
  struct Case {
    uint8_t sound;
    std::string name;
    uint16_t tag;
    uint32_t rate;
    uint16_t bits, channels;
    uint32_t bytes_per_second;
  };
  // The sound byte's upper four bits are the codec, the next two the rate, then one for the sample
  // size and one for the channels. 0x35 is codec 3, rate 1 (11025 Hz), 8 bits, stereo. Bytes per
  // second are rate * bits / 8 without the channel count: 44100 * 16 / 8 = 88200 for the stereo
  // row 0x2F.
  const Case cases[] = {
      {0x2F, "MPEG Layer-3", 0x0055, 44100, 16, 2, 88200},
      {0xA2, "AAC", 0x2006, 5500, 16, 1, 11000},
      {0x08, "PCM", 0x0001, 22050, 8, 1, 22050},
      {0x35, "PCM", 0x0001, 11025, 8, 2, 11025},
      {0x16, "ADPCM", 0x0002, 11025, 16, 1, 22050},
      {0x62, "Nellymoser", 0, 5500, 16, 1, 11000},
      {0xB6, "UnKnown", 0, 11025, 16, 1, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    // Only the first audio tag counts.
    auto p = ParseFlv(Flv({Audio(c.sound, 0), Audio(0x2F, 40)}), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_FLV);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.name);
    const AudioFormatRecord f = test::AudioProp(*p);
    EXPECT_EQ(f.format_tag, c.tag);
    EXPECT_EQ(f.samples_per_sec, c.rate);
    EXPECT_EQ(f.bits_per_sample, c.bits);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.avg_bytes_per_sec, c.bytes_per_second);
    EXPECT_EQ(f.block_align, 0);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), 40);  // the last timestamp
    // A last timestamp gives the stream a duration but not the file; that property needs the
    // metadata.
    EXPECT_FALSE(test::HasProp(*p, TAV_PROP_DURATION));
  }
}

TEST(FlvParser, VideoReaders) {
  struct Case {
    const char* name;
    Bytes tag;
    std::string codec;
    int64_t width, height;
    int64_t subtype;
  };
  // Screen video keeps each size in the low 12 bits of a word, so the 0x1000 or 0xF000 above it
  // must be masked off. VP6 counts blocks of 16 pixels, rows first: 0x0F and 0x14 are 15 * 16 =
  // 240 high and 20 * 16 = 320 wide. With alpha, three more bytes precede the same header.
  const Case cases[] = {
      {"H.263 CIF", Video(2, H263(2)), "H263", 352, 288, 0},
      {"H.263 QCIF", Video(2, H263(3)), "H263", 176, 144, 0},
      {"H.263 SQCIF", Video(2, H263(4)), "H263", 128, 96, 0},
      {"H.263 320x240", Video(2, H263(5)), "H263", 320, 240, 0},
      {"H.263 160x120", Video(2, H263(6)), "H263", 160, 120, 0},
      {"H.263 reserved size", Video(2, H263(7)), "H263", 0, 0, 0},
      {"H.263 8-bit size", Video(2, H263(0, 200, 150)), "H263", 200, 150, 0},
      {"H.263 16-bit size", Video(2, H263(1, 1280, 720)), "H263", 1280, 720, 0},
      {"screen video", Video(3, Bytes().U16BE(0x1000 | 640).U16BE(0x2000 | 480)), "Screen video",
       640, 480, 0},
      {"screen video 2", Video(6, Bytes().U16BE(0xF000 | 800).U16BE(600)), "Screen video", 800, 600,
       0},
      {"VP6 key frame", Video(4, Bytes{0x00, 0x00, 0x00, 0x0F, 0x14, 0x0F, 0x14}), "FLV4", 320, 240,
       1},
      {"VP6 with alpha",
       Video(5, Bytes{0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0F, 0x14, 0x0F, 0x14}), "FLV4", 320,
       240, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseFlv(Flv({c.tag}), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.codec);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), c.width);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HEIGHT), c.height);
    // The property's type is part of what callers see, so it is checked apart from the number.
    EXPECT_EQ(p->store().FindProperty(TAV_PROP_WIDTH)->type, PropertyType::kUInt32);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_SUBTYPE_CODE), c.subtype);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), 0);
  }
}

TEST(FlvParser, AnUnreadablePictureHeaderLeavesTheNextVideoTagToTry) {
  struct Case {
    const char* name;
    Bytes first;
  };
  // The codec 1 and 8 rows carry a readable 320x240 header, so a width of 320 would betray that a
  // tag with an unrecognised codec was used. The short VP6 row goes through Tag, because Video's
  // filler would supply the missing bytes.
  const Case cases[] = {
      {"codec 1", Video(1, H263(5))},
      {"codec 8", Video(8, H263(5))},
      {"H.263 without the start code's last bit", Video(2, Bytes().Fill(12))},
      {"VP6 cut short", Tag(kVideo, 0, Bytes{0x14, 0, 0, 0, 0x0F, 0x14})},
      {"video tag without data", Tag(kVideo, 0, Bytes())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseFlv(Flv({c.first, Video(2, H263(6))}), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), "H263");
    // A width of 160 can come from the second tag alone.
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 160);
  }
}

// ---- Metadata ---------------------------------------------------------------------

TEST(FlvParser, MetadataGivesDurationSizeRateAndFrameRate) {
  // The metadata says 12.5 seconds while the last tag stands at 12400 ms, so the two origins of a
  // duration can be told apart. The data rate is in units of 1,000 bit/s: 781.25 becomes 781250.
  const Bytes file = Flv({Script("onMetaData", {{"duration", Number(12.5)},
                                                {"width", Number(640)},
                                                {"height", Number(360)},
                                                {"videodatarate", Number(781.25)},
                                                {"framerate", Number(29.97)},
                                                {"encoder", String("Lavf")},
                                                {"stereo", Boolean(true)}}),
                          Video(7, Bytes().Fill(4), 0), Audio(0x2F, 0), Audio(0x2F, 12400)});
  int32_t rc = 0;
  auto p = ParseFlv(file, &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 12500);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_DURATION), 12500);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), 12500);
  // With AVC video the sizes of the metadata stand.
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), "H264");
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 640);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_HEIGHT), 360);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_BIT_RATE), 781250);
  EXPECT_DOUBLE_EQ(test::DoubleProp(*p, TAV_PROP_FRAME_RATE), 29.97);
}

TEST(FlvParser, PictureHeaderSizesReplaceThoseOfTheMetadata) {
  int32_t rc = 0;
  // The sizes 1 and 2 match no picture here, so a leftover from the metadata would show at once.
  auto p = ParseFlv(
      Flv({Script("onMetaData", {{"width", Number(1)}, {"height", Number(2)}}), Video(2, H263(5))}),
      &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 320);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_HEIGHT), 240);
}

TEST(FlvParser, OnlyTheFirstOnMetaDataTagCounts) {
  int32_t rc = 0;
  // not used
  auto p = ParseFlv(Flv({Script("onCuePoint", {{"duration", Number(99)}}),
                         Script("onMetaData", {{"duration", Number(2)}}),
                         Script("onMetaData", {{"duration", Number(7)}}), Audio(0x2F, 500)}),
                    &rc);
  ASSERT_EQ(rc, kOk);
  // 99 would come from a script tag of another name and 7 from the second metadata tag. The stream
  // duration below could also wrongly be 500, the last timestamp.
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 2000);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), 2000);
}

TEST(FlvParser, ANameOrKeyCutByTheTagsEndMatchesNothing) {
  // The tag ends after "onMetaData", but the name was to be 12 bytes long:
  // this is not the metadata, and the next script tag is examined.
  const Bytes cut_name = Tag(kScript, 0, Bytes().U8(2).U16BE(12).Text("onMetaData"));
  // The tag ends after "width", but the key was to be 7 bytes long.
  const Bytes cut_key = Tag(kScript, 0,
                            Bytes()
                                .U8(2)
                                .Append(Name("onMetaData"))
                                .U8(8)
                                .U32BE(2)
                                .Append(Name("height"))
                                .Append(Number(360))
                                .U16BE(7)
                                .Text("width"));
  int32_t rc = 0;
  auto p = ParseFlv(
      Flv({cut_name, Script("onMetaData", {{"duration", Number(3)}}), Audio(0x2F, 500)}), &rc);
  ASSERT_EQ(rc, kOk);
  // Had the cut name passed for the metadata, the real tag after it would have been ignored as a
  // second one and the duration lost.
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 3000);

  // The height was complete before the cut and is kept. The five letters present spell a known
  // key, so comparing just those against "width" would have matched.
  p = ParseFlv(Flv({cut_key, Video(7, Bytes().Fill(4))}), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_HEIGHT), 360);
  EXPECT_FALSE(test::HasProp(*p, TAV_PROP_WIDTH));
}

TEST(FlvParser, WithoutAMetadataDurationTheLastTimestampStands) {
  struct Case {
    const char* name;
    Bytes script;
  };
  // None of these durations can be used: each is absent, zero, of the wrong type or outside what
  // 32 bits of milliseconds hold.
  const Case cases[] = {
      {"no metadata", Bytes()},
      {"zero duration", Script("onMetaData", {{"duration", Number(0)}})},
      {"duration that is not a number", Script("onMetaData", {{"duration", String("5")}})},
      {"duration beyond 32 bits", Script("onMetaData", {{"duration", Number(1e300)}})},
      {"duration not a number", Script("onMetaData", {{"duration", Number(std::nan(""))}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> tags;
    if (c.script.size() > 0) tags.push_back(c.script);
    tags.push_back(Video(2, H263(6), 0));
    tags.push_back(Audio(0x2F, 100));
    // The three timestamp bytes differ, so reading them in the wrong order would give another
    // number.
    tags.push_back(Audio(0x2F, 0x123456));
    int32_t rc = 0;
    auto p = ParseFlv(Flv(tags), &rc);
    ASSERT_EQ(rc, kOk);
    // The fallback reaches the two stream durations, while the file's own duration stays absent.
    EXPECT_FALSE(test::HasProp(*p, TAV_PROP_DURATION));
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_DURATION), 0x123456);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), 0x123456);
  }
}

TEST(FlvParser, NestedValuesBeforeTheKeysArePassedOver) {
  // Objects, arrays, dates and long strings before "duration", as metadata
  // injectors write them.
  const Bytes keyframes = Bytes()
                              .U8(3)
                              .Append(Name("times"))
                              .U8(10)
                              .U32BE(2)
                              .Append(Number(0))
                              .Append(Number(1))
                              .Append(Name("filepositions"))
                              .U8(10)
                              .U32BE(1)
                              .Append(Number(13))
                              .Append(ObjectEnd());
  // A date is a double of 8 bytes and a time zone of 2, so 10 bytes must be skipped after the
  // type.
  const Bytes date = Bytes().U8(11).Fill(8, 0x42).U16BE(0);
  // Type 12 has a 32-bit length where the ordinary string has 16 bits.
  const Bytes long_string = Bytes().U8(12).U32BE(5).Text("hello");
  const Bytes ecma =
      Bytes().U8(8).U32BE(1).Append(Name("k")).Append(Boolean(false)).Append(ObjectEnd());
  // A typed object has its class name between the type byte and the first key. Taking that name
  // for a key would put the reader out of step.
  const Bytes typed =
      Bytes().U8(16).Append(Name("Class")).Append(Name("x")).Append(Number(1)).Append(ObjectEnd());
  int32_t rc = 0;
  // The duration stands last on purpose: one value skipped by a wrong number of bytes would shift
  // everything after it and lose this key. Type 5 has no content at all.
  auto p = ParseFlv(Flv({Script("onMetaData", {{"keyframes", keyframes},
                                               {"metadatadate", date},
                                               {"creator", long_string},
                                               {"nested", ecma},
                                               {"typed", typed},
                                               {"nothing", Bytes().U8(5)},
                                               {"duration", Number(4.25)}}),
                         Audio(0x2F)}),
                    &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 4250);
}

TEST(FlvParser, MetadataThatCannotBeReadEndsAtItsTag) {
  struct Case {
    const char* name;
    Bytes value;
  };
  Bytes deep;
  // Each level takes 4 bytes (type, 16-bit length, one letter), so the million levels make
  // 4,000,000 bytes and fit the 24-bit data size of a single tag. Descending once per level
  // without a limit could exhaust the stack.
  for (int i = 0; i < 1000000; ++i) deep.U8(3).Append(Name("o"));
  const Case cases[] = {
      {"objects nested a million deep", deep},
      {"a value type without a known length", Bytes().U8(17).Fill(12, 0x41)},
      {"an array claiming four billion values", Bytes().U8(10).U32BE(0xFFFFFFFF).Append(Number(1))},
      {"a string running past the tag", Bytes().U8(12).U32BE(0xFFFFFFF0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    // The array claims far more entries than it holds; the tags after the
    // script tag are still read in their places.
    Bytes d = Bytes().U8(2).Append(Name("onMetaData")).U8(8).U32BE(0xFFFFFFFF);
    d.Append(Name("odd")).Append(c.value);
    // The next tag is located by the script tag's data size and not by where the metadata reader
    // gave up. Width 176 and timestamp 77 are found only if that position is right.
    auto p = ParseFlv(Flv({Tag(kScript, 0, d), Video(2, H263(3)), Audio(0xA2, 77)}), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 176);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), "AAC");
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), 77);
  }
}

// ---- Truncation and size -----------------------------------------------------------

TEST(FlvParser, ATruncatedLastTagKeepsWhatWasGathered) {
  const Bytes whole = Flv({Audio(0x2F, 0), Video(2, H263(6), 40), Audio(0x2F, 80)});
  for (size_t cut : {size_t{0}, size_t{3}, size_t{8}, size_t{11}, size_t{14}}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> bytes = whole.data();
    // Removes the closing size (4 bytes) and the last audio tag (36), then gives back cut bytes of
    // that tag.
    bytes.resize(bytes.size() - 4 - 36 + cut);  // inside the last tag's header
    int32_t rc = 0;
    auto p = ParseFlv(bytes, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 160);
    // Of the bytes given back, 4 are the previous size, 1 the type, 3 the data size and 3 the
    // timestamp. From 11 on the timestamp 80 is whole and counts even without the tag's data;
    // below that the video tag's 40 stays the last.
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), cut >= 11 ? 80 : 40);
  }
}

TEST(FlvParser, EveryCutOfARealFileIsHandled) {
  const std::vector<uint8_t> whole = test::ReadFile(test::DataPath("flv/flv_flv1_mp3.flv"));
  ASSERT_FALSE(whole.empty());
  // Cuts at 0, 13, 26 and so on fall at varying places within tags. Either result is accepted; the
  // parse just has to come to an end without crashing.
  for (size_t n = 0; n < whole.size(); n += 13) {
    int32_t rc = 0;
    ParseFlv(std::vector<uint8_t>(whole.begin(), whole.begin() + n), &rc);
  }
}

// A 1 GiB file made on the fly: 64 tags of 16 MiB, the first audio, the
// second video; counts the bytes it hands out.
class LargeFlvSource final : public ByteSource {
 public:
  // The largest value a 24-bit data size can hold.
  static constexpr uint64_t kTagData = 0xFFFFFF;
  static constexpr uint64_t kTagBytes = 15 + kTagData;  // previous size, header, data
  static constexpr uint64_t kTags = 64;

  // This is 9 + 64 * 16777230 + 4 = 1073742733, just 909 bytes above 1 GiB.
  uint64_t TAV_MEMBERCALL GetSize() override { return 9 + kTags * kTagBytes + 4; }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    auto* out = static_cast<uint8_t*>(dst);
    uint32_t n = 0;
    // Bytes are computed one at a time, so the file takes no memory. A request that crosses the
    // end is shortened, and one that starts there delivers nothing and returns 0.
    for (; n < length && position_ < GetSize(); ++n) out[n] = ByteAt(position_++);
    *got = n;
    bytes_read += n;
    return n > 0 ? 1 : 0;
  }
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    const int64_t base = origin == 0   ? 0
                         : origin == 1 ? static_cast<int64_t>(position_)
                                       : static_cast<int64_t>(GetSize());
    // Positions before the start are refused. Those beyond the end are accepted, and a read from
    // there finds no data.
    if (base + offset < 0) return 0;
    position_ = static_cast<uint64_t>(base + offset);
    return 1;
  }
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  void TAV_MEMBERCALL Release(uint32_t) override {}

  uint64_t bytes_read = 0;

 private:
  static uint8_t ByteAt(uint64_t p) {
    static const uint8_t header[9] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9};
    if (p < 9) return header[p];
    // Leaves out the 9 header bytes and splits the position into the number of the tag and the
    // offset within it. Offsets 0 to 3 are the previous size and 4 to 14 the tag header; the data
    // begins at 15.
    const uint64_t tag = (p - 9) / kTagBytes;
    const uint64_t at = (p - 9) % kTagBytes;
    // The four bytes after the last tag, its closing size, read as zero.
    if (tag >= kTags) return 0;
    const uint32_t timestamp = static_cast<uint32_t>(tag * 1000);
    switch (at) {
      case 4:
        return tag == 1 ? 9 : 8;  // tag type
      case 5:
      case 6:
      case 7:
        return 0xFF;  // data size
      case 8:
        return static_cast<uint8_t>(timestamp >> 16);
      case 9:
        return static_cast<uint8_t>(timestamp >> 8);
      case 10:
        return static_cast<uint8_t>(timestamp);
      case 15:
        return tag == 1 ? 0x17 : 0x2F;  // AVC key frame; MP3 sound byte
      default:
        return 0;
    }
  }

  uint64_t position_ = 0;
};

// The source has neither metadata nor chained sizes, so the parser has to visit all 64 tags to
// learn the last timestamp. That makes it the costly case for the amount read.
TEST(FlvParser, ALargeFileIsReadOnlyAtItsTagHeaders) {
  LargeFlvSource source;
  ASSERT_GT(source.GetSize(), uint64_t{1} << 30);
  Reader reader(&source);
  FlvParser parser(&reader);
  ASSERT_EQ(parser.Parse(), kOk);
  // The last tag has index 63 and a timestamp of 63 * 1000.
  EXPECT_EQ(test::IntProp(parser, TAV_PROP_AUDIO_DURATION), 63000);
  EXPECT_EQ(test::TextProp(parser, TAV_PROP_VIDEO_CODEC), "H264");
  // The reader's first block, then one block at each tag header: none of
  // the 16 MiB of data between them.
  EXPECT_LE(source.bytes_read, (LargeFlvSource::kTags + 1) * Reader::kBlock);
}

// Tags with their real previous-tag sizes, as writers lay them out: each
// tag is preceded by the size of the one before it, and the file ends with
// the size of the last.
Bytes ChainedFlv(const std::vector<Bytes>& tags, const Bytes& trailer = Bytes()) {
  Bytes b = Header();
  uint32_t previous = 0;
  for (const Bytes& t : tags) {
    // Tag() writes 0 as the previous size: the real one goes in its place.
    Bytes tag = Bytes().U32BE(previous);
    // Skips the four placeholder bytes of the tag, so each tag passed in must come from Tag or a
    // builder on top of it.
    tag.data().insert(tag.data().end(), t.data().begin() + 4, t.data().end());
    b.Append(tag);
    // The stored size covers the tag header and data but not the size field itself: 36 - 4 = 32
    // for a tag made by Audio.
    previous = static_cast<uint32_t>(t.size() - 4);
  }
  return b.U32BE(previous).Append(trailer);
}

// The metadata, the first audio and video tags, then many audio tags: the
// last at timestamp 119960.
std::vector<Bytes> LongTags(bool with_metadata, bool with_duration, bool with_video) {
  std::vector<Bytes> tags;
  if (with_metadata) {
    std::vector<Entry> entries = {{"width", Number(160)}};
    // Without the duration the metadata tag is still there with a width. This separates a file
    // lacking metadata from one whose metadata lacks a duration.
    if (with_duration) entries.push_back({"duration", Number(7.5)});
    tags.push_back(Script("onMetaData", entries));
  }
  tags.push_back(Audio(0x2F, 0));
  if (with_video) tags.push_back(Video(7, Bytes().Fill(8), 0));
  // These tags come to about 3 MB, so a parser that walked them all could not keep within the few
  // reads allowed below.
  for (uint32_t i = 1; i < 3000; ++i)
    tags.push_back(Tag(kAudio, i * 40, Bytes().U8(0x2F).Fill(1000, 0x55)));
  return tags;
}

TEST(FlvParser, TheWalkEndsOnceNothingCanChangeAndTheLastTagIsFoundFromTheEnd) {
  // A tag header inside the last tag's data, which a trailing size could
  // point to: 11 bytes of header, timestamp 0x0F0000, then its data.
  const Bytes fake = Bytes().U8(kAudio).U24BE(5).U24BE(0x0F0000).U8(0).U24BE(0).Fill(5);
  std::vector<Bytes> with_fake = LongTags(true, false, true);
  // The real last tag has timestamp 120000. The fake one inside its data says 0x0F0000, which is
  // 983040, so following the false size would show in the duration.
  with_fake.push_back(Tag(kAudio, 120000, Bytes().U8(0x2F).Append(fake)));
  Bytes fake_trailer = ChainedFlv(with_fake);
  // The last size points to the fake header: 16 bytes before the size.
  fake_trailer.data().resize(fake_trailer.size() - 4);
  // The true size would be 11 + 1 + 16 = 28. The value 16 leads exactly to the fake header, whose
  // own data size agrees with it, so that tag alone gives no sign of being false.
  fake_trailer.U32BE(16);

  struct Case {
    const char* name;
    Bytes file;
    bool has_video;
    int64_t duration;       // of the streams
    int64_t file_duration;  // -1: none
    uint32_t max_reads;     // 0: the whole walk
  };
  // The walk may stop early once metadata, audio and video have all been met, since a missing one
  // could still turn up in a later tag. If the metadata has no duration, the last timestamp is
  // fetched through the closing size at the cost of one more read. When that size does not lead to
  // the last tag, the parser must fall back on the walk and arrive at the same answer.
  const Case cases[] = {
      {"metadata duration", ChainedFlv(LongTags(true, true, true)), true, 7500, 7500, 3},
      {"metadata duration, no chain", Flv(LongTags(true, true, true)), true, 7500, 7500, 3},
      {"no metadata duration: last tag from the end", ChainedFlv(LongTags(true, false, true)), true,
       119960, -1, 4},
      {"no chain: the walk", Flv(LongTags(true, false, true)), true, 119960, -1, 0},
      {"trailing bytes after the chain: the walk",
       ChainedFlv(LongTags(true, false, true), Bytes().Fill(3)), true, 119960, -1, 0},
      {"a size that points into a tag's data: the walk", fake_trailer, true, 120000, -1, 0},
      {"no metadata: the walk", ChainedFlv(LongTags(false, false, true)), true, 119960, -1, 0},
      {"no video: the walk", ChainedFlv(LongTags(true, true, false)), false, 7500, 7500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source is kept in the test because its read count is the evidence for the early stop.
    test::VectorSource source(c.file.data());
    Reader reader(&source);
    FlvParser parser(&reader);
    ASSERT_EQ(parser.Parse(), kOk);
    EXPECT_EQ(test::IntProp(parser, TAV_PROP_HAS_VIDEO), c.has_video ? 1 : 0);
    EXPECT_EQ(test::IntProp(parser, TAV_PROP_AUDIO_DURATION), c.duration);
    EXPECT_EQ(test::TextProp(parser, TAV_PROP_AUDIO_CODEC), "MPEG Layer-3");
    if (c.has_video) {
      EXPECT_EQ(test::IntProp(parser, TAV_PROP_VIDEO_DURATION), c.duration);
    }
    if (c.file_duration >= 0) {
      EXPECT_EQ(test::IntProp(parser, TAV_PROP_DURATION), c.file_duration);
    } else {
      EXPECT_FALSE(test::HasProp(parser, TAV_PROP_DURATION));
    }
    if (c.max_reads > 0) {
      // Rows that need the whole walk have a limit of 0 and skip this check; there just the values
      // matter.
      EXPECT_LE(source.reads, c.max_reads);
    }
  }
}

// ---- Real files --------------------------------------------------------------------

// Durations, sizes and frame rates as ffprobe reports them (ffmpeg writes
// them in the onMetaData tag).  The sample rate and channel count come from
// the audio tag's first byte, which for AAC always says 44100 Hz stereo:
// ffprobe's values are compared for the other codecs only.
// AAC: the sound byte says 44100 Hz stereo whatever the stream holds; the
// sequence header (packet type 0, then the AudioSpecificConfig) tells.
TEST(FlvParser, AacRateAndChannelsFromTheSequenceHeader) {
  struct Case {
    const char* name;
    Bytes data;  // the audio tag's data
    uint32_t rate;
    uint16_t channels;
  };
  // The configuration starts with 5 bits of object type, 4 of frequency index and 4 of channels:
  // 0x11 0x88 is type 2, index 3 (48000 Hz), one channel. Index 15 is followed by the rate itself
  // in 24 bits. Object type 31 is an escape with 6 more bits, which moves the index along: 0xF9
  // 0x4C 0x20 then reads index 6, or 24000 Hz.
  const Case cases[] = {
      {"48000 Hz mono", Bytes{0xAF, 0, 0x11, 0x88}, 48000, 1},
      {"22050 Hz stereo", Bytes{0xAF, 0, 0x13, 0x90}, 22050, 2},
      {"explicit 44100 Hz", Bytes{0xAF, 0, 0x17, 0x80, 0x56, 0x22, 0x10}, 44100, 2},
      {"escaped object type, 24000 Hz", Bytes{0xAF, 0, 0xF9, 0x4C, 0x20}, 24000, 1},
      // What the sound byte says stands for anything else.
      {"a raw frame first", Bytes{0xAF, 1, 0x11, 0x88}, 44100, 2},
      {"reserved frequency index", Bytes{0xAF, 0, 0x16, 0x88}, 44100, 2},
      {"configuration cut short", Bytes{0xAF, 0, 0x11}, 44100, 2},
      {"sound byte only", Bytes{0xAF}, 44100, 2},
      {"not AAC", Bytes{0x2F, 0, 0x11, 0x88}, 44100, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    // The second tag is a raw frame with the 44100 Hz stereo sound byte. It must not overwrite
    // what the first tag established.
    auto p = ParseFlv(Flv({Tag(kAudio, 0, c.data), Tag(kAudio, 23, Bytes{0xAF, 1, 0})}), &rc);
    ASSERT_EQ(rc, kOk);
    const AudioFormatRecord f = test::AudioProp(*p);
    EXPECT_EQ(f.samples_per_sec, c.rate);
    EXPECT_EQ(f.channels, c.channels);
    // The byte rate has to follow the corrected sample rate, not the one in the sound byte: 48000
    // * 16 / 8 = 96000 for the first row.
    EXPECT_EQ(f.avg_bytes_per_sec, c.rate * 16 / 8);
  }
}

TEST(FlvParser, RealFiles) {
  struct Case {
    const char* file;
    const char* video;  // null: no video
    std::string audio;
    uint16_t tag;
  };
  const Case cases[] = {
      {"flv/flv_flv1_mp3.flv", "H263", "MPEG Layer-3", 0x0055},
      {"flv/flv_h264_aac.flv", "H264", "AAC", 0x2006},
      {"flv/flv_h264_aac_48k_mono.flv", "H264", "AAC", 0x2006},
      {"flv/flv_audio_adpcm.flv", nullptr, "ADPCM", 0x0002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(c.file));
    const std::string probe = test::ProbeJson(c.file);
    ASSERT_FALSE(bytes.empty());
    ASSERT_FALSE(probe.empty());
    int32_t rc = 0;
    auto p = ParseFlv(bytes, &rc);
    ASSERT_EQ(rc, kOk);
    // ffprobe prints seconds with a fraction. Rounding to the nearest millisecond keeps a
    // floating-point product just below a whole number from coming out one too low.
    const int64_t duration_ms =
        std::llround(std::stod(test::ProbeFormat(probe, "duration")) * 1000);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_FLV);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), duration_ms);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), duration_ms);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.audio);
    const AudioFormatRecord f = test::AudioProp(*p);
    EXPECT_EQ(f.format_tag, c.tag);
    EXPECT_EQ(f.samples_per_sec, std::stoul(test::ProbeStream(probe, "audio", "sample_rate")));
    EXPECT_EQ(f.channels, std::stoul(test::ProbeStream(probe, "audio", "channels")));
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), c.video != nullptr ? 1 : 0);
    // ffprobe lists no video stream for the ADPCM file, so its sizes and frame rate are asked for
    // only where a codec is expected.
    if (c.video != nullptr) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.video);
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH),
                std::stoi(test::ProbeStream(probe, "video", "width")));
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_HEIGHT),
                std::stoi(test::ProbeStream(probe, "video", "height")));
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_DURATION), duration_ms);
      // The rate is a fraction in text. std::stod stops at the slash, so "10/1" gives 10 for the
      // whole string and 1 for the part after the slash.
      const std::string rate = test::ProbeStream(probe, "video", "r_frame_rate");  // "10/1"
      EXPECT_DOUBLE_EQ(test::DoubleProp(*p, TAV_PROP_FRAME_RATE),
                       std::stod(rate) / std::stod(rate.substr(rate.find('/') + 1)));
    }
  }
}

TEST(FlvParser, ReachedThroughTheCascade) {
  struct Case {
    const char* file;
    int32_t format_code;  // the hint
    int64_t reported;
  };
  const Case cases[] = {
      {"flv/flv_h264_aac.flv", TAV_FORMAT_FLV, TAV_FORMAT_FLV},
      {"flv/flv_audio_adpcm.flv", TAV_FORMAT_FLV, TAV_FORMAT_FLV},
      // Without a hint: by the signature in the content pass, before the MP3
      // scan that would take the MPEG audio in the tags.
      {"flv/flv_flv1_mp3.flv", TAV_FORMAT_UNKNOWN, TAV_FORMAT_FLV},
      {"flv/flv_h264_aac.flv", TAV_FORMAT_UNKNOWN, TAV_FORMAT_FLV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::VectorSource source(test::ReadFile(test::DataPath(c.file)));
    Reader reader(&source);
    // No file name is passed, so nothing but the hint and the content can lead to the FLV parser.
    std::unique_ptr<MediaParser> p = OpenParser(&reader, c.format_code, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), c.reported);
  }
}

// The audio and video stream as ffprobe lists them; the audio data rate of
// the metadata in kbit/s of 1,000 bit/s, as the video's (ffprobe counts
// 1,024), and the AAC profile of the sequence header.
TEST(FlvStreams, RealFilesAgainstFfprobe) {
  struct Case {
    const char* file;
    int64_t audio_bit_rate;
    const char* profile;
  };
  // The metadata's rate times 1,000 is expected: a stored 31.25 gives 31250, where ffprobe's
  // factor of 1,024 would give 32000. The codecs other than AAC have no profile, which reads as an
  // empty text.
  const Case cases[] = {
      {"flv/flv_h264_aac.flv", 31250, "LC"},
      {"flv/flv_h264_aac_48k_mono.flv", 31250, "LC"},
      {"flv/flv_flv1_mp3.flv", 31250, ""},
      {"flv/flv_audio_adpcm.flv", 125000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string probe = test::ProbeJson(c.file);
    ASSERT_FALSE(probe.empty());
    test::VectorSource source(test::ReadFile(test::DataPath(c.file)));
    Reader reader(&source);
    std::unique_ptr<MediaParser> p = OpenParser(&reader, TAV_FORMAT_FLV, 0, nullptr);
    ASSERT_NE(p, nullptr);
    test::ExpectStreamsAsProbed(*p, probe, 0, false);
    // Stream properties are addressed by stream index and field together, so the index of the
    // audio stream is looked up first and not assumed from the order of the tags.
    const int32_t audio = FirstStreamOf(p->store(), TAV_KIND_AUDIO).index();
    EXPECT_EQ(test::Num(*p, TAV_STREAM_PROP(audio, TAV_STREAM_BIT_RATE)), c.audio_bit_rate);
    EXPECT_EQ(test::Txt(*p, TAV_STREAM_PROP(audio, TAV_STREAM_PROFILE)), c.profile);
  }
}

}  // namespace
}  // namespace tav
