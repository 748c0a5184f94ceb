// The MP3 parser on real files made by lame and ffmpeg, checked against the
// parser's rules and cross-checked with what ffprobe says about each file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "parsers/audio/mp3_parser.h"
#include "platform/platform.h"
#include "support/probe_json.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

using test::HasProp;
using test::IntProp;
using test::TextProp;

// A stored text as UTF-16, so that non-ASCII texts compare the same on every
// platform.
std::u16string WideProp(const MediaParser& p, int32_t id) {
  const PropertyValue* v = p.store().FindProperty(id);
  if (v == nullptr || v->type != PropertyType::kWideString) {
    ADD_FAILURE() << "property " << id << " is absent or not a text";
    return {};
  }
  return static_cast<const char16_t*>(v->payload.block);
}

// The first value of "key" after the text `after` in ffprobe's JSON output,
// without quotes; empty when absent.
std::string ProbeValue(const std::string& json, const std::string& after, const std::string& key) {
  size_t at = json.find(after);
  if (at == std::string::npos) return {};
  at = json.find("\"" + key + "\": ", at);
  if (at == std::string::npos) return {};
  at += key.size() + 4;
  if (json[at] == '"') ++at;
  const size_t end = json.find_first_of("\",\n", at);
  return json.substr(at, end - at);
}

struct RealFile {
  const char* file;  // under tests/data/audio
  uint32_t subtype;
  const char* codec;
  uint32_t bit_rate;
  uint32_t duration_ms;
  // The duration counts the audio bytes (an Info frame included, the tags
  // not), so it may lie this far from ffprobe's.
  uint32_t slack_ms;
  bool variable;         // bit rate from a Xing header: compare with ffprobe's overall rate
  std::u16string title;  // empty: absent
  std::u16string artist;
  std::u16string genre;
};

// ffmpeg writes the ID3v1 title of this file as UTF-8 bytes; the tag is read
// through the ANSI code page.
const std::u16string kUtf8Id3v1Title = platform::AnsiToUtf16(
    "Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
    "code",
    30);

const std::u16string kLongTitle =
    u"A Rather Long Fixture Title That Runs Past One Hundred And Twenty-Seven Bytes, So That Its "
    u"Frame Size Needs Two Synchsafe Bytes";

const RealFile kRealFiles[] = {
    // 17135 x 8 / 128; the LAME Info frame is counted as constant bit rate.
    {"mp3_cbr128_44k_stereo.mp3", 402, "MPEG-1 layer 3", 128000, 1070, 30, false, {}, {}, {}},
    // Xing: 9937 bytes in 59 frames.
    {"mp3_vbr_xing_44k_stereo.mp3", 402, "MPEG-1 layer 3", 51579, 1541, 1, true, {}, {}, {}},
    // Xing after 17 bytes of side information, coefficient 72: 5517 bytes in 60 frames.
    {"mp3_vbr_xing_mpeg2_22k_stereo.mp3", 402, "MPEG-2 layer 3", 28159, 1567, 1, true, {}, {}, {}},
    // ID3v1 (genre 17) replaces the ID3v2 texts; the 556 bytes of tags are
    // not counted, the Info frame (26 ms) is.
    {"mp3_id3v2_id3v1.mp3", 402, "MPEG-1 layer 3", 64000, 1070, 30, false, u"Fixture Title",
     u"Fixture Artist", u"Rock"},
    // ffprobe counts the 128-byte ID3v1 tag (21 ms) as audio.
    {"mp3_id3v23_utf16.mp3", 402, "MPEG-2 layer 3", 48000, 1071, 25, false, kUtf8Id3v1Title,
     u"Fixture Artist", u"Jazz"},
    // ID3v2.4: synchsafe frame sizes, texts in UTF-8 (encoding 3).
    {"mp3_id3v24_ffmpeg.mp3", 402, "MPEG-1 layer 3", 64000, 1044, 1, false, u"Plain Title",
     u"\u00DCn\u00EFcode Artist", u"Rock"},
    // A 48 KB cover picture in front of 16 KB of audio.  ID3v2.4: the
    // 127-character title's frame size takes two synchsafe bytes, and the
    // frames after it are read in their place.
    {"mp3_id3v24_cover_ffmpeg.mp3", 402, "MPEG-1 layer 3", 64000, 2037, 1, false, kLongTitle,
     u"Fixture Artist", u"Jazz"},
    // ID3v2.3 with the picture, ID3v1 at the end; the Info frame (26 ms) is
    // counted.
    {"mp3_id3v23_cover_id3v1_lame.mp3", 402, "MPEG-1 layer 3", 64000, 2063, 30, false,
     u"Fixture Title", u"Fixture Artist", u"Rock"},
    {"mp3_mpeg2_22k_mono.mp3", 402, "MPEG-2 layer 3", 32000, 1071, 1, false, {}, {}, {}},
    {"mp3_mpeg25_8k_mono.mp3", 402, "MPEG-2.5 layer 3", 16000, 1152, 1, false, {}, {}, {}},
    {"mp3_cbr64_noheader.mp3", 402, "MPEG-1 layer 3", 64000, 1044, 1, false, {}, {}, {}},
    {"mp2_layer2_48k_stereo.mp2", 401, "MPEG-1 layer 2", 128000, 1008, 1, false, {}, {}, {}},
};

void ExpectText(const MediaParser& p, int32_t id, const std::u16string& text) {
  if (text.empty()) {
    EXPECT_FALSE(HasProp(p, id)) << "property " << id;
  } else {
    EXPECT_EQ(WideProp(p, id), text) << "property " << id;
  }
}

TEST(Mp3Files, DescribedByTheRulesAndCloseToFfprobe) {
  for (const RealFile& f : kRealFiles) {
    SCOPED_TRACE(f.file);
    const std::vector<uint8_t> bytes =
        test::ReadFile(test::DataPath(std::string("audio/") + f.file));
    const std::vector<uint8_t> probe_bytes =
        test::ReadFile(test::DataPath(std::string("probe/audio/") + f.file + ".json"));
    ASSERT_FALSE(bytes.empty());
    ASSERT_FALSE(probe_bytes.empty());
    const std::string probe(probe_bytes.begin(), probe_bytes.end());

    int32_t result = 0;
    auto p = test::RunParser<Mp3Parser>(bytes, &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), f.subtype);
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), f.codec);
    EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), f.bit_rate);
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), f.duration_ms);
    ExpectText(*p, TAV_PROP_TITLE, f.title);
    ExpectText(*p, TAV_PROP_AUTHOR, f.artist);
    ExpectText(*p, TAV_PROP_GENRE, f.genre);

    const AudioFormatRecord format = test::AudioProp(*p);
    EXPECT_EQ(std::to_string(format.samples_per_sec),
              ProbeValue(probe, "\"streams\"", "sample_rate"));
    EXPECT_EQ(std::to_string(format.channels), ProbeValue(probe, "\"streams\"", "channels"));
    EXPECT_EQ(std::to_string(f.bit_rate),
              ProbeValue(probe, f.variable ? "\"format\"" : "\"streams\"", "bit_rate"));
    const double probe_ms = std::atof(ProbeValue(probe, "\"format\"", "duration").c_str()) * 1000;
    EXPECT_NEAR(f.duration_ms, probe_ms, f.slack_ms);
  }
}

TEST(Mp3Files, Id3v2Utf16TextsWithoutTheId3v1Tag) {
  std::vector<uint8_t> bytes = test::ReadFile(test::DataPath("audio/mp3_id3v23_utf16.mp3"));
  ASSERT_GT(bytes.size(), 128u);
  bytes.resize(bytes.size() - 128);
  int32_t result = 0;
  auto p = test::RunParser<Mp3Parser>(bytes, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(WideProp(*p, TAV_PROP_TITLE), u"Café Ünïcode");  // UTF-16 after FF FE
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUTHOR), "Fixture Artist");
  EXPECT_EQ(TextProp(*p, TAV_PROP_ALBUM), "Fixture Album");
  EXPECT_EQ(TextProp(*p, TAV_PROP_GENRE), "Jazz");
  EXPECT_EQ(p->audio_start(), 142u);
}

// Through the exported functions: by path with its own and a misleading
// extension, and as a caller's source with and without the format hint.
TEST(Mp3Files, OpenedByPathAndAsAStream) {
  const std::string path = test::DataPath("audio/mp3_id3v2_id3v1.mp3");
  const std::vector<uint8_t> bytes = test::ReadFile(path);
  ASSERT_FALSE(bytes.empty());
  const std::string renamed = test::WriteTempFile("mp3_named.avi", bytes);
  std::vector<std::string> paths = {path, renamed};

  auto check = [](TAV_Handle h) {
    ASSERT_NE(h, nullptr);
    TAV_FileInfo info = {};
    EXPECT_EQ(TAV_GetFileInfo(h, &info), TAV_OK);
    EXPECT_EQ(info.format_code, uint32_t{TAV_FORMAT_MPEG_AUDIO});
    EXPECT_EQ(info.subtype_code, 402u);
    EXPECT_EQ(info.audio_only, 1u);
    EXPECT_EQ(info.not_seekable, 0u);
    EXPECT_EQ(info.audio_bit_rate_k, 64000u >> 10);
    EXPECT_EQ(info.audio_format.samples_per_sec, 44100u);
    EXPECT_EQ(std::u16string(info.audio_codec), u"MPEG-1 layer 3");
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    ASSERT_EQ(TAV_GetProperty(h, TAV_PROP_DURATION, &type, &data, &size), TAV_OK);
    EXPECT_EQ(*static_cast<const uint32_t*>(data), 1070u);
    ASSERT_EQ(TAV_GetProperty(h, TAV_PROP_TITLE, &type, &data, &size), TAV_OK);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(data)), u"Fixture Title");
    TAV_Close(h);
  };
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    check(TAV_OpenFile(test::U16(p).c_str()));
  }
  for (int32_t hint : {TAV_FORMAT_UNKNOWN, TAV_FORMAT_MPEG_AUDIO}) {
    SCOPED_TRACE(hint);
    test::VectorSource source(bytes);
    check(TAV_OpenStream(&source, hint));
  }
}

// Content that is not MPEG audio but holds what looks like MPEG audio frame
// headers (ffprobe shows what each is; other/dts_48k_stereo.dts has the
// elementary audio parser's own test): refused by path, as a caller's source
// without a hint and with another format's hint, or, where the library has a
// parser of the file's own format (WavPack, Wave64), described as that format
// and never as MPEG audio.  Under the MPEG audio code of the first pass the
// pair-and-run rule alone still decides, as for a file named .mp3.
TEST(Mp3Files, OtherContentIsNotMpegAudio) {
  struct Case {
    const char* file;
    const char* ffprobe_format;  // null: ffprobe cannot read it either
    int64_t own_code;            // the format it is described as; 0: refused
  };
  const Case cases[] = {
      {"other/wavpack_44k_mono.wv", "wv", TAV_FORMAT_WAVPACK},
      {"other/w64_s16_22k_mono.w64", "w64", TAV_FORMAT_WAVE64},
      {"other/raw_s16be_16k_mono.raw", nullptr, 0},
      {"other/8svx_16k_mono_sox.8svx", "iff", 0},
      {"other/nut_mpeg4_pcm.nut", "nut", 0},
      {"other/mxf_opatom_pcm_48k.mxf", "mxf", TAV_FORMAT_MXF},
  };
  // The format code of a handle (closing it), or 0 for none.
  auto code_of = [](TAV_Handle h) -> int64_t {
    if (h == nullptr) return 0;
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    int64_t code = -1;
    if (TAV_GetProperty(h, TAV_PROP_FORMAT_CODE, &type, &data, &size) == TAV_OK)
      code = *static_cast<const uint32_t*>(data);
    TAV_Close(h);
    return code;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = test::DataPath(c.file);
    const std::vector<uint8_t> bytes = test::ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(test::ProbeFormat(test::ProbeJson(c.file), "format_name"),
              c.ffprobe_format != nullptr ? c.ffprobe_format : "");
    EXPECT_EQ(code_of(TAV_OpenFile(test::U16(path).c_str())), c.own_code);
    for (int32_t hint : {TAV_FORMAT_UNKNOWN, TAV_FORMAT_WAV, TAV_FORMAT_AIFF_AU, TAV_FORMAT_DTS}) {
      SCOPED_TRACE(hint);
      test::VectorSource source(bytes);
      EXPECT_EQ(code_of(TAV_OpenStream(&source, hint)), c.own_code);
    }
  }
}

}  // namespace
}  // namespace tav
