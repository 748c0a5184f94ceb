// Raw and elementary video streams: the real files (H.264 and HEVC Annex B,
// IVF, AV1 OBUs, YUV4MPEG2 from ffmpeg) against ffprobe, and headers that
// are cut or lie.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "parsers/mpeg/elementary_video_parser.h"
#include "support/probe_json.h"
#include "support/test_support.h"

namespace tav {
namespace {

std::unique_ptr<ElementaryVideoParser> Parse(const std::vector<uint8_t>& bytes, int32_t* rc) {
  return test::RunParser<ElementaryVideoParser>(bytes, rc, 0);
}

// ---- Real files -------------------------------------------------------------

// Size (cropped where the parameter set crops), frame rate and, where the
// header gives it, the frame count and duration as ffprobe gives them.
// ffprobe guesses 25 fps for AV1 OBUs, which carry no timing here: no rate
// is given for them.  HEVC's comes from the parameter set's VUI timing.
TEST(ElementaryVideo, RealFilesAgainstFfprobe) {
  struct Case {
    const char* file;
    int64_t format_code;
    const char* codec;
    bool rate;       // a frame rate in the header
    int64_t frames;  // 0: none in the header
    bool duration;   // ffprobe's duration agrees
  };
  const Case cases[] = {
      {"video/h264_160x120.264", TAV_FORMAT_H264, "H.264", true, 0, false},
      {"video/h264_crop_170x90.h264", TAV_FORMAT_H264, "H.264", true, 0, false},
      {"mpeg/es_h264.264", TAV_FORMAT_H264, "H.264", true, 0, false},
      {"video/hevc_160x120.hevc", TAV_FORMAT_HEVC, "HEVC", true, 0, false},
      {"video/hevc_crop_170x90.h265", TAV_FORMAT_HEVC, "HEVC", true, 0, false},
      {"video/hevc_main10_2997.hevc", TAV_FORMAT_HEVC, "HEVC", true, 0, false},
      {"video/ivf_vp8.ivf", TAV_FORMAT_IVF, "VP8", true, 5, true},
      {"video/ivf_vp9.ivf", TAV_FORMAT_IVF, "VP9", true, 5, true},
      {"video/ivf_av1.ivf", TAV_FORMAT_IVF, "AV1", true, 5, true},
      {"video/av1_160x120.obu", TAV_FORMAT_OBU, "AV1", false, 5, false},
      {"video/y4m_64x48.y4m", TAV_FORMAT_Y4M, "Uncompressed", true, 3, true},
      {"video/y4m_422_64x48_anamorphic.y4m", TAV_FORMAT_Y4M, "Uncompressed", true, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string probe = test::ProbeJson(c.file);
    ASSERT_FALSE(probe.empty());
    int32_t rc = 0;
    auto p = Parse(test::ReadFile(test::DataPath(c.file)), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), c.format_code);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.codec);
    EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_WIDTH)),
              test::ProbeStream(probe, "video", "width"));
    EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_HEIGHT)),
              test::ProbeStream(probe, "video", "height"));
    if (c.rate) {
      const std::string r = test::ProbeStream(probe, "video", "r_frame_rate");
      const size_t slash = r.find('/');
      EXPECT_NEAR(test::DoubleProp(*p, TAV_PROP_FRAME_RATE),
                  std::stod(r.substr(0, slash)) / std::stod(r.substr(slash + 1)), 1e-6);
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_FRAME_RATE));
    }
    if (c.frames != 0) {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_FRAME_COUNT), c.frames);
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_FRAME_COUNT));
    }
    if (c.duration) {
      const double seconds = std::stod(test::ProbeFormat(probe, "duration"));
      EXPECT_NEAR(static_cast<double>(test::IntProp(*p, TAV_PROP_DURATION)), seconds * 1000, 1);
    }
  }
}

// The anamorphic Y4M file's display aspect is its sample aspect times its
// size (ffprobe: 16:9).
TEST(ElementaryVideo, Y4mAspectFromTheSampleAspect) {
  int32_t rc = 0;
  auto p = Parse(test::ReadFile(test::DataPath("video/y4m_422_64x48_anamorphic.y4m")), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_NEAR(test::DoubleProp(*p, TAV_PROP_ASPECT_RATIO), 16.0 / 9, 1e-9);
}

// ---- Bad input ---------------------------------------------------------------

TEST(ElementaryVideo, CutAndLyingHeadersAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"IVF header cut", std::string("DKIF\0\0\x20\0VP80", 12)},
      {"IVF of an unknown codec", std::string("DKIF\0\0\x20\0XXXX", 12) + std::string(20, '\0')},
      {"IVF header size below 32", std::string("DKIF\0\0\x10\0VP80", 12) + std::string(20, '\0')},
      {"Y4M without a line end", "YUV4MPEG2 W64 H48 F25:1"},
      {"Y4M without a size", "YUV4MPEG2 F25:1 C420\n"},
      {"Y4M too large", "YUV4MPEG2 W99999 H48\n"},
      {"Annex B without a parameter set", std::string("\0\0\0\x01\x09\xF0\0\0\0\x01\x65\x88", 12)},
      {"OBU without a sequence header", std::string("\x12\x00\x32\x01\x00", 5)},
      {"OBU size past the data", std::string("\x12\x00\x0A\x7F\x00", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t rc = 0;
    Parse(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()), &rc);
    EXPECT_EQ(rc, kFail);
  }
  // Every cut of the real files' heads is refused or described; a Y4M file
  // cut inside a frame counts the whole frames.
  for (const char* f : {"video/h264_160x120.264", "video/hevc_160x120.hevc",
                        "video/av1_160x120.obu", "video/ivf_vp9.ivf"}) {
    const std::vector<uint8_t> file = test::ReadFile(test::DataPath(f));
    for (size_t cut = 0; cut < std::min<size_t>(file.size(), 200); ++cut) {
      int32_t rc = 0;
      Parse(std::vector<uint8_t>(file.begin(), file.begin() + cut), &rc);
    }
  }
  const std::vector<uint8_t> y4m = test::ReadFile(test::DataPath("video/y4m_64x48.y4m"));
  int32_t rc = 0;
  auto p = Parse(std::vector<uint8_t>(y4m.begin(), y4m.end() - 100), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_FRAME_COUNT), 2);
}

}  // namespace
}  // namespace tav
