// The tool's JSON and CSV writers: every character that must be escaped is,
// text that is not well-formed UTF-16 stays readable JSON, and no two file
// names share a CSV path cell.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "output/names.h"
#include "output/text.h"

namespace tavinfo {
namespace {

// One row pairs a UTF-16 input with the whole JSON literal expected for it, surrounding quotes
// included; name only labels a failure.
struct JsonCase {
  const char* name;
  std::u16string text;
  std::string json;
};

TEST(TavinfoJson, EscapesEveryCharacterThatNeedsIt) {
  // The NUL row uses the count constructor because a plain literal would end at its first zero and
  // test an empty string. Surrogates pair only as high then low: of D83C D83C DFB5, the first is
  // written as an escape and the other two join to U+1F3B5, the bytes F0 9F 8E B5.
  const JsonCase kCases[] = {
      {"plain", u"abc", "\"abc\""},
      {"empty", u"", "\"\""},
      {"quote and backslash", u"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", u"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"NUL", std::u16string(1, u'\0'), "\"\\u0000\""},
      {"other C0 controls", u"\x01\x07\x0b\x0e\x1b\x1f",
       "\"\\u0001\\u0007\\u000b\\u000e\\u001b\\u001f\""},
      {"DEL", u"\x7f", "\"\\u007f\""},
      {"line and paragraph separators", u"\u2028\u2029", "\"\\u2028\\u2029\""},
      {"slash stays", u"a/b", "\"a/b\""},
      {"two-byte UTF-8", u"Caf\u00e9", "\"Caf\xc3\xa9\""},
      {"three-byte UTF-8", u"\u65e5\u672c", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
      {"surrogate pair", u"\U0001F3B5", "\"\xf0\x9f\x8e\xb5\""},
      {"lone high surrogate", std::u16string(1, u'\xd83c'), "\"\\ud83c\""},
      {"lone low surrogate", std::u16string(1, u'\xdf35'), "\"\\udf35\""},
      {"low before high", std::u16string{u'\xdf35', u'\xd83c'}, "\"\\udf35\\ud83c\""},
      {"high at the end", std::u16string{u'a', u'\xd800'}, "\"a\\ud800\""},
      {"high before a letter", std::u16string{u'\xdbff', u'x'}, "\"\\udbffx\""},
      {"two highs then a low", std::u16string{u'\xd83c', u'\xd83c', u'\xdfb5'},
       "\"\\ud83c\xf0\x9f\x8e\xb5\""},
      {"escaped byte of a non-UTF-8 name", std::u16string{u'a', u'\xdcff'}, "\"a\\udcff\""},
  };
  for (const JsonCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonString(c.text), c.json);
  }
}

TEST(TavinfoJson, Utf8TextEscapesAlike) {
  EXPECT_EQ(JsonString(std::string("tab\there \xc3\xa9")), "\"tab\\there \xc3\xa9\"");
  EXPECT_EQ(JsonString(std::string("\x1f")), "\"\\u001f\"");
}

struct CsvCase {
  const char* name;
  std::string field;
  std::string csv;
};

// A comma, quote, line feed or carriage return puts the field in quotes, and each inner quote is
// doubled, so the 8 characters of say "hi" become 12. Blanks and an empty field need no quotes.
TEST(TavinfoCsv, QuotesAsRfc4180) {
  const CsvCase kCases[] = {
      {"plain", "abc", "abc"},
      {"empty", "", ""},
      {"comma", "a,b", "\"a,b\""},
      {"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line feed", "a\nb", "\"a\nb\""},
      {"carriage return", "a\rb", "\"a\rb\""},
      {"spaces stay bare", " a b ", " a b "},
      {"UTF-8 stays", "Caf\xc3\xa9", "Caf\xc3\xa9"},
  };
  for (const CsvCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CsvField(c.field), c.csv);
  }
}

struct NameCase {
  const char* name;
  std::u16string path;
  std::string cell;  // before CSV quoting
};

// A path cell keeps every name apart: names that are not well-formed, and the
// well-formed names that spell their escapes, each get a cell of their own.
TEST(TavinfoCsv, PathCellsNeverCollide) {
  const NameCase kCases[] = {
      {"plain", u"lib/a.flac", "lib/a.flac"},
      {"UTF-8", u"caf\u00e9.flac", "caf\xc3\xa9.flac"},
      {"a byte that is not UTF-8", std::u16string{u'c', u'\xdce9', u'.', u'f'}, "c\\udce9.f"},
      {"the same name spelt out", u"c\\udce9.f", "c\\\\udce9.f"},
      {"U+FFFD itself", u"c\ufffd.f", "c\xef\xbf\xbd.f"},
      {"a backslash alone stays", u"C:\\media\\clip.avi", "C:\\media\\clip.avi"},
      {"a backslash before u", u"C:\\up.avi", "C:\\\\up.avi"},
      {"backslashes of an escaped name double", std::u16string{u'a', u'\\', u'\xdc80'},
       "a\\\\\\udc80"},
      {"a lone high surrogate", std::u16string{u'\xd800', u'x'}, "\\ud800x"},
      {"a pair stays a character", u"\U0001F3B5\\u", "\xf0\x9f\x8e\xb5\\\\u"},
  };
  // Every path in the table differs, so two equal cells would leave this set smaller than the
  // number of rows.
  std::set<std::string> cells;
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CsvNameText(c.path), c.cell);
    cells.insert(CsvNameText(c.path));
  }
  EXPECT_EQ(cells.size(), sizeof(kCases) / sizeof(kCases[0]));
}

// DCE9 stands for the raw byte E9, being DC00 plus that byte. Outside Windows the byte itself
// comes back; on Windows the unit is encoded like any three-byte character, giving ED B3 A9.
TEST(TavinfoCsv, RawNamesAreTheNameBytes) {
#if !defined(_WIN32)
  EXPECT_EQ(RawNameBytes(std::u16string{u'c', u'\xdce9', u'.', u'f'}), "c\xe9.f");
#else
  EXPECT_EQ(RawNameBytes(std::u16string{u'c', u'\xdce9', u'.', u'f'}), "c\xed\xb3\xa9.f");
#endif
  EXPECT_EQ(RawNameBytes(u"caf\u00e9"), "caf\xc3\xa9");
}

// The short names and property keys are part of the output format: each is
// unique, and a few that scripts rely on are pinned.
TEST(TavinfoNames, ShortNamesAndKeysAreUniqueAndStable) {
  EXPECT_STREQ(FormatShortName(264), "mp4");
  EXPECT_STREQ(FormatShortName(256), "avi");
  EXPECT_STREQ(FormatShortName(257), "mpeg-ps");
  // A code without a name yields a null pointer, which the loops below rely on to skip gaps.
  EXPECT_EQ(FormatShortName(7), nullptr);
  EXPECT_STREQ(PropertyName(1), "format_code");
  EXPECT_STREQ(PropertyName(12), "video_codec");
  EXPECT_STREQ(PropertyName(10), "audio_format");
  EXPECT_EQ(PropertyName(19), nullptr);
  std::set<std::string> formats, keys;
  int format_count = 0, key_count = 0;
  // The comma operator keeps the insert and the count under one condition. A repeated name raises
  // the count but not the set's size, so the two differ.
  for (int64_t code = 0; code < 2048; ++code)
    if (const char* n = FormatShortName(code)) formats.insert(n), ++format_count;
  for (int32_t id = 0; id < 300; ++id)
    if (const char* n = PropertyName(id)) keys.insert(n), ++key_count;
  // Formats and keys are compared separately, so a format and a property may share a word.
  EXPECT_EQ(formats.size(), static_cast<size_t>(format_count));
  EXPECT_EQ(keys.size(), static_cast<size_t>(key_count));
}

}  // namespace
}  // namespace tavinfo
