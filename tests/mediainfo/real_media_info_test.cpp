// The MediaInfo adapter over the installed MediaInfo library, linked beside
// this test program at build time, with the real fixture files of
// tests/data.  Without the library the tests are skipped.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <string>

#include "external/media_info_binding.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::DataPath;
using test::U16;
using test::U8;

std::string LibraryBesideExecutable() {
  return U8(platform::ExecutableDirectory().c_str()) + U8(platform::MediaInfoLibraryName());
}

class RealMediaInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::ifstream(LibraryBesideExecutable()).good()) {
      GTEST_SKIP() << "no MediaInfo library beside the test program (libmediainfo0v5 missing?)";
    }
  }
};

struct Opened {
  TAV_Handle handle = nullptr;
  explicit Opened(const std::string& path) : handle(TAV_OpenFile(U16(path).c_str())) {}
  ~Opened() { TAV_Close(handle); }
  bool Has(int32_t id) const {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    return TAV_GetProperty(handle, id, &type, &data, &size) == 0;
  }
  int64_t Int(int32_t id) const {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (TAV_GetProperty(handle, id, &type, &data, &size) != 0) return -1;
    switch (type) {
      case TAV_TYPE_INT16:
        return *static_cast<const int16_t*>(data);
      case TAV_TYPE_INT64:
        return *static_cast<const int64_t*>(data);
      case TAV_TYPE_UINT32:
        return *static_cast<const uint32_t*>(data);
      default:
        return *static_cast<const int32_t*>(data);
    }
  }
  double Double(int32_t id) const {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (TAV_GetProperty(handle, id, &type, &data, &size) != 0) return -1;
    return *static_cast<const double*>(data);
  }
  std::string Text(int32_t id) const {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (TAV_GetProperty(handle, id, &type, &data, &size) != 0) return "(absent)";
    return U8(static_cast<const char16_t*>(data));
  }
};

// What MediaInfo 23.04 reports for these files, turned into this library's
// vocabulary by the cascade's MediaInfo slots.
TEST_F(RealMediaInfo, FilesThroughTheCascade) {
  struct Case {
    const char* file;
    int64_t code;
    int64_t subtype;  // -1: absent
    int64_t width;    // 0: no video
    int64_t height;
    double frame_rate;
    const char* video_codec;
    const char* audio_codec;
  };
  const Case kCases[] = {
      {"iso/mp4_h264_aac.mp4", 264, 200, 160, 120, 10, "AVC", "AAC LC"},
      {"iso/3gp_h263_aac.3gp", 264, 201, 176, 144, 10, "s263", "AAC LC"},
      {"iso/3g2_mpeg4_aac.3g2", 264, 202, 176, 144, 10, "MPEG-4V", "AAC LC"},
      {"iso/m4a_aac.m4a", 4, 200, 0, 0, 0, "", "AAC LC"},
      {"iso/mov_h264_aac.mov", 259, -1, 160, 120, 10, "AVC", "AAC LC"},
      {"mkv/mkv_h264_aac.mkv", 270, -1, 160, 120, 10, "V_MPEG4/ISO/AVC", "AAC LC"},
      {"mpeg/mpg_mpeg1_mp2.mpg", 257, 100, 176, 144, 25, "MPEG-1V", "MPA1L2"},
      {"mpeg/ts_mpeg2_mp2.ts", 257, 101, 176, 144, 25, "MPEG-2V", "MPA1L2"},
      {"mpeg/m2ts_mpeg2_ac3.m2ts", 257, 101, 176, 144, 25, "MPEG-2V", "AC3"},
      {"riff/avi_libxvid_pcm.avi", 256, 5, 160, 120, 10, "xvid", "PCM"},
      {"riff/avi_h264.avi", 256, 6, 160, 120, 10, "H264", ""},
      {"mpeg/es_h264.264", 267, 203, 160, 120, 10, "AVC", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    Opened f(DataPath(c.file));
    ASSERT_NE(f.handle, nullptr);
    const bool video = c.width != 0;
    EXPECT_EQ(f.Int(TAV_PROP_FORMAT_CODE), c.code);
    EXPECT_EQ(f.Int(TAV_PROP_SUBTYPE_CODE), c.subtype);
    EXPECT_EQ(f.Int(TAV_PROP_HAS_VIDEO), video ? 1 : 0);
    EXPECT_EQ(f.Int(TAV_PROP_HAS_AUDIO), c.audio_codec[0] != 0 ? 1 : 0);
    EXPECT_EQ(f.Text(TAV_PROP_VIDEO_CODEC), c.video_codec);
    EXPECT_EQ(f.Text(TAV_PROP_AUDIO_CODEC), c.audio_codec);
    EXPECT_EQ(f.Int(TAV_PROP_WIDTH), c.width);
    EXPECT_EQ(f.Int(TAV_PROP_HEIGHT), c.height);
    EXPECT_GT(f.Int(TAV_PROP_DURATION), 900);
    EXPECT_EQ(f.Int(TAV_PROP_VIDEO_3D), 0);
    if (!video) {
      EXPECT_EQ(f.Int(TAV_PROP_SCAN_TYPE), 2);
      continue;
    }
    EXPECT_DOUBLE_EQ(f.Double(TAV_PROP_FRAME_RATE), c.frame_rate);
    EXPECT_EQ(f.Int(TAV_PROP_SCAN_TYPE), 0);
    // Whole frames per second times whole seconds of the file.
    EXPECT_EQ(f.Int(TAV_PROP_FRAME_COUNT),
              static_cast<int64_t>(c.frame_rate) * (f.Int(TAV_PROP_DURATION) / 1000));
    // MediaInfo gives 4:3 for 160x120 and "1.222" for 176x144, which is no
    // "%d:%d" pair, so no ratio.
    if (c.width == 160) {
      EXPECT_NEAR(f.Double(TAV_PROP_ASPECT_RATIO), 4.0 / 3.0, 1e-9);
    } else {
      EXPECT_FALSE(f.Has(TAV_PROP_ASPECT_RATIO));
    }
  }
}

// The "Codec" fields are legacy fields: empty unless switched on through the
// library's options.  The adapter switches them on for every handle it makes,
// so a host that switches them off in between does not empty its answers.
TEST_F(RealMediaInfo, LegacyFieldsMustBeSwitchedOn) {
  const std::string path = DataPath("iso/mp4_h264_aac.mp4");
  MediaInfoBinding& binding = MediaInfoBinding::ForProcess();
  ASSERT_TRUE(binding.EnsureLoaded());
  void* handle = binding.NewHandle();
  ASSERT_NE(handle, nullptr);

  binding.Option(handle, u"Legacy", u"0");
  ASSERT_TRUE(binding.Open(handle, U16(path).c_str()));
  EXPECT_EQ(binding.Get(handle, MediaInfoStream::kVideo, u"Codec"), u"");
  EXPECT_EQ(binding.Get(handle, MediaInfoStream::kVideo, u"Format"), u"AVC");
  binding.Close(handle);

  {
    Opened f(path);  // made while the option is off
    EXPECT_EQ(f.Text(TAV_PROP_VIDEO_CODEC), "AVC");
    EXPECT_EQ(f.Text(TAV_PROP_AUDIO_CODEC), "AAC LC");
  }

  binding.Option(handle, u"Legacy", u"1");
  ASSERT_TRUE(binding.Open(handle, U16(path).c_str()));
  EXPECT_EQ(binding.Get(handle, MediaInfoStream::kVideo, u"Codec"), u"AVC");
  binding.Close(handle);
  binding.DeleteHandle(handle);
}

// The library converts the path with the calling thread's locale; in a host
// whose locale is "C" a non-ASCII path fails unless the adapter sees to it.
TEST_F(RealMediaInfo, NonAsciiPathInACHost) {
  ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  const std::vector<uint8_t> bytes = test::ReadFile(DataPath("iso/mp4_h264_aac.mp4"));
  const std::u16string path = U16(test::WriteTempFile("cl\u00efp \u00df \U0001F3A5.mp4", bytes));

  // The library's own behaviour, called directly.
  MediaInfoBinding& binding = MediaInfoBinding::ForProcess();
  ASSERT_TRUE(binding.EnsureLoaded());
  platform::LibraryHandle library = platform::LoadLibraryAt(U16(LibraryBesideExecutable()).c_str());
  using OpenFunction = size_t (*)(void*, const wchar_t*);
  auto open = reinterpret_cast<OpenFunction>(platform::FindSymbol(library, "MediaInfo_Open"));
  ASSERT_NE(open, nullptr);
  void* handle = binding.NewHandle();
  EXPECT_EQ(open(handle, platform::Utf16ToWide(path.c_str()).c_str()), 0u);
  binding.Close(handle);
  binding.DeleteHandle(handle);

  TAV_InfoRecord record{};
  record.record_size = sizeof record;
  EXPECT_EQ(TAV_GetInfo(path.c_str(), &record), 1);
  EXPECT_EQ(record.format_code, 264);
  Opened f(U8(path.c_str()));
  EXPECT_EQ(f.Int(TAV_PROP_FORMAT_CODE), 264);
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

TEST_F(RealMediaInfo, OneShotDescriptionOfAMovie) {
  TAV_InfoRecord record;
  std::memset(&record, 0xA5, sizeof record);
  record.record_size = sizeof record;
  ASSERT_EQ(TAV_GetInfo(U16(DataPath("iso/mov_h264_aac.mov")).c_str(), &record), 1);
  EXPECT_EQ(record.record_size, 320u);
  EXPECT_EQ(record.format_code, 259);
  EXPECT_EQ(record.width, 160);
  EXPECT_EQ(record.height, 120);
  EXPECT_EQ(record.reserved_12, 0u);
  EXPECT_DOUBLE_EQ(record.frame_rate, 10.0);
  EXPECT_EQ(record.aspect_numerator, 4);
  EXPECT_EQ(record.aspect_denominator, 3);
  EXPECT_EQ(record.scan_type, 0u);
  EXPECT_EQ(record.video_3d, 0);
  EXPECT_GT(record.video_bit_rate, 0u);
  EXPECT_GT(record.audio_bit_rate, 0u);
  EXPECT_EQ(record.video_duration_ms, 1000);
  EXPECT_EQ(record.audio_duration_ms, 1000);
}

TEST_F(RealMediaInfo, VideoThreeDMark) {
  Opened f(DataPath("iso/mp4_udta_video3d.mp4"));
  ASSERT_NE(f.handle, nullptr);
  EXPECT_EQ(f.Int(TAV_PROP_FORMAT_CODE), 264);
  EXPECT_EQ(f.Int(TAV_PROP_VIDEO_3D), 1);

  TAV_InfoRecord record{};
  record.record_size = sizeof record;
  ASSERT_EQ(TAV_GetInfo(U16(DataPath("iso/mp4_udta_video3d.mp4")).c_str(), &record), 1);
  EXPECT_EQ(record.video_3d, 1);
}

}  // namespace
}  // namespace tav
