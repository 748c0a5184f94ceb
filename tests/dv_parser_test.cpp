// Raw DV streams over the real fixtures against ffprobe's view of each (625/50
// and 525/60, 4:3 and 16:9, 48 and 32 kHz audio), and over DIF frames with
// their packs changed or cut short.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/probe_json.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

bool Describe(const std::vector<uint8_t>& bytes, int32_t hint, TAV_FileInfo* info) {
  test::VectorSource source(bytes);
  TAV_Handle h = TAV_OpenStream(&source, hint);
  if (h == nullptr) return false;
  *info = TAV_FileInfo{};
  const bool ok = TAV_GetFileInfo(h, info) == TAV_OK;
  TAV_Close(h);
  return ok;
}

double Ratio(const std::string& text) {  // "16:9", "30000/1001"
  const size_t sep = text.find_first_of(":/");
  return std::stod(text.substr(0, sep)) / std::stod(text.substr(sep + 1));
}

const char* const kFixtures[] = {
    "dv/dv_pal_43_48k.dv",
    "dv/dv_pal_169_32k.dv",
    "dv/dv_ntsc_169_48k.dv",
};

TEST(DvParser, FixturesAgreeWithFfprobe) {
  for (const char* file : kFixtures) {
    SCOPED_TRACE(file);
    const std::string json = test::ProbeJson(file);
    ASSERT_FALSE(json.empty());
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(file));
    for (int32_t hint : {TAV_FORMAT_DV, TAV_FORMAT_UNKNOWN, TAV_FORMAT_MPEG_STREAM}) {
      SCOPED_TRACE(hint);
      TAV_FileInfo info{};
      ASSERT_TRUE(Describe(bytes, hint, &info));
      EXPECT_EQ(info.format_code, static_cast<uint32_t>(TAV_FORMAT_DV));
      EXPECT_EQ(info.width, std::stoi(test::ProbeStream(json, "video", "width")));
      EXPECT_EQ(info.height, std::stoi(test::ProbeStream(json, "video", "height")));
      EXPECT_NEAR(info.frame_rate, Ratio(test::ProbeStream(json, "video", "r_frame_rate")), 1e-9);
      EXPECT_NEAR(static_cast<double>(info.aspect_numerator) / info.aspect_denominator,
                  Ratio(test::ProbeStream(json, "video", "display_aspect_ratio")), 1e-3);
      EXPECT_EQ(info.frame_count,
                static_cast<uint32_t>(std::stoul(test::ProbeStream(json, "video", "duration_ts"))));
      const double seconds = std::stod(test::ProbeFormat(json, "duration"));
      EXPECT_EQ(info.video_duration_ms, static_cast<uint32_t>(std::floor(seconds * 1000)));
      EXPECT_EQ(info.audio_format.samples_per_sec,
                static_cast<uint32_t>(std::stoul(test::ProbeStream(json, "audio", "sample_rate"))));
      EXPECT_EQ(info.audio_format.channels,
                std::stoi(test::ProbeStream(json, "audio", "channels")));
      EXPECT_EQ(info.audio_format.bits_per_sample,
                std::stoi(test::ProbeStream(json, "audio", "bits_per_sample")));
      EXPECT_EQ(info.audio_only, 0u);
    }
  }
}

// The first DIF sequences of the 625/50 fixture, changed where the packs
// lie (offsets inside the first sequence).
struct Change {
  const char* name;
  size_t offset;
  uint8_t value;
  bool described;
  bool has_audio;
};

TEST(DvParser, ChangedPacksAndCutFrames) {
  const std::vector<uint8_t> frame = test::ReadFile(test::DataPath("dv/dv_pal_43_48k.dv"));
  ASSERT_GE(frame.size(), 144000u);
  const Change changes[] = {
      {"header block id", 0, 0x00, false, false},
      // The video source pack's signal type: an HD type is refused.
      {"signal type HD", 5 * 80 + 48 + 3, 0x14, false, false},
      // Audio source pack type and rate index (7: none): no audio, still DV.
      {"no audio source pack", 6 * 80 + 3 * 16 * 80 + 3, 0xFF, true, false},
      {"audio rate index 7", 6 * 80 + 3 * 16 * 80 + 3 + 4, 0x38, true, false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = frame;
    b[c.offset] = c.value;
    // The odd sequence holds the packs too: change it alike where it has them.
    if (c.offset == 6 * 80 + 3 * 16 * 80 + 3) b[12000 + 6 * 80 + 3] = c.value;
    if (c.offset == 6 * 80 + 3 * 16 * 80 + 3 + 4) b[12000 + 6 * 80 + 3 + 4] = c.value;
    if (c.offset == 5 * 80 + 48 + 3) b[12000 + 3 * 80 + 3 + 3] = c.value;
    TAV_FileInfo info{};
    const bool described = Describe(b, TAV_FORMAT_DV, &info);
    EXPECT_EQ(described, c.described);
    if (described) {
      EXPECT_EQ(info.format_code, static_cast<uint32_t>(TAV_FORMAT_DV));
      EXPECT_EQ(info.audio_format.samples_per_sec != 0, c.has_audio);
    }
  }
  // Less than two DIF sequences: refused; less than a frame: described
  // without a duration.
  for (size_t n : {size_t{4}, size_t{80}, size_t{23999}}) {
    SCOPED_TRACE(n);
    TAV_FileInfo info{};
    EXPECT_FALSE(
        Describe(std::vector<uint8_t>(frame.begin(), frame.begin() + n), TAV_FORMAT_DV, &info));
  }
  TAV_FileInfo info{};
  ASSERT_TRUE(
      Describe(std::vector<uint8_t>(frame.begin(), frame.begin() + 24000), TAV_FORMAT_DV, &info));
  EXPECT_EQ(info.frame_count, 0u);
  EXPECT_EQ(info.video_duration_ms, 0u);
}

}  // namespace
}  // namespace tav
