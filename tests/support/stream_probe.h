// Compares a description's stream and chapter lists with ffprobe's view of
// the same file (-show_streams -show_chapters): kinds and counts, codecs,
// languages (ISO 639-2 or its BCP 47 form), titles, flags, statistics tags,
// sizes, rates, aspect, field order, colour, light levels, rotation,
// channels and layouts, sample depths, chapters.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "model/media_parser.h"
#include "support/probe_json.h"
#include "tav/tav.h"

namespace tav::test {

// The objects of a top-level array of ffprobe's JSON ("streams",
// "chapters"), each as its text; split where the next object's first key
// stands.
inline std::vector<std::string> ProbeObjects(const std::string& json, const std::string& array,
                                             const std::string& first_key) {
  std::vector<std::string> out;
  const size_t start = json.find("\"" + array + "\": [");
  if (start == std::string::npos) return out;
  size_t end = json.find("\n    ]", start);
  if (end == std::string::npos) end = json.size();
  size_t at = json.find("\"" + first_key + "\":", start);
  while (at != std::string::npos && at < end) {
    size_t next = json.find("\"" + first_key + "\":", at + 1);
    if (next == std::string::npos || next > end) next = end;
    out.push_back(json.substr(at, next - at));
    at = next == end ? std::string::npos : next;
  }
  return out;
}

// ffprobe's colour names as code points.
inline uint32_t ColourCode(const std::string& name) {
  const std::pair<const char*, uint32_t> names[] = {
      {"bt709", 1},         {"bt2020", 9}, {"bt2020nc", 9}, {"smpte2084", 16},
      {"arib-std-b67", 18}, {"tv", 1},     {"pc", 2},
  };
  for (const auto& [n, code] : names)
    if (name == n) return code;
  return 0;
}

// The ISO 639-2 codes the fixtures use and their BCP 47 forms.
inline std::string Bcp47(const std::string& code) {
  const std::pair<const char*, const char*> codes[] = {
      {"eng", "en"}, {"ger", "de"}, {"fre", "fr"}, {"spa", "es"}, {"jpn", "ja"}};
  for (const auto& [iso, tag] : codes)
    if (code == iso) return tag;
  return code;
}

inline int64_t StatsMs(const std::string& text) {
  // "HH:MM:SS.nnnnnnnnn"
  if (text.size() < 12) return -1;
  return (std::stoll(text.substr(0, 2)) * 3600 + std::stoll(text.substr(3, 2)) * 60) * 1000 +
         std::llround(std::stod(text.substr(6)) * 1000 - 0.4999);
}

// A field's text or number, empty or -1 when absent.
inline bool IsText(const MediaParser& p, int32_t id) {
  const PropertyValue* v = p.store().FindProperty(id);
  return v != nullptr && v->type == PropertyType::kWideString;
}
inline std::string Txt(const MediaParser& p, int32_t id) {
  return IsText(p, id) ? TextProp(p, id) : std::string();
}
inline int64_t Num(const MediaParser& p, int32_t id) {
  return HasProp(p, id) && !IsText(p, id) ? IntProp(p, id) : -1;
}

// Every stream ffprobe lists, in its order, and chapter_count chapters;
// flags: whether the container has default and forced flags.
inline void ExpectStreamsAsProbed(const MediaParser& p, const std::string& probe,
                                  size_t chapter_count, bool flags = true) {
  const std::vector<std::string> streams = ProbeObjects(probe, "streams", "index");
  EXPECT_EQ(Num(p, TAV_PROP_STREAM_COUNT), static_cast<int64_t>(streams.size()));
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    const std::string& s = streams[i];
    const auto field = [&](int32_t f) { return TAV_STREAM_PROP(static_cast<int32_t>(i), f); };
    const auto get = [&](const std::string& key) { return JsonValueAfter(s, 0, key); };
    const std::string type = get("codec_type");
    const bool attachment = type == "attachment" || get("attached_pic") == "1";
    const uint32_t kind = attachment           ? TAV_KIND_ATTACHMENT
                          : type == "video"    ? TAV_KIND_VIDEO
                          : type == "audio"    ? TAV_KIND_AUDIO
                          : type == "subtitle" ? TAV_KIND_SUBTITLE
                                               : TAV_KIND_DATA;
    EXPECT_EQ(Num(p, field(TAV_STREAM_KIND)), kind);
    if (!get("codec_name").empty() && get("codec_name") != "null") {
      EXPECT_EQ(Txt(p, field(TAV_STREAM_CODEC_ID)), get("codec_name"));
    }
    const std::string language = get("language");
    if (language.empty()) {
      EXPECT_FALSE(HasProp(p, field(TAV_STREAM_LANGUAGE)));
    } else {
      const std::string ours = Txt(p, field(TAV_STREAM_LANGUAGE));
      EXPECT_TRUE(ours == language || ours == Bcp47(language)) << ours << " " << language;
    }
    EXPECT_EQ(Txt(p, field(TAV_STREAM_TITLE)), get("title"));
    if (attachment) {
      EXPECT_EQ(Txt(p, field(TAV_STREAM_FILE_NAME)), get("filename"));
      EXPECT_EQ(Txt(p, field(TAV_STREAM_MIME_TYPE)), get("mimetype"));
      continue;
    }
    if (flags) {
      EXPECT_EQ(std::to_string(Num(p, field(TAV_STREAM_DEFAULT))), get("default"));
      EXPECT_EQ(std::to_string(Num(p, field(TAV_STREAM_FORCED))), get("forced"));
    }
    if (!get("DURATION").empty()) {
      EXPECT_EQ(Num(p, field(TAV_STREAM_DURATION)), StatsMs(get("DURATION")));
    }
    if (!get("BPS").empty()) {
      EXPECT_EQ(std::to_string(Num(p, field(TAV_STREAM_BIT_RATE))), get("BPS"));
    }
    if (kind == TAV_KIND_VIDEO) {
      EXPECT_EQ(std::to_string(Num(p, field(TAV_STREAM_WIDTH))), get("width"));
      EXPECT_EQ(std::to_string(Num(p, field(TAV_STREAM_HEIGHT))), get("height"));
      const std::string rate = get("r_frame_rate");
      const size_t slash = rate.find('/');
      EXPECT_NEAR(DoubleProp(p, field(TAV_STREAM_FRAME_RATE)),
                  std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1)), 1e-9);
      const std::string dar = get("display_aspect_ratio");
      const size_t colon = dar.find(':');
      // Containers that state no aspect (FLV) list none.
      if (colon != std::string::npos && HasProp(p, field(TAV_STREAM_DISPLAY_ASPECT))) {
        EXPECT_NEAR(DoubleProp(p, field(TAV_STREAM_DISPLAY_ASPECT)),
                    std::stod(dar.substr(0, colon)) / std::stod(dar.substr(colon + 1)), 1e-9);
      }
      const std::string order = get("field_order");
      // ffprobe also tells from the pictures; a track that says gives the same.
      if (order == "progressive" && HasProp(p, field(TAV_STREAM_SCAN_TYPE))) {
        EXPECT_EQ(Num(p, field(TAV_STREAM_SCAN_TYPE)), TAV_SCAN_PROGRESSIVE);
      }
      if (order == "tt") {
        EXPECT_EQ(Num(p, field(TAV_STREAM_SCAN_TYPE)), TAV_SCAN_INTERLACED);
        EXPECT_EQ(Num(p, field(TAV_STREAM_FIELD_ORDER)), TAV_FIELD_TOP_FIRST);
      }
      const std::pair<const char*, int32_t> colours[] = {
          {"color_primaries", TAV_STREAM_COLOR_PRIMARIES},
          {"color_transfer", TAV_STREAM_COLOR_TRANSFER},
          {"color_space", TAV_STREAM_COLOR_MATRIX},
      };
      for (const auto& [key, f] : colours) {
        if (get(key).empty()) {
          EXPECT_FALSE(HasProp(p, field(f))) << key;
        } else {
          EXPECT_EQ(Num(p, field(f)), ColourCode(get(key))) << key;
        }
      }
      if (!get("max_content").empty()) {
        EXPECT_EQ(std::to_string(Num(p, field(TAV_STREAM_MAX_CLL))), get("max_content"));
        EXPECT_EQ(std::to_string(Num(p, field(TAV_STREAM_MAX_FALL))), get("max_average"));
      }
      // ffprobe turns the picture counter-clockwise; the field says how far
      // clockwise.
      const std::string rotation = get("rotation");
      if (rotation.empty()) {
        EXPECT_FALSE(HasProp(p, field(TAV_STREAM_ROTATION)));
      } else {
        EXPECT_EQ(Num(p, field(TAV_STREAM_ROTATION)), (360 - std::stoi(rotation)) % 360);
      }
    }
    if (kind == TAV_KIND_AUDIO) {
      EXPECT_EQ(std::to_string(Num(p, field(TAV_STREAM_SAMPLE_RATE))), get("sample_rate"));
      EXPECT_EQ(std::to_string(Num(p, field(TAV_STREAM_CHANNELS))), get("channels"));
      // Where ffprobe names no layout (PCM, WMA), the count's first one.
      if (!get("channel_layout").empty()) {
        EXPECT_EQ(Txt(p, field(TAV_STREAM_CHANNEL_LAYOUT)), get("channel_layout"));
      }
      std::string bits = get("bits_per_raw_sample");
      // PCM's depth is its bits per sample; ADPCM's 4 bits are the codec's.
      if (bits.empty() && get("codec_name").rfind("pcm_", 0) == 0) bits = get("bits_per_sample");
      if (bits.empty()) {
        EXPECT_FALSE(HasProp(p, field(TAV_STREAM_BITS_PER_SAMPLE)));
      } else {
        EXPECT_EQ(std::to_string(Num(p, field(TAV_STREAM_BITS_PER_SAMPLE))), bits);
      }
    }
    if (kind == TAV_KIND_SUBTITLE) {
      EXPECT_EQ(Num(p, field(TAV_STREAM_SUBTITLE_FORMAT)), TAV_SUBTITLE_TEXT);
    }
  }
  const std::vector<std::string> chapters = ProbeObjects(probe, "chapters", "id");
  ASSERT_EQ(chapters.size(), chapter_count);
  EXPECT_EQ(std::max<int64_t>(0, Num(p, TAV_PROP_CHAPTER_COUNT)), chapter_count);
  for (size_t i = 0; i < chapters.size(); ++i) {
    const auto ch = [&](int32_t f) { return TAV_CHAPTER_PROP(static_cast<int32_t>(i), f); };
    const std::string& text = chapters[i];
    EXPECT_EQ(Num(p, ch(TAV_CHAPTER_START)),
              std::llround(std::stod(JsonValueAfter(text, 0, "start_time")) * 1000));
    EXPECT_EQ(Txt(p, ch(TAV_CHAPTER_TITLE)), JsonValueAfter(text, 0, "title"));
  }
}

}  // namespace tav::test
