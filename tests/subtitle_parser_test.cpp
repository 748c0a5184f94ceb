// Subtitle files alone: the real files against ffprobe's packets (one per
// cue), the text decodings, and built files the parser must refuse or read
// in a way the fixtures do not show.
#include "parsers/text/subtitle_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "detect/cascade.h"
#include "parsers/text/text_head.h"
#include "support/probe_json.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;

std::unique_ptr<SubtitleParser> Parse(const std::vector<uint8_t>& bytes, int32_t* rc) {
  return test::RunParser<SubtitleParser>(bytes, rc);
}

// ffprobe's packets: their number and the end of the last (pts + duration),
// in milliseconds.
struct ProbePackets {
  int64_t count = 0;
  int64_t end_ms = -1;
};

ProbePackets ReadProbePackets(const std::string& json) {
  ProbePackets p;
  const size_t streams = json.find("\"streams\":");
  size_t at = json.find("\"packets\":");
  while (at != std::string::npos &&
         (at = json.find("\"pts_time\":", at + 1)) != std::string::npos && at < streams) {
    ++p.count;
    const double pts = std::stod(test::JsonValueAfter(json, at, "pts_time"));
    const double duration = std::stod(test::JsonValueAfter(json, at, "duration_time"));
    p.end_ms = static_cast<int64_t>(std::llround((pts + duration) * 1000));
  }
  return p;
}

TEST(SubtitleParser, RealFilesAgainstFfprobe) {
  struct Case {
    const char* file;
    int64_t format_code;
    int64_t subtype_code;  // -1: none
    int64_t end_ms;        // -1: as ffprobe's last packet
    const char* language;  // null: none
    const char* title;
  };
  const Case cases[] = {
      {"subtitle/srt_utf8.srt", TAV_FORMAT_SUBRIP, -1, -1, nullptr, nullptr},
      {"subtitle/srt_utf16le_bom.srt", TAV_FORMAT_SUBRIP, -1, -1, nullptr, nullptr},
      {"subtitle/srt_cp1252_crlf.srt", TAV_FORMAT_SUBRIP, -1, -1, nullptr, nullptr},
      {"subtitle/vtt_basic.vtt", TAV_FORMAT_WEBVTT, -1, -1, nullptr, nullptr},
      {"subtitle/vtt_language_header.vtt", TAV_FORMAT_WEBVTT, -1, -1, "en", nullptr},
      // Centiseconds: ffprobe keeps 7.13 of the 7.125 the SubRip file had.
      {"subtitle/ass_basic.ass", TAV_FORMAT_SSA, TAV_SUBTYPE_ASS, -1, nullptr, nullptr},
      // A Comment line is no cue.
      {"subtitle/ssa_v4_title.ssa", TAV_FORMAT_SSA, TAV_SUBTYPE_SSA, -1, nullptr, "Fixture Title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProbePackets probe = ReadProbePackets(test::ProbeJson(c.file));
    ASSERT_GT(probe.count, 0);
    int32_t rc = 0;
    auto p = Parse(test::ReadFile(test::DataPath(c.file)), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), c.format_code);
    if (c.subtype_code >= 0) {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_SUBTYPE_CODE), c.subtype_code);
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_SUBTYPE_CODE));
    }
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_CUE_COUNT), probe.count);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), c.end_ms >= 0 ? c.end_ms : probe.end_ms);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), 0);
    test::ExpectTextOrAbsent(*p, TAV_PROP_LANGUAGE, c.language);
    test::ExpectTextOrAbsent(*p, TAV_PROP_TITLE, c.title);
  }
}

// The three encodings of one file decode to the same text.
TEST(SubtitleParser, TextDecodings) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool text;
    const char* utf8;
  };
  const Case cases[] = {
      {"UTF-8 with a mark", Bytes().U8(0xEF).U8(0xBB).U8(0xBF).Text("caf\xC3\xA9"), true,
       "caf\xC3\xA9"},
      {"UTF-8 without", Bytes().Text("caf\xC3\xA9"), true, "caf\xC3\xA9"},
      {"UTF-16LE", Bytes().U8(0xFF).U8(0xFE).U16LE('c').U16LE('a').U16LE('f').U16LE(0xE9), true,
       "caf\xC3\xA9"},
      {"UTF-16BE", Bytes().U8(0xFE).U8(0xFF).U16BE('c').U16BE('a').U16BE('f').U16BE(0xE9), true,
       "caf\xC3\xA9"},
      {"a NUL byte: binary", Bytes().Text("ab").U8(0).Text("cd"), false, ""},
      {"UTF-16 with a NUL unit", Bytes().U8(0xFF).U8(0xFE).U16LE('a').U16LE(0), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string utf8;
    EXPECT_EQ(DecodeText(c.bytes.data(), c.bytes.size(), &utf8), c.text);
    if (c.text) {
      EXPECT_EQ(utf8, c.utf8);
    }
  }
}

TEST(SubtitleParser, BuiltFiles) {
  struct Case {
    const char* name;
    std::string text;
    int64_t format_code;  // 0: refused
    int64_t cues;
    int64_t end_ms;
  };
  const Case cases[] = {
      {"SubRip without cue numbers",
       "00:00:01,000 --> 00:00:02,000\nA\n\n00:00:03,000 --> 00:00:04,500\nB\n", TAV_FORMAT_SUBRIP,
       2, 4500},
      {"SubRip with a blank line and dots", "\n1\n0:00:01.000 --> 1:00:00.250\nA\n",
       TAV_FORMAT_SUBRIP, 1, 3600250},
      {"SubRip cues out of order: the latest end",
       "1\n00:00:05,000 --> 00:00:09,000\nA\n\n2\n00:00:01,000 --> 00:00:02,000\nB\n",
       TAV_FORMAT_SUBRIP, 2, 9000},
      {"text before the first cue", "Hello\n1\n00:00:01,000 --> 00:00:02,000\n", 0, 0, 0},
      {"numbers but no timing line", "1\n2\n3\n4\n", 0, 0, 0},
      {"a timing line without its end", "1\n00:00:01,000 -->\n", 0, 0, 0},
      {"WEBVTT without cues", "WEBVTT\n", TAV_FORMAT_WEBVTT, 0, 0},
      {"WEBVTTX is not WebVTT", "WEBVTTX\n\n00:01.000 --> 00:02.000\n", 0, 0, 0},
      {"ASS with its own field order",
       "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Style, End, Start, Text\n"
       "Dialogue: 0,Default,0:00:09.50,0:00:01.00,a, b, c\n",
       TAV_FORMAT_SSA, 1, 9500},
      {"ASS event line with a bad time", "[Script Info]\n[Events]\nDialogue: 0,x,0:00:02.00,a\n",
       TAV_FORMAT_SSA, 0, 0},
      {"empty", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = Parse(Bytes().Text(c.text), &rc);
    if (c.format_code == 0) {
      EXPECT_NE(rc, kOk);
      continue;
    }
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), c.format_code);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_CUE_COUNT), c.cues);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), c.end_ms);
  }
}

// Only the head is read: a file larger than it gives the cues the head holds,
// in one view of the source.
TEST(SubtitleParser, ReadsTheHeadOnce) {
  std::string text;
  int cue = 0;
  while (text.size() < 3 * kTextHeadBytes) {
    ++cue;
    text += std::to_string(cue) + "\n00:00:01,000 --> 00:00:02,000\nsome words of a cue\n\n";
  }
  test::VectorSource source(Bytes().Text(text));
  Reader reader(&source);
  SubtitleParser p(&reader);
  ASSERT_EQ(p.Parse(), kOk);
  EXPECT_LT(test::IntProp(p, TAV_PROP_CUE_COUNT), cue / 2);
  EXPECT_LE(source.reads, 8u);
}

TEST(SubtitleParser, ReachedByNameAndByContent) {
  const char* files[] = {"subtitle/srt_utf8.srt", "subtitle/srt_utf16le_bom.srt",
                         "subtitle/vtt_basic.vtt", "subtitle/ass_basic.ass",
                         "subtitle/ssa_v4_title.ssa"};
  for (const char* file : files) {
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(file));
    const std::string name = std::string(file).substr(std::string(file).rfind('/') + 1);
    const std::string stem = name.substr(0, name.rfind('.'));
    uint32_t own_code = 0;
    for (const std::string& as : {name, stem + ".txt", stem + ".avi"}) {
      SCOPED_TRACE(as);
      TAV_Handle h = TAV_OpenFile(test::U16(test::WriteTempFile(as, bytes)).c_str());
      ASSERT_NE(h, nullptr);
      TAV_FileInfo info{};
      TAV_GetFileInfo(h, &info);
      if (own_code == 0) own_code = info.format_code;
      EXPECT_EQ(info.format_code, own_code);
      TAV_Close(h);
    }
    test::VectorSource source(bytes);
    TAV_Handle h = TAV_OpenStream(&source, TAV_FORMAT_UNKNOWN);
    ASSERT_NE(h, nullptr);
    TAV_FileInfo info{};
    TAV_GetFileInfo(h, &info);
    EXPECT_EQ(info.format_code, own_code);
    TAV_Close(h);
  }
}

}  // namespace
}  // namespace tav
