// The stream and chapter lists of QuickTime and ISO movies: every real
// fixture's list against ffprobe's streams and chapters, the values ffprobe
// does not show against MediaInfo's, and built movies at the lists' bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "io/fourcc.h"
#include "model/stream_list.h"
#include "parsers/iso/mp4_parser.h"
#include "parsers/iso/quicktime_parser.h"
#include "parsers/iso/stream_boxes.h"
#include "support/box_builder.h"
#include "support/probe_json.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::BoxOf;
using test::Bytes;
using test::FullBoxOf;

// ---- ffprobe's view ----------------------------------------------------------

// The text of each object of ffprobe's "streams" (or "chapters") array.
std::vector<std::string> ProbeObjects(const std::string& json, const std::string& array,
                                      const std::string& first_key) {
  std::vector<std::string> objects;
  const size_t begin = json.find("\"" + array + "\": [");
  if (begin == std::string::npos) return objects;
  size_t end = json.find("\n    ]", begin);
  if (end == std::string::npos) end = json.size();
  const std::string key = "\"" + first_key + "\": ";
  for (size_t at = json.find(key, begin); at < end;) {
    const size_t next = std::min(json.find(key, at + 1), end);
    objects.push_back(json.substr(at, next - at));
    at = next;
  }
  return objects;
}

std::string Field(const std::string& object, const std::string& key) {
  return test::JsonValueAfter(object, 0, key);
}

// The code points of ffprobe's colour names.
int64_t ColourCode(const std::string& name) {
  struct Row {
    const char* name;
    int64_t code;
  };
  static const Row kRows[] = {{"bt709", 1},        {"bt470bg", 5},  {"smpte170m", 6},
                              {"bt2020", 9},       {"bt2020nc", 9}, {"smpte2084", 16},
                              {"arib-std-b67", 18}};
  for (const Row& r : kRows)
    if (name == r.name) return r.code;
  return -1;
}

// ---- The description ---------------------------------------------------------

struct Described {
  std::unique_ptr<MediaParser> parser;
  int32_t result = -1;
};

// The parser the content pass gives the file: QuickTime for brand "qt  ",
// MP4 for the rest.
Described Describe(const std::vector<uint8_t>& bytes) {
  Described d;
  if (bytes.size() >= 12 && LoadU32BE(bytes.data() + 8) == Fourcc("qt  ") &&
      LoadU32BE(bytes.data() + 4) == Fourcc("ftyp")) {
    d.parser = test::RunParser<QuickTimeParser>(bytes, &d.result);
  } else {
    d.parser = test::RunParser<Mp4Parser>(bytes, &d.result, 264u, 200u);
  }
  return d;
}

// A property's text or number, "" or -1 when absent (absence is what many
// rows expect).
std::string Text(const MediaParser& p, int32_t id) {
  return test::HasProp(p, id) ? test::TextProp(p, id) : std::string();
}
int64_t Int(const MediaParser& p, int32_t id) {
  return test::HasProp(p, id) ? test::IntProp(p, id) : -1;
}

int32_t S(int32_t index, int32_t field) {
  return TAV_STREAM_PROP(index, field);
}
int32_t C(int32_t index, int32_t field) {
  return TAV_CHAPTER_PROP(index, field);
}

uint32_t KindOf(const std::string& stream) {
  const std::string type = Field(stream, "codec_type");
  if (type == "video") {
    return Field(stream, "attached_pic") == "1" ? TAV_KIND_ATTACHMENT : TAV_KIND_VIDEO;
  }
  if (type == "audio") return TAV_KIND_AUDIO;
  if (type == "subtitle") return TAV_KIND_SUBTITLE;
  return TAV_KIND_DATA;
}

// Every stream of every ISO fixture as ffprobe lists it: kind, codec,
// language, default flag, size, profile, bit depth and chroma (from the
// pixel format), rotation (ffprobe's counter-clockwise side data, negated),
// colour, scan, rate, channels and layout, bits, the start of a track that
// begins late, duration; and the chapters.
TEST(IsoStreams, EveryFixtureAgreesWithFfprobe) {
  int files = 0;
  for (const std::string& path : test::FixtureFiles()) {
    if (path.rfind("iso/", 0) != 0 || path.find("realmedia") != std::string::npos) continue;
    const std::string json = test::ProbeJson(path);
    if (json.empty() || json.find("\"error\"") != std::string::npos) continue;
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(path));
    Described d = Describe(bytes);
    ASSERT_EQ(d.result, 0) << path;
    const MediaParser& p = *d.parser;
    ++files;
    const std::vector<std::string> streams = ProbeObjects(json, "streams", "index");
    ASSERT_EQ(test::IntProp(p, TAV_PROP_STREAM_COUNT), static_cast<int64_t>(streams.size()))
        << path;
    for (size_t n = 0; n < streams.size(); ++n) {
      const std::string& st = streams[n];
      const int32_t i = static_cast<int32_t>(n);
      const std::string where = path + " stream " + std::to_string(i);
      const uint32_t kind = KindOf(st);
      EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_KIND)), kind) << where;
      EXPECT_EQ(Text(p, S(i, TAV_STREAM_CODEC_ID)), Field(st, "codec_name")) << where;
      if (kind == TAV_KIND_ATTACHMENT) continue;
      EXPECT_EQ(Text(p, S(i, TAV_STREAM_LANGUAGE)), Field(st, "language")) << where;
      EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_DEFAULT)), std::stoi(Field(st, "default")))
          << where;
      // The presented media: ffprobe adds a sound track's priming to it when
      // the track starts late; a varying frame rate is MediaInfo's (below).
      const bool varying = Int(p, S(i, TAV_STREAM_VARIABLE_RATE)) == 1;
      const double start = Field(st, "start_time").empty() ? 0 : std::stod(Field(st, "start_time"));
      const std::string duration = Field(st, "duration");
      if (!duration.empty() && test::HasProp(p, S(i, TAV_STREAM_DURATION)) && !varying) {
        EXPECT_NEAR(test::IntProp(p, S(i, TAV_STREAM_DURATION)), std::stod(duration) * 1000,
                    start > 0.001 && kind == TAV_KIND_AUDIO ? 50 : 1.5)
            << where;
      }
      if (start > 0.001 && kind == TAV_KIND_AUDIO) {
        EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_START_DELAY)),
                  static_cast<int64_t>(start * 1000))
            << where;
      }
      if (kind == TAV_KIND_VIDEO) {
        EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_WIDTH)), std::stoi(Field(st, "width"))) << where;
        EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_HEIGHT)), std::stoi(Field(st, "height")))
            << where;
        const std::string codec = Field(st, "codec_name");
        if (codec == "h264" || codec == "hevc" || codec == "av1" || codec == "vp9") {
          EXPECT_EQ(Text(p, S(i, TAV_STREAM_PROFILE)), Field(st, "profile")) << where;
          const std::string pix = Field(st, "pix_fmt");
          EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_BIT_DEPTH)),
                    pix.find("10") != std::string::npos ? 10 : 8)
              << where;
          EXPECT_EQ(Text(p, S(i, TAV_STREAM_CHROMA)), pix.find("420") != std::string::npos ? "4:2:0"
                                                      : pix.find("422") != std::string::npos
                                                          ? "4:2:2"
                                                          : "4:4:4")
              << where;
        }
        // ffprobe's rotation is counter-clockwise; the stream's clockwise.
        const std::string rotation = Field(st, "rotation");
        const int ccw = rotation.empty() ? 0 : std::stoi(rotation);
        EXPECT_EQ(Int(p, S(i, TAV_STREAM_ROTATION)), ((-ccw) % 360 + 360) % 360) << where;
        struct ColourField {
          const char* key;
          int32_t field;
        };
        for (const ColourField& c : {ColourField{"color_primaries", TAV_STREAM_COLOR_PRIMARIES},
                                     ColourField{"color_transfer", TAV_STREAM_COLOR_TRANSFER},
                                     ColourField{"color_space", TAV_STREAM_COLOR_MATRIX}}) {
          // Where the entry says (ffprobe gives decoders' defaults too).
          if (test::HasProp(p, S(i, c.field))) {
            EXPECT_EQ(Int(p, S(i, c.field)), ColourCode(Field(st, c.key))) << where << " " << c.key;
          }
        }
        if (test::HasProp(p, S(i, TAV_STREAM_COLOR_RANGE))) {
          EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_COLOR_RANGE)),
                    Field(st, "color_range") == "pc" ? 2 : 1)
              << where;
        }
        const std::string order = Field(st, "field_order");
        if (test::HasProp(p, S(i, TAV_STREAM_SCAN_TYPE))) {
          EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_SCAN_TYPE)),
                    order == "progressive" ? TAV_SCAN_PROGRESSIVE : TAV_SCAN_INTERLACED)
              << where;
        }
        const std::string fps = Field(st, "avg_frame_rate");
        const double rate =
            std::stod(fps.substr(0, fps.find('/'))) / std::stod(fps.substr(fps.find('/') + 1));
        if (!varying) {
          EXPECT_NEAR(test::DoubleProp(p, S(i, TAV_STREAM_FRAME_RATE)), rate, rate * 0.01) << where;
        }
      }
      if (kind == TAV_KIND_AUDIO) {
        EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_SAMPLE_RATE)),
                  std::stoi(Field(st, "sample_rate")))
            << where;
        EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_CHANNELS)), std::stoi(Field(st, "channels")))
            << where;
        EXPECT_EQ(Text(p, S(i, TAV_STREAM_CHANNEL_LAYOUT)), Field(st, "channel_layout")) << where;
        if (test::HasProp(p, S(i, TAV_STREAM_BITS_PER_SAMPLE))) {
          std::string bits = Field(st, "bits_per_raw_sample");
          if (bits.empty() || bits == "0") bits = Field(st, "bits_per_sample");
          EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_BITS_PER_SAMPLE)), std::stoi(bits)) << where;
        }
      }
      if (kind == TAV_KIND_SUBTITLE) {
        EXPECT_EQ(test::IntProp(p, S(i, TAV_STREAM_SUBTITLE_FORMAT)), TAV_SUBTITLE_TEXT) << where;
      }
    }
    // A movie's only video and only sound stream are what properties 3 to
    // 18 say (with several, those describe the last, as they always did).
    int video_streams = 0, sound_streams = 0;
    for (const std::string& st : streams) {
      video_streams += KindOf(st) == TAV_KIND_VIDEO;
      sound_streams += KindOf(st) == TAV_KIND_AUDIO;
    }
    const ListEntry video = FirstStreamOf(d.parser->store(), TAV_KIND_VIDEO);
    if (video.listed() && video_streams == 1 && test::HasProp(p, TAV_PROP_WIDTH)) {
      EXPECT_EQ(Int(p, S(video.index(), TAV_STREAM_WIDTH)), test::IntProp(p, TAV_PROP_WIDTH))
          << path;
    }
    const ListEntry sound = FirstStreamOf(d.parser->store(), TAV_KIND_AUDIO);
    if (sound.listed() && sound_streams == 1 && test::HasProp(p, TAV_PROP_AUDIO_FORMAT)) {
      const AudioFormatRecord record = test::AudioProp(p);
      EXPECT_EQ(Int(p, S(sound.index(), TAV_STREAM_CHANNELS)), record.channels) << path;
      EXPECT_EQ(Int(p, S(sound.index(), TAV_STREAM_SAMPLE_RATE)), record.samples_per_sec) << path;
      EXPECT_EQ(Text(p, S(sound.index(), TAV_STREAM_CODEC_NAME)), Text(p, TAV_PROP_AUDIO_CODEC))
          << path;
    }
    const std::vector<std::string> chapters = ProbeObjects(json, "chapters", "id");
    EXPECT_EQ(std::max<int64_t>(0, Int(p, TAV_PROP_CHAPTER_COUNT)),
              static_cast<int64_t>(chapters.size()))
        << path;
    for (size_t n = 0; n < chapters.size(); ++n) {
      const int32_t i = static_cast<int32_t>(n);
      const std::string& ch = chapters[n];
      EXPECT_EQ(test::IntProp(p, C(i, TAV_CHAPTER_START)),
                std::llround(std::stod(Field(ch, "start_time")) * 1000))
          << path;
      EXPECT_EQ(test::IntProp(p, C(i, TAV_CHAPTER_END)),
                std::llround(std::stod(Field(ch, "end_time")) * 1000))
          << path;
      EXPECT_EQ(Text(p, C(i, TAV_CHAPTER_TITLE)), Field(ch, "title")) << path;
    }
    // The file-level tags ffprobe shows.
    // The keys ffprobe names each property by (the ISO item's or the
    // QuickTime keyed item's).
    struct TagKeys {
      int32_t id;
      const char* keys[2];
    };
    for (const TagKeys& t :
         {TagKeys{TAV_PROP_DATE, {"date", "com.apple.quicktime.creationdate"}},
          TagKeys{TAV_PROP_ALBUM_ARTIST, {"album_artist", nullptr}},
          TagKeys{TAV_PROP_COMPOSER, {"composer", nullptr}},
          TagKeys{TAV_PROP_COMMENT, {"comment", nullptr}},
          TagKeys{TAV_PROP_LOCATION, {"location", "com.apple.quicktime.location.ISO6709"}}}) {
      std::string value = test::ProbeFormat(json, t.keys[0]);
      if (value.empty() && t.keys[1] != nullptr) value = test::ProbeFormat(json, t.keys[1]);
      EXPECT_EQ(Text(p, t.id), value) << path << " " << t.keys[0];
    }
    struct TagField {
      const char* key;
      int32_t id;
    };
    const std::string created = test::ProbeFormat(json, "creation_time");
    EXPECT_EQ(Text(p, TAV_PROP_CREATION_TIME), created.empty() ? "" : created.substr(0, 19) + "Z")
        << path;
    for (const TagField& t :
         {TagField{"track", TAV_PROP_TRACK_NUMBER}, TagField{"disc", TAV_PROP_DISC_NUMBER}}) {
      const std::string value = test::ProbeFormat(json, t.key);
      if (value.empty()) {
        EXPECT_FALSE(test::HasProp(p, t.id)) << path;
        continue;
      }
      EXPECT_EQ(test::IntProp(p, t.id), std::stoi(value)) << path;
      EXPECT_EQ(test::IntProp(p, t.id + 1), std::stoi(value.substr(value.find('/') + 1))) << path;
    }
  }
  EXPECT_GE(files, 45);
}

// What ffprobe does not show, as MediaInfo reports it: track names, the
// encoder's priming as a negative start (MediaInfo's source delay), a
// varying frame rate, interlaced coding, a cover's type and size from its
// box header, bit rates from "btrt" and the decoder configuration.
TEST(IsoStreams, ValuesFfprobeDoesNotShow) {
  struct Row {
    const char* file;
    int32_t stream;
    int32_t field;
    int64_t number;  // when text is null
    const char* text;
  };
  const Row rows[] = {
      {"iso/mp4_two_audio_sub_chapters.mp4", 1, TAV_STREAM_TITLE, 0, "English"},
      {"iso/mp4_two_audio_sub_chapters.mp4", 2, TAV_STREAM_TITLE, 0, "Commentary"},
      {"iso/mp4_two_audio_sub_chapters.mp4", 1, TAV_STREAM_START_DELAY, -46, nullptr},
      {"iso/mp4_two_audio_sub_chapters.mp4", 2, TAV_STREAM_START_DELAY, -23, nullptr},
      {"iso/mp4_two_audio_sub_chapters.mp4", 0, TAV_STREAM_TRACK_ID, 1, nullptr},
      {"iso/mp4_two_audio_sub_chapters.mp4", 3, TAV_STREAM_TRACK_ID, 4, nullptr},
      {"iso/mp4_cut_edit_list.mp4", 1, TAV_STREAM_START_DELAY, -1346, nullptr},
      {"iso/3gp_h263_aac.3gp", 1, TAV_STREAM_START_DELAY, -128, nullptr},
      {"iso/mp4_av1_opus.mp4", 1, TAV_STREAM_START_DELAY, -6, nullptr},
      {"iso/mov_h264_mp3.mov", 1, TAV_STREAM_START_DELAY, -50, nullptr},
      {"iso/mp4_h264_vfr.mp4", 0, TAV_STREAM_VARIABLE_RATE, 1, nullptr},
      {"iso/mp4_h264_vfr.mp4", 0, TAV_STREAM_DURATION, 1400, nullptr},
      {"iso/mp4_hevc10_pq.mp4", 0, TAV_STREAM_COLOR_TRANSFER, 16, nullptr},
      {"iso/mov_hevc10_hlg.mov", 0, TAV_STREAM_COLOR_TRANSFER, 18, nullptr},
      {"iso/mov_hevc10_hlg.mov", 0, TAV_STREAM_COLOR_PRIMARIES, 9, nullptr},
      {"iso/mp4_h264_aac.mp4", 0, TAV_STREAM_VARIABLE_RATE, 0, nullptr},
      {"iso/mp4_h264_aac.mp4", 0, TAV_STREAM_BIT_RATE, 16224, nullptr},
      {"iso/mp4_h264_aac.mp4", 1, TAV_STREAM_BIT_RATE, 34218, nullptr},
      {"iso/mov_h264_10bit_interlaced.mov", 0, TAV_STREAM_SCAN_TYPE, TAV_SCAN_INTERLACED, nullptr},
      {"iso/mov_h264_10bit_interlaced.mov", 0, TAV_STREAM_BIT_DEPTH, 10, nullptr},
      {"iso/m4a_cover_numbers.m4a", 1, TAV_STREAM_MIME_TYPE, 0, "image/jpeg"},
      {"iso/m4a_cover_numbers.m4a", 1, TAV_STREAM_DATA_SIZE, 212, nullptr},
      {"iso/m4a_cover_numbers.m4a", 1, TAV_STREAM_PICTURE_TYPE, 3, nullptr},
      {"iso/mov_pcm_51_side.mov", 0, TAV_STREAM_CHANNEL_MASK, 0x60F, nullptr},
      {"iso/mp4_aac_71.mp4", 0, TAV_STREAM_CHANNEL_MASK, 0x63F, nullptr},
  };
  for (const Row& r : rows) {
    Described d = Describe(test::ReadFile(test::DataPath(r.file)));
    ASSERT_EQ(d.result, 0) << r.file;
    const int32_t id = S(r.stream, r.field);
    if (r.text != nullptr) {
      EXPECT_EQ(test::TextProp(*d.parser, id), r.text) << r.file << " field " << r.field;
    } else {
      EXPECT_EQ(test::IntProp(*d.parser, id), r.number) << r.file << " field " << r.field;
    }
  }
}

// ---- Built movies ------------------------------------------------------------

// A box whose size declares extra bytes beyond its content (a file cut
// short, or one that lies).
Bytes DeclaredBoxOf(const std::string& type, const Bytes& content, uint32_t extra) {
  return Bytes()
      .U32BE(static_cast<uint32_t>(8 + content.size()) + extra)
      .Text(type)
      .Append(content);
}

// A movie of the given tracks after a file-type box, with user data.
Bytes Movie(const std::string& brand, const Bytes& tracks, const Bytes& user_data = {}) {
  Bytes moov = test::Concat({test::Mvhd(1000, 1000), tracks});
  if (user_data.size() != 0) moov.Append(BoxOf("udta", user_data));
  return test::Concat({test::Ftyp(brand), BoxOf("moov", moov)});
}

// A track of one sample entry: header (flags 3, the given matrix), media
// header, handler, sample descriptions and sample sizes (constant_size each),
// then extra sample table boxes; after the media, extra track boxes.
struct Track {
  std::string handler = "soun";
  Bytes entry;
  uint32_t id = 1;
  int32_t matrix[4] = {0x10000, 0, 0, 0x10000};  // a, b, c, d
  uint32_t samples = 10;
  uint32_t constant_size = 1;
  uint32_t duration = 1000;
  Bytes table;  // boxes after "stsz"
  Bytes extra;  // boxes after "mdia"
};

Bytes TrackOf(const Track& t) {
  Bytes tkhd = Bytes().U8(0).U24BE(3).Fill(8).U32BE(t.id).Fill(4 + 4 + 8 + 2 + 2 + 2 + 2);
  tkhd.U32BE(static_cast<uint32_t>(t.matrix[0])).U32BE(static_cast<uint32_t>(t.matrix[1])).U32BE(0);
  tkhd.U32BE(static_cast<uint32_t>(t.matrix[2])).U32BE(static_cast<uint32_t>(t.matrix[3])).U32BE(0);
  tkhd.Fill(8).U32BE(0x40000000).U32BE(160u << 16).U32BE(120u << 16);
  const Bytes stbl = BoxOf(
      "stbl", test::Concat({test::Stsd({t.entry}),
                            FullBoxOf("stsz", 0, Bytes().U32BE(t.constant_size).U32BE(t.samples)),
                            t.table}));
  Bytes minf;
  if (t.handler == "vide") minf.Append(test::Vmhd());
  if (t.handler == "soun") minf.Append(test::Smhd());
  minf.Append(stbl);
  const Bytes mdia = BoxOf("mdia", test::Concat({test::Mdhd(1000, t.duration),
                                                 test::Hdlr(t.handler, ""), BoxOf("minf", minf)}));
  return BoxOf("trak", test::Concat({BoxOf("tkhd", tkhd), mdia, t.extra}));
}

Bytes SoundTrack(uint32_t id, const Bytes& entry) {
  Track t;
  t.id = id;
  t.entry = entry;
  return TrackOf(t);
}

Bytes ItemList(const Bytes& items) {
  return FullBoxOf("meta", 0,
                   test::Concat({FullBoxOf("hdlr", 0, Bytes().U32BE(0).Text("mdir").Fill(13)),
                                 BoxOf("ilst", items)}));
}

TEST(IsoStreams, RotationFromTheMatrix) {
  struct Row {
    int32_t a, b, c, d;
    int64_t clockwise;  // -1: not set
  };
  constexpr int32_t k1 = 0x10000;
  const Row rows[] = {
      {k1, 0, 0, k1, 0},     {0, k1, -k1, 0, 90}, {-k1, 0, 0, -k1, 180},
      {0, -k1, k1, 0, 270},  {-k1, 0, 0, k1, -1},  // mirrored
      {k1, k1, -k1, k1, -1},                       // 45 degrees, scaled
  };
  for (const Row& r : rows) {
    Track t;
    t.handler = "vide";
    t.entry = test::VideoEntry("avc1", 160, 120);
    t.matrix[0] = r.a;
    t.matrix[1] = r.b;
    t.matrix[2] = r.c;
    t.matrix[3] = r.d;
    Described d = Describe(Movie("isom", TrackOf(t)));
    ASSERT_EQ(d.result, 0);
    if (r.clockwise < 0) {
      EXPECT_FALSE(test::HasProp(*d.parser, S(0, TAV_STREAM_ROTATION))) << r.a << " " << r.b;
    } else {
      EXPECT_EQ(test::IntProp(*d.parser, S(0, TAV_STREAM_ROTATION)), r.clockwise)
          << r.a << " " << r.b;
    }
  }
}

// The child boxes of a visual entry that ffmpeg does not write here: the
// mastering display (primaries green, blue, red in the box) and the light
// levels, as ffprobe reports them for the same bytes.
TEST(IsoStreams, MasteringDisplayAndLightLevels) {
  const Bytes mdcv = BoxOf("mdcv", Bytes()
                                       .U16BE(13250)
                                       .U16BE(34500)
                                       .U16BE(7500)
                                       .U16BE(3000)
                                       .U16BE(34000)
                                       .U16BE(16000)
                                       .U16BE(15635)
                                       .U16BE(16450)
                                       .U32BE(10000000)
                                       .U32BE(50));
  const Bytes clli = BoxOf("clli", Bytes().U16BE(1000).U16BE(400));
  const Bytes colr = BoxOf("colr", Bytes().Text("nclx").U16BE(9).U16BE(16).U16BE(9).U8(0x80));
  Track t;
  t.handler = "vide";
  t.entry = test::VideoEntry("hvc1", 160, 120, test::Concat({colr, mdcv, clli}));
  Described d = Describe(Movie("isom", TrackOf(t)));
  ASSERT_EQ(d.result, 0);
  const MediaParser& p = *d.parser;
  EXPECT_EQ(test::TextProp(p, S(0, TAV_STREAM_MASTERING_DISPLAY)),
            "R(0.6800,0.3200) G(0.2650,0.6900) B(0.1500,0.0600) WP(0.3127,0.3290) "
            "L(1000.0000,0.0050)");
  EXPECT_EQ(test::IntProp(p, S(0, TAV_STREAM_MAX_CLL)), 1000);
  EXPECT_EQ(test::IntProp(p, S(0, TAV_STREAM_MAX_FALL)), 400);
  EXPECT_EQ(test::IntProp(p, S(0, TAV_STREAM_COLOR_TRANSFER)), 16);
  EXPECT_EQ(test::IntProp(p, S(0, TAV_STREAM_COLOR_RANGE)), 2);
}

// Layouts a "chan" box gives: a layout tag, a speaker bitmap, channel
// descriptions; a tag the table does not know, or a mask of another channel
// count, leaves the count's default layout.
TEST(IsoStreams, ChannelLayoutBoxes) {
  auto chan = [](uint32_t tag, uint32_t bitmap, const std::vector<uint32_t>& labels) {
    Bytes content = Bytes().U32BE(tag).U32BE(bitmap).U32BE(static_cast<uint32_t>(labels.size()));
    for (uint32_t l : labels) content.U32BE(l).U32BE(0).Fill(12);
    return FullBoxOf("chan", 0, content);
  };
  struct Row {
    const char* what;
    Bytes chan;
    uint16_t channels;
    int64_t mask;
  };
  const Row rows[] = {
      {"7.1 tag C", chan((128u << 16) | 8, 0, {}), 8, 0x63F},
      {"bitmap", chan(1u << 16, 0x60F, {}), 6, 0x60F},
      {"descriptions L R C", chan(0, 0, {1, 2, 3}), 3, 0x7},
      {"unknown tag", chan((200u << 16) | 2, 0, {}), 2, 0x3},
      {"mask of another count", chan(1u << 16, 0x3F, {}), 2, -1},
  };
  for (const Row& r : rows) {
    Described d = Describe(
        Movie("qt  ", SoundTrack(1, test::SoundEntry("sowt", r.channels, 16, 48000, r.chan))));
    ASSERT_EQ(d.result, 0) << r.what;
    if (r.mask < 0) {
      EXPECT_FALSE(test::HasProp(*d.parser, S(0, TAV_STREAM_CHANNEL_MASK))) << r.what;
    } else {
      EXPECT_EQ(test::IntProp(*d.parser, S(0, TAV_STREAM_CHANNEL_MASK)), r.mask) << r.what;
    }
  }
}

// A sound track without an edit list takes its priming from iTunes'
// gapless item (2112 samples at 44100 Hz: 47 ms); with an edit list, the
// list's stands.
TEST(IsoStreams, GaplessItemGivesThePriming) {
  auto freeform = [](const std::string& name, const std::string& value) {
    return BoxOf("----", test::Concat({FullBoxOf("mean", 0, Bytes().Text("com.apple.iTunes")),
                                       FullBoxOf("name", 0, Bytes().Text(name)),
                                       BoxOf("data", Bytes().U32BE(1).U32BE(0).Text(value))}));
  };
  const std::string smpb = " 00000000 00000840 000001CA 00000000000AC440";
  struct Row {
    const char* what;
    Bytes edits;
    std::string name;
    int64_t delay;  // -2: absent
  };
  const Row rows[] = {
      {"gapless item", {}, "iTunSMPB", -47},
      {"another item", {}, "iTunNORM", -2},
      {"edit list first", test::Edts({{1000, 23}}), "iTunSMPB", -23},
  };
  for (const Row& r : rows) {
    Track t;
    t.entry = test::SoundEntry("mp4a", 2, 16, 44100);
    t.extra = r.edits;
    Described d = Describe(Movie("M4A ", TrackOf(t), ItemList(freeform(r.name, smpb))));
    ASSERT_EQ(d.result, 0) << r.what;
    if (r.delay == -2) {
      EXPECT_FALSE(test::HasProp(*d.parser, S(0, TAV_STREAM_START_DELAY))) << r.what;
    } else {
      EXPECT_EQ(Int(*d.parser, S(0, TAV_STREAM_START_DELAY)), r.delay) << r.what;
    }
  }
}

// Bounds: 300 tracks list 256 and count 300; 100 covers list 64; a cover
// that declares 1 GB in its 16-byte header is listed by its size without a
// byte of it read; a chapter track of 5,000 samples lists 1,024 chapters and
// counts 5,000.
TEST(IsoStreams, ListsStayWithinTheirBounds) {
  Bytes tracks;
  for (uint32_t i = 1; i <= 300; ++i)
    tracks.Append(SoundTrack(i, test::SoundEntry("sowt", 1, 16, 8000)));
  Described many = Describe(Movie("isom", tracks));
  ASSERT_EQ(many.result, 0);
  EXPECT_EQ(test::IntProp(*many.parser, TAV_PROP_STREAM_COUNT), 300);
  EXPECT_EQ(test::IntProp(*many.parser, S(255, TAV_STREAM_TRACK_ID)), 256);
  EXPECT_FALSE(test::HasProp(*many.parser, S(256, TAV_STREAM_KIND)));

  Bytes covers;
  for (int i = 0; i < 100; ++i) covers.Append(BoxOf("data", Bytes().U32BE(14).U32BE(0).Fill(8)));
  const Bytes sound = SoundTrack(1, test::SoundEntry("sowt", 2, 16, 44100));
  Described covered = Describe(Movie("M4A ", sound, ItemList(BoxOf("covr", covers))));
  ASSERT_EQ(covered.result, 0);
  EXPECT_EQ(test::IntProp(*covered.parser, TAV_PROP_STREAM_COUNT), 101);
  EXPECT_EQ(test::TextProp(*covered.parser, S(64, TAV_STREAM_MIME_TYPE)), "image/png");
  EXPECT_EQ(test::IntProp(*covered.parser, S(64, TAV_STREAM_DATA_SIZE)), 8);
  EXPECT_FALSE(test::HasProp(*covered.parser, S(65, TAV_STREAM_KIND)));

  // The file ends after the cover's "data" header, which declares 1 GB; so
  // do the boxes around it.
  constexpr uint32_t kGigabyte = 1u << 30;
  const Bytes data = DeclaredBoxOf("data", Bytes().U32BE(13).U32BE(0), kGigabyte);
  const Bytes ilst = DeclaredBoxOf("ilst", DeclaredBoxOf("covr", data, kGigabyte), kGigabyte);
  const Bytes meta = DeclaredBoxOf(
      "meta",
      test::Concat(
          {Bytes().U32BE(0), FullBoxOf("hdlr", 0, Bytes().U32BE(0).Text("mdir").Fill(13)), ilst}),
      kGigabyte);
  const Bytes moov = DeclaredBoxOf(
      "moov", test::Concat({test::Mvhd(1000, 1000), sound, DeclaredBoxOf("udta", meta, kGigabyte)}),
      kGigabyte);
  Described huge = Describe(test::Concat({test::Ftyp("M4A "), moov}));
  ASSERT_EQ(huge.result, 0);
  EXPECT_EQ(test::TextProp(*huge.parser, S(1, TAV_STREAM_MIME_TYPE)), "image/jpeg");
  EXPECT_EQ(test::IntProp(*huge.parser, S(1, TAV_STREAM_DATA_SIZE)), kGigabyte);

  // A chapter track of 5,000 samples of 4 bytes (a 16-bit length, "Ch"),
  // 10 ms each, all in one chunk after the movie; the sound track names it.
  constexpr uint32_t kSamplesAt = 4096;
  Track text;
  text.handler = "text";
  text.id = 2;
  text.entry = test::EntryHead("text", 0);
  text.samples = 5000;
  text.constant_size = 4;
  text.duration = 50000;
  text.table = test::Concat({FullBoxOf("stts", 0, Bytes().U32BE(1).U32BE(5000).U32BE(10)),
                             FullBoxOf("stsc", 0, Bytes().U32BE(1).U32BE(1).U32BE(5000).U32BE(1)),
                             FullBoxOf("stco", 0, Bytes().U32BE(1).U32BE(kSamplesAt))});
  Track audio;
  audio.entry = test::SoundEntry("sowt", 1, 16, 8000);
  audio.extra = BoxOf("tref", BoxOf("chap", Bytes().U32BE(2)));
  Bytes book = Movie("M4B ", test::Concat({TrackOf(audio), TrackOf(text)}));
  ASSERT_LT(book.size(), kSamplesAt);
  book.Fill(kSamplesAt - book.size());
  for (int i = 0; i < 5000; ++i) book.U16BE(2).Text("Ch");
  Described chaptered = Describe(book);
  ASSERT_EQ(chaptered.result, 0);
  const MediaParser& p = *chaptered.parser;
  EXPECT_EQ(test::IntProp(p, TAV_PROP_CHAPTER_COUNT), 5000);
  EXPECT_EQ(test::TextProp(p, C(1023, TAV_CHAPTER_TITLE)), "Ch");
  EXPECT_EQ(test::IntProp(p, C(1023, TAV_CHAPTER_START)), 10230);
  EXPECT_EQ(test::IntProp(p, C(1023, TAV_CHAPTER_END)), 10240);
  EXPECT_FALSE(test::HasProp(p, C(1024, TAV_CHAPTER_START)));
  EXPECT_EQ(test::IntProp(p, S(1, TAV_STREAM_KIND)), TAV_KIND_DATA);
}

}  // namespace
}  // namespace tav
