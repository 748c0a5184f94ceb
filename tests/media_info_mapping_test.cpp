// The MediaInfo field mapping, driven by tables of field texts, and the
// helpers that read numbers from those texts.
#include "external/media_info_mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace tav {
namespace {

using test::DoubleProp;
using test::HasProp;
using test::IntProp;
using test::TextProp;
using test::U16;
using test::U8;

// One-letter names for the stream kinds keep the field tables below narrow enough to read. The
// same field name may appear under more than one kind, so each row has to say which stream it
// belongs to.
constexpr MediaInfoStream G = MediaInfoStream::kGeneral;
constexpr MediaInfoStream V = MediaInfoStream::kVideo;
constexpr MediaInfoStream A = MediaInfoStream::kAudio;

// One row of a table: the text that a query for this kind and name receives. The value is UTF-8
// here and becomes UTF-16 when FakeFields stores it.
struct Field {
  MediaInfoStream kind;
  const char* name;
  std::string value;
};

// Answers from a table; every other field is empty.  Remembers the queries.
class FakeFields final : public MediaInfoFields {
 public:
  // Turns the rows into a lookup by kind and name. If two rows share both, the later one replaces
  // the earlier, so a table should hold a pair once.
  explicit FakeFields(const std::vector<Field>& fields) {
    for (const Field& f : fields) table_[{f.kind, f.name}] = U16(f.value);
  }
  // Logs the name before looking it up, so queries that find nothing are recorded too.
  // FieldsAskedInOrder depends on that, because its first run uses an empty table.
  std::u16string Get(MediaInfoStream kind, const char16_t* name) override {
    const std::string key = U8(name);
    queries.push_back(key);
    // Uses find rather than the index operator, so a query for an unknown field adds no entry to
    // the table.
    auto it = table_.find({kind, key});
    // A missing row and a row with an empty value give the same answer. Tables can therefore write
    // "" to mean that the field is absent, as the frame rate and duration cases do.
    return it == table_.end() ? std::u16string() : it->second;
  }
  // Names in the order asked, repeats included but without the stream kind. Asking video and then
  // audio for BitRate leaves two equal entries in a row.
  std::vector<std::string> queries;

 private:
  // The kind is part of the key, so {V, "BitRate"} and {A, "BitRate"} can hold different values in
  // one table.
  std::map<std::pair<MediaInfoStream, std::string>, std::u16string> table_;
};

// A parser that only holds the store, so the test readers can be used.
class StoreOnly final : public MediaParser {
 public:
  // There is no reader behind this parser. The tests use it for its property store alone, which is
  // filled by MapMediaInfoFields and not by parsing.
  StoreOnly() : MediaParser(nullptr) {}
  // Needed to make the class concrete; no test here calls it.
  int32_t Parse() override { return kOk; }
};

// All that one mapping run leaves behind: the returned code, the record, the property store inside
// the parser and the query log. Tests compare these with each other as well as with the expected
// values.
struct Mapped {
  // No case expects -1, so a value left over from here cannot pass for a result of the mapping.
  int32_t code = -1;
  // Starts out zeroed, so a record field that the mapping does not set reads as 0. Several tests
  // rely on this for their empty-field cases.
  TAV_InfoRecord record{};
  StoreOnly parser;
  std::vector<std::string> queries;
};

// Runs the mapping once over a table of fields, with a fresh store and record, so no property can
// carry over from one case to the next.
std::unique_ptr<Mapped> Map(const std::vector<Field>& fields) {
  auto m = std::make_unique<Mapped>();
  FakeFields fake(fields);
  m->code = MapMediaInfoFields(fake, m->parser.store(), m->record);
  // The fake dies when this function returns, so its log is copied into the result first.
  m->queries = fake.queries;
  return m;
}

// Reads the record's UTF-16 encoder text up to its terminator and returns it as UTF-8, for
// comparison with plain literals.
std::string Encoder(const TAV_InfoRecord& r) {
  return U8(r.encoder);
}

// Stands for a subtype property that was not stored. The subtypes expected in the tables are all
// positive, so it cannot be mistaken for one of them.
constexpr int64_t kAbsent = -1;

// Checks for the property before reading it, so that "not stored" and "stored with some value"
// stay apart in a single comparison.
int64_t SubtypeOrAbsent(const MediaParser& p) {
  return HasProp(p, TAV_PROP_SUBTYPE_CODE) ? IntProp(p, TAV_PROP_SUBTYPE_CODE) : kAbsent;
}

// Format text picks the container code; a second field then picks the subtype: the video version
// for program streams, CodecID for the MP4 family, the video Codec for AVI and Windows Media.
// Containers without subtypes must leave the property out rather than store 0.
TEST(MediaInfoMapping, ContainerAndSubtype) {
  struct Case {
    const char* name;
    std::vector<Field> fields;
    int32_t code;
    int64_t subtype;
  };
  // Format and AVI codec names match in either letter case, but blanks count: "M4A" gives 300
  // while "M4A " falls back to 200, and "XVID" gives 5 while "XVID " falls back to 1. An unknown
  // format still stores the code 0.
  const Case kCases[] = {
      {"program stream, version 2",
       {{G, "Format", "MPEG-PS"}, {V, "Format_Version", "Version 2"}},
       257,
       101},
      {"program stream, version 1",
       {{G, "Format", "MPEG-PS"}, {V, "Format_Version", "Version 1"}},
       257,
       100},
      {"transport stream without video", {{G, "Format", "MPEG-TS"}}, 257, 101},
      {"BDAV", {{G, "Format", "BDAV"}}, 257, 101},
      {"BDMV", {{G, "Format", "BDMV"}}, 257, 101},
      {"MP4 isom", {{G, "Format", "MPEG-4"}, {G, "CodecID", "isom"}}, 264, 200},
      {"MP4 3gp5", {{G, "Format", "MPEG-4"}, {G, "CodecID", "3gp5"}}, 264, 201},
      {"MP4 mmp4", {{G, "Format", "MPEG-4"}, {G, "CodecID", "mmp4"}}, 264, 201},
      {"MP4 3g2a", {{G, "Format", "MPEG-4"}, {G, "CodecID", "3g2a"}}, 264, 202},
      {"MP4 avc1", {{G, "Format", "MPEG-4"}, {G, "CodecID", "avc1"}}, 264, 203},
      {"MP4 M4A", {{G, "Format", "MPEG-4"}, {G, "CodecID", "M4A"}}, 264, 300},
      {"MP4 M4A and a blank", {{G, "Format", "MPEG-4"}, {G, "CodecID", "M4A "}}, 264, 200},
      {"MP4 unknown brand", {{G, "Format", "MPEG-4"}, {G, "CodecID", "qt  "}}, 264, 200},
      {"3GS6 text", {{G, "Format", "3GS6"}}, 264, 200},
      {"KDDI text", {{G, "Format", "KDDI"}}, 264, 200},
      {"QuickTime by profile",
       {{G, "Format", "MPEG-4"}, {G, "Format_Profile", "QuickTime"}},
       259,
       kAbsent},
      {"QuickTime by format", {{G, "Format", "QuickTime"}}, 259, kAbsent},
      {"H.264 elementary stream", {{G, "Format", "AVC"}}, 267, 203},
      {"Windows Media, M4S2", {{G, "Format", "Windows Media"}, {V, "Codec", "M4S2"}}, 258, 263},
      {"Windows Media, other codec",
       {{G, "Format", "Windows Media"}, {V, "Codec", "WMV3"}},
       258,
       kAbsent},
      {"AVI XVID", {{G, "Format", "AVI"}, {V, "Codec", "XVID"}}, 256, 5},
      {"AVI dvsd upper-cased", {{G, "Format", "AVI"}, {V, "Codec", "dvsd"}}, 256, 3},
      {"AVI DV", {{G, "Format", "AVI"}, {V, "Codec", "DV"}}, 256, 2},
      {"AVI DIV3", {{G, "Format", "AVI"}, {V, "Codec", "DIV3"}}, 256, 5},
      {"AVI MPG1", {{G, "Format", "AVI"}, {V, "Codec", "MPG1"}}, 256, 9},
      {"AVI MPG2", {{G, "Format", "AVI"}, {V, "Codec", "MPG2"}}, 256, 8},
      {"AVI H264", {{G, "Format", "AVI"}, {V, "Codec", "H264"}}, 256, 6},
      {"AVI mjpg", {{G, "Format", "AVI"}, {V, "Codec", "mjpg"}}, 256, 4},
      {"AVI other codec", {{G, "Format", "AVI"}, {V, "Codec", "WVC1"}}, 256, 1},
      {"AVI codec with a suffix", {{G, "Format", "AVI"}, {V, "Codec", "XVID "}}, 256, 1},
      {"DivX", {{G, "Format", "DivX"}}, 256, 1},
      {"Matroska, lower case", {{G, "Format", "matroska"}}, 270, kAbsent},
      {"Flash Video", {{G, "Format", "Flash Video"}}, 0, kAbsent},
      {"no format at all", {}, 0, kAbsent},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto m = Map(c.fields);
    // The code goes to three places: the return value, the property and the record. They agree for
    // these tables; BitRatesCountsAndAudioOnlyMp4 covers the case where the record differs from
    // the other two.
    EXPECT_EQ(m->code, c.code);
    EXPECT_EQ(IntProp(m->parser, TAV_PROP_FORMAT_CODE), c.code);
    EXPECT_EQ(m->record.format_code, c.code);
    EXPECT_EQ(SubtypeOrAbsent(m->parser), c.subtype);
  }
}

// Camera fields can turn a QuickTime file into MP4: the code changes from 259 to 264 and the
// subtype then follows the brand, so "3gp4" gives 201 and "qt  " the default 200. Files that were
// MP4 already keep their code and get the handler and encoder texts without the two marks.
TEST(MediaInfoMapping, CameraRules) {
  struct Case {
    const char* name;
    std::vector<Field> fields;
    int32_t code;
    int64_t subtype;
    // Set just for files that were first taken for QuickTime and whose application text names the
    // camera maker. An AMBA field alone does not set it.
    bool casio_mark;
    // Set for a QuickTime file by either camera field, the application text or AMBA. An MP4 file
    // with the same fields goes without it.
    bool ambarella_mark;
    bool handler;  // property 21 "mbarella avc"
    const char* encoder;
  };
  const Case kCases[] = {
      {"QuickTime from a CASIO camera",
       {{G, "Format", "MPEG-4"},
        {G, "Format_Profile", "QuickTime"},
        {G, "CodecID", "qt  "},
        {G, "Encoded_Application", "CASIO EX-ZR100"},
        {G, "Encoded_Library", "ignored"}},
       264,
       200,
       true,
       true,
       true,
       "AMBA"},
      {"QuickTime, CASIO in lower case",
       {{G, "Format", "QuickTime"}, {G, "Encoded_Application", "casio qv"}},
       264,
       200,
       true,
       true,
       true,
       "AMBA"},
      {"QuickTime with an AMBA field",
       {{G, "Format", "QuickTime"}, {G, "AMBA", "1"}, {G, "CodecID", "3gp4"}},
       264,
       201,
       false,
       true,
       true,
       "AMBA"},
      {"QuickTime from elsewhere",
       {{G, "Format", "QuickTime"},
        {G, "Encoded_Application", "Lavf"},
        {G, "Encoded_Library", "Lavf59"}},
       259,
       kAbsent,
       false,
       false,
       false,
       "Lavf59"},
      {"MP4 from a CASIO camera",
       {{G, "Format", "MPEG-4"}, {G, "CodecID", "isom"}, {G, "Encoded_Application", "CASIO"}},
       264,
       200,
       false,
       false,
       true,
       "AMBA"},
      {"MP4 with an AMBA field",
       {{G, "Format", "MPEG-4"}, {G, "AMBA", "x"}},
       264,
       200,
       false,
       false,
       true,
       "AMBA"},
      {"AVI ignores the camera fields",
       {{G, "Format", "AVI"}, {G, "Encoded_Application", "CASIO"}, {G, "AMBA", "x"}},
       256,
       1,
       false,
       false,
       false,
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto m = Map(c.fields);
    EXPECT_EQ(m->code, c.code);
    EXPECT_EQ(m->record.format_code, c.code);
    EXPECT_EQ(SubtypeOrAbsent(m->parser), c.subtype);
    // Presence is compared in both directions, so a mark stored for the wrong file fails as surely
    // as a missing one. The value is read just where the mark is expected.
    EXPECT_EQ(HasProp(m->parser, TAV_PROP_CASIO_MARK), c.casio_mark);
    EXPECT_EQ(HasProp(m->parser, TAV_PROP_AMBARELLA_MARK), c.ambarella_mark);
    if (c.casio_mark) {
      EXPECT_EQ(IntProp(m->parser, TAV_PROP_CASIO_MARK), 1);
    }
    if (c.ambarella_mark) {
      EXPECT_EQ(IntProp(m->parser, TAV_PROP_AMBARELLA_MARK), 1);
    }
    EXPECT_EQ(HasProp(m->parser, TAV_PROP_VIDEO_HANDLER), c.handler);
    if (c.handler) {
      // The text is compared letter for letter, starting at the "m". Changing the stored string
      // breaks this check.
      EXPECT_EQ(TextProp(m->parser, TAV_PROP_VIDEO_HANDLER), "mbarella avc");
    }
    // For camera files the fixed "AMBA" replaces the library text: the first case supplies
    // "ignored" as Encoded_Library and must not see it here. Record and property have to carry the
    // same text.
    EXPECT_EQ(Encoder(m->record), c.encoder);
    EXPECT_EQ(TextProp(m->parser, TAV_PROP_ENCODER), c.encoder);
  }
}

// Where the encoder text comes from when no camera rule applies: the library text if there is one,
// otherwise "AMBA" for a matching video title, otherwise an empty text that is still stored as a
// property.
TEST(MediaInfoMapping, EncoderText) {
  {
    SCOPED_TRACE("camera title");
    auto m = Map({{V, "Title", "Ambarella A7 AVC"}});
    EXPECT_EQ(Encoder(m->record), "AMBA");
  }
  {
    SCOPED_TRACE("the title test is case-sensitive");
    auto m = Map({{V, "Title", "AMBARELLA"}});
    EXPECT_EQ(Encoder(m->record), "");
    EXPECT_EQ(TextProp(m->parser, TAV_PROP_ENCODER), "");
  }
  {
    SCOPED_TRACE("a library text wins over the title");
    auto m = Map({{G, "Encoded_Library", "x264 core"}, {V, "Title", "Ambarella"}});
    EXPECT_EQ(Encoder(m->record), "x264 core");
  }
  {
    // The record holds 127 units and a terminator; the bytes after the text
    // stay zero.
    SCOPED_TRACE("long library text");
    auto m = Map({{G, "Encoded_Library", std::string(300, 'e')}});
    EXPECT_EQ(Encoder(m->record), std::string(127, 'e'));
    // Index 127 is the 128th and last unit, which must stay the terminator. Of the 300 letters
    // given, 127 are kept, and the property is cut at the same place.
    EXPECT_EQ(m->record.encoder[127], 0);
    EXPECT_EQ(TextProp(m->parser, TAV_PROP_ENCODER), std::string(127, 'e'));
    // Nothing in this table concerns video_3d, so it must still hold the zero it started with
    // after an overlong text was copied.
    EXPECT_EQ(m->record.video_3d, 0);
  }
}

// Sizes are whole numbers cut to 16 bits, and the frame rate is a decimal. Both are written to the
// record and to the store.
TEST(MediaInfoMapping, PictureSizeAndFrameRate) {
  auto m = Map({{V, "Width", "1920"}, {V, "Height", "1080"}, {V, "FrameRate", "29.970"}});
  EXPECT_EQ(m->record.width, 1920);
  EXPECT_EQ(m->record.height, 1080);
  EXPECT_EQ(IntProp(m->parser, TAV_PROP_WIDTH), 1920);
  // IntProp returns a number without showing how it was stored, so the property's type is checked
  // separately.
  EXPECT_EQ(m->parser.store().FindProperty(TAV_PROP_WIDTH)->type, PropertyType::kInt16);
  EXPECT_EQ(IntProp(m->parser, TAV_PROP_HEIGHT), 1080);
  EXPECT_DOUBLE_EQ(m->record.frame_rate, 29.97);
  EXPECT_DOUBLE_EQ(DoubleProp(m->parser, TAV_PROP_FRAME_RATE), 29.97);

  // Only the low 16 bits of a width fit the record.
  EXPECT_EQ(Map({{V, "Width", "70000"}})->record.width, 70000 & 0xFFFF);

  struct Rate {
    const char* text;
    // Separates a missing rate from an unreadable one. Both leave 0 in the record, but only the
    // unreadable one stores a property.
    bool stored;
    double value;
  };
  const Rate kRates[] = {
      {"", false, 0},          // no field: nothing touched
      {"25.000", true, 25.0},  //
      {"25,000", true, 25.0},  // the separator is a period whatever the locale
      {"abc", true, 0.0},      // unreadable: 0
      {"nan", true, 0.0},      // not a number: 0 rather than NaN
  };
  for (const Rate& r : kRates) {
    SCOPED_TRACE(r.text);
    auto mr = Map({{V, "FrameRate", r.text}});
    EXPECT_EQ(HasProp(mr->parser, TAV_PROP_FRAME_RATE), r.stored);
    // A NaN would fail this comparison whatever was expected, since NaN equals nothing, so the
    // "nan" row does prove that 0 was written.
    EXPECT_DOUBLE_EQ(mr->record.frame_rate, r.value);
    if (r.stored) {
      EXPECT_DOUBLE_EQ(DoubleProp(mr->parser, TAV_PROP_FRAME_RATE), r.value);
    }
  }
}

// The text is read as integer, colon, integer. Reading stops at the first character that does not
// fit: "1.85:1" yields 1 and halts at the period, " 21 : 9" yields 21 and halts at the blank
// before the colon. In both the denominator stays 0.
TEST(MediaInfoMapping, DisplayAspect) {
  struct Case {
    const char* text;
    int32_t numerator;
    int32_t denominator;
  };
  const Case kCases[] = {
      {"16:9", 16, 9},    {"4:3", 4, 3}, {"1.85:1", 1, 0},
      {" 21 : 9", 21, 0}, {"", 0, 0},    {"wide", 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto m = Map({{V, "DisplayAspectRatio/String", c.text}});
    EXPECT_EQ(m->record.aspect_numerator, c.numerator);
    EXPECT_EQ(m->record.aspect_denominator, c.denominator);
    // A zero denominator means no ratio can be computed, so no property is stored, although the
    // record may still keep the numerator that was read.
    EXPECT_EQ(HasProp(m->parser, TAV_PROP_ASPECT_RATIO), c.denominator != 0);
    if (c.denominator != 0) {
      EXPECT_DOUBLE_EQ(DoubleProp(m->parser, TAV_PROP_ASPECT_RATIO),
                       static_cast<double>(c.numerator) / c.denominator);
    }
  }
}

// Progressive gives 0 whatever the field order says. Anything else depends on the order: TFF gives
// 1 and the rest give 2, which is why a file without video also ends up with 2.
TEST(MediaInfoMapping, ScanType) {
  struct Case {
    const char* name;
    std::vector<Field> fields;
    uint32_t scan_type;
  };
  const Case kCases[] = {
      {"progressive", {{V, "ScanType", "Progressive"}, {V, "ScanOrder", "TFF"}}, 0},
      {"interlaced, top field first", {{V, "ScanType", "Interlaced"}, {V, "ScanOrder", "TFF"}}, 1},
      {"interlaced, bottom field first",
       {{V, "ScanType", "Interlaced"}, {V, "ScanOrder", "BFF"}},
       2},
      {"no video", {}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto m = Map(c.fields);
    EXPECT_EQ(m->record.scan_type, c.scan_type);
    EXPECT_EQ(IntProp(m->parser, TAV_PROP_SCAN_TYPE), c.scan_type);
  }
}

// The frame count is computed, not read: the rate and the seconds are both cut to whole numbers
// before multiplying. For 29.970 and 95040 ms that is 29 * 95 = 2755, and 999 ms counts as 0
// seconds, so 0 frames.
TEST(MediaInfoMapping, DurationAndFrameCount) {
  struct Case {
    const char* rate;
    const char* duration;
    int64_t duration_ms;
    int64_t frames;
  };
  // In the last row the product is 2,000,000,000,000 and its low 32 bits are 2,840,207,360. That
  // is above the largest signed 32-bit value, so the count must come back as a positive number and
  // not wrapped to a negative one.
  const Case kCases[] = {
      {"25.000", "95040", 95040, 25 * 95},
      {"29.970", "95040.000", 95040, 29 * 95},  // whole frames times whole seconds
      {"25.000", "999", 999, 0},
      {"", "95040", 95040, 0},
      {"25.000", "", 0, 0},
      // A product beyond 32 bits keeps its low half instead of overflowing.
      {"1000000", "2000000000", 2000000000, (int64_t{1000000} * 2000000) & 0xFFFFFFFF},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.rate) + " x " + c.duration);
    auto m = Map({{V, "FrameRate", c.rate}, {G, "Duration", c.duration}});
    EXPECT_EQ(IntProp(m->parser, TAV_PROP_DURATION), c.duration_ms);
    EXPECT_EQ(IntProp(m->parser, TAV_PROP_FRAME_COUNT), c.frames);
  }
}

TEST(MediaInfoMapping, BitRatesCountsAndAudioOnlyMp4) {
  auto m = Map({{G, "Format", "MPEG-4"},
                {G, "CodecID", "M4A "},
                {V, "BitRate", "45076"},
                {A, "BitRate", "69937"},
                {V, "StreamCount", "1"},
                {A, "StreamCount", "1"}});
  // The video stream count of 1 keeps this an MP4 file; the audio-only rule below needs that count
  // to be missing.
  EXPECT_EQ(m->code, 264);
  EXPECT_EQ(m->record.video_bit_rate, 45076u);
  EXPECT_EQ(m->record.audio_bit_rate, 69937u);
  EXPECT_EQ(IntProp(m->parser, TAV_PROP_VIDEO_BIT_RATE), 45076);
  EXPECT_EQ(IntProp(m->parser, TAV_PROP_AUDIO_BIT_RATE), 69937);
  EXPECT_EQ(IntProp(m->parser, TAV_PROP_HAS_VIDEO), 1);
  EXPECT_EQ(IntProp(m->parser, TAV_PROP_HAS_AUDIO), 1);

  // An MP4-family file with audio alone is an audio file; the brand's subtype
  // gives way, and the record keeps the container's code.
  auto audio = Map({{G, "Format", "MPEG-4"}, {G, "CodecID", "M4A"}, {A, "StreamCount", "1"}});
  EXPECT_EQ(audio->code, 4);
  EXPECT_EQ(IntProp(audio->parser, TAV_PROP_FORMAT_CODE), 4);
  // The brand "M4A" alone would give 300, as in ContainerAndSubtype. The audio-only rule comes
  // later and overwrites it with 200.
  EXPECT_EQ(IntProp(audio->parser, TAV_PROP_SUBTYPE_CODE), 200);
  EXPECT_EQ(audio->record.format_code, 264);
  // An empty stream count stores no property at all, so "no video" shows up as absence, not as 0.
  EXPECT_FALSE(HasProp(audio->parser, TAV_PROP_HAS_VIDEO));

  // Other containers keep their code without video.
  auto mkv = Map({{G, "Format", "Matroska"}, {A, "StreamCount", "1"}});
  EXPECT_EQ(mkv->code, 270);
  EXPECT_EQ(IntProp(mkv->parser, TAV_PROP_FORMAT_CODE), 270);
}

// Number fields may list several values or carry decimals. The leading integer counts: "44100 /
// 22050" gives 44100, "6 / 2" gives 6 channels and "2021.333" gives 2021 ms.
TEST(MediaInfoMapping, CodecsAudioFormatAndDepth) {
  auto m = Map({{V, "Codec", "AVC"},
                {A, "Codec", "AAC LC"},
                {A, "Resolution", "16"},
                {A, "SamplingRate", "44100 / 22050"},
                {A, "Channel(s)", "6 / 2"},
                {V, "Resolution", "8"},
                {V, "Duration", "2000"},
                {A, "Duration", "2021.333"}});
  EXPECT_EQ(TextProp(m->parser, TAV_PROP_VIDEO_CODEC), "AVC");
  EXPECT_EQ(TextProp(m->parser, TAV_PROP_AUDIO_CODEC), "AAC LC");
  const AudioFormatRecord audio = test::AudioProp(m->parser);
  EXPECT_EQ(audio.bits_per_sample, 16);
  EXPECT_EQ(audio.samples_per_sec, 44100u);
  EXPECT_EQ(audio.channels, 6);
  // No field supplies the tag or the byte rate, so both stay 0 even though rate, channels and
  // depth are known.
  EXPECT_EQ(audio.format_tag, 0);
  EXPECT_EQ(audio.avg_bytes_per_sec, 0u);
  EXPECT_EQ(IntProp(m->parser, TAV_PROP_VIDEO_BIT_DEPTH), 8);
  EXPECT_EQ(m->parser.store().FindProperty(TAV_PROP_VIDEO_DURATION)->type, PropertyType::kInt64);
  EXPECT_EQ(IntProp(m->parser, TAV_PROP_VIDEO_DURATION), 2000);
  EXPECT_EQ(IntProp(m->parser, TAV_PROP_AUDIO_DURATION), 2021);
  EXPECT_EQ(m->record.video_duration_ms, 2000);
  EXPECT_EQ(m->record.audio_duration_ms, 2021);

  // Codec names keep their first 127 units.
  auto longer = Map({{V, "Codec", std::string(200, 'c')}});
  EXPECT_EQ(TextProp(longer->parser, TAV_PROP_VIDEO_CODEC), std::string(127, 'c'));
}

// Separates properties that are stored even when their field is empty, with 0 or an empty text,
// from those left out altogether. Code that tests for presence depends on which group a property
// is in.
TEST(MediaInfoMapping, EmptyFieldsLeaveZeros) {
  auto m = Map({});
  EXPECT_EQ(m->code, 0);
  for (int32_t id : {TAV_PROP_FORMAT_CODE, TAV_PROP_WIDTH, TAV_PROP_HEIGHT, TAV_PROP_DURATION,
                     TAV_PROP_FRAME_COUNT, TAV_PROP_VIDEO_BIT_RATE, TAV_PROP_AUDIO_BIT_RATE,
                     TAV_PROP_VIDEO_BIT_DEPTH, TAV_PROP_VIDEO_DURATION, TAV_PROP_AUDIO_DURATION}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(IntProp(m->parser, id), 0);
  }
  EXPECT_EQ(IntProp(m->parser, TAV_PROP_SCAN_TYPE), 2);
  EXPECT_EQ(TextProp(m->parser, TAV_PROP_VIDEO_CODEC), "");
  EXPECT_EQ(TextProp(m->parser, TAV_PROP_AUDIO_CODEC), "");
  EXPECT_EQ(TextProp(m->parser, TAV_PROP_ENCODER), "");
  EXPECT_EQ(test::AudioProp(m->parser).samples_per_sec, 0u);
  for (int32_t id : {TAV_PROP_SUBTYPE_CODE, TAV_PROP_FRAME_RATE, TAV_PROP_ASPECT_RATIO,
                     TAV_PROP_HAS_VIDEO, TAV_PROP_HAS_AUDIO, TAV_PROP_VIDEO_HANDLER}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(HasProp(m->parser, id));
  }
  // Compares the whole record, including fields no other check here names. Scan type is the one
  // member that is not zero for empty input.
  TAV_InfoRecord zero{};
  zero.scan_type = 2;
  EXPECT_EQ(std::memcmp(&m->record, &zero, sizeof zero), 0);
}

// The fields asked for, in the order asked: the five conditional ones only
// when their step needs them.
TEST(MediaInfoMapping, FieldsAskedInOrder) {
  // With no fields given, the encoder step asks for Encoded_Library and Title, and ScanOrder is
  // asked because ScanType is not progressive. The camera fields are missing since the format is
  // not of the MP4 or QuickTime kind.
  const std::vector<std::string> kPlain = {"Format",
                                           "Format_Profile",
                                           "Format_Version",
                                           "Codec",
                                           "CodecID",
                                           "Encoded_Library",
                                           "Title",
                                           "Width",
                                           "Height",
                                           "FrameRate",
                                           "DisplayAspectRatio/String",
                                           "ScanType",
                                           "ScanOrder",
                                           "Duration",
                                           "BitRate",
                                           "BitRate",
                                           "StreamCount",
                                           "StreamCount",
                                           "Codec",
                                           "Codec",
                                           "Resolution",
                                           "SamplingRate",
                                           "Channel(s)",
                                           "Resolution",
                                           "Duration",
                                           "Duration"};
  EXPECT_EQ(Map({})->queries, kPlain);

  // Set up to flip all five conditional queries: the MP4 format brings in Encoded_Application and
  // AMBA, the camera match drops Encoded_Library and Title, and the progressive scan drops
  // ScanOrder. AMBA is asked even though the application text has matched already.
  auto camera = Map({{G, "Format", "MPEG-4"},
                     {G, "Encoded_Application", "CASIO"},
                     {V, "ScanType", "Progressive"}});
  const std::vector<std::string> kCamera = {"Format",
                                            "Format_Profile",
                                            "Encoded_Application",
                                            "AMBA",
                                            "Format_Version",
                                            "Codec",
                                            "CodecID",
                                            "Width",
                                            "Height",
                                            "FrameRate",
                                            "DisplayAspectRatio/String",
                                            "ScanType",
                                            "Duration",
                                            "BitRate",
                                            "BitRate",
                                            "StreamCount",
                                            "StreamCount",
                                            "Codec",
                                            "Codec",
                                            "Resolution",
                                            "SamplingRate",
                                            "Channel(s)",
                                            "Resolution",
                                            "Duration",
                                            "Duration"};
  EXPECT_EQ(camera->queries, kCamera);
}

// Reads an integer from the start of a text: leading blanks and one sign are accepted, and the
// first other character ends it. A sign must touch its digits, so "- 5" gives 0. Values out of
// range stop at the nearest 32-bit limit instead of wrapping.
TEST(MediaInfoText, LeadingInt) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case kCases[] = {
      {"", 0},
      {"12", 12},
      {"  12", 12},
      {"+7", 7},
      {"-5", -5},
      {"12abc", 12},
      {"abc", 0},
      {"95040.000", 95040},
      {"- 5", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", INT32_MIN},
      {"-99999999999999999999", INT32_MIN},
      {"99999999999999999999", 2147483647},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LeadingInt(U16(c.text)), c.value);
  }
}

// The decimal counterpart of LeadingInt: it also takes a fraction and an exponent, so "1e3" is
// 1000, and ignores what follows the number, as in "12.5fps". A comma is not a decimal separator,
// and "inf" yields 0, which keeps infinite values out of the results.
TEST(MediaInfoText, LeadingDecimal) {
  struct Case {
    const char* text;
    double value;
  };
  const Case kCases[] = {
      {"25.000", 25.0}, {"23.976", 23.976}, {" 30", 30.0}, {"+50", 50.0}, {"-1.5", -1.5},
      {"1e3", 1000.0},  {"12.5fps", 12.5},  {",5", 0.0},   {"inf", 0.0},  {"", 0.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(LeadingDecimal(U16(c.text)), c.value);
  }
}

}  // namespace
}  // namespace tav
