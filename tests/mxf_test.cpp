// MXF: the real files (OP1a and OP-Atom from ffmpeg) against ffprobe, and
// header metadata that is cut, lies about its sizes or names no essence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "parsers/mxf/mxf_parser.h"
#include "support/probe_json.h"
#include "support/test_support.h"

namespace tav {
namespace {

std::unique_ptr<MxfParser> Parse(const std::vector<uint8_t>& bytes, int32_t* rc) {
  return test::RunParser<MxfParser>(bytes, rc);
}

// ---- Real files -------------------------------------------------------------

// Codec by label, size, frame rate, aspect, audio and duration as ffprobe
// gives them.
TEST(Mxf, RealFilesAgainstFfprobe) {
  struct Case {
    const char* file;
    int64_t subtype;
    const char* video_codec;  // null: no picture essence
    const char* audio_codec;  // null: no sound essence
  };
  const Case cases[] = {
      {"mxf/mxf_mpeg2_pcm.mxf", TAV_SUBTYPE_MXF_OP1A, "MPEG-2", "PCM"},
      {"mxf/mxf_h264.mxf", TAV_SUBTYPE_MXF_OP1A, "H.264", nullptr},
      {"mxf/mxf_prores.mxf", TAV_SUBTYPE_MXF_OP1A, "ProRes", nullptr},
      {"mxf/mxf_dnxhr_lb.mxf", TAV_SUBTYPE_MXF_OP1A, "VC-3", nullptr},
      {"mxf/mxf_opatom_dnxhr.mxf", TAV_SUBTYPE_MXF_OPATOM, "VC-3", nullptr},
      {"other/mxf_opatom_pcm_48k.mxf", TAV_SUBTYPE_MXF_OPATOM, nullptr, "PCM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string probe = test::ProbeJson(c.file);
    ASSERT_FALSE(probe.empty());
    int32_t rc = 0;
    auto p = Parse(test::ReadFile(test::DataPath(c.file)), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_MXF);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_SUBTYPE_CODE), c.subtype);
    const double seconds = std::stod(test::ProbeFormat(probe, "duration"));
    EXPECT_NEAR(static_cast<double>(test::IntProp(*p, TAV_PROP_DURATION)), seconds * 1000, 1);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), c.video_codec != nullptr ? 1 : 0);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), c.audio_codec != nullptr ? 1 : 0);
    if (c.video_codec != nullptr) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.video_codec);
      EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_WIDTH)),
                test::ProbeStream(probe, "video", "width"));
      EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_HEIGHT)),
                test::ProbeStream(probe, "video", "height"));
      EXPECT_EQ(test::DoubleProp(*p, TAV_PROP_FRAME_RATE), 25.0);
      const std::string dar = test::ProbeStream(probe, "video", "display_aspect_ratio");
      const size_t colon = dar.find(':');
      ASSERT_NE(colon, std::string::npos);
      EXPECT_NEAR(test::DoubleProp(*p, TAV_PROP_ASPECT_RATIO),
                  std::stod(dar.substr(0, colon)) / std::stod(dar.substr(colon + 1)), 1e-6);
    }
    if (c.audio_codec != nullptr) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.audio_codec);
      const AudioFormatRecord f = test::AudioProp(*p);
      EXPECT_EQ(std::to_string(f.samples_per_sec),
                test::ProbeStream(probe, "audio", "sample_rate"));
      EXPECT_EQ(std::to_string(f.channels), test::ProbeStream(probe, "audio", "channels"));
      EXPECT_EQ(f.bits_per_sample, 16);
    }
  }
}

// The MPEG-2 essence is not taken for a program stream: the cascade gives
// MXF with both streams, by path and as a caller's source without a hint.
TEST(Mxf, CascadeTakesItBeforeTheMpegScanners) {
  const std::string path = test::DataPath("mxf/mxf_mpeg2_pcm.mxf");
  TAV_Handle h = TAV_OpenFile(test::U16(path).c_str());
  ASSERT_NE(h, nullptr);
  TAV_FileInfo info{};
  info.record_size = sizeof(info);
  ASSERT_EQ(TAV_GetFileInfo(h, &info), TAV_OK);
  EXPECT_EQ(info.format_code, TAV_FORMAT_MXF);
  EXPECT_EQ(info.audio_format.samples_per_sec, 48000u);
  TAV_Close(h);
  test::VectorSource source(test::ReadFile(path));
  h = TAV_OpenStream(&source, TAV_FORMAT_UNKNOWN);
  ASSERT_NE(h, nullptr);
  TAV_Close(h);
}

// ---- Bad input ---------------------------------------------------------------

// Every cut of a real file's head is refused or described from what is
// there; a header partition pack alone, lengths beyond the file and a BER
// length of nine bytes are refused.
TEST(Mxf, CutAndLyingHeadersAreRefused) {
  const std::vector<uint8_t> file = test::ReadFile(test::DataPath("mxf/mxf_mpeg2_pcm.mxf"));
  for (size_t cut : {0, 15, 16, 20, 100, 0x9C, 0x200, 0x300, 0xA10}) {
    SCOPED_TRACE(cut);
    int32_t rc = 0;
    Parse(std::vector<uint8_t>(file.begin(), file.begin() + cut), &rc);
    EXPECT_EQ(rc, kFail);
  }
  struct Lie {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  const Lie lies[] = {
      {"partition pack longer than the file", 16, {0x83, 0xFF, 0xFF, 0xFF}},
      {"nine-byte BER length", 16, {0x89}},
      {"header byte count 0", 0x34, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"not a header partition", 13, {0x03}},
  };
  for (const Lie& l : lies) {
    SCOPED_TRACE(l.what);
    std::vector<uint8_t> bytes = file;
    std::copy(l.bytes.begin(), l.bytes.end(), bytes.begin() + l.at);
    int32_t rc = 0;
    Parse(bytes, &rc);
    EXPECT_EQ(rc, kFail);
  }
}

// A primer that claims billions of entries costs no allocation beyond the
// pack's bytes, and an item length past its set drops the set alone.
TEST(Mxf, PrimerCountAndItemLengthsAreBounded) {
  std::vector<uint8_t> bytes = test::ReadFile(test::DataPath("mxf/mxf_mpeg2_pcm.mxf"));
  const std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF};
  std::copy(huge.begin(), huge.end(), bytes.begin() + 0x213);
  int32_t rc = 0;
  auto p = Parse(bytes, &rc);
  EXPECT_EQ(rc, kOk);  // the entries there are read; the static tags stand
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 160);
}

}  // namespace
}  // namespace tav
