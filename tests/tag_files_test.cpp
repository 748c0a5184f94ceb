// Tags of the real fixtures, one row per file and format: what the library
// reports for title, artist, album and genre, next to what ffprobe read from
// the same file.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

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

// The text of a property through the exported functions, as UTF-8; empty when
// absent.
std::string Tag(TAV_Handle h, int32_t id) {
  int32_t type = 0, size = 0;
  const void* data = nullptr;
  if (TAV_GetProperty(h, id, &type, &data, &size) != TAV_OK || type != TAV_TYPE_WIDE_STRING)
    return {};
  return test::U8(static_cast<const char16_t*>(data));
}

TEST(TagFiles, AgreeWithFfprobe) {
  struct Row {
    const char* file;
    const char* title;
    const char* artist;
    const char* album;  // "" when the file's own scheme has none
    const char* genre;
    const char* probe_artist_key;  // where ffprobe shows the artist
  };
  const Row rows[] = {
      // Vorbis comments in FLAC.
      {"audio/flac_tags.flac",
       "Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
       "code",
       "Fixture Artist", "Fixture Album", "Jazz", "artist"},
      {"audio/flac_picture_padding.flac", "Fixture Title", "Fixture Artist", "", "Rock", "artist"},
      // "ilst" items (M4A) and QuickTime user-data texts (MOV).
      {"iso/m4a_tags.m4a",
       "Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
       "code",
       "Fixture Artist", "Fixture Album", "Jazz", "artist"},
      {"iso/m4a_aac.m4a", "Fixture Title", "Fixture Artist", "", "", "artist"},
      {"iso/mov_tags.mov", "Fixture Title", "Fixture Artist", "Fixture Album", "Jazz", "artist"},
      // RIFF INFO in WAV.
      {"riff/wav_info_tags.wav", "Fixture Title", "Fixture Artist", "Fixture Album", "Jazz",
       "artist"},
      {"riff/wav_list_info.wav", "Fixture Title", "Fixture Artist", "", "Rock", "artist"},
      // AIFF text chunks and an ID3 chunk after them: AUTH is the author,
      // which ffprobe keeps apart from the ID3 chunk's artist; album and genre
      // come from the ID3 chunk.
      {"audio/aiff_tags.aiff", "Fixture Title", "Fixture Author", "Fixture Album", "Jazz",
       "author"},
      // AU annotation lines.
      {"audio/au_tags.au", "Fixture Title", "Fixture Artist", "Fixture Album", "Jazz", "artist"},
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
    EXPECT_EQ(ProbeTag(probe, "title"), r.title);
    EXPECT_EQ(ProbeTag(probe, r.probe_artist_key), r.artist);
    if (*r.album != 0) {
      EXPECT_EQ(ProbeTag(probe, "album"), r.album);
    }
    if (*r.genre != 0) {
      EXPECT_EQ(ProbeTag(probe, "genre"), r.genre);
    }
  }
}

}  // namespace
}  // namespace tav
