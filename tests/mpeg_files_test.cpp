// Real MPEG files made by ffmpeg, opened by path through the library's
// exported functions, checked against what ffprobe says about them (read
// through the parser's own rules).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "model/audio_format.h"
#include "support/probe_json.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

// The value of "key" in the first stream of the codec type in ffprobe's
// JSON for the fixture; empty when absent.
std::string Probe(const std::string& file, const std::string& codec_type, const std::string& key) {
  return test::ProbeStream(test::ProbeJson("mpeg/" + file), codec_type, key);
}

int64_t ProbeInt(const std::string& file, const std::string& type, const std::string& key) {
  return std::strtoll(Probe(file, type, key).c_str(), nullptr, 10);
}

// The properties of an opened file, read through the exported functions.
class Opened {
 public:
  explicit Opened(const std::string& path) : handle_(TAV_OpenFile(test::U16(path).c_str())) {}
  ~Opened() {
    if (handle_ != nullptr) TAV_Close(handle_);
  }
  bool ok() const { return handle_ != nullptr; }
  bool Has(int32_t id) const { return Get(id, nullptr, nullptr); }
  int64_t Int(int32_t id) const {
    int32_t type = 0;
    const void* data = nullptr;
    if (!Get(id, &type, &data)) return -1;
    switch (type) {
      case TAV_TYPE_INT16:
        return *static_cast<const int16_t*>(data);
      case TAV_TYPE_INT32:
        return *static_cast<const int32_t*>(data);
      case TAV_TYPE_UINT32:
        return *static_cast<const uint32_t*>(data);
      default:
        return -1;
    }
  }
  double Double(int32_t id) const {
    int32_t type = 0;
    const void* data = nullptr;
    return Get(id, &type, &data) && type == TAV_TYPE_DOUBLE ? *static_cast<const double*>(data)
                                                            : -1;
  }
  std::string Text(int32_t id) const {
    int32_t type = 0;
    const void* data = nullptr;
    return Get(id, &type, &data) && type == TAV_TYPE_WIDE_STRING
               ? test::U8(static_cast<const char16_t*>(data))
               : std::string("(none)");
  }
  AudioFormatRecord Format() const {
    int32_t type = 0;
    const void* data = nullptr;
    if (!Get(TAV_PROP_AUDIO_FORMAT, &type, &data) || type != TAV_TYPE_BLOB) return {};
    return DecodeAudioFormat(static_cast<const uint8_t*>(data));
  }

 private:
  bool Get(int32_t id, int32_t* type, const void** data) const {
    int32_t t = 0, size = 0;
    const void* d = nullptr;
    const bool found = TAV_GetProperty(handle_, id, &t, &d, &size) == TAV_OK;
    if (type != nullptr) *type = t;
    if (data != nullptr) *data = d;
    return found;
  }
  TAV_Handle handle_;
};

enum class Duration {
  kTimeStamps,  // the last video time stamp: one frame short of ffprobe's video duration
  // The same with pictures reordered (B-frames): the last PES in file order
  // may stand a frame or two before the last picture.
  kTimeStampsReordered,
  kTimeCodes,  // the last GOP time code: within a GOP of the nominal length
  kNone,       // no time and no bit rate
};

enum class Size {
  kSequenceHeader,  // MPEG video: size, frame rate, aspect and bit rate
  kParameterSet,    // H.264/HEVC: width and height from the sequence parameter set
  kPlaceholder,     // 1 x 1
};

enum class Audio {
  kNotChecked,       // the rules' own record (program map AC-3, DTS, LPCM)
  kLikeFfprobe,      // channels, rate and bit rate as ffprobe reports them
  kChannelsAndRate,  // AAC from its ADTS header: no bit rate
};

struct FileCase {
  const char* file;
  int32_t subtype;
  const char* video;  // the video codec name
  bool transport;     // recognised by its packet stride
  Size size;
  const char* audio;  // the audio codec name; null when the rules find none
  Audio audio_check;
  Duration duration;
  int64_t nominal_ms;  // for time codes: the length the file was made with
};

constexpr Size kSeq = Size::kSequenceHeader;
constexpr Size kSps = Size::kParameterSet;
constexpr Audio kFfprobe = Audio::kLikeFfprobe;
constexpr Audio kOwn = Audio::kNotChecked;

const FileCase kFiles[] = {
    {"mpg_mpeg1_mp2.mpg", 100, "MPEG-1", false, kSeq, "MPEG-1 layer 2", kFfprobe,
     Duration::kTimeCodes, 8000},
    // Shorter than the end scan's window: the window is the whole stream.
    {"vob_mpeg2_ac3.vob", 101, "MPEG-2", false, kSeq, "DOLBY_AC3", kFfprobe, Duration::kTimeStamps,
     0},
    {"vob_mpeg2_mp2.vob", 101, "MPEG-2", false, kSeq, "MPEG-1 layer 2", kFfprobe,
     Duration::kTimeStamps, 0},
    {"long_vob_mpeg2_ac3_stereo.vob", 101, "MPEG-2", false, kSeq, "DOLBY_AC3", kFfprobe,
     Duration::kTimeStamps, 0},
    {"long_vob_mpeg2_mp2.vob", 101, "MPEG-2", false, kSeq, "MPEG-1 layer 2", kFfprobe,
     Duration::kTimeStamps, 0},
    {"vob_mpeg2_lpcm.vob", 101, "MPEG-2", false, kSeq, "LPCM", kOwn, Duration::kTimeStamps, 0},
    {"vob_mpeg2_dts.vob", 101, "MPEG-2", false, kSeq, "DTS", kOwn, Duration::kTimeStamps, 0},
    // AC-3 named by the program map, described by its PID's first sync
    // frame.
    {"ts_mpeg2_ac3.ts", 101, "MPEG-2", true, kSeq, "DOLBY_AC3", kFfprobe, Duration::kTimeStamps, 0},
    {"ts_mpeg2_mp2.ts", 101, "MPEG-2", true, kSeq, "MPEG-1 layer 2", kFfprobe,
     Duration::kTimeStamps, 0},
    {"long_ts_mpeg2_mp2.ts", 101, "MPEG-2", true, kSeq, "MPEG-1 layer 2", kFfprobe,
     Duration::kTimeStamps, 0},
    // Source packets: the program map is read at their stride too.
    {"m2ts_mpeg2_ac3.m2ts", 101, "MPEG-2", true, kSeq, "DOLBY_AC3", kFfprobe, Duration::kTimeStamps,
     0},
    // H.264 and HEVC: named by the program map's stream type, sized by the
    // sequence parameter set, timed by its VUI (H.264) or by the steps of
    // the video time stamps (HEVC).  Shorter than the end scan's window: the
    // window is the whole stream.
    {"ts_h264_aac.ts", 101, "H.264", true, kSps, "AAC", Audio::kChannelsAndRate,
     Duration::kTimeStampsReordered, 0},
    {"ts_hevc_mp2.ts", 101, "HEVC", true, kSps, "MPEG-1 layer 2", kFfprobe,
     Duration::kTimeStampsReordered, 0},
    {"m2ts_h264_ac3.m2ts", 101, "H.264", true, kSps, "DOLBY_AC3", kFfprobe,
     Duration::kTimeStampsReordered, 0},
    // AC-3 5.1 (the low-frequency channel counted, as ffprobe counts it) and
    // E-AC-3 from their first sync frames.
    {"m2ts_mpeg2_ac3_51.m2ts", 101, "MPEG-2", true, kSeq, "DOLBY_AC3", kFfprobe,
     Duration::kTimeStamps, 0},
    {"ts_mpeg2_eac3.ts", 101, "MPEG-2", true, kSeq, "DOLBY_AC3", kFfprobe, Duration::kTimeStamps,
     0},
    // 30000/1001 fps from the VUI timing, 24000/1001 from the time stamps.
    {"ts_h264_2997_mp2.ts", 101, "H.264", true, kSps, "MPEG-1 layer 2", kFfprobe,
     Duration::kTimeStampsReordered, 0},
    {"m2ts_hevc_23976_aac.m2ts", 101, "HEVC", true, kSps, "AAC", Audio::kChannelsAndRate,
     Duration::kTimeStampsReordered, 0},
    // AAC that the program map calls private data: its ADTS header names it.
    {"m2ts_hevc_aac.m2ts", 101, "HEVC", true, kSps, "AAC", Audio::kChannelsAndRate,
     Duration::kTimeStampsReordered, 0},
    // 20 s: from the first time stamp seen to the last one.
    {"long_m2ts_h264_mp2.m2ts", 101, "H.264", true, kSps, "MPEG-1 layer 2", kFfprobe,
     Duration::kTimeStampsReordered, 0},
    {"es_mpeg1.m1v", 100, "MPEG-1", false, kSeq, nullptr, kOwn, Duration::kTimeCodes, 3000},
    {"es_mpeg2.m2v", 101, "MPEG-2", false, kSeq, nullptr, kOwn, Duration::kTimeCodes, 3000},
    {"long_es_mpeg1.m1v", 100, "MPEG-1", false, kSeq, nullptr, kOwn, Duration::kTimeCodes, 12000},
    {"long_es_mpeg2.m2v", 101, "MPEG-2", false, kSeq, nullptr, kOwn, Duration::kTimeCodes, 12000},
};

TEST(MpegFiles, DescribedByTheRulesAndCloseToFfprobe) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.file);
    const std::string path = test::DataPath(std::string("mpeg/") + c.file);
    Opened f(path);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.Int(TAV_PROP_FORMAT_CODE), 257);
    EXPECT_EQ(f.Int(TAV_PROP_SUBTYPE_CODE), c.subtype);
    EXPECT_EQ(f.Text(TAV_PROP_VIDEO_CODEC), c.video);
    EXPECT_EQ(f.Int(TAV_PROP_HAS_VIDEO), 1);
    EXPECT_EQ(f.Int(TAV_PROP_SEEKABLE), 1);
    EXPECT_FALSE(f.Has(TAV_PROP_ANALYSER_VALUE_16));
    if (c.size != Size::kPlaceholder) {
      EXPECT_EQ(f.Int(TAV_PROP_WIDTH), ProbeInt(c.file, "video", "width"));
      EXPECT_EQ(f.Int(TAV_PROP_HEIGHT), ProbeInt(c.file, "video", "height"));
    }
    if (c.size == Size::kSequenceHeader) {
      EXPECT_EQ(Probe(c.file, "video", "r_frame_rate"), "25/1");
      EXPECT_EQ(f.Double(TAV_PROP_FRAME_RATE), 25.0);
      EXPECT_DOUBLE_EQ(f.Double(TAV_PROP_ASPECT_RATIO), 176.0 / 144.0);  // square pixels
      EXPECT_EQ(f.Int(TAV_PROP_VIDEO_BIT_RATE), 400000);  // the header's maximum rate
    } else if (c.size == Size::kParameterSet) {
      // Within 0.1 % of ffprobe's rate (a step of 3754 ticks for 23.976).
      const std::string rate = Probe(c.file, "video", "r_frame_rate");
      const double fps = std::strtod(rate.c_str(), nullptr) /
                         std::strtod(rate.substr(rate.find('/') + 1).c_str(), nullptr);
      EXPECT_NEAR(f.Double(TAV_PROP_FRAME_RATE), fps, fps / 1000);
      EXPECT_FALSE(f.Has(TAV_PROP_VIDEO_BIT_RATE));
    } else {
      EXPECT_EQ(f.Int(TAV_PROP_WIDTH), 1);
      EXPECT_EQ(f.Int(TAV_PROP_HEIGHT), 1);
    }
    EXPECT_EQ(f.Has(TAV_PROP_FRAME_COUNT), c.transport);
    if (c.transport) {
      EXPECT_EQ(f.Int(TAV_PROP_FRAME_COUNT), 1000);
    }

    if (c.audio == nullptr) {
      EXPECT_EQ(f.Int(TAV_PROP_HAS_AUDIO), 0);
      EXPECT_FALSE(f.Has(TAV_PROP_AUDIO_CODEC));
    } else {
      EXPECT_EQ(f.Int(TAV_PROP_HAS_AUDIO), 1);
      EXPECT_EQ(f.Text(TAV_PROP_AUDIO_CODEC), c.audio);
      const AudioFormatRecord format = f.Format();
      if (c.audio_check != Audio::kNotChecked) {
        EXPECT_EQ(format.channels, ProbeInt(c.file, "audio", "channels"));
        EXPECT_EQ(format.samples_per_sec, ProbeInt(c.file, "audio", "sample_rate"));
      }
      if (c.audio_check == Audio::kLikeFfprobe) {
        EXPECT_EQ(f.Int(TAV_PROP_AUDIO_BIT_RATE), ProbeInt(c.file, "audio", "bit_rate"));
      }
      if (c.audio_check == Audio::kChannelsAndRate) {
        EXPECT_FALSE(f.Has(TAV_PROP_AUDIO_BIT_RATE));
      }
    }

    const double video_ms = std::strtod(Probe(c.file, "video", "duration").c_str(), nullptr) * 1000;
    switch (c.duration) {
      case Duration::kTimeStamps:
        EXPECT_NEAR(f.Int(TAV_PROP_DURATION), video_ms - 40, 1);
        break;
      case Duration::kTimeStampsReordered: {
        // The last PES may carry a frame shown up to three frames before
        // the last one (at the file's own rate; 1 ms for the truncation).
        const std::string rate = Probe(c.file, "video", "r_frame_rate");
        const double frame_ms = 1000 *
                                std::strtod(rate.substr(rate.find('/') + 1).c_str(), nullptr) /
                                std::strtod(rate.c_str(), nullptr);
        EXPECT_LE(f.Int(TAV_PROP_DURATION), video_ms - frame_ms);
        EXPECT_GE(f.Int(TAV_PROP_DURATION), video_ms - 3 * frame_ms - 1);
        break;
      }
      case Duration::kTimeCodes:
        EXPECT_LE(f.Int(TAV_PROP_DURATION), c.nominal_ms);
        EXPECT_GE(f.Int(TAV_PROP_DURATION), c.nominal_ms - 12 * 40);
        break;
      case Duration::kNone:
        EXPECT_FALSE(f.Has(TAV_PROP_DURATION));
        break;
    }
  }
}

TEST(MpegFiles, SpecificAudioRecords) {
  struct Case {
    const char* file;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
  };
  const Case cases[] = {
      {"vob_mpeg2_lpcm.vob", 1, 48000, 16},
      {"ts_mpeg2_ac3.ts", 1, 48000, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Opened f(test::DataPath(std::string("mpeg/") + c.file));
    ASSERT_TRUE(f.ok());
    const AudioFormatRecord format = f.Format();
    EXPECT_EQ(format.channels, c.channels);
    EXPECT_EQ(format.samples_per_sec, c.rate);
    EXPECT_EQ(format.bits_per_sample, c.bits);
  }
  Opened dts(test::DataPath("mpeg/vob_mpeg2_dts.vob"));
  EXPECT_FALSE(dts.Has(TAV_PROP_AUDIO_FORMAT));
}

}  // namespace
}  // namespace tav
