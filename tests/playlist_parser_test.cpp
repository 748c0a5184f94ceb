// Playlists, the manifest alone: the real HLS and DASH manifests against
// ffprobe (which reads them beside their segments), and built manifests for
// the attribute and duration syntax the fixtures do not show.
#include "parsers/text/playlist_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/probe_json.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;

// Hands the text to the parser as raw bytes; the result code comes back through rc, and the parser
// is returned so that its properties can be read afterwards.
std::unique_ptr<PlaylistParser> Parse(const std::string& text, int32_t* rc) {
  return test::RunParser<PlaylistParser>(Bytes().Text(text), rc);
}

// Every row is held against ffprobe where it reports the value and against the literals in the
// table, so a fixture that changes shows up even when parser and ffprobe still agree.
TEST(PlaylistParser, RealManifestsAgainstFfprobe) {
  struct Case {
    const char* file;
    int64_t format_code;
    int64_t subtype_code;
    bool has_duration;  // ffprobe's, to the millisecond
    int64_t variants;   // -1: none named
    int64_t width, height, bandwidth;
    const char* codecs;
    const char* video_codec;
    const char* audio_codec;
  };
  const Case cases[] = {
      {"playlist/hls_media_vod.m3u8", TAV_FORMAT_HLS, TAV_SUBTYPE_HLS_MEDIA, true, -1, 0, 0, 0,
       nullptr, nullptr, nullptr},
      // A master playlist says nothing of the duration.
      {"playlist/hls_master.m3u8", TAV_FORMAT_HLS, TAV_SUBTYPE_HLS_MASTER, false, 2, 160, 120,
       400400, "avc1.42c00d,mp4a.40.2", "H.264", "AAC LC"},
      {"playlist/dash_static.mpd", TAV_FORMAT_DASH, TAV_SUBTYPE_DASH_STATIC, true, 2, 160, 120,
       300000, "avc1.42c00d,mp4a.40.2", "H.264", "AAC LC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string probe = test::ProbeJson(c.file);
    // Stops the whole test, not just this row, since the comparisons below look their values up in
    // this text.
    ASSERT_FALSE(probe.empty());
    int32_t rc = 0;
    auto p = test::RunParser<PlaylistParser>(test::ReadFile(test::DataPath(c.file)), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), c.format_code);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_SUBTYPE_CODE), c.subtype_code);
    if (c.has_duration) {
      const double seconds = std::stod(test::ProbeFormat(probe, "duration"));
      // ffprobe gives seconds as decimal text and the property holds milliseconds. Rounding
      // matters: 1.005 times 1000 can land just below 1005 in a double, and a plain cast would
      // then give 1004.
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), std::llround(seconds * 1000));
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_DURATION));
    }
    if (c.variants < 0) {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_VARIANT_COUNT));
      // A media playlist has no variants, so the rest does not apply. Leaving here also keeps the
      // row's null texts out of the string comparisons below.
      continue;
    }
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_VARIANT_COUNT), c.variants);
    // The largest variant: ffprobe's first video stream is the largest here.
    EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_WIDTH)),
              test::ProbeStream(probe, "video", "width"));
    EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_HEIGHT)),
              test::ProbeStream(probe, "video", "height"));
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), c.width);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HEIGHT), c.height);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_VARIANT_BANDWIDTH), c.bandwidth);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_VARIANT_CODECS), c.codecs);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.video_codec);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.audio_codec);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
  }
}

// Rows with format code 0 must be refused; the others are checked for format, duration and variant
// count. Width and frame rate are compared only when the row gives them, so a zero there does not
// claim that the property is absent.
TEST(PlaylistParser, BuiltManifests) {
  struct Case {
    const char* name;
    std::string text;
    int64_t format_code;  // 0: refused
    int64_t duration_ms;  // -1: none
    int64_t variants;     // -1: none
    int64_t width = 0;
    const char* codecs = nullptr;
    const char* language = nullptr;
    double frame_rate = 0;
  };
  // Ends inside the MPD start tag, so each DASH row adds its own attributes and closes the tag
  // itself. The XML declaration and the comment in front must be passed over before the root
  // element is judged.
  const std::string mpd = "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<MPD type=\"dynamic\" ";
  const Case cases[] = {
      {"HLS live: no end list, the segments listed",
       "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.006,\na.ts\n#EXTINF:5.9945,title\nb.ts\n",
       TAV_FORMAT_HLS, 12000, -1},
      {"HLS without segments", "#EXTM3U\n#EXT-X-VERSION:3\n", TAV_FORMAT_HLS, -1, -1},
      {"an extended M3U list without HLS tags",
       "#EXTM3U\n#EXTINF:123,Artist - Title\n/music/a.mp3\n", 0, -1, -1},
      {"HLS segments of 10^12 s each: the total is held at the property's bound",
       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:999999999999,\n#EXTINF:999999999999,\n"
       "#EXTINF:999999999999,\n",
       TAV_FORMAT_HLS, UINT32_MAX, -1},
      {"DASH days repeated past any sum",
       mpd + "mediaPresentationDuration=\"P99999999D99999999D"
             "99999999D99999999DT1S\"></MPD>",
       TAV_FORMAT_DASH, UINT32_MAX, 0},
      {"HLS variants: quoted commas, the largest bandwidth, its frame rate and the audio language",
       "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",LANGUAGE=\"fr\",NAME=\"F\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",LANGUAGE=\"de\",DEFAULT=YES\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"hvc1.1.6.L93.B0,ec-3\",RESOLUTION=1280x720\nlo."
       "m3u8\n"
       "#EXT-X-STREAM-INF:CODECS=\"hvc1.2.4.L150.B0,ec-3\",RESOLUTION=3840x2160,FRAME-RATE=59.940,"
       "BANDWIDTH=9000000\nhi.m3u8\n"
       "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=99000000,URI=\"i.m3u8\"\n",
       TAV_FORMAT_HLS, -1, 2, 3840, "hvc1.2.4.L150.B0,ec-3", "de", 59.94},
      {"not HLS: the tag on a later line", "\n\nhello\n#EXTM3U\n", 0, -1, -1},
      {"DASH: days, hours, minutes, seconds; frame rate as a fraction; inherited attributes",
       mpd + "mediaPresentationDuration=\"P1DT1H2M3.5S\">\n<Period><AdaptationSet "
             "mimeType=\"video/mp4\" codecs=\"av01.0.08M.08\" frameRate=\"30000/1001\">"
             "<Representation bandwidth=\"2000000\" width=\"1920\" height=\"1080\"/>"
             "<Representation bandwidth=\"500000\" width=\"640\" height=\"360\"/></AdaptationSet>"
             "<AdaptationSet contentType=\"audio\" lang=\"en\"><Representation codecs='opus' "
             "bandwidth='96000'/></AdaptationSet></Period></MPD>",
       TAV_FORMAT_DASH, 90123500, 2, 1920, "av01.0.08M.08,opus", "en", 30000.0 / 1001},
      {"DASH: a duration in years is not read", mpd + "mediaPresentationDuration=\"P1Y\"></MPD>",
       TAV_FORMAT_DASH, -1, 0},
      {"DASH audio only",
       mpd + "><AdaptationSet><Representation mimeType=\"audio/mp4\" codecs=\"mp4a.40.5\" "
             "bandwidth=\"64000\"/></AdaptationSet></MPD>",
       TAV_FORMAT_DASH, -1, 1, 0, "mp4a.40.5"},
      {"XML whose first element is not an MPD", "<?xml version=\"1.0\"?><html><MPD/></html>", 0, -1,
       -1},
      {"an MPD cut inside its start tag", "<MPD mediaPresentationDuration=\"PT5S", TAV_FORMAT_DASH,
       -1, 0},
  };
  // Worked durations: 6.006 + 5.9945 s is 12000.5 ms and 12000 is expected, so the half is
  // dropped. P1DT1H2M3.5S is 86400 + 3600 + 120 + 3.5 s, or 90123500 ms. Three segments of nearly
  // 10^12 s, about 3 * 10^15 ms, stop at UINT32_MAX.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = Parse(c.text, &rc);
    // Any code other than kOk counts as a refusal, and the parser's properties are not looked at.
    if (c.format_code == 0) {
      EXPECT_NE(rc, kOk);
      continue;
    }
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), c.format_code);
    if (c.duration_ms >= 0) {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_DURATION));
    }
    // Zero and absent differ: an MPD without a Representation reports 0 variants, while an HLS
    // list without variant tags has no count. The I-frame stream is neither counted nor taken as
    // the largest, despite its 99000000. The audio Representation is left out of the count beside
    // video (2 of 3), but counted when it stands alone (1).
    if (c.variants >= 0) {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_VARIANT_COUNT), c.variants);
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_VARIANT_COUNT));
    }
    if (c.width != 0) {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), c.width);
    }
    // For DASH the expected text joins the video codec, inherited from its AdaptationSet, with
    // that of the audio set: "av01.0.08M.08,opus". The HLS row expects "de", the rendition marked
    // DEFAULT=YES, although "fr" is listed first.
    test::ExpectTextOrAbsent(*p, TAV_PROP_VARIANT_CODECS, c.codecs);
    test::ExpectTextOrAbsent(*p, TAV_PROP_LANGUAGE, c.language);
    if (c.frame_rate != 0) {
      // The fraction 30000/1001 is about 29.97003, so it is compared with a tolerance of a few
      // units in the last place.
      EXPECT_DOUBLE_EQ(test::DoubleProp(*p, TAV_PROP_FRAME_RATE), c.frame_rate);
    }
  }
}

// The manifest alone: a caller's source is read in one view of the head, and
// a playlist named by a URL of its own is never asked for.
TEST(PlaylistParser, ReadsTheManifestOnly) {
  const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath("playlist/hls_master.m3u8"));
  test::VectorSource source(bytes);
  // No format is given, so the manifest has to be recognised from its content. The source is
  // declared before the handle is opened and outlives it.
  TAV_Handle h = TAV_OpenStream(&source, TAV_FORMAT_UNKNOWN);
  ASSERT_NE(h, nullptr);
  TAV_FileInfo info{};
  TAV_GetFileInfo(h, &info);
  EXPECT_EQ(info.format_code, static_cast<uint32_t>(TAV_FORMAT_HLS));
  TAV_Close(h);
  // Checked after the close, so the count covers opening, the query and closing together.
  EXPECT_LE(source.reads, 3u);
}

TEST(PlaylistParser, ReachedByNameAndByContent) {
  for (const char* file :
       {"playlist/hls_media_vod.m3u8", "playlist/hls_master.m3u8", "playlist/dash_static.mpd"}) {
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(file));
    // For "playlist/hls_master.m3u8" the name is "hls_master.m3u8" and the stem "hls_master".
    const std::string name = std::string(file).substr(std::string(file).rfind('/') + 1);
    const std::string stem = name.substr(0, name.rfind('.'));
    // The last letter is enough to tell these fixtures apart: ".mpd" ends in 'd', ".m3u8" in '8'.
    const uint32_t code = name.back() == 'd' ? TAV_FORMAT_DASH : TAV_FORMAT_HLS;
    // The same bytes are opened under their own extension and under two that do not name the
    // format, where the content has to decide. The expected code stays the same for all three.
    for (const std::string& as : {name, stem + ".txt", stem + ".xml"}) {
      SCOPED_TRACE(as);
      TAV_Handle h = TAV_OpenFile(test::U16(test::WriteTempFile(as, bytes)).c_str());
      ASSERT_NE(h, nullptr);
      TAV_FileInfo info{};
      TAV_GetFileInfo(h, &info);
      EXPECT_EQ(info.format_code, code);
      TAV_Close(h);
    }
  }
}

}  // namespace
}  // namespace tav
