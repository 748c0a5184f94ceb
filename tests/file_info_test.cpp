// GetFileInfo: how each property becomes its field of the 608-byte record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "model/audio_format.h"
#include "model/media_parser.h"
#include "support/test_support.h"

namespace tav {
namespace {

// Puts properties into a store by hand and checks the record that GetFileInfo makes of them,
// without parsing any media. Each test creates a StoreOnly on a null source, sets values through
// store() and passes in a record pre-filled with kFill. Bytes that still hold the fill afterwards
// count as untouched, which separates a field set to zero from a field that was skipped. Written
// lists the changed offsets for the tests that pin down exactly which bytes may change.
class StoreOnly final : public MediaParser {
 public:
  StoreOnly() : MediaParser(nullptr) {}
  int32_t Parse() override { return kOk; }
};

// A stored byte equal to this value would look untouched to Written, so test values for the record
// should not contain it.
constexpr uint8_t kFill = 0xA5;

TAV_FileInfo Filled() {
  TAV_FileInfo info;
  // memset also covers the gaps between fields, such as bytes 18 and 19 after the bit depth, so a
  // stray write there can be noticed too.
  std::memset(&info, kFill, sizeof(info));
  return info;
}

// Byte offsets of the record that differ from the fill.
std::vector<size_t> Written(const TAV_FileInfo& info) {
  std::vector<size_t> offsets;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
  for (size_t i = 0; i < sizeof(info); ++i)
    if (bytes[i] != kFill) offsets.push_back(i);
  return offsets;
}

TEST(FileInfo, AspectBands) {
  struct Case {
    double ratio;
    int32_t numerator;
    int32_t denominator;
  };
  // The rows fit bands of 0.001 around 1.333 and 1.777. 1.3321 is 0.0009 away and gives 4:3, while
  // 1.3319 is 0.0011 away and does not. Outside the bands the ratio is multiplied by ten and
  // truncated over a denominator of 10: 1.85 becomes 18.5 and then 18, and 0.0 gives 0 over 10.
  const Case cases[] = {
      {1.3333, 4, 3}, {1.7778, 16, 9},  {1.85, 18, 10},  {2.35, 23, 10},
      {1.0, 10, 10},  {1.3345, 13, 10},  // just outside the 0.001 band
      {1.3321, 4, 3}, {1.3319, 13, 10}, {1.7761, 16, 9}, {0.0, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    StoreOnly p;
    p.store().SetDouble(TAV_PROP_ASPECT_RATIO, c.ratio);
    TAV_FileInfo info = Filled();
    ASSERT_EQ(p.GetFileInfo(&info), kOk);
    EXPECT_EQ(info.aspect_numerator, c.numerator);
    EXPECT_EQ(info.aspect_denominator, c.denominator);
  }
}

TEST(FileInfo, NonFiniteAspectGivesNoUndefinedValue) {
  StoreOnly p;
  // 1e300 is a finite double, but ten times it is far outside int32_t, and converting such a value
  // to an integer is undefined in C++. The expected outcome is numerator 0 with the usual
  // denominator 10.
  p.store().SetDouble(TAV_PROP_ASPECT_RATIO, 1e300);
  TAV_FileInfo info = Filled();
  p.GetFileInfo(&info);
  EXPECT_EQ(info.aspect_denominator, 10);
  EXPECT_EQ(info.aspect_numerator, 0);
}

TEST(FileInfo, BitRatesInUnitsOf1024) {
  struct Case {
    uint32_t rate;
    uint32_t field;
  };
  // The division by 1024 rounds down: 1000000 / 1024 is 976.56 and gives 976, and 1023 gives 0.
  // The last row needs unsigned arithmetic, since 0xFFFFFFFF taken as a signed value would be -1.
  const Case cases[] = {{1000000, 976}, {1023, 0}, {1024, 1}, {0xFFFFFFFFu, 4194303}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    StoreOnly p;
    p.store().SetUInt32(TAV_PROP_VIDEO_BIT_RATE, c.rate);
    // Half the rate makes the two fields differ where the rate is large enough, for example 976
    // against 488, so swapped fields would show.
    p.store().SetUInt32(TAV_PROP_AUDIO_BIT_RATE, c.rate / 2);
    TAV_FileInfo info = Filled();
    p.GetFileInfo(&info);
    EXPECT_EQ(info.video_bit_rate_k, c.field);
    EXPECT_EQ(info.audio_bit_rate_k, (c.rate / 2) >> 10);
  }
}

TEST(FileInfo, FlagsAreStoredInverted) {
  struct Case {
    int32_t value;
    uint32_t flag;
  };
  // Only 0 sets the inverted flag. Any other value counts as true, so -5 and 2 must give 0 just as
  // 1 does, which a plain subtraction from 1 would not.
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{-5, 0}, Case{2, 0}}) {
    SCOPED_TRACE(c.value);
    StoreOnly p;
    p.store().SetInt32(TAV_PROP_HAS_VIDEO, c.value);
    p.store().SetInt32(TAV_PROP_SEEKABLE, c.value);
    TAV_FileInfo info = Filled();
    p.GetFileInfo(&info);
    EXPECT_EQ(info.audio_only, c.flag);
    EXPECT_EQ(info.not_seekable, c.flag);
  }
}

TEST(FileInfo, AbsentPropertiesLeaveTheirFieldsAlone) {
  StoreOnly p;
  p.store().SetInt32(TAV_PROP_HAS_AUDIO, 1);  // not a record field
  p.store().SetString(TAV_PROP_TITLE, u"not in the record");
  TAV_FileInfo info = Filled();
  ASSERT_EQ(p.GetFileInfo(&info), kOk);
  EXPECT_EQ(info.record_size, 608u);
  // Bytes 0 to 3 are record_size, which is written even when no property has a field. 608 is
  // 0x00000260, and none of its bytes equals the fill, so all four offsets appear.
  EXPECT_EQ(Written(info), (std::vector<size_t>{0, 1, 2, 3}));
  // A null record is accepted and still reports success.
  EXPECT_EQ(p.GetFileInfo(nullptr), kOk);
}

// Each property writes exactly its field's bytes, whatever the stored type.
TEST(FileInfo, EachPropertyWritesOnlyItsField) {
  struct Case {
    const char* name;
    std::function<void(PropertyStore&)> set;
    // The tables give offsets and sizes as literal numbers, so a field that moves within the
    // record fails here even if its value is right.
    size_t offset;
    size_t size;
    std::function<void(const TAV_FileInfo&)> check;
  };
  // Sizes count the bytes that change, not the whole field: "H.264" is five units plus a
  // terminator, 12 bytes, and the rest of the name field keeps its fill. A 64-bit duration loses
  // its upper half, so (3 << 32) + 5000 arrives as 5000.
  const Case cases[] = {
      {"format code", [](PropertyStore& s) { s.SetUInt32(1, 264); }, 4, 4,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.format_code, 264u); }},
      {"subtype code", [](PropertyStore& s) { s.SetUInt32(2, 0x01020304); }, 8, 4,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.subtype_code, 0x01020304u); }},
      {"width as Int16", [](PropertyStore& s) { s.SetInt16(3, 0x1234); }, 12, 2,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.width, 0x1234); }},
      {"width as UInt32 keeps the low 16 bits",
       [](PropertyStore& s) { s.SetUInt32(3, 0x00071234); }, 12, 2,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.width, 0x1234); }},
      {"height", [](PropertyStore& s) { s.SetInt16(4, 0x0F0E); }, 14, 2,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.height, 0x0F0E); }},
      {"bit depth", [](PropertyStore& s) { s.SetInt16(5, 0x1818); }, 16, 2,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.video_bit_depth, 0x1818); }},
      {"frame count", [](PropertyStore& s) { s.SetUInt32(6, 0x11223344); }, 20, 4,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.frame_count, 0x11223344u); }},
      {"video duration as Int64", [](PropertyStore& s) { s.SetInt64(7, 5000); }, 24, 4,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.video_duration_ms, 5000u); }},
      {"video duration: low half only",
       [](PropertyStore& s) { s.SetInt64(7, (int64_t{3} << 32) + 5000); }, 24, 4,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.video_duration_ms, 5000u); }},
      {"audio duration", [](PropertyStore& s) { s.SetUInt32(8, 0x0A0B0C0D); }, 28, 4,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.audio_duration_ms, 0x0A0B0C0Du); }},
      {"frame rate", [](PropertyStore& s) { s.SetDouble(9, 23.976); }, 32, 8,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.frame_rate, 23.976); }},
      {"audio format",
       [](PropertyStore& s) {
         AudioFormatRecord r;
         r.format_tag = 0x55;
         r.channels = 2;
         r.samples_per_sec = 44100;
         r.avg_bytes_per_sec = 16000;
         // The high and low bytes differ in this value and the next two, so swapped bytes or
         // exchanged fields would be seen.
         r.block_align = 0x0102;
         r.bits_per_sample = 0x0304;
         r.extra_size = 0x0506;
         SetAudioFormat(s, r);
       },
       40, 18,
       [](const TAV_FileInfo& i) {
         EXPECT_EQ(i.audio_format.format_tag, 0x55);
         EXPECT_EQ(i.audio_format.channels, 2);
         EXPECT_EQ(i.audio_format.samples_per_sec, 44100u);
         EXPECT_EQ(i.audio_format.avg_bytes_per_sec, 16000u);
         EXPECT_EQ(i.audio_format.block_align, 0x0102);
         EXPECT_EQ(i.audio_format.bits_per_sample, 0x0304);
         EXPECT_EQ(i.audio_format.extra_size, 0x0506);
       }},
      {"audio format from a short block is zero-padded",
       [](PropertyStore& s) {
         // Four bytes cover just the tag and the channel count, low byte first. The other 14 of
         // the 18 bytes must be written as zeros; leaving them alone would expose the fill in
         // samples_per_sec.
         auto block = std::make_unique<uint8_t[]>(4);
         block[0] = 1, block[1] = 0, block[2] = 6, block[3] = 0;
         // The store takes ownership of the block. The length goes along separately because a
         // unique_ptr to an array does not know it.
         s.SetBlob(10, std::move(block), 4);
       },
       40, 18,
       [](const TAV_FileInfo& i) {
         EXPECT_EQ(i.audio_format.format_tag, 1);
         EXPECT_EQ(i.audio_format.channels, 6);
         EXPECT_EQ(i.audio_format.samples_per_sec, 0u);
         EXPECT_EQ(i.audio_format.extra_size, 0);
       }},
      {"has video", [](PropertyStore& s) { s.SetInt32(20, 1); }, 60, 4,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.audio_only, 0u); }},
      {"video codec", [](PropertyStore& s) { s.SetString(12, u"H.264"); }, 64, 12,
       [](const TAV_FileInfo& i) { EXPECT_EQ(std::u16string(i.video_codec), u"H.264"); }},
      {"audio codec", [](PropertyStore& s) { s.SetString(13, u"AAC"); }, 320, 8,
       [](const TAV_FileInfo& i) { EXPECT_EQ(std::u16string(i.audio_codec), u"AAC"); }},
      {"aspect", [](PropertyStore& s) { s.SetDouble(14, 1.7777); }, 576, 8,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.aspect_denominator, 9); }},
      {"seekable", [](PropertyStore& s) { s.SetInt32(16, 0); }, 588, 4,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.not_seekable, 1u); }},
      {"video bit rate", [](PropertyStore& s) { s.SetUInt32(17, 0xFFFFFC00u); }, 592, 4,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.video_bit_rate_k, 0x3FFFFFu); }},
      {"audio bit rate", [](PropertyStore& s) { s.SetUInt32(18, 0xFFFFFC00u); }, 596, 4,
       [](const TAV_FileInfo& i) { EXPECT_EQ(i.audio_bit_rate_k, 0x3FFFFFu); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each row holds a single property, so every changed byte beyond record_size
    // comes from that property.
    StoreOnly p;
    c.set(p.store());
    TAV_FileInfo info = Filled();
    p.GetFileInfo(&info);
    c.check(info);
    for (size_t offset : Written(info)) {
      // This catches writes outside the field only; for width, offsets 12 and 13 are allowed. That
      // the field received the right value is left to c.check.
      const bool in_field = offset >= c.offset && offset < c.offset + c.size;
      EXPECT_TRUE(offset < 4 || in_field) << "byte " << offset << " written";
    }
  }
}

TEST(FileInfo, CodecNamesAreCutToTheField) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string expected;
  };
  // The name field runs from byte 64 to byte 320, which is 128 units, so 127 is the longest text
  // that leaves room for the terminator.
  const std::u16string u127(127, u'v');
  // After 126 units only one more fits, so keeping half of this pair would leave an unpaired
  // surrogate; both units must go and the text ends at 126. After 125 units the pair fills
  // positions 126 and 127 and stays.
  const std::u16string pair = u"\U0001F3A5";  // two UTF-16 units
  const Case cases[] = {
      {"127 units fit", u127, u127},
      {"128 units lose the last", u127 + u"w", u127},
      {"long", std::u16string(1000, u'x'), std::u16string(127, u'x')},
      {"a pair across the cut goes whole", std::u16string(126, u'p') + pair,
       std::u16string(126, u'p')},
      {"a pair before the cut stays", std::u16string(125, u'p') + pair + u"zz",
       std::u16string(125, u'p') + pair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreOnly p;
    p.store().SetString(TAV_PROP_VIDEO_CODEC, c.text.c_str());
    TAV_FileInfo info = Filled();
    p.GetFileInfo(&info);
    EXPECT_EQ(std::u16string(info.video_codec), c.expected);
    // The audio codec name begins right behind the video codec field, so a terminator placed one
    // unit too far would replace this 0xA5A5.
    EXPECT_EQ(info.audio_codec[0], static_cast<char16_t>(kFill | kFill << 8))
        << "the neighbouring field is untouched";
  }
}

}  // namespace
}  // namespace tav
