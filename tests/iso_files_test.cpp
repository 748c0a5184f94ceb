// Real QuickTime, MP4, M4A, 3GP and 3G2 files made by ffmpeg, described by
// the movie parsers and compared with what ffprobe says about them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "detect/cascade.h"
#include "detect/parser_slots.h"
#include "parsers/iso/mp4_parser.h"
#include "parsers/iso/quicktime_parser.h"
#include "support/box_builder.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::HasProp;
using test::IntProp;
using test::TextProp;

// ---- A few fields of ffprobe's JSON -------------------------------------

// The text of the value after "key": in text (a string without its quotes,
// or a number); empty when absent.
std::string Field(const std::string& text, const std::string& key) {
  const std::string pattern = "\"" + key + "\": ";
  const size_t at = text.find(pattern);
  if (at == std::string::npos) return {};
  size_t from = at + pattern.size();
  if (text[from] == '"') {
    ++from;
    return text.substr(from, text.find('"', from) - from);
  }
  return text.substr(from, text.find_first_of(",\n}", from) - from);
}

double Number(const std::string& text, const std::string& key) {
  const std::string value = Field(text, key);
  return value.empty() ? -1 : std::stod(value);
}

struct Probe {
  std::string video;   // the text of the video stream's object, if any
  std::string audio;   // the text of the audio stream's object, if any
  std::string format;  // the text of the format object
};

Probe ReadProbe(const std::string& file) {
  const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath("probe/iso/" + file + ".json"));
  const std::string text(bytes.begin(), bytes.end());
  Probe probe;
  const size_t format_at = text.find("\"format\": {");
  probe.format = text.substr(format_at);
  for (size_t at = text.find("\"index\": "); at < format_at;) {
    const size_t next = std::min(text.find("\"index\": ", at + 1), format_at);
    const std::string stream = text.substr(at, next - at);
    (Field(stream, "codec_type") == "video" ? probe.video : probe.audio) = stream;
    at = next;
  }
  return probe;
}

// ---- The files ------------------------------------------------------------

enum class Parser { kQuickTime, kMp4 };

struct FileCase {
  const char* file;
  Parser parser;
  uint32_t format_code;
  int64_t subtype;          // -1: not set
  const char* video_codec;  // null: no video
  const char* audio_codec;  // null: no sound
  // Fragmented: the average bit rate of the decoder configuration is not the
  // one ffprobe counts from the packets, and ffprobe's duration runs to the
  // last packet's end where the tracks' fragments end up to 3 % earlier (as
  // MediaInfo reports them).
  bool fragmented = false;
};

// ffmpeg writes the ISO template count 2 into the audio sample entries of
// MP4-family files whatever the stream has; the channels come from the audio
// configuration (AAC), the "dac3"/"dec3" box or the first MPEG audio frame
// header, as ffprobe reports them.
// QuickTime sound descriptions carry the real count.
const FileCase kFiles[] = {
    {"mov_h264_aac.mov", Parser::kQuickTime, 259, -1, "H.264", "MPEG4 AAC"},
    {"mov_mjpeg_pcm_faststart.mov", Parser::kQuickTime, 259, -1, "jpeg", "16-bit big endian"},
    {"mov_mpeg4_ima4.mov", Parser::kQuickTime, 259, -1, "MPEG-4 Simple @ L1", "IMA 4:1"},
    {"mp4_h264_aac.mp4", Parser::kMp4, 264, 200, "H.264", "MPEG-4 AAC LC"},
    {"mp4_mpeg4_aac_faststart.mp4", Parser::kMp4, 264, 200, "MPEG-4 Simple @ L1", "MPEG-4 AAC LC"},
    {"m4a_aac.m4a", Parser::kMp4, 4, 200, nullptr, "MPEG-4 AAC LC"},
    {"mp4_udta_video3d.mp4", Parser::kMp4, 264, 200, "H.264", "MPEG-4 AAC LC"},
    {"3gp_h263_aac.3gp", Parser::kMp4, 264, 201, "H.263", "MPEG-4 AAC LC"},
    {"3g2_mpeg4_aac.3g2", Parser::kMp4, 264, 202, "MPEG-4 Simple @ L1", "MPEG-4 AAC LC"},
    // The content pass offers QuickTime files to the MP4 parser first: brand
    // "qt  " keeps them QuickTime.  Its version 1 sound descriptions put the
    // "esds" further down, so the entry's name stands; "twos" sound is not
    // one of its formats.
    {"mov_h264_aac.mov", Parser::kMp4, 259, 200, "H.264", "MPEG4 AAC"},
    {"mov_mjpeg_pcm_faststart.mov", Parser::kMp4, 259, 200, "Motion JPEG", nullptr},
    // Sample entries of today's encoders.  AC-3 and E-AC-3 entries carry the
    // template count 2 as well (the real one is in their "dac3"/"dec3" box);
    // Opus, FLAC and ALAC entries the real one.  MP3 in an "mp4a" entry has
    // no audio configuration: its first frame header gives the channels.
    {"mp4_hvc1_ac3.mp4", Parser::kMp4, 264, 200, "HEVC", "AC-3"},
    {"mp4_hev1_eac3.mp4", Parser::kMp4, 264, 200, "HEVC", "E-AC-3"},
    {"mp4_av1_opus.mp4", Parser::kMp4, 264, 200, "AV1", "Opus"},
    {"mp4_vp9_flac.mp4", Parser::kMp4, 264, 200, "VP9", "FLAC"},
    {"mp4_avc3_alac.mp4", Parser::kMp4, 264, 200, "H.264", "ALAC"},
    // MP3 at 22050 Hz is MPEG-2 audio, object type 0x69, without an audio
    // configuration.
    {"mp4_h264_mp3.mp4", Parser::kMp4, 264, 200, "H.264", "MPEG-2 Audio (13818-3)"},
    {"mov_hvc1_alac.mov", Parser::kQuickTime, 259, -1, "HEVC", "ALAC"},
    {"mov_hev1_ac3.mov", Parser::kQuickTime, 259, -1, "HEVC", "AC-3"},
    {"mov_h264_eac3.mov", Parser::kQuickTime, 259, -1, "H.264", "E-AC-3"},
    {"mov_h264_mp3.mov", Parser::kQuickTime, 259, -1, "H.264", "MPEG Layer-3"},
    {"mov_hvc1_alac.mov", Parser::kMp4, 259, 200, "HEVC", "ALAC"},
    {"mov_hev1_ac3.mov", Parser::kMp4, 259, 200, "HEVC", "AC-3"},
    // A version 2 sound description: the real rate and channel count follow
    // the fixed fields (3 channels, rate 1.0).
    {"mov_alac_96k_v2.mov", Parser::kQuickTime, 259, -1, nullptr, "ALAC"},
    {"mov_alac_96k_v2.mov", Parser::kMp4, 4, 200, nullptr, "ALAC"},
    // The channels of 5.1 and mono AAC in the M4A family (the entry says 2),
    // of a program config element (channel configuration 0), of AC-3 and
    // E-AC-3 5.1 ("dac3"/"dec3": coding mode 7 with the LFE channel).
    {"m4a_aac_51.m4a", Parser::kMp4, 4, 200, nullptr, "MPEG-4 AAC LC"},
    {"m4b_aac_mono.m4b", Parser::kMp4, 4, 200, nullptr, "MPEG-4 AAC LC"},
    {"m4r_aac_mono.m4r", Parser::kMp4, 4, 200, nullptr, "MPEG-4 AAC LC"},
    {"mp4_aac_pce.mp4", Parser::kMp4, 4, 200, nullptr, "MPEG-4 AAC LC"},
    {"mp4_ac3_51.mp4", Parser::kMp4, 4, 200, nullptr, "AC-3"},
    {"mp4_eac3_51.mp4", Parser::kMp4, 4, 200, nullptr, "E-AC-3"},
    // Fragmented files: empty movie boxes, the durations in the fragments
    // (decode times and sample runs), a segment index, and Smooth
    // Streaming's media durations of all ones with fragment time boxes.
    {"mp4_frag_empty_moov.mp4", Parser::kMp4, 264, 200, "H.264", "MPEG-4 AAC LC", true},
    {"mp4_cmaf.mp4", Parser::kMp4, 264, 200, "H.264", "MPEG-4 AAC LC", true},
    {"mp4_dash_sidx.mp4", Parser::kMp4, 264, 200, "H.264", "MPEG-4 AAC LC", true},
    {"ismv_h264_aac.ismv", Parser::kMp4, 264, 200, "H.264", "MPEG-4 AAC LC", true},
    // Cuts with an edit list (2.7 s presented of 4 s of media), an empty edit
    // before a sound track that starts late.
    {"mp4_cut_edit_list.mp4", Parser::kMp4, 264, 200, "H.264", "MPEG-4 AAC LC"},
    {"mov_cut_edit_list.mov", Parser::kQuickTime, 259, -1, "H.264", "MPEG4 AAC"},
    {"mov_cut_edit_list.mov", Parser::kMp4, 259, 200, "H.264", "MPEG4 AAC"},
    {"mp4_empty_edit.mp4", Parser::kMp4, 264, 200, "H.264", "MPEG-4 AAC LC"},
    // Video tracks shorter than the sound or subtitle track beside them: the
    // frame rate is the video track's own.
    {"f4v_h264_aac_longer.f4v", Parser::kMp4, 264, 200, "H.264", "MPEG-4 AAC LC"},
    {"mp4_h264_subtitle_longer.mp4", Parser::kMp4, 264, 200, "H.264", nullptr},
    {"mov_h264_aac_longer.mov", Parser::kQuickTime, 259, -1, "H.264", "MPEG4 AAC"},
};

std::unique_ptr<MediaParser> ParseFile(const FileCase& c, const std::vector<uint8_t>& bytes,
                                       int32_t* result) {
  if (c.parser == Parser::kQuickTime) return test::RunParser<QuickTimeParser>(bytes, result);
  return test::RunParser<Mp4Parser>(bytes, result, 264u, 200u);
}

void CheckSound(const FileCase& c, const Probe& probe, const MediaParser& p) {
  const double rate = Number(probe.audio, "sample_rate");
  const AudioFormatRecord audio = test::AudioProp(p);
  EXPECT_EQ(audio.samples_per_sec, rate);
  EXPECT_EQ(audio.channels, Number(probe.audio, "channels"));
  EXPECT_EQ(audio.avg_bytes_per_sec, uint32_t{audio.block_align} * audio.samples_per_sec);
  EXPECT_EQ(TextProp(p, TAV_PROP_AUDIO_CODEC), c.audio_codec);
  // Compressed sound: the decoder configuration's average (ffmpeg's, which
  // ffprobe reports), the AC-3 frames' nominal rate, or the sample bytes
  // over the media duration, as ffprobe computes it; uncompressed QuickTime
  // sound: bits per sample times the rate.
  const double bit_rate = static_cast<double>(IntProp(p, TAV_PROP_AUDIO_BIT_RATE));
  if (!c.fragmented) {
    EXPECT_NEAR(bit_rate, Number(probe.audio, "bit_rate"), Number(probe.audio, "bit_rate") * 0.001);
  }
  if (std::string(c.audio_codec).find("16-bit") != std::string::npos) {
    EXPECT_EQ(bit_rate, audio.bits_per_sample * rate);
  }
}

void CheckVideo(const FileCase& c, const Probe& probe, const MediaParser& p, double duration) {
  EXPECT_EQ(IntProp(p, TAV_PROP_WIDTH), Number(probe.video, "width"));
  EXPECT_EQ(IntProp(p, TAV_PROP_HEIGHT), Number(probe.video, "height"));
  EXPECT_EQ(TextProp(p, TAV_PROP_VIDEO_CODEC), c.video_codec);
  if (Field(probe.video, "codec_tag_string") == "mp4v") {
    ASSERT_EQ(Field(probe.video, "profile"), "Simple Profile");
    EXPECT_EQ(IntProp(p, TAV_PROP_MPEG4_VISUAL_PROFILE), Number(probe.video, "level"));
  }
  // The video track's samples over its own media duration: ffprobe's rate.
  (void)duration;
  const std::string fps_text = Field(probe.video, "avg_frame_rate");
  const double fps = std::stod(fps_text.substr(0, fps_text.find('/'))) /
                     std::stod(fps_text.substr(fps_text.find('/') + 1));
  EXPECT_NEAR(test::DoubleProp(p, TAV_PROP_FRAME_RATE), fps, fps * 0.01);
  if (c.parser == Parser::kQuickTime) {
    EXPECT_EQ(TextProp(p, TAV_PROP_VIDEO_HANDLER), Field(probe.video, "handler_name"));
    EXPECT_EQ(TextProp(p, TAV_PROP_AUDIO_HANDLER), Field(probe.audio, "handler_name"));
  }
}

TEST(IsoFiles, DescribedAsFfprobeSeesThem) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(std::string(c.file) + (c.parser == Parser::kMp4 ? " (MP4)" : " (QuickTime)"));
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(std::string("iso/") + c.file));
    ASSERT_FALSE(bytes.empty());
    const Probe probe = ReadProbe(c.file);
    int32_t result = 0;
    auto p = ParseFile(c, bytes, &result);
    ASSERT_EQ(result, kOk);

    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), c.format_code);
    if (c.subtype < 0) {
      EXPECT_FALSE(HasProp(*p, TAV_PROP_SUBTYPE_CODE));
    } else {
      EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), c.subtype);
    }
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), c.video_codec != nullptr);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), c.audio_codec != nullptr);

    // The duration is the longest of the movie header and the tracks'
    // presented durations: their edit lists', which hide the encoder delay
    // (one 1024-sample frame of AAC, 1105 samples of an MP3 encoder), as
    // ffprobe applies them.
    const double probe_ms = Number(probe.format, "duration") * 1000;
    const double duration = static_cast<double>(IntProp(*p, TAV_PROP_DURATION));
    EXPECT_NEAR(duration, probe_ms, c.fragmented ? probe_ms * 0.03 : 1);
    if (c.parser == Parser::kQuickTime) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_DURATION), duration);
      EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_DURATION), duration);
    }

    if (c.audio_codec == nullptr) {
      EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_FORMAT));
    } else {
      CheckSound(c, probe, *p);
    }
    if (c.video_codec == nullptr) {
      EXPECT_FALSE(HasProp(*p, TAV_PROP_WIDTH));
    } else {
      CheckVideo(c, probe, *p, duration);
    }
  }
}

// A download cut short: tracks whose sample descriptions arrived are
// described; before the first one the file is refused.
TEST(IsoFiles, CutShort) {
  const std::vector<uint8_t> file =
      test::ReadFile(test::DataPath("iso/mp4_mpeg4_aac_faststart.mp4"));
  const std::string stsd = "stsd";
  std::vector<size_t> starts, ends;  // of each sample description box
  for (auto at = file.begin();
       (at = std::search(at, file.end(), stsd.begin(), stsd.end())) != file.end(); ++at) {
    starts.push_back(static_cast<size_t>(at - file.begin()) - 4);
    ends.push_back(starts.back() + LoadU32BE(&*at - 4));
  }
  ASSERT_EQ(ends.size(), 2u);
  struct Case {
    const char* name;
    size_t size;
    int32_t result;
    int32_t has_video, has_audio;
  } cases[] = {
      {"inside the file type", 10, kFail, 0, 0},
      {"before the video description", starts[0], kFail, 0, 0},
      {"inside the video description", ends[0] - 10, kOk, 1, 0},
      {"after the video description", ends[0], kOk, 1, 0},
      {"after the sound description", ends[1], kOk, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> cut(file.begin(),
                                   file.begin() + static_cast<std::ptrdiff_t>(c.size));
    for (bool mp4 : {false, true}) {
      int32_t result = 0;
      std::unique_ptr<MediaParser> p;
      if (mp4) {
        p = test::RunParser<Mp4Parser>(cut, &result, 0u, 0u);
      } else {
        p = test::RunParser<QuickTimeParser>(cut, &result);
      }
      ASSERT_EQ(result, c.result);
      if (result != kOk) continue;
      EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), c.has_video);
      EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), c.has_audio);
    }
  }
}

// The cascade's slots construct the two parsers with what the file was
// opened with.
TEST(IsoFiles, SlotsConstructTheMovieParsers) {
  test::VectorSource mov(test::ReadFile(test::DataPath("iso/mov_h264_aac.mov")));
  Reader mov_reader(&mov);
  auto qt = MakeOwnParser(ParserSlot::kQuickTime, SlotArgs{&mov_reader, 259, 0, nullptr});
  ASSERT_NE(qt, nullptr);
  ASSERT_EQ(qt->Parse(), kOk);
  EXPECT_EQ(TextProp(*qt, TAV_PROP_AUDIO_HANDLER), "SoundHandler");  // only QuickTime reads it

  // A movie with only a text track and no file type: accepted under the code
  // and subtype it was opened with.
  test::TrackLayout text;
  text.entries = {test::BoxOf("tx3g", test::Bytes().Fill(30))};
  test::VectorSource source(test::Moov({test::Track(text)}));
  Reader reader(&source);
  auto mp4 = MakeOwnParser(ParserSlot::kMp4, SlotArgs{&reader, 264, 201, u"clip.3g2"});
  ASSERT_NE(mp4, nullptr);
  ASSERT_EQ(mp4->Parse(), kOk);
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_FORMAT_CODE), 264);
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_SUBTYPE_CODE), 201);
}

// Through the cascade, from a caller's source without a name (so MediaInfo
// does not stand in): the code a QuickTime file is opened with decides which
// parser describes it; the content pass reaches the MP4 slot first.
TEST(IsoFiles, CascadeReachesBothSlots) {
  struct Case {
    const char* file;
    int32_t format_code;
    uint32_t expected_format;
    bool quicktime;  // only the QuickTime parser reads handler names
  } cases[] = {
      {"iso/mov_h264_aac.mov", TAV_FORMAT_QUICKTIME, 259, true},
      {"iso/mov_h264_aac.mov", 0, 259, false},
      {"iso/mp4_h264_aac.mp4", TAV_FORMAT_MP4, 264, false},
      {"iso/m4a_aac.m4a", 0, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::VectorSource source(test::ReadFile(test::DataPath(c.file)));
    Reader reader(&source);
    auto parser = OpenParser(&reader, c.format_code, 0, nullptr);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(IntProp(*parser, TAV_PROP_FORMAT_CODE), c.expected_format);
    EXPECT_EQ(HasProp(*parser, TAV_PROP_AUDIO_HANDLER), c.quicktime);
  }
}

}  // namespace
}  // namespace tav
