// Tags of the real fixtures, one row per file and format: what the library
// reports for title, artist, album and genre, next to what ffprobe read from
// the same file.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/unicode.h"
#include "support/probe_json.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

// A tag of the "format" object's "tags", its key compared ignoring case.
std::string ProbeTag(const std::string& json, const std::string& key) {
  const size_t format = json.find("\"format\": {");
  if (format == std::string::npos) return {};
  const size_t tags = json.find("\"tags\": {", format);
  if (tags == std::string::npos) return {};
  const size_t end = json.find('}', tags);
  std::string lower = json.substr(tags, end - tags);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  return test::JsonValueAfter(json.substr(tags, end - tags), at,
                              json.substr(tags + at + 1, key.size()));
}

// The text of a property through the exported functions; empty when absent.
// Texts are compared as UTF-16 (and ffprobe's as UTF-8), whatever the ANSI
// code page.
std::u16string Tag(TAV_Handle h, int32_t id) {
  int32_t type = 0, size = 0;
  const void* data = nullptr;
  if (TAV_GetProperty(h, id, &type, &data, &size) != TAV_OK || type != TAV_TYPE_WIDE_STRING)
    return {};
  return static_cast<const char16_t*>(data);
}

std::string Utf8(const std::u16string& text) {
  return unicode::Utf16ToUtf8(text.data(), text.size());
}

TEST(TagFiles, AgreeWithFfprobe) {
  struct Row {
    const char* file;
    const char16_t* title;
    const char16_t* artist;
    const char16_t* album;  // empty when the file's own scheme has none
    const char16_t* genre;
    const char* probe_artist_key;  // where ffprobe shows the artist
  };
  const Row rows[] = {
      // Vorbis comments in FLAC.
      {"audio/flac_tags.flac", u"Caf\u00E9 \u00DCn\u00EFcode", u"Fixture Artist", u"Fixture Album",
       u"Jazz", "artist"},
      {"audio/flac_picture_padding.flac", u"Fixture Title", u"Fixture Artist", u"", u"Rock",
       "artist"},
      // "ilst" items (M4A) and QuickTime user-data texts (MOV).
      {"iso/m4a_tags.m4a", u"Caf\u00E9 \u00DCn\u00EFcode", u"Fixture Artist", u"Fixture Album",
       u"Jazz", "artist"},
      {"iso/m4a_aac.m4a", u"Fixture Title", u"Fixture Artist", u"", u"", "artist"},
      {"iso/mov_tags.mov", u"Fixture Title", u"Fixture Artist", u"Fixture Album", u"Jazz",
       "artist"},
      // RIFF INFO in WAV.
      {"riff/wav_info_tags.wav", u"Fixture Title", u"Fixture Artist", u"Fixture Album", u"Jazz",
       "artist"},
      {"riff/wav_list_info.wav", u"Fixture Title", u"Fixture Artist", u"", u"Rock", "artist"},
      // AIFF text chunks and an ID3 chunk after them: AUTH is the author,
      // which ffprobe keeps apart from the ID3 chunk's artist; album and genre
      // come from the ID3 chunk.
      {"audio/aiff_tags.aiff", u"Fixture Title", u"Fixture Author", u"Fixture Album", u"Jazz",
       "author"},
      // AU annotation lines.
      {"audio/au_tags.au", u"Fixture Title", u"Fixture Artist", u"Fixture Album", u"Jazz",
       "artist"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const std::string probe = test::ProbeJson(r.file);
    ASSERT_FALSE(probe.empty());
    const std::u16string path = test::U16(test::DataPath(r.file));
    TAV_Handle h = TAV_OpenFile(reinterpret_cast<const TAV_Char*>(path.c_str()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Tag(h, TAV_PROP_TITLE), r.title);
    EXPECT_EQ(Tag(h, TAV_PROP_AUTHOR), r.artist);
    EXPECT_EQ(Tag(h, TAV_PROP_ALBUM), r.album);
    EXPECT_EQ(Tag(h, TAV_PROP_GENRE), r.genre);
    TAV_Close(h);
    EXPECT_EQ(ProbeTag(probe, "title"), Utf8(r.title));
    EXPECT_EQ(ProbeTag(probe, r.probe_artist_key), Utf8(r.artist));
    if (*r.album != 0) {
      EXPECT_EQ(ProbeTag(probe, "album"), Utf8(r.album));
    }
    if (*r.genre != 0) {
      EXPECT_EQ(ProbeTag(probe, "genre"), Utf8(r.genre));
    }
  }
}

}  // namespace
}  // namespace tav
