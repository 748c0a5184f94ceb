// The MPEG stream parser over built streams: program streams, transport
// streams, elementary video, the shortcuts, the duration rules and crafted
// inputs that must end.
#include "parsers/mpeg/mpeg_stream_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "io/reader.h"
#include "support/mpeg_bytes.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::AudioProp;
using test::Bytes;
using test::DoubleProp;
using test::Gop;
using test::HasProp;
using test::IntProp;
using test::Pes;
using test::PmtStream;
using test::SequenceExtension;
using test::SequenceHeader;
using test::TextProp;
using test::TsPacket;

constexpr uint32_t kPmtPid = 0x1000;
constexpr uint32_t kVideoPid = 0x100;
constexpr uint32_t kAudioPid = 0x101;

std::unique_ptr<MpegStreamParser> ParseStream(const std::vector<uint8_t>& bytes, int32_t* result,
                                              const std::u16string& name = u"") {
  test::VectorSource source(bytes, name);
  Reader reader(&source);
  auto parser = std::make_unique<MpegStreamParser>(&reader);
  *result = parser->Parse();
  return parser;
}

// Padding packets up to at least size bytes.
Bytes& PadProgramStream(Bytes& b, size_t size) {
  while (b.size() + 6 < size) b.Append(test::Padding(std::min<size_t>(size - b.size(), 60000)));
  return b;
}

// An AC-3 payload of a DVD private stream: sub-stream 0x80, frame count,
// first access unit pointer, then a sync frame: 48 kHz, 448 kbit/s, 3/2.
Bytes Ac3Payload() {
  return Bytes().U8(0x80).U8(1).U16BE(1).U16BE(0x0B77).U16BE(0).U8(30).U8(0x40).U8(0xE0).Fill(40,
                                                                                              0x33);
}

// MPEG-2 program stream: video with time stamps start and end (90 kHz) and
// GOP time codes at start and end (seconds), AC-3 audio.
Bytes Mpeg2ProgramStream(int64_t first_pts, int64_t last_pts, uint32_t first_tc, uint32_t last_tc) {
  Bytes b;
  b.Append(test::Mpeg2Pack())
      .Append(Pes(0xE0,
                  Bytes(SequenceHeader(720, 576, 2, 3, 15000))
                      .Append(Gop(0, 0, first_tc, 0))
                      .Append(test::Picture()),
                  first_pts))
      .Append(test::Mpeg2Pack(2))
      .Append(Pes(0xBD, Ac3Payload(), first_pts));
  PadProgramStream(b, 150000);
  b.Append(test::Mpeg2Pack())
      .Append(Pes(0xE0,
                  Bytes(SequenceHeader(720, 576, 2, 3, 15000))
                      .Append(Gop(0, 0, last_tc, 0))
                      .Append(test::Picture()),
                  last_pts));
  return PadProgramStream(b, b.size() + 3000).U32BE(0x000001B9);
}

TEST(MpegStreamParser, Mpeg2ProgramStream) {
  int32_t result = 0;
  auto p = ParseStream(Mpeg2ProgramStream(90000, 990000, 0, 12).data(), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), 257);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 101);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "MPEG-2");
  EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 720);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HEIGHT), 576);
  EXPECT_EQ(DoubleProp(*p, TAV_PROP_FRAME_RATE), 25.0);
  EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_ASPECT_RATIO), 4.0 / 3.0);
  EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_BIT_RATE), 6000000);
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "DOLBY_AC3");
  EXPECT_EQ(AudioProp(*p).channels, 5);
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 448000);
  // The larger of 10 s of time stamps and 12 s of time codes.
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 12000);
  // Not a transport stream; the external analyser is absent.
  EXPECT_FALSE(HasProp(*p, TAV_PROP_FRAME_COUNT));
  EXPECT_FALSE(HasProp(*p, TAV_PROP_ANALYSER_VALUE_16));
  EXPECT_FALSE(HasProp(*p, TAV_PROP_ANALYSER_VALUE_32));
  EXPECT_FALSE(p->analyser_complete());
}

TEST(MpegStreamParser, Mpeg1ProgramStream) {
  // MPEG-1 Layer II, 128 kbit/s, 44100 Hz, stereo, no CRC.
  const Bytes frame = Bytes().U32BE(0xFFFD8004).Fill(413, 0x00);
  Bytes b;
  b.Append(test::Mpeg1Pack())
      .Append(test::Mpeg1Pes(0xE0, Bytes(SequenceHeader(352, 288, 12, 3, 2880))
                                       .Append(Gop(0, 0, 0, 0))
                                       .Append(test::Picture())))
      .Append(test::Mpeg1Pack())
      .Append(test::Mpeg1Pes(0xC0, frame));
  PadProgramStream(b, 150000);
  b.Append(test::Mpeg1Pack())
      .Append(test::Mpeg1Pes(0xE0, Bytes(Gop(0, 0, 9, 0)).Append(test::Picture())));
  PadProgramStream(b, b.size() + 3000).U32BE(0x000001B9);
  int32_t result = 0;
  auto p = ParseStream(b.data(), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 100);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "MPEG-1");
  EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_ASPECT_RATIO), 1.095 * 352 / 288);
  EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_BIT_RATE), 1152000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "MPEG-1 layer 2");
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 128000);
  const AudioFormatRecord f = AudioProp(*p);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samples_per_sec, 44100u);
  EXPECT_EQ(f.bits_per_sample, 16);
  // MPEG-1 durations come from the GOP time codes only.
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 9000);
}

TEST(MpegStreamParser, DurationRules) {
  struct Case {
    const char* name;
    int64_t first_pts, last_pts;
    uint32_t first_tc, last_tc;
    int64_t duration;  // -1: the bit-rate estimate
  };
  const Case cases[] = {
      {"time stamps longer", 90000, 990000, 0, 8, 10000},
      {"time codes longer", 90000, 990000, 0, 12, 12000},
      {"time stamps wrapped, time codes", 990000, 90000, 0, 12, 12000},
      // Time codes going back wrap to a difference beyond a day: none.
      {"time codes going back", 90000, 990000, 30, 12, 10000},
      {"neither", 990000, 90000, 30, 12, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes b = Mpeg2ProgramStream(c.first_pts, c.last_pts, c.first_tc, c.last_tc);
    int32_t result = 0;
    auto p = ParseStream(b.data(), &result);
    ASSERT_EQ(result, kOk);
    const int64_t expected = c.duration >= 0 ? c.duration : int64_t(b.size()) * 8000 / 6000000;
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), expected);
  }
}

// Elementary MPEG-1 video with GOP time codes at the start and near the end
// (both with 10 pictures).
Bytes Mpeg1Elementary(uint32_t first[3], uint32_t last[3], uint32_t bit_rate_value = 1000,
                      size_t size = 100000) {
  Bytes b;
  b.Append(SequenceHeader(352, 288, 8, 3, bit_rate_value))
      .Append(Gop(first[0], first[1], first[2], 10))
      .Append(test::Picture());
  b.Fill(size - b.size() - 2000, 0x55);
  b.Append(Gop(last[0], last[1], last[2], 10)).Append(test::Picture()).Fill(1000, 0x55);
  return b.U32BE(0x000001B7);
}

TEST(MpegStreamParser, ElementaryVideoAndTheDayRule) {
  struct Case {
    const char* name;
    uint32_t first[3], last[3];
    int64_t duration;  // -1: the bit-rate estimate
  };
  const Case cases[] = {
      {"ten seconds", {0, 0, 0}, {0, 0, 10}, 10000},
      {"just under a day", {0, 0, 0}, {23, 59, 59}, 86399000},
      {"a day", {0, 0, 0}, {24, 0, 0}, -1},
      {"going back", {0, 0, 10}, {0, 0, 5}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t first[3] = {c.first[0], c.first[1], c.first[2]};
    uint32_t last[3] = {c.last[0], c.last[1], c.last[2]};
    const Bytes b = Mpeg1Elementary(first, last);
    int32_t result = 0;
    auto p = ParseStream(b.data(), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 100);
    EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "MPEG-1");
    EXPECT_TRUE(p->state().elementary_video);
    EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_ASPECT_RATIO), 0.9157 * 352 / 288);
    const int64_t expected = c.duration >= 0 ? c.duration : int64_t(b.size()) * 8000 / 400000;
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), expected);
  }
}

TEST(MpegStreamParser, ElementaryMpeg2VideoEndsTheScanAfterTheFirstHeader) {
  Bytes b;
  b.Append(SequenceHeader(720, 576, 3, 3, 0x3FFFF))
      .Append(SequenceExtension())
      .Append(Gop(0, 0, 0, 0))
      .Append(test::Picture())
      .Append(test::Mpeg2Pack());  // not looked at any more
  int32_t result = 0;
  auto p = ParseStream(b.data(), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 101);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "MPEG-2");
  EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_ASPECT_RATIO), 16.0 / 9.0);
  // Too short for the end scan, and no bit rate for an estimate.
  EXPECT_FALSE(HasProp(*p, TAV_PROP_DURATION));
  EXPECT_FALSE(HasProp(*p, TAV_PROP_VIDEO_BIT_RATE));
}

// 188-byte packets: PAT, PMT with the stream types, a video PES, fillers,
// and a last video PES with a time stamp.
Bytes TransportStream(const std::vector<PmtStream>& streams, const Bytes& video_payload,
                      int64_t last_pts, const std::vector<Bytes>& extra = {}) {
  Bytes b;
  b.Append(TsPacket(0, true, test::PatSection(kPmtPid)))
      .Append(TsPacket(kPmtPid, true, test::PmtSection(streams)))
      .Append(TsPacket(kVideoPid, true, Pes(0xE0, video_payload, 90000)));
  for (const Bytes& p : extra) b.Append(p);
  while (b.size() < 100000) b.Append(TsPacket(kVideoPid, false, Bytes().Fill(184, 0x55)));
  b.Append(TsPacket(kVideoPid, true, Pes(0xE0, test::Picture(), last_pts)));
  for (int i = 0; i < 5; ++i) b.Append(TsPacket(0x1FFF, false, {}));
  return b;
}

Bytes Mpeg2VideoPayload() {
  return Bytes(SequenceHeader(720, 576, 2, 3, 15000))
      .Append(SequenceExtension())
      .Append(Gop(0, 0, 0, 0))
      .Append(test::Picture());
}

TEST(MpegStreamParser, TransportStreamWithAc3InTheProgramMap) {
  const Bytes ts = TransportStream({{0x02, kVideoPid}, {0x81, kAudioPid}}, Mpeg2VideoPayload(),
                                   90000 + 4 * 90000);
  int32_t result = 0;
  auto p = ParseStream(ts.data(), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 101);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "MPEG-2");
  EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 720);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FRAME_COUNT), 1000);
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "DOLBY_AC3");
  const AudioFormatRecord f = AudioProp(*p);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samples_per_sec, 48000u);
  EXPECT_EQ(f.bits_per_sample, 0);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 4000);
  EXPECT_EQ(p->state().packet_size, 188);
  EXPECT_TRUE(p->state().transport_mode);
}

// A 1 GiB transport stream made up on the fly, counting the bytes it
// delivers by where they lie.
class LargeTransportStream final : public ByteSource {
 public:
  static constexpr uint64_t kSize = uint64_t{1} << 30;
  static constexpr uint64_t kEdge = 2 << 20;

  explicit LargeTransportStream(bool end_time_stamp) {
    special_[0] = TsPacket(0, true, test::PatSection(kPmtPid)).data();
    special_[1] =
        TsPacket(kPmtPid, true, test::PmtSection({{0x02, kVideoPid}, {0x81, kAudioPid}})).data();
    special_[2] = TsPacket(kVideoPid, true, Pes(0xE0, Mpeg2VideoPayload(), 90000)).data();
    filler_ = TsPacket(kVideoPid, false, Bytes().Fill(184, 0x55)).data();
    // One hour later, ten packets before the end.
    if (end_time_stamp)
      last_ = TsPacket(kVideoPid, true, Pes(0xE0, test::Picture(), 90000 + 3600 * 90000)).data();
    else
      last_ = filler_;
  }

  uint64_t TAV_MEMBERCALL GetSize() override { return kSize; }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    auto* out = static_cast<uint8_t*>(dst);
    uint32_t n = 0;
    while (n < length && position_ < kSize) {
      const uint64_t index = position_ / 188;
      const uint32_t offset = static_cast<uint32_t>(position_ % 188);
      const uint32_t take = std::min<uint32_t>(length - n, 188 - offset);
      std::memcpy(out + n, Packet(index).data() + offset, take);
      if (position_ < kEdge)
        start_bytes += take;
      else if (position_ >= kSize - kEdge)
        end_bytes += take;
      else
        middle_bytes += take;
      n += take;
      position_ += take;
    }
    *got = n;
    return n > 0 ? 1 : 0;
  }
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    const int64_t base = origin == kSeekSet ? 0 : origin == kSeekCur ? position_ : kSize;
    if (base + offset < 0) return 0;
    position_ = static_cast<uint64_t>(base + offset);
    return 1;
  }
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  void TAV_MEMBERCALL Release(uint32_t) override {}

  uint64_t start_bytes = 0, middle_bytes = 0, end_bytes = 0;

 private:
  const std::vector<uint8_t>& Packet(uint64_t index) const {
    if (index < 3) return special_[index];
    if (index == kSize / 188 - 10) return last_;
    return filler_;
  }

  std::vector<uint8_t> special_[3];
  std::vector<uint8_t> filler_, last_;
  uint64_t position_ = 0;
};

TEST(MpegStreamParser, ReadsOnlyTheStartAndTheEndOfALargeFile) {
  for (bool end_time_stamp : {true, false}) {
    SCOPED_TRACE(end_time_stamp);
    LargeTransportStream source(end_time_stamp);
    Reader reader(&source);
    MpegStreamParser parser(&reader);
    ASSERT_EQ(parser.Parse(), kOk);
    // From the start: the stride window, the signature window of 1 MiB read
    // before the scan for the program tables and viewed again after it, and
    // the forward scan; from the end: one 64 KiB window when the last time
    // stamp is near, otherwise windows back to the scan limit.
    EXPECT_EQ(source.middle_bytes, 0u);
    EXPECT_LE(source.start_bytes, (1u << 20) + 3 * 65536u);
    EXPECT_LE(source.end_bytes, end_time_stamp ? 65536u : (1u << 20) + 2 * 65536u);
    const int64_t one_hour = 3600000;
    EXPECT_EQ(IntProp(parser, TAV_PROP_DURATION),
              end_time_stamp ? one_hour : int64_t(LargeTransportStream::kSize * 8000 / 6000000));
  }
}

TEST(MpegStreamParser, BroadcastTablesGiveSubtype103) {
  const Bytes vct = TsPacket(0x1FFB, true, Bytes().U8(0).U8(0xC8).U8(0xF0));
  const Bytes ts =
      TransportStream({{0x02, kVideoPid}, {0x81, kAudioPid}}, Mpeg2VideoPayload(), 90000, {vct});
  int32_t result = 0;
  auto p = ParseStream(ts.data(), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 103);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "MPEG-2");
}

TEST(MpegStreamParser, TransportStreamWithOtherVideo) {
  // H.264 video (named by the program map) whose access units carry no
  // sequence parameter set in the scanned data: the placeholders stand for
  // its size.  AAC audio without a PES in the data is not described.
  Bytes b;
  b.Append(TsPacket(0, true, test::PatSection(kPmtPid)))
      .Append(TsPacket(kPmtPid, true, test::PmtSection({{0x1B, kVideoPid}, {0x0F, kAudioPid}})));
  Bytes pes = Pes(0xE0, Bytes().U32BE(1).U8(0x09).U8(0xF0).U32BE(1).U8(0x65), 90000);
  pes.data()[4] = pes.data()[5] = 0;  // unbounded PES length, as video in transport streams
  b.Append(TsPacket(kVideoPid, true, pes));
  while (b.size() < 300000) b.Append(TsPacket(kVideoPid, false, Bytes().Fill(184, 0x66)));
  int32_t result = 0;
  auto p = ParseStream(b.data(), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 101);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "H.264");
  EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HEIGHT), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FRAME_COUNT), 1000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 0);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_CODEC));
}

// The 188-byte packets as packets of the stride: 192 puts a 4-byte prefix
// before each, 204 16 parity bytes behind each.
Bytes AtStride(const std::vector<Bytes>& packets, uint32_t stride) {
  Bytes b;
  for (const Bytes& p : packets) {
    if (stride == 192) b.U32BE(0x0000ABCD);
    b.Append(p);
    if (stride == 204) b.Fill(16, 0x47);
  }
  return b;
}

// H.264 parameter set of a 160x120 picture (x264, High profile).
const char kAvcSps160x120[] = "6764000bacd942847e5c0440000003004000000c83c50a6580";

Bytes HexBytes(const char* hex) {
  Bytes b;
  for (const char* c = hex; c[0] != 0 && c[1] != 0; c += 2)
    b.U8(static_cast<uint32_t>(std::stoul(std::string(c, 2), nullptr, 16)));
  return b;
}

TEST(MpegStreamParser, ProgramMapAndParameterSetAtEveryPacketSize) {
  // MP2 audio: 48 kHz, 64 kbit/s, mono, in a PES of the audio PID.
  const Bytes mp2 = Bytes().U32BE(0xFFFD44C0).Fill(100, 0x00);
  struct Case {
    uint8_t audio_type;
    const char* audio;
    uint16_t channels;
  };
  const Case audio_cases[] = {{0x81, "DOLBY_AC3", 2}, {0x03, "MPEG-1 layer 2", 1}};
  for (uint32_t stride : {188u, 192u, 204u}) {
    for (const Case& a : audio_cases) {
      SCOPED_TRACE(std::to_string(stride) + " " + a.audio);
      std::vector<Bytes> packets = {
          TsPacket(0, true, test::PatSection(kPmtPid)),
          TsPacket(kPmtPid, true,
                   test::PmtSection({{0x1B, kVideoPid}, {a.audio_type, kAudioPid}}))};
      Bytes es = Bytes().U32BE(1).U8(0x09).U8(0xF0).U32BE(1).Append(HexBytes(kAvcSps160x120));
      es.U32BE(1).U8(0x68).Fill(150, 0x5A);  // the rest lies in the next packet
      Bytes pes = Pes(0xE0, es, 90000);
      pes.data()[4] = pes.data()[5] = 0;
      packets.push_back(TsPacket(kVideoPid, true, pes));
      packets.push_back(TsPacket(kVideoPid, false, Bytes(pes).Fill(0)));
      packets.push_back(TsPacket(kAudioPid, true, Pes(0xC0, mp2, 90000)));
      while (packets.size() < 400) packets.push_back(TsPacket(0x1FFF, false, {}));
      packets.push_back(
          TsPacket(kVideoPid, true, Pes(0xE0, Bytes().U32BE(1).U8(0x09), 90000 * 21)));
      for (int i = 0; i < 3; ++i) packets.push_back(TsPacket(0x1FFF, false, {}));
      int32_t result = 0;
      auto p = ParseStream(AtStride(packets, stride).data(), &result);
      ASSERT_EQ(result, kOk);
      EXPECT_EQ(p->state().packet_size, static_cast<int32_t>(stride));
      EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "H.264");
      EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 160);
      EXPECT_EQ(IntProp(*p, TAV_PROP_HEIGHT), 120);
      EXPECT_EQ(IntProp(*p, TAV_PROP_FRAME_COUNT), 1000);
      EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), a.audio);
      EXPECT_EQ(AudioProp(*p).channels, a.channels);
      EXPECT_EQ(AudioProp(*p).samples_per_sec, 48000u);
      EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
      EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 20000);
    }
  }
}

TEST(MpegStreamParser, AdtsAudioIsAacWhateverItsFramesSeemToHold) {
  // A program map that calls the AAC stream private data (as in source
  // packet files), and AAC frames holding bytes that look like an MPEG audio
  // frame header: the ADTS header at the start of the PES data decides.
  const Bytes adts = Bytes()
                         .U8(0xFF)
                         .U8(0xF1)
                         .U8(0x50)
                         .U8(0x80)
                         .U8(0x1F)
                         .U8(0xFC)
                         .U8(0x21)
                         .U32BE(0xFFFD44C0)
                         .Fill(60, 0x00);
  for (uint8_t audio_type : {0x0F, 0x06}) {
    SCOPED_TRACE(audio_type);
    std::vector<Bytes> packets = {
        TsPacket(0, true, test::PatSection(kPmtPid)),
        TsPacket(kPmtPid, true, test::PmtSection({{0x02, kVideoPid}, {audio_type, kAudioPid}})),
        TsPacket(kAudioPid, true, Pes(0xC0, adts, 90000)),
        TsPacket(kVideoPid, true, Pes(0xE0, Mpeg2VideoPayload(), 90000))};
    while (packets.size() < 30) packets.push_back(TsPacket(0x1FFF, false, {}));
    for (uint32_t stride : {188u, 192u}) {
      SCOPED_TRACE(stride);
      int32_t result = 0;
      auto p = ParseStream(AtStride(packets, stride).data(), &result);
      ASSERT_EQ(result, kOk);
      EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "AAC");
      EXPECT_EQ(AudioProp(*p).channels, 2);              // channel configuration 2
      EXPECT_EQ(AudioProp(*p).samples_per_sec, 44100u);  // rate index 4
      EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_BIT_RATE));
    }
  }
}

TEST(MpegStreamParser, FirstTimeStampIsTheFirstOneSeen) {
  // Source packets without program tables: nothing tells the scan that the
  // video is not MPEG video, so every video PES is probed again in vain.
  // The time stamp of the first one stays the first time stamp.
  std::vector<Bytes> packets;
  for (int i = 0; i < 600; ++i) {
    Bytes pes = Pes(0xE0, Bytes().U32BE(1).U8(0x09).U8(0xF0).Fill(20, 0x5A), 90000 + i * 3600);
    pes.data()[4] = pes.data()[5] = 0;
    packets.push_back(i % 3 == 0 ? TsPacket(kVideoPid, true, pes)
                                 : TsPacket(kVideoPid, false, Bytes().Fill(184, 0x5A)));
  }
  packets.push_back(TsPacket(kVideoPid, true, Pes(0xE0, Bytes().U32BE(1).U8(0x09), 90000 * 21)));
  for (int i = 0; i < 3; ++i) packets.push_back(TsPacket(0x1FFF, false, {}));
  int32_t result = 0;
  auto p = ParseStream(AtStride(packets, 192).data(), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(p->state().first_time_stamp, 90000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 20000);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "MPEG-2");  // no program map names it
}

TEST(MpegStreamParser, WalkKeepsPacketBoundariesAfterAnAdaptationField) {
  // A second video PES (video already found) behind an adaptation field of 7
  // bytes plus its length byte, then the program map: the walk must reach
  // the map at the next packet boundary.
  Bytes b;
  b.Append(TsPacket(0, true, test::PatSection(kPmtPid)))
      .Append(TsPacket(kVideoPid, true, Pes(0xE0, Mpeg2VideoPayload(), 90000)))
      .Append(TsPacket(kVideoPid, true, Pes(0xE0, test::Picture(), 93600), 7))
      .Append(TsPacket(kPmtPid, true, test::PmtSection({{0x02, kVideoPid}, {0x81, kAudioPid}})));
  while (b.size() < 20000) b.Append(TsPacket(0x1FFF, false, {}));
  int32_t result = 0;
  auto p = ParseStream(b.data(), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "DOLBY_AC3");
  EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 720);
}

TEST(MpegStreamParser, ShortcutsAcceptWithoutScanning) {
  Bytes guid_packet;
  guid_packet.U8(0x47).Fill(10, 0);
  for (uint8_t v : {0xE3, 0x20, 0xEB, 0x82, 0x13, 0x8B, 0x4A, 0x8B, 0x89, 0x38, 0x09, 0xF6, 0x2E,
                    0xE6, 0xBE, 0x2A})
    guid_packet.U8(v);
  guid_packet.Fill(161, 0xFF).Append(Mpeg2ProgramStream(0, 900000, 0, 1));
  Bytes source_packets;
  for (int i = 0; i < 2; ++i) {
    Bytes p = Bytes().U32BE(0).Append(TsPacket(0x1011, true, {}));
    p.data()[33] = 0xEA;
    source_packets.Append(p);
  }
  source_packets.Append(Mpeg2ProgramStream(0, 900000, 0, 1));
  for (const Bytes* b : {&guid_packet, &source_packets}) {
    int32_t result = 0;
    auto p = ParseStream(b->data(), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), 257);
    EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 101);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
    EXPECT_FALSE(HasProp(*p, TAV_PROP_WIDTH));  // nothing scanned
    EXPECT_FALSE(HasProp(*p, TAV_PROP_DURATION));
  }
}

TEST(MpegStreamParser, NothingFoundIsAcceptedOnlyForEvoNames) {
  const Bytes text = Bytes().Text("This is not an MPEG stream, only some text.\n");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::u16string file;
    int32_t result;
  };
  const Case cases[] = {
      {"empty EVO", {}, u"C:\\video\\x.EVO", kOk},
      {"text EVO", text.data(), u"/video/x.evo", kOk},
      {"text MPG", text.data(), u"/video/x.mpg", kFail},
      {"text without name", text.data(), u"", kFail},
      {"EVO directory only", text.data(), u"/video.evo/x", kFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p = ParseStream(c.bytes, &result, c.file);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(IntProp(*p, TAV_PROP_SEEKABLE), 1);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 0);
    EXPECT_FALSE(HasProp(*p, TAV_PROP_FORMAT_CODE));
  }
}

TEST(MpegStreamParser, PackHeadersAloneAreRefused) {
  Bytes b;
  for (int i = 0; i < 20; ++i) b.Append(test::Mpeg1Pack()).Append(test::Padding(100));
  int32_t result = 0;
  auto p = ParseStream(b.data(), &result);
  EXPECT_EQ(result, kFail);
  // The subtype was seen, so the finishing steps still ran.
  EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), 257);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 100);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
}

TEST(MpegStreamParser, StaleAdaptationLengthDoesNotLoop) {
  // A packet whose adaptation field claims 255 bytes leaves 256 adaptation
  // bytes on record; a PES found later by resynchronisation would then be
  // skipped to a point before its own start code, again and again.
  Bytes b;
  b.U8(0x47).U8(0x01).U8(0x00).U8(0x30).U8(0xFF).Fill(295, 0xAA);
  b.U32BE(0x000001E0).U16BE(0x10).U8(0x81).U8(0x00).U8(0x00).Fill(200, 0xAA);
  int32_t result = 0;
  auto p = ParseStream(b.data(), &result);
  EXPECT_EQ(result, kFail);
  EXPECT_FALSE(p->state().video_found());
}

TEST(MpegStreamParser, PacketCutShortAtTheEndDoesNotLoop) {
  // A start code whose PES length runs past the end, then the first two bytes
  // of a packet: over a source that refuses positions beyond its end, the
  // walk must not take the short read for a whole packet header and come
  // back to it.  (Found by fuzzing.)
  const uint8_t bytes[] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x1B, 0x07, 0x00, 0x47, 0xF9};
  auto buffer = std::make_unique<uint8_t[]>(sizeof(bytes));
  std::memcpy(buffer.get(), bytes, sizeof(bytes));
  MemorySource source(std::move(buffer), sizeof(bytes));
  Reader reader(&source);
  MpegStreamParser parser(&reader);
  EXPECT_EQ(parser.Parse(), kFail);
}

TEST(MpegStreamParser, CraftedTablesEnd) {
  // Program maps whose lengths overrun the packet, adaptation-only packets
  // with long fields, reserved PIDs: every walk ends at the end of the data.
  Bytes map_overrun;
  map_overrun.U8(0).U8(0x02).U16BE(0xB3FF).Fill(7, 0).U16BE(0xF000);
  for (int i = 0; i < 40; ++i) map_overrun.U8(0x80).U16BE(0xE101).U16BE(0xFFFF);
  std::vector<Bytes> packets = {TsPacket(0x20, true, map_overrun)};
  Bytes adaptation_only = TsPacket(0x21, false, {});
  adaptation_only.data()[3] = 0x20;
  adaptation_only.data()[4] = 0xFF;
  packets.push_back(adaptation_only);
  packets.push_back(TsPacket(0x05, false, Bytes().U32BE(0x000001BA)));
  Bytes b;
  for (int i = 0; i < 300; ++i) b.Append(packets[i % packets.size()]);
  int32_t result = 0;
  auto p = ParseStream(b.data(), &result);
  EXPECT_TRUE(p->state().audio_found());  // from the first map
}

}  // namespace
}  // namespace tav
