// Subtitle files alone: the real files against ffprobe's packets (one per
// cue), the text decodings, and built files the parser must refuse or read
// in a way the fixtures do not show.
#include "parsers/text/subtitle_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

// A file larger than the head: its head and its tail are read, each in one
// view of the source.  The latest end comes from the tail; cues numbered from
// 1 in order are counted by the last number, others estimated from the
// cues per byte of the head and the tail (within 2 %: the ASS lines grow by
// a digit after ten hours).  Cue i ends at i seconds, so the last one's end
// is the duration.
TEST(SubtitleParser, FilesLargerThanTheHead) {
  auto clock = [](int seconds, char comma) {
    char text[32];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d%c000", seconds / 3600, seconds / 60 % 60,
                  seconds % 60, comma);
    return std::string(text);
  };
  auto build = [&](const std::string& header, auto cue) {
    std::string text = header;
    int i = 0;
    while (text.size() < 3 * kTextHeadBytes) text += cue(++i);
    return std::make_pair(text, i);
  };
  const auto srt = build("", [&](int i) {
    return std::to_string(i) + "\n" + clock(i - 1, ',') + " --> " + clock(i, ',') +
           "\nsome words of a cue\n\n";
  });
  const auto srt_unnumbered = build("", [&](int i) {
    return clock(i - 1, ',') + " --> " + clock(i, ',') + "\nsome words of a cue\n\n";
  });
  const auto vtt = build("WEBVTT\n\n", [&](int i) {
    return clock(i - 1, '.') + " --> " + clock(i, '.') + "\nsome words of a cue\n\n";
  });
  auto ass_clock = [](int seconds) {
    char text[32];
    std::snprintf(text, sizeof(text), "%d:%02d:%02d.00", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return std::string(text);
  };
  const auto ass = build(
      "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n",
      [&](int i) {
        return "Dialogue: 0," + ass_clock(i - 1) + "," + ass_clock(i) + ",Default,some words\n";
      });
  // UTF-16LE after its mark, the head and tail views cut between units.
  std::vector<uint8_t> utf16 = {0xFF, 0xFE};
  for (char c : srt.first) utf16.insert(utf16.end(), {static_cast<uint8_t>(c), 0});
  utf16.push_back('x');  // an odd size: the tail begins one byte later
  // The ANSI code page: a byte that is not UTF-8 in each cue.
  const auto ansi = build("", [&](int i) {
    return std::to_string(i) + "\n" + clock(i - 1, ',') + " --> " + clock(i, ',') +
           "\ncaf\xe9 words\n\n";
  });
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int cues;
    bool exact_count;
  };
  const Case cases[] = {
      {"SubRip numbered", Bytes().Text(srt.first), srt.second, true},
      {"SubRip without numbers", Bytes().Text(srt_unnumbered.first), srt_unnumbered.second, false},
      {"WebVTT", Bytes().Text(vtt.first), vtt.second, false},
      {"ASS", Bytes().Text(ass.first), ass.second, false},
      {"SubRip numbered, UTF-16LE", utf16, srt.second, true},
      {"SubRip numbered, ANSI", Bytes().Text(ansi.first), ansi.second, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::VectorSource source(c.file);
    Reader reader(&source);
    SubtitleParser p(&reader);
    ASSERT_EQ(p.Parse(), kOk);
    EXPECT_EQ(test::IntProp(p, TAV_PROP_DURATION), int64_t{c.cues} * 1000);
    if (c.exact_count) {
      EXPECT_EQ(test::IntProp(p, TAV_PROP_CUE_COUNT), c.cues);
    } else {
      EXPECT_NEAR(static_cast<double>(test::IntProp(p, TAV_PROP_CUE_COUNT)), c.cues, c.cues / 50.0);
    }
    EXPECT_LE(source.reads, 8u);
  }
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
