// The registry of parsers (kSlotRows): each row's signature test over the
// real fixtures, and the lists kept beside the table against it: the fuzz
// families against the rows; the Python package's names and extension rows,
// the JSON schema's and the output manual's short names against the format
// list (detect/extension.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/codec_ids.h"
#include "detect/extension.h"
#include "detect/parser_slots.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

// The fixtures of each row's family, by the start of their paths under
// tests/data; the longest start that matches decides.  A fixture that no row
// names (an H.264 elementary stream, a program, the formats under other/) is
// another family's for every row.
struct OwnFixtures {
  ParserSlot slot;
  std::vector<std::string> prefixes;
};

const OwnFixtures kOwnFixtures[] = {
    {ParserSlot::kAsf, {"asf/"}},
    {ParserSlot::kAvi, {"riff/", "audio/wav_"}},
    {ParserSlot::kRealMedia, {"real/"}},
    {ParserSlot::kMp4, {"iso/"}},
    {ParserSlot::kQuickTime, {"iso/mov_"}},
    {ParserSlot::kAiffAu, {"audio/aif", "audio/au_"}},
    {ParserSlot::kOgg, {"ogg/"}},
    {ParserSlot::kFlac, {"audio/flac_"}},
    {ParserSlot::kFlv, {"flv/"}},
    {ParserSlot::kMxf, {"mxf/", "other/mxf_"}},
    {ParserSlot::kElementaryAudio, {"elementary/", "other/dts_"}},
    {ParserSlot::kElementaryVideo, {"video/", "mpeg/es_h264"}},
    {ParserSlot::kSubtitle, {"subtitle/"}},
    // A DASH manifest begins with the XML declaration, which the row cannot
    // tell from other XML: it is no row's own.
    {ParserSlot::kPlaylist, {"playlist/hls_"}},
    {ParserSlot::kMpegStream,
     {"mpeg/ts_", "mpeg/m2ts_", "mpeg/vob_", "mpeg/mpg_", "mpeg/long_", "mpeg/es_mpeg"}},
    {ParserSlot::kMatroska, {"mkv/"}},
    // An ADTS stream behind an ID3v2 tag begins as MPEG audio files do: the
    // MP3 row takes its head, and the elementary audio row cannot tell it.
    {ParserSlot::kMp3, {"audio/mp3_", "audio/mp2_", "mpeg/es_layer2", "elementary/aac_adts_id3v2"}},
    {ParserSlot::kCaf, {"lossless/caf_"}},
    {ParserSlot::kWavPack, {"lossless/wv_", "other/wavpack_"}},
    {ParserSlot::kTta, {"lossless/tta_"}},
    {ParserSlot::kMusepack, {"lossless/mpc_"}},
    {ParserSlot::kWave64, {"lossless/w64_", "other/w64_"}},
    {ParserSlot::kDv, {"dv/"}},
};

// Fixtures under a family's name that no parser describes: an AU file whose
// magic is the old ".sd" + 0 byte-reversed.
const char* const kRefusedFixtures[] = {"audio/au_s16_stereo_le_sox.au"};

// The row whose family the fixture belongs to; false for none.
bool FamilyOf(const std::string& fixture, ParserSlot* slot) {
  for (const char* refused : kRefusedFixtures)
    if (fixture == refused) return false;
  size_t longest = 0;
  for (const OwnFixtures& own : kOwnFixtures)
    for (const std::string& prefix : own.prefixes)
      if (prefix.size() > longest && fixture.compare(0, prefix.size(), prefix) == 0) {
        longest = prefix.size();
        *slot = own.slot;
      }
  return longest > 0;
}

const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::kAccepts:
      return "accepts";
    case Verdict::kRulesOut:
      return "rules out";
    case Verdict::kCannotTell:
      return "cannot tell";
  }
  return "?";
}

TEST(Registry, EachRowAcceptsItsOwnFixturesAndNoOtherFamilys) {
  std::map<ParserSlot, int> own_count;
  for (const std::string& fixture : test::FixtureFiles()) {
    SCOPED_TRACE(fixture);
    ParserSlot family = ParserSlot::kFilter;
    const bool has_family = FamilyOf(fixture, &family);
    std::vector<uint8_t> head = test::ReadFile(test::DataPath(fixture));
    head.resize(std::min<size_t>(head.size(), kSignatureBytes));
    for (const SlotRow& row : kSlotRows) {
      if (row.slot == ParserSlot::kFilter) continue;  // not a format
      SCOPED_TRACE(row.name);
      const bool own = has_family && family == row.slot;
      const Verdict v = TestSignature(row, head.data(), head.size());
      if (own) {
        EXPECT_EQ(v, Verdict::kAccepts) << VerdictName(v);
        ++own_count[row.slot];
      } else {
        EXPECT_NE(v, Verdict::kAccepts) << "another family's fixture";
      }
    }
  }
  for (const OwnFixtures& own : kOwnFixtures)
    EXPECT_GT(own_count[own.slot], 0) << RowOf(own.slot).name << " has no fixture";
}

// Heads too short for any signature: no row accepts or rules them out.
TEST(Registry, ShortHeadsCannotTell) {
  const std::vector<std::vector<uint8_t>> heads = {
      {}, {'R', 'I', 'F'}, {'f', 'L', 'a'}, {0x1A, 0x45, 0xDF}, {'O', 'g', 'g'}};
  for (const SlotRow& row : kSlotRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TestSignature(row, nullptr, 0), Verdict::kCannotTell);
    for (const std::vector<uint8_t>& head : heads)
      EXPECT_EQ(TestSignature(row, head.data(), head.size()), Verdict::kCannotTell)
          << head.size() << " bytes";
  }
}

// A row that the first pass reaches by a code, and the codes that name no
// row; each code names at most one row.
TEST(Registry, CodesNameOneRowEach) {
  std::set<int32_t> seen;
  for (const SlotRow& row : kSlotRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<size_t>(row.slot), static_cast<size_t>(&row - kSlotRows));
    EXPECT_NE(row.make, nullptr);
    for (int32_t code : row.codes) {
      if (code == 0) continue;
      EXPECT_TRUE(seen.insert(code).second) << code << " names two rows";
      const Entry entry = EntryFor(code);
      EXPECT_EQ(entry.first, FirstPass::kRow);
      EXPECT_EQ(entry.slot, row.slot);
    }
    // A row tried only on its signature needs one that can accept.
    if (row.content == ContentPass::kOnSignature) {
      EXPECT_NE(row.signature, nullptr);
    }
  }
  EXPECT_EQ(EntryFor(TAV_FORMAT_UNKNOWN).first, FirstPass::kContentPass);
  EXPECT_EQ(EntryFor(TAV_FORMAT_H264).first, FirstPass::kRow);
  EXPECT_EQ(EntryFor(TAV_FORMAT_H264).slot, ParserSlot::kElementaryVideo);
  EXPECT_EQ(EntryFor(TAV_FORMAT_MXF).slot, ParserSlot::kMxf);
  EXPECT_EQ(EntryFor(TAV_FORMAT_SWF).first, FirstPass::kNullAtOnce);
  EXPECT_EQ(EntryFor(TAV_FORMAT_GIF).first, FirstPass::kContentPass);
}

// fuzz/families.txt: one line per family, "name|codes|seed globs".
struct FuzzFamily {
  std::set<int32_t> codes;
};

std::map<std::string, FuzzFamily> ReadFuzzFamilies() {
  std::map<std::string, FuzzFamily> families;
  std::ifstream in(test::DataPath("../../fuzz/families.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, codes;
    std::getline(fields, name, '|');
    std::getline(fields, codes, '|');
    FuzzFamily& family = families[name];
    std::istringstream list(codes);
    std::string code;
    while (std::getline(list, code, ',')) family.codes.insert(std::stoi(code));
  }
  return families;
}

// Every row with a fuzz family has its line, pinned to the row's codes; every
// line but the two over the whole cascade belongs to a row, and its other
// codes are codes that name no row.
TEST(Registry, FuzzFamiliesFollowTheRows) {
  const std::map<std::string, FuzzFamily> families = ReadFuzzFamilies();
  ASSERT_FALSE(families.empty()) << "fuzz/families.txt not read";
  std::map<std::string, std::set<int32_t>> row_codes;
  for (const SlotRow& row : kSlotRows) {
    if (row.fuzz_family == nullptr) continue;
    SCOPED_TRACE(row.name);
    const auto it = families.find(row.fuzz_family);
    ASSERT_NE(it, families.end()) << "no line for the fuzz family " << row.fuzz_family;
    for (int32_t code : row.codes) {
      if (code == 0) continue;
      EXPECT_EQ(it->second.codes.count(code), 1u) << code << " not in " << row.fuzz_family;
      row_codes[row.fuzz_family].insert(code);
    }
  }
  for (const auto& [name, family] : families) {
    if (name == "cascade" || name == "source") {
      EXPECT_EQ(family.codes, std::set<int32_t>{0}) << name;
      continue;
    }
    SCOPED_TRACE(name);
    EXPECT_EQ(row_codes.count(name), 1u) << "a fuzz family without a row";
    for (int32_t code : family.codes) {
      if (row_codes[name].count(code) != 0) continue;
      const FirstPass first = EntryFor(code).first;
      EXPECT_TRUE(first == FirstPass::kMediaInfoAlone || first == FirstPass::kNullAtOnce)
          << code << " names another row, or no format";
    }
  }
}

// A file of the source tree as text.
std::string SourceText(const std::string& relative) {
  const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath("../../" + relative));
  return std::string(bytes.begin(), bytes.end());
}

// The text after the first occurrence of start, up to the first of end.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  size_t from = text.find(start);
  if (from == std::string::npos) return "";
  from += start.size();
  const size_t to = text.find(end, from);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Every match of pattern in text: its first and second groups.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string& text,
                                                       const std::string& pattern) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    pairs.emplace_back((*it)[1].str(), (*it)[2].str());
  return pairs;
}

// Every format code with a name, and its short name.
std::map<int64_t, std::string> LibraryShortNames() {
  std::map<int64_t, std::string> names;
  for (int64_t code = 0; code < 65536; ++code)
    if (const FormatName* n = FindFormatName(code)) names[code] = n->short_name;
  return names;
}

std::string Lower(const char16_t* name) {
  std::string s;
  for (; *name != 0; ++name) {
    const char16_t c = *name;
    s += static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
  }
  return s;
}

// Every format code a row names has a name, and so has every code of the
// extension table.
TEST(FormatList, EveryCodeInTheTablesHasAName) {
  for (const SlotRow& row : kSlotRows) {
    for (int32_t code : row.codes) {
      if (code == 0) continue;
      EXPECT_NE(FindFormatName(code), nullptr) << row.name << " code " << code;
    }
  }
  size_t count = 0;
  const ExtensionRow* rows = ExtensionRows(&count);
  EXPECT_GE(count, 32u);
  for (size_t i = 0; i < count; ++i)
    EXPECT_NE(FindFormatName(rows[i].format_code), nullptr) << rows[i].format_code;
}

// python/tav/_names.py keeps a copy of the short names and of the extension
// table (lower case, in order) for the package's folder scan and URL hints.
TEST(FormatList, ThePythonPackagesCopiesAreTheLibrarys) {
  const std::string text = SourceText("python/tav/_names.py");
  ASSERT_FALSE(text.empty());

  std::map<int64_t, std::string> python_names;
  for (const auto& [code, name] :
       Pairs(Between(text, "FORMAT_NAMES = {", "}"), R"RE((\d+):\s*"([^"]*)")RE"))
    python_names[std::stoll(code)] = name;
  EXPECT_EQ(python_names, LibraryShortNames()) << "FORMAT_NAMES";

  std::vector<std::pair<std::string, std::string>> library_rows;
  size_t count = 0;
  const ExtensionRow* rows = ExtensionRows(&count);
  for (size_t i = 0; i < count; ++i) {
    std::string names;
    for (const char16_t* name : rows[i].names) {
      if (name == nullptr) break;
      names += (names.empty() ? "" : " ") + Lower(name);
    }
    library_rows.emplace_back(names, std::to_string(rows[i].format_code));
  }
  EXPECT_EQ(Pairs(Between(text, "_EXTENSION_ROWS = (", "\n)"), R"RE(\("([^"]*)",\s*(\d+)\))RE"),
            library_rows)
      << "_EXTENSION_ROWS";
}

// The JSON schema's "format" values and the output manual's table of names.
TEST(FormatList, TheSchemaAndTheManualNameEveryFormat) {
  std::set<std::string> library;
  for (const auto& [code, name] : LibraryShortNames()) library.insert(name);

  const std::string schema = SourceText("docs/tavinfo.schema.json");
  std::set<std::string> in_schema;
  for (const auto& [name, unused] : Pairs(
           Between(Between(schema, "short name of the container format", "]"), "\"enum\": [", "]"),
           R"RE("([^"]+)"(,?))RE"))
    in_schema.insert(name);
  EXPECT_EQ(in_schema, library) << "docs/tavinfo.schema.json";

  const std::string manual = SourceText("docs/tavinfo-output.md");
  std::map<int64_t, std::string> in_manual;
  for (const auto& [code, name] :
       Pairs(Between(manual, "## Format names", "\n## "), R"RE(\| (\d+) \| `([^`]+)`)RE"))
    in_manual[std::stoll(code)] = name;
  EXPECT_EQ(in_manual, LibraryShortNames()) << "docs/tavinfo-output.md";
}

// python/tav/_codec_ids.py keeps a copy of the codec identifier table, in
// order, for the package's catalogue columns.
TEST(CodecIds, ThePythonPackagesCopyIsTheLibrarys) {
  const std::string text = SourceText("python/tav/_codec_ids.py");
  ASSERT_FALSE(text.empty());
  std::vector<std::string> python_rows;
  const std::regex row(R"RE(\("([^"]*)", (\d+), (\d+), "([^"]*)"\))RE");
  const std::string table = Between(text, "CODEC_ID_ROWS = (", "\n)");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row);
       it != std::sregex_iterator(); ++it)
    python_rows.push_back((*it)[1].str() + "|" + (*it)[2].str() + "|" + (*it)[3].str() + "|" +
                          (*it)[4].str());
  std::vector<std::string> library_rows;
  size_t count = 0;
  const CodecIdRow* rows = CodecIdRows(&count);
  for (size_t i = 0; i < count; ++i)
    library_rows.push_back(std::string(rows[i].text) + "|" + std::to_string(rows[i].format_code) +
                           "|" + std::to_string(rows[i].format_tag) + "|" + rows[i].id);
  EXPECT_GT(library_rows.size(), 50u);
  EXPECT_EQ(python_rows, library_rows);
}

// The package's version is the library's.
TEST(CodecIds, ThePythonPackagesVersionIsTheLibrarys) {
  const std::string text = SourceText("python/tav/_version.py");
  EXPECT_NE(text.find(std::string("VERSION = \"") + TAV_VERSION_STRING + "\""), std::string::npos)
      << TAV_VERSION_STRING;
  const std::string project = SourceText("python/pyproject.toml");
  EXPECT_NE(project.find(std::string("version = \"") + TAV_VERSION_STRING + "\""),
            std::string::npos);
}

}  // namespace
}  // namespace tav
