// The external analyser binding against the stand-in library.  Each test
// suite runs with one build of the stand-in on the library search path:
// CompleteAnalyser with all entry points, PartialAnalyser with one missing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "detect/cascade.h"
#include "parsers/mpeg/mpeg_stream_parser.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::AudioProp;
using test::Bytes;
using test::DoubleProp;
using test::HasProp;
using test::IntProp;
using test::TextProp;

// Media type identifiers in the text form the scripts use for audio_type and video_type. The tests
// expect them to come back as the codec names Dolby Digital, MPEG-1, MPEG-2 and H.264.
constexpr const char* kDolbyAc3 = "E06D802C-DB46-11CF-B4D1-00805F6CBBEA";
constexpr const char* kMpeg1Audio = "E436EB87-524F-11CE-9F53-0020AF0BA770";
constexpr const char* kMpeg2Video = "E06D8026-DB46-11CF-B4D1-00805F6CBBEA";
constexpr const char* kH264Video = "6F29D2AD-E130-45AA-B42F-F623AD354A90";

void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  // The last argument makes setenv replace an existing value; with 0, a second test in the same
  // process would still see the first one's paths.
  setenv(name, value.c_str(), 1);
#endif
}

// Points the stand-in at a fresh script and an empty log.
class AnalyserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the files after the running test keeps its script and log apart from those of tests
    // with other names.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    script_ = test::WriteTempFile(name + ".script", {});
    log_ = test::WriteTempFile(name + ".log", {});
    SetEnvironment("TAV_ANALYSER_SCRIPT", script_);
    SetEnvironment("TAV_ANALYSER_LOG", log_);
  }

  // The temporary stream closes at the end of the statement, so the text is written out before a
  // following Run. Truncating drops the earlier script, which lets one test use several in turn.
  void SetScript(const std::string& text) { std::ofstream(script_, std::ios::trunc) << text; }

  // Reads the file anew on each call, so lines written while a parser is being destroyed show up
  // in a call made after that. A file that cannot be opened gives an empty list.
  std::vector<std::string> Log() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Compares whole lines: "release 7" does not match a line such as "release 70".
  bool Logged(const std::string& line) const {
    for (const std::string& l : Log())
      if (l == line) return true;
    return false;
  }

  // Parses the bytes as a source named clip.mpg; the parser outlives the
  // source, as in the cascade.
  std::unique_ptr<MpegStreamParser> Run(const std::vector<uint8_t>& bytes, int32_t* result) {
    test::VectorSource source(bytes, u"/media/clip.mpg");
    Reader reader(&source);
    auto parser = std::make_unique<MpegStreamParser>(&reader);
    *result = parser->Parse();
    // Source and reader end with this function, so callers may only ask the parser for what Parse
    // has already stored.
    return parser;
  }

  std::string script_;
  std::string log_;
};

using CompleteAnalyser = AnalyserTest;
using PartialAnalyser = AnalyserTest;

TEST_F(CompleteAnalyser, DescribesVideoAndAudioInPlaceOfTheScan) {
  std::ostringstream s;
  s << "create=7\nvideo=1\naudio=1\nwidth=720\nheight=576\nframe_rate=25\n"
    << "video_bit_rate=6000000\naudio_bit_rate=192000\naspect_x=16\naspect_y=9\n"
    << "wave_format=2,48000,16\naudio_type=" << kMpeg1Audio << "\nvideo_type=" << kMpeg2Video
    << "\nduration=36000000000\nquery16=5\nquery32=9\n";
  SetScript(s.str());
  int32_t result = 0;
  // The input is 4096 bytes of filler, so the sizes, rates and formats expected below have to come
  // from the script.
  auto p = Run(Bytes().Fill(4096).data(), &result);
  // Stops here if the complete library was not picked up, since the checks below would then say
  // nothing about it.
  ASSERT_TRUE(p->analyser_complete());
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), 257);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 101);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 3600000);  // one hour in 100-ns units
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 720);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HEIGHT), 576);
  EXPECT_EQ(DoubleProp(*p, TAV_PROP_FRAME_RATE), 25.0);
  EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_BIT_RATE), 6000000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 192000);
  EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_ASPECT_RATIO), 16.0 / 9.0);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "MPEG-2");
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "MPEG-1");
  const AudioFormatRecord format = AudioProp(*p);
  // The tag is not written in the script: wave_format=2,48000,16 gives just channels, sample rate
  // and bits per sample.
  EXPECT_EQ(format.format_tag, 0x50);
  EXPECT_EQ(format.channels, 2);
  EXPECT_EQ(format.samples_per_sec, 48000u);
  EXPECT_EQ(format.bits_per_sample, 16);
  EXPECT_EQ(IntProp(*p, TAV_PROP_ANALYSER_VALUE_16), 5);
  EXPECT_EQ(IntProp(*p, TAV_PROP_ANALYSER_VALUE_32), 9);
  EXPECT_TRUE(Logged("create /media/clip.mpg"));
  EXPECT_FALSE(Logged("program counts"));
  // Handle 7, from create=7, must still be held while the parser exists.
  EXPECT_FALSE(Logged("release 7"));
  p.reset();
  // The handle lives until the parser is destroyed, then the library goes.
  const std::vector<std::string> log = Log();
  // The index below is an unsigned subtraction and would wrap with fewer than two lines.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "release 7");
  EXPECT_EQ(log.back(), "unload");
}

TEST_F(CompleteAnalyser, AudioOnlyAc3LeavesVideoAndSubtypeAlone) {
  SetScript(std::string("video=0\naudio=1\naudio_bit_rate=448000\nwave_format=6,48000,16\n") +
            "duration=120000000\naudio_type=" + kDolbyAc3 + "\nquery16=3\nquery32=4\n");
  int32_t result = 0;
  auto p = Run(Bytes().Fill(4096).data(), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), 257);
  // The script counts in units of 100 ns and the property in milliseconds: 120000000 / 10000 =
  // 12000.
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 12000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 448000);
  EXPECT_EQ(AudioProp(*p).channels, 6);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "Dolby Digital");
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 0);  // the constructor's value
  EXPECT_FALSE(HasProp(*p, TAV_PROP_SUBTYPE_CODE));
  // The queries belong to the video branch.
  EXPECT_FALSE(HasProp(*p, TAV_PROP_ANALYSER_VALUE_16));
  EXPECT_FALSE(HasProp(*p, TAV_PROP_ANALYSER_VALUE_32));
  EXPECT_FALSE(HasProp(*p, TAV_PROP_WIDTH));
}

TEST_F(CompleteAnalyser, OutputsLeftUnwrittenCountAsZero) {
  // Aspect with y = 0, no queries answered, unknown media types.
  SetScript(std::string("video=1\naudio=1\naspect_x=4\naspect_y=0\nvideo_type=") +
            "00000000-1111-2222-3333-444444444444\n");
  int32_t result = 0;
  auto p = Run(Bytes().Fill(4096).data(), &result);
  ASSERT_EQ(result, kOk);
  // 4:0 has no quotient, so the property is left out rather than stored as zero or infinity.
  EXPECT_FALSE(HasProp(*p, TAV_PROP_ASPECT_RATIO));
  EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 0);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 0);
  // The two queries differ when unanswered: the first leaves 7 stored, the second stores nothing.
  EXPECT_EQ(IntProp(*p, TAV_PROP_ANALYSER_VALUE_16), 7);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_ANALYSER_VALUE_32));
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "Unknown");
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "Unknown");
  // Video is present but its type is unknown, so no subtype follows; the MPEG-2 type in the first
  // test gives 101.
  EXPECT_FALSE(HasProp(*p, TAV_PROP_SUBTYPE_CODE));
  EXPECT_EQ(AudioProp(*p).channels, 0);  // a zero-filled record is still stored
}

TEST_F(CompleteAnalyser, RefusalsDoNotFallBackToTheScan) {
  // A real program stream that the own scan would describe.
  const std::vector<uint8_t> mpg = test::ReadFile(test::DataPath("mpeg/long_vob_mpeg2_mp2.vob"));
  ASSERT_FALSE(mpg.empty());
  struct Case {
    const char* script;
    const char* release;
  };
  const Case cases[] = {
      {"create=0\nvideo=1\naudio=1\n", "release 0"},  // the file cannot be opened
      {"create=3\nvideo=0\naudio=0\n", "release 3"},  // nothing in it
  };
  // The log is not cleared between the cases; the different handle numbers keep their release
  // lines apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    SetScript(c.script);
    int32_t result = 0;
    auto p = Run(mpg, &result);
    EXPECT_EQ(result, kFail);
    // The own scan gives this file a width of 176, so a missing width shows that the scan did not
    // fill in for the analyser.
    EXPECT_FALSE(HasProp(*p, TAV_PROP_WIDTH));
    EXPECT_FALSE(HasProp(*p, TAV_PROP_FORMAT_CODE));
    p.reset();
    // Even a handle of 0 is passed to release once the parser is gone.
    EXPECT_TRUE(Logged(c.release));
  }
}

TEST_F(CompleteAnalyser, BroadcastSignatureGivesSubtype103) {
  // 188-byte packets, three of them on PID 0x1FFB without a section start.
  Bytes ts;
  for (int i = 0; i < 16; ++i) {
    // One sync byte, two bytes with the PID, one of flags and 184 of payload make 188. Bit 0x4000
    // of the 16-bit field would mark a section start, and 0x1FFB leaves it clear. The other 13
    // packets are null packets.
    ts.U8(0x47).U16BE(i < 3 ? 0x1FFB : 0x1FFF).U8(0x10).Fill(184, 0xFF);
  }
  SetScript(std::string("video=1\naudio=0\nvideo_type=") + kH264Video + "\n");
  int32_t result = 0;
  auto p = Run(ts.data(), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "H.264");
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 103);
  // The packet size is still found from the bytes, although the analyser describes the streams.
  EXPECT_EQ(p->state().packet_size, 188);
}

TEST_F(CompleteAnalyser, TakesTheMpegSlotOfTheCascade) {
  SetScript("video=1\naudio=0\nwidth=999\nheight=111\n");
  const std::string path = test::DataPath("mpeg/long_vob_mpeg2_mp2.vob");
  FileSource file;
  ASSERT_TRUE(file.Open(test::U16(path).c_str()));
  Reader reader(&file);
  auto parser = OpenParser(&reader, TAV_FORMAT_MPEG_STREAM, 0, test::U16(path).c_str());
  ASSERT_NE(parser, nullptr);
  // The own scan gives 176 for this file, so 999 shows that the cascade's parser took its values
  // from the analyser.
  EXPECT_EQ(IntProp(*parser, TAV_PROP_WIDTH), 999);
  EXPECT_TRUE(Logged("create " + path));
}

TEST_F(PartialAnalyser, IsLoadedButNeverUsed) {
  SetScript("video=1\naudio=1\nwidth=999\n");
  const std::vector<uint8_t> mpg = test::ReadFile(test::DataPath("mpeg/long_vob_mpeg2_mp2.vob"));
  int32_t result = 0;
  auto p = Run(mpg, &result);
  EXPECT_FALSE(p->analyser_complete());
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 176);  // from the own scan
  EXPECT_FALSE(HasProp(*p, TAV_PROP_ANALYSER_VALUE_16));
  EXPECT_TRUE(Logged("load"));
  // The library stays loaded as long as the parser lives, even though it is not used.
  EXPECT_FALSE(Logged("unload"));
  p.reset();
  const std::vector<std::string> log = Log();
  // Searching from position 0 tests for a prefix: rfind returns 0 just for lines that begin with
  // "create", whatever path follows.
  for (const std::string& line : log) EXPECT_NE(line.rfind("create", 0), 0u) << line;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "unload");
}

}  // namespace
}  // namespace tav
