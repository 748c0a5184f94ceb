// The RIFF parser over real files made by ffmpeg and sox (tests/data/riff,
// tests/data/audio).  The numbers in the tables are ffprobe's
// (tests/data/probe); the expectations are derived from them by this
// parser's rules: durations of WAVE files from the RIFF size, AVI durations
// from the frame count, video bit rate from the file size.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/codec_names.h"
#include "detect/cascade.h"
#include "detect/stream_summary.h"
#include "parsers/riff_asf/avi_parser.h"
#include "support/probe_json.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::DoubleProp;
using test::HasProp;
using test::IntProp;
using test::TextProp;

struct WaveFile {
  const char* path;
  uint64_t size;
  uint16_t tag;  // as stored: WAVE_FORMAT_EXTENSIBLE where ffprobe names the sub-format
  uint32_t sample_rate;
  uint16_t channels;
  uint32_t bit_rate;  // ffprobe's stream bit rate: average bytes per second x 8
  const char* codec;
};

const WaveFile kWaveFiles[] = {
    {"audio/wav_u8_mono_8k.wav", 8044, 0x0001, 8000, 1, 64000, "PCM"},
    {"audio/wav_u8_stereo_11k.wav", 22094, 0x0001, 11025, 2, 176400, "PCM"},
    {"audio/wav_s16_mono_16k.wav", 32044, 0x0001, 16000, 1, 256000, "PCM"},
    {"audio/wav_s16_stereo_44k.wav", 44144, 0x0001, 44100, 2, 1411200, "PCM"},
    {"audio/wav_s16_mono_8k_sox.wav", 16044, 0x0001, 8000, 1, 128000, "PCM"},
    {"riff/wav_mulaw_8k.wav", 8058, 0x0007, 8000, 1, 64000, "uLaw"},
    {"riff/wav_alaw_8k.wav", 8058, 0x0006, 8000, 1, 64000, "aLaw"},
    {"riff/wav_adpcm_ima_22k_stereo.wav", 22588, 0x0011, 22050, 2, 128000, "ADPCM"},
    {"riff/wav_adpcm_ms_22k_mono.wav", 11354, 0x0002, 22050, 1, 128000, "ADPCM"},
    {"riff/wav_mp3_22k_mono.wav", 4354, 0x0055, 22050, 1, 32000, "MPEG-1 Layer-3"},
    {"riff/wav_gsm_8k.wav", 3310, 0x0031, 8000, 1, 13000, "GSM610"},
    // ffprobe: pcm_f32le and pcm_s24le, named by the sub-format inside the
    // extensible format.
    {"riff/wav_float32_8k.wav", 16080, 0xFFFE, 8000, 1, 256000, "IEEE float"},
    {"riff/wav_s24_6ch_extensible.wav", 36068, 0xFFFE, 8000, 6, 1152000, "PCM"},
    // RF64: the RIFF size from the ds64 chunk.
    {"riff/wav_rf64_s16_8k.wav", 8080, 0x0001, 8000, 1, 128000, "PCM"},
    {"riff/wav_list_info.wav", 8116, 0x0001, 8000, 1, 128000, "PCM"},
    {"riff/wav_junk_bext.wav", 8724, 0x0001, 8000, 1, 128000, "PCM"},  // JUNK before "fmt "
};

TEST(AviParserRealFiles, Wave) {
  for (const WaveFile& f : kWaveFiles) {
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(f.path));
    ASSERT_EQ(bytes.size(), f.size) << f.path;
    int32_t result = 0;
    auto p = test::RunParser<AviParser>(bytes, &result);
    ASSERT_EQ(result, kOk) << f.path;
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_WAV) << f.path;
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1) << f.path;
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 0) << f.path;
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), f.codec) << f.path;
    EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), f.bit_rate) << f.path;
    // PCM and float from the RIFF size; compressed audio from its "fact"
    // sample count, as ffprobe counts it.
    const uint64_t riff_size = f.size - 8;
    const uint16_t tag = f.tag == 0xFFFE ? 1 : f.tag;  // the extensible files hold PCM, float
    if (tag == 1 || tag == 3) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), riff_size * 1000 / (f.bit_rate / 8)) << f.path;
    } else {
      const double ffprobe_ms =
          std::strtod(test::ProbeFormat(test::ProbeJson(f.path), "duration").c_str(), nullptr) *
          1000;
      EXPECT_NEAR(IntProp(*p, TAV_PROP_DURATION), ffprobe_ms, 1) << f.path;
    }
    const AudioFormatRecord r = test::AudioProp(*p);
    EXPECT_EQ(r.format_tag, f.tag) << f.path;
    EXPECT_EQ(r.samples_per_sec, f.sample_rate) << f.path;
    EXPECT_EQ(r.channels, f.channels) << f.path;
    EXPECT_EQ(r.avg_bytes_per_sec, f.bit_rate / 8) << f.path;
  }
}

struct AviFile {
  const char* path;
  uint64_t size;
  // Video: the compression code as ffprobe shows it, picture, rate, frames.
  const char* codec;
  int32_t width, height;
  double fps;
  uint32_t frames;
  uint32_t subtype;
  int32_t profile_level;  // ffprobe's MPEG-4 level when the scan applies, else -1
  // Audio (tag 0: none).
  uint16_t audio_tag;
  uint32_t sample_rate;
  uint16_t channels;
  uint32_t audio_bit_rate;
  // The format chunk's extra size; 0 where the chunk is the 16-byte PCM
  // format without one (the next chunk, "JUNK", must not show through).
  uint16_t audio_extra_size;
  const char* title;
};

const AviFile kAviFiles[] = {
    {"riff/avi_mpeg4_mp3.avi", 18574, "FMP4", 160, 120, 10, 11, 1, -1, 0x55, 22050, 1, 32000, 12,
     nullptr},
    {"riff/avi_mpeg4_xvidtag.avi", 9020, "XVID", 160, 120, 10, 10, 5, 1, 0, 0, 0, 0, 0, nullptr},
    {"riff/avi_libxvid_pcm.avi", 29038, "xvid", 160, 120, 10, 10, 5, 3, 0x01, 8000, 1, 128000, 0,
     nullptr},
    {"riff/avi_mjpeg_pcm.avi", 23626, "MJPG", 160, 120, 5, 5, 4, -1, 0x01, 8000, 1, 64000, 0,
     nullptr},
    // Compression 0 (ffprobe: [0][0][0][0]) and a negative height.
    {"riff/avi_rawvideo_bgr24.avi", 33448, "RGB", 64, 48, 5, 3, 1, -1, 0, 0, 0, 0, 0, nullptr},
    {"riff/avi_h264.avi", 8040, "H264", 160, 120, 10, 10, 6, -1, 0, 0, 0, 0, 0, nullptr},
    {"riff/avi_msmpeg4v3_adpcm.avi", 24674, "MP43", 160, 120, 10, 10, 1, -1, 0x02, 22050, 1, 128000,
     32, nullptr},
    {"riff/avi_info_title.avi", 29478, "FMP4", 160, 120, 10, 10, 1, -1, 0x01, 8000, 1, 128000, 0,
     "Fixture AVI Title"},
    // Variable bit rate MP3: no byte rate is stated, and the 1152-byte block
    // alignment gives none (audio bit rate 0: not set).
    {"riff/avi_mpeg4_mp3_vbr.avi", 19138, "FMP4", 160, 120, 10, 11, 1, -1, 0x55, 44100, 1, 0, 12,
     nullptr},
    // pcm_s24le as WAVE_FORMAT_EXTENSIBLE (extra size 22), named by its
    // sub-format.
    {"riff/avi_mjpeg_s24_extensible.avi", 63650, "MJPG", 160, 120, 5, 5, 4, -1, 0xFFFE, 8000, 2,
     384000, 22, nullptr},
};

TEST(AviParserRealFiles, Avi) {
  for (const AviFile& f : kAviFiles) {
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(f.path));
    ASSERT_EQ(bytes.size(), f.size) << f.path;
    int32_t result = 0;
    auto p = test::RunParser<AviParser>(bytes, &result);
    ASSERT_EQ(result, kOk) << f.path;
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_AVI) << f.path;
    EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), f.subtype) << f.path;
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 1) << f.path;
    EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), f.codec) << f.path;
    EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), f.width) << f.path;
    EXPECT_EQ(IntProp(*p, TAV_PROP_HEIGHT), f.height) << f.path;
    EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_FRAME_RATE), f.fps) << f.path;
    EXPECT_EQ(IntProp(*p, TAV_PROP_FRAME_COUNT), f.frames) << f.path;
    const uint32_t duration = static_cast<uint32_t>(f.frames / f.fps * 1000.0);
    EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_DURATION), duration) << f.path;
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), duration) << f.path;
    const uint32_t video_bit_rate =
        static_cast<uint32_t>(f.size * 1000 / duration) * 8 - f.audio_bit_rate;
    EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_BIT_RATE), video_bit_rate) << f.path;

    EXPECT_EQ(HasProp(*p, TAV_PROP_MPEG4_VISUAL_PROFILE), f.profile_level >= 0) << f.path;
    if (f.profile_level >= 0) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_MPEG4_VISUAL_PROFILE), f.profile_level) << f.path;
    }
    EXPECT_EQ(HasProp(*p, TAV_PROP_TITLE), f.title != nullptr) << f.path;
    if (f.title != nullptr) {
      EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), f.title) << f.path;
    }

    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), f.audio_tag != 0 ? 1 : 0) << f.path;
    if (f.audio_tag == 0) continue;
    // The one extensible file here carries PCM.
    const char* codec = f.audio_tag == 0xFFFE ? "PCM" : nullptr;
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC),
              codec != nullptr ? codec : test::U8(AudioTagName(f.audio_tag)))
        << f.path;
    EXPECT_EQ(HasProp(*p, TAV_PROP_AUDIO_BIT_RATE), f.audio_bit_rate != 0) << f.path;
    if (f.audio_bit_rate != 0) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), f.audio_bit_rate) << f.path;
    }
    EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_DURATION), duration) << f.path;
    const AudioFormatRecord r = test::AudioProp(*p);
    EXPECT_EQ(r.format_tag, f.audio_tag) << f.path;
    EXPECT_EQ(r.samples_per_sec, f.sample_rate) << f.path;
    EXPECT_EQ(r.channels, f.channels) << f.path;
    EXPECT_EQ(r.extra_size, f.audio_extra_size) << f.path;
  }
}

// Through the cascade from a caller's source without a name: with the format
// code of either extension, and with no hint at all.
TEST(AviParserRealFiles, CascadeReachesTheRiffSlot) {
  const struct {
    const char* path;
    uint32_t format;
  } kFiles[] = {{"riff/wav_junk_bext.wav", TAV_FORMAT_WAV},
                {"audio/wav_u8_mono_8k.wav", TAV_FORMAT_WAV},
                {"riff/avi_libxvid_pcm.avi", TAV_FORMAT_AVI}};
  for (const auto& f : kFiles) {
    for (int32_t hint : {0, 1, 256}) {
      test::VectorSource source(test::ReadFile(test::DataPath(f.path)));
      Reader reader(&source);
      auto parser = OpenParser(&reader, hint, 0, nullptr);
      ASSERT_NE(parser, nullptr) << f.path << " hint " << hint;
      EXPECT_EQ(IntProp(*parser, TAV_PROP_FORMAT_CODE), f.format) << f.path << " hint " << hint;
    }
  }
}

// Every stream of the real files against ffprobe's: kind, codec, size and
// rate, channels and layout, the strn title; the WAVE file's bext tags.
TEST(RiffStreamList, RealFilesAgreeWithFfprobe) {
  const char* const files[] = {
      "riff/avi_two_audio_named.avi", "riff/avi_mjpeg_s24_extensible.avi",
      "riff/avi_msmpeg4v3_adpcm.avi", "riff/avi_rawvideo_bgr24.avi",
      "riff/wav_bext_51_side.wav",    "riff/wav_s24_6ch_extensible.wav",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string probe = test::ProbeJson(file);
    int32_t rc = 0;
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(file));
    auto p = test::RunParser<AviParser>(bytes, &rc);
    ASSERT_EQ(rc, kOk);
    // As an open completes it: codec identifiers from the codec texts.
    CompleteStreamList(p->store(), bytes.size());
    const int64_t count = IntProp(*p, TAV_PROP_STREAM_COUNT);
    ASSERT_EQ(std::to_string(count), test::ProbeFormat(probe, "nb_streams"));
    for (int32_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      const size_t at = probe.find("\"index\": " + std::to_string(i) + ",");
      ASSERT_NE(at, std::string::npos);
      const size_t next = probe.find("\"index\": ", at + 10);
      const std::string stream =
          probe.substr(at, next == std::string::npos ? std::string::npos : next - at);
      auto field = [&](const char* key) { return test::JsonValueAfter(stream, 0, key); };
      auto ours = [&](int32_t f) {
        const int32_t id = TAV_STREAM_PROP(i, f);
        if (!HasProp(*p, id)) return std::string();
        const PropertyValue* v = p->store().FindProperty(id);
        return v->type == PropertyType::kWideString ? TextProp(*p, id)
                                                    : std::to_string(IntProp(*p, id));
      };
      EXPECT_EQ(ours(TAV_STREAM_CODEC_ID), field("codec_name"));
      EXPECT_EQ(ours(TAV_STREAM_TITLE), field("title"));
      if (field("codec_type") == "video") {
        EXPECT_EQ(IntProp(*p, TAV_STREAM_PROP(i, TAV_STREAM_KIND)), TAV_KIND_VIDEO);
        EXPECT_EQ(ours(TAV_STREAM_WIDTH), field("width"));
        EXPECT_EQ(ours(TAV_STREAM_HEIGHT), field("height"));
      } else {
        EXPECT_EQ(IntProp(*p, TAV_STREAM_PROP(i, TAV_STREAM_KIND)), TAV_KIND_AUDIO);
        EXPECT_EQ(ours(TAV_STREAM_SAMPLE_RATE), field("sample_rate"));
        EXPECT_EQ(ours(TAV_STREAM_CHANNELS), field("channels"));
        // Where ffprobe names a layout (it names none for some mono
        // streams).
        if (!field("channel_layout").empty()) {
          EXPECT_EQ(ours(TAV_STREAM_CHANNEL_LAYOUT), field("channel_layout"));
        }
      }
    }
  }
  const std::string probe = test::ProbeJson("riff/wav_bext_51_side.wav");
  int32_t rc = 0;
  auto p =
      test::RunParser<AviParser>(test::ReadFile(test::DataPath("riff/wav_bext_51_side.wav")), &rc);
  ASSERT_EQ(rc, kOk);
  const size_t tags = probe.find("\"tags\"", probe.find("\"format\": {"));
  EXPECT_EQ(TextProp(*p, TAV_PROP_DATE), test::JsonValueAfter(probe, tags, "date"));
  EXPECT_EQ(TextProp(*p, TAV_PROP_COMMENT), test::JsonValueAfter(probe, tags, "comment"));
  EXPECT_EQ(TextProp(*p, TAV_PROP_ENCODED_BY), test::JsonValueAfter(probe, tags, "encoded_by"));
  // The time reference in samples at the sample rate (MediaInfo's delay).
  EXPECT_EQ(IntProp(*p, TAV_STREAM_PROP(0, TAV_STREAM_START_DELAY)),
            std::stoll(test::JsonValueAfter(probe, tags, "time_reference")) * 1000 / 8000);
}

}  // namespace
}  // namespace tav
