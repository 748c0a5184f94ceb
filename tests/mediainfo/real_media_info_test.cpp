// The MediaInfo adapter over the installed MediaInfo library, linked beside
// this test program at build time.  The files are made by ffmpeg when the
// tests start; without the library or ffmpeg the tests are skipped.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "external/media_info_binding.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::U16;
using test::U8;

std::string LibraryBesideExecutable() {
  return U8(platform::ExecutableDirectory().c_str()) + U8(platform::MediaInfoLibraryName());
}

bool HaveLibrary() {
  return std::ifstream(LibraryBesideExecutable()).good();
}
bool HaveFfmpeg() {
  return std::system("ffmpeg -version > /dev/null 2>&1") == 0;
}

// The files, by name, each made once per run.
const char* const kVideoAudio =
    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
    "-t 1 -shortest ";
const std::map<std::string, std::string> kRecipes = {
    {"clip.mp4", std::string(kVideoAudio) + "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
    {"clip.mov", std::string(kVideoAudio) + "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
    {"clip.mkv", std::string(kVideoAudio) + "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
    {"clip.mpg", std::string(kVideoAudio) + "-c:v mpeg1video -c:a mp2 -f mpeg"},
    {"clip.ts", std::string(kVideoAudio) + "-c:v mpeg2video -c:a mp2 -f mpegts"},
    {"clip.avi", std::string(kVideoAudio) + "-c:v mpeg4 -vtag XVID -c:a pcm_s16le"},
    {"audio.m4a", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -c:a aac"},
    {"clip.264",
     "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p -f h264"},
    // A movie whose user data holds the 3D mark (as a comment tag).
    {"clip3d.mp4", std::string(kVideoAudio) +
                       "-c:v libx264 -pix_fmt yuv420p -c:a aac -metadata comment=VIDEO_3D"},
};

std::string MediaFile(const std::string& name) {
  static std::map<std::string, std::string> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const std::string path = test::WriteTempFile(name, {});
  const std::string command = "ffmpeg -hide_banner -loglevel error -y " + kRecipes.at(name) + " '" +
                              path + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  made[name] = path;
  return path;
}

class RealMediaInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveLibrary()) GTEST_SKIP() << "MediaInfo is not installed beside the test program";
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the files";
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
    bool video;
    const char* video_codec;
    const char* audio_codec;
  };
  const Case kCases[] = {
      {"clip.mp4", 264, 200, true, "AVC", "AAC LC"},
      {"clip.mov", 259, -1, true, "AVC", "AAC LC"},
      {"clip.mkv", 270, -1, true, "V_MPEG4/ISO/AVC", "AAC LC"},
      {"clip.mpg", 257, 100, true, "MPEG-1V", "MPA1L2"},
      {"clip.ts", 257, 101, true, "MPEG-2V", "MPA1L2"},
      {"clip.avi", 256, 5, true, "XVID", "PCM"},
      {"audio.m4a", 4, 200, false, "", "AAC LC"},
      {"clip.264", 267, 203, true, "AVC", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    Opened f(MediaFile(c.file));
    ASSERT_NE(f.handle, nullptr);
    EXPECT_EQ(f.Int(TAV_PROP_FORMAT_CODE), c.code);
    EXPECT_EQ(f.Int(TAV_PROP_SUBTYPE_CODE), c.subtype);
    EXPECT_EQ(f.Int(TAV_PROP_HAS_VIDEO), c.video ? 1 : 0);
    EXPECT_EQ(f.Text(TAV_PROP_VIDEO_CODEC), c.video_codec);
    EXPECT_EQ(f.Text(TAV_PROP_AUDIO_CODEC), c.audio_codec);
    EXPECT_EQ(f.Int(TAV_PROP_HAS_AUDIO), c.audio_codec[0] != 0 ? 1 : 0);
    EXPECT_NEAR(static_cast<double>(f.Int(TAV_PROP_DURATION)), 1000, 60);
    if (c.video) {
      EXPECT_EQ(f.Int(TAV_PROP_WIDTH), 320);
      EXPECT_EQ(f.Int(TAV_PROP_HEIGHT), 240);
      EXPECT_DOUBLE_EQ(f.Double(TAV_PROP_FRAME_RATE), 25.0);
      EXPECT_NEAR(f.Double(TAV_PROP_ASPECT_RATIO), 4.0 / 3.0, 1e-9);
      EXPECT_EQ(f.Int(TAV_PROP_SCAN_TYPE), 0);
      // Whole frames per second times whole seconds of the file.
      EXPECT_EQ(f.Int(TAV_PROP_FRAME_COUNT), 25 * (f.Int(TAV_PROP_DURATION) / 1000));
      EXPECT_EQ(f.Int(TAV_PROP_VIDEO_BIT_DEPTH), 8);  // a legacy field too
    }
    EXPECT_EQ(f.Int(TAV_PROP_VIDEO_3D), 0);
  }
}

// The "Codec" fields are legacy fields: empty unless switched on through the
// library's options.  The adapter switches them on for every handle it makes,
// so a host that switches them off in between does not empty its answers.
TEST_F(RealMediaInfo, LegacyFieldsMustBeSwitchedOn) {
  const std::string path = MediaFile("clip.mp4");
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
  const std::vector<uint8_t> bytes = test::ReadFile(MediaFile("clip.mp4"));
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
  ASSERT_EQ(TAV_GetInfo(U16(MediaFile("clip.mov")).c_str(), &record), 1);
  EXPECT_EQ(record.record_size, 320u);
  EXPECT_EQ(record.format_code, 259);
  EXPECT_EQ(record.width, 320);
  EXPECT_EQ(record.height, 240);
  EXPECT_EQ(record.reserved_12, 0u);
  EXPECT_DOUBLE_EQ(record.frame_rate, 25.0);
  EXPECT_EQ(record.aspect_numerator, 4);
  EXPECT_EQ(record.aspect_denominator, 3);
  EXPECT_EQ(record.scan_type, 0u);
  EXPECT_EQ(record.video_3d, 0);
  EXPECT_GT(record.video_bit_rate, 0u);
  EXPECT_GT(record.audio_bit_rate, 0u);
  EXPECT_NEAR(static_cast<double>(record.video_duration_ms), 1000, 60);
  EXPECT_NEAR(static_cast<double>(record.audio_duration_ms), 1000, 60);
}

TEST_F(RealMediaInfo, VideoThreeDMark) {
  Opened f(MediaFile("clip3d.mp4"));
  ASSERT_NE(f.handle, nullptr);
  EXPECT_EQ(f.Int(TAV_PROP_FORMAT_CODE), 264);
  EXPECT_EQ(f.Int(TAV_PROP_VIDEO_3D), 1);

  TAV_InfoRecord record{};
  record.record_size = sizeof record;
  ASSERT_EQ(TAV_GetInfo(U16(MediaFile("clip3d.mp4")).c_str(), &record), 1);
  EXPECT_EQ(record.video_3d, 1);
}

}  // namespace
}  // namespace tav
