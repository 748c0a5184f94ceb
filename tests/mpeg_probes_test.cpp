// The elementary stream probes: video sequence and GOP headers, PES time
// stamps, the end scan, and the audio headers of MPEG, AC-3, LPCM and DTS.
#include <gtest/gtest.h>

#include <cmath>

#include "parsers/mpeg/elementary_probes.h"
#include "support/mpeg_bytes.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;
using test::Gop;
using test::SequenceExtension;
using test::SequenceHeader;

// A reader, store and state over bytes.
struct Probe {
  explicit Probe(const std::vector<uint8_t>& bytes, int32_t subtype = 0) : source(bytes) {
    state.subtype = subtype;
    state.scan_limit = static_cast<uint32_t>(std::min<size_t>(bytes.size(), kMpegScanLimit));
  }
  MpegScanContext ctx() { return {reader, store, state}; }
  const PropertyValue* Prop(int32_t id) const { return store.FindProperty(id); }

  test::VectorSource source;
  Reader reader{&source};
  PropertyStore store;
  MpegStreamState state;
};

TEST(DecodeTimeStamp, ThirtyThreeBitsAroundTheMarkers) {
  for (uint64_t t : {0ull, 1ull, 90000ull, (1ull << 32) + 12345, (1ull << 33) - 1}) {
    const Bytes b = test::TimeStamp(t, 3);
    EXPECT_EQ(DecodeTimeStamp(b.data().data()), static_cast<int64_t>(t));
  }
}

TEST(GopTimeCode, PicturesAtTheFrameRate) {
  const uint32_t t = LoadU32BE(Gop(1, 2, 3, 12).data().data() + 4);
  EXPECT_EQ(GopTimeCodeMs(t, 3), 3723000u + 480u);  // 12 pictures at 25 fps
  EXPECT_EQ(GopTimeCodeMs(t, 4), 3723000u + 400u);  // at 29.97 fps, truncated
  // Without a frame rate (code 0, or 9-15 reserved) the pictures add nothing.
  for (int32_t code : {0, 9, 15}) EXPECT_EQ(GopTimeCodeMs(t, code), 3723000u) << code;
}

struct SequenceCase {
  const char* name;
  int32_t subtype;  // in force when the header is read
  uint32_t width, height, aspect, frame_rate, bit_rate_value;
  double frame_rate_fps;  // < 0: no property 9
  double aspect_ratio;    // 0: no property 14
  int64_t bit_rate;       // < 0: no property 17
};

TEST(ProbeVideoSequence, SequenceHeaderFields) {
  const SequenceCase cases[] = {
      {"MPEG-2 4:3", 101, 720, 576, 2, 3, 15000, 25.0, 4.0 / 3.0, 6000000},
      {"MPEG-2 square pixels", 101, 720, 576, 1, 3, 15000, 25.0, 1.25, 6000000},
      {"MPEG-2 16:9", 101, 720, 480, 3, 4, 15000, 29.97, 16.0 / 9.0, 6000000},
      {"MPEG-2 2.21:1", 103, 1920, 1080, 4, 5, 15000, 30.0, 2.2, 6000000},
      {"MPEG-2 reserved aspect", 101, 640, 480, 9, 1, 100, 23.976, 640.0 / 480.0, 40000},
      {"MPEG-1 pel aspect", 100, 352, 288, 12, 3, 1000, 25.0, 1.095 * 352 / 288, 400000},
      {"MPEG-1 forbidden aspect", 100, 352, 288, 0, 3, 1000, 25.0, 0, 400000},
      {"MPEG-1 reserved aspect", 100, 352, 288, 15, 3, 1000, 25.0, 0, 400000},
      {"MPEG-1 height 0", 100, 352, 0, 1, 3, 1000, 25.0, 1.0, 400000},
      {"variable bit rate", 101, 720, 576, 2, 3, 0x3FFFF, 25.0, 4.0 / 3.0, -1},
      {"bit rate above 16 bits", 101, 720, 576, 2, 3, 100000, 25.0, 4.0 / 3.0, 40000000},
      {"frame rate code 0", 101, 720, 576, 2, 0, 1, 0.0, 4.0 / 3.0, 400},
      {"reserved frame rate code", 101, 720, 576, 2, 9, 1, -1, 4.0 / 3.0, 400},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = SequenceHeader(c.width, c.height, c.aspect, c.frame_rate, c.bit_rate_value);
    b.Append(Gop(0, 0, 0, 0)).Fill(64, 0xFF);
    Probe probe(b.data(), c.subtype);
    MpegScanContext ctx = probe.ctx();
    EXPECT_EQ(ProbeVideoSequence(ctx, 0, false, false), kVideoDescribed);
    EXPECT_EQ(probe.Prop(TAV_PROP_WIDTH)->payload.i16, static_cast<int16_t>(c.width));
    EXPECT_EQ(probe.Prop(TAV_PROP_HEIGHT)->payload.i16, static_cast<int16_t>(c.height));
    EXPECT_EQ(probe.state.frame_rate_code, static_cast<int32_t>(c.frame_rate));
    if (c.frame_rate_fps < 0) {
      EXPECT_EQ(probe.Prop(TAV_PROP_FRAME_RATE), nullptr);
    } else {
      ASSERT_NE(probe.Prop(TAV_PROP_FRAME_RATE), nullptr);
      EXPECT_EQ(probe.Prop(TAV_PROP_FRAME_RATE)->payload.f64, c.frame_rate_fps);
    }
    if (c.aspect_ratio == 0) {
      EXPECT_EQ(probe.Prop(TAV_PROP_ASPECT_RATIO), nullptr);
    } else {
      ASSERT_NE(probe.Prop(TAV_PROP_ASPECT_RATIO), nullptr);
      EXPECT_DOUBLE_EQ(probe.Prop(TAV_PROP_ASPECT_RATIO)->payload.f64, c.aspect_ratio);
    }
    if (c.bit_rate < 0) {
      EXPECT_EQ(probe.Prop(TAV_PROP_VIDEO_BIT_RATE), nullptr);
    } else {
      ASSERT_NE(probe.Prop(TAV_PROP_VIDEO_BIT_RATE), nullptr);
      EXPECT_EQ(probe.Prop(TAV_PROP_VIDEO_BIT_RATE)->payload.u32, c.bit_rate);
    }
  }
}

TEST(ProbeVideoSequence, SequenceExtensionMarksMpeg2) {
  struct Case {
    const char* name;
    uint32_t matrix_flags;  // each set flag puts a 64-byte matrix before the extension
    bool extension;
    int32_t subtype;
  };
  const Case cases[] = {
      {"extension", 0, true, 101},
      {"extension after both matrices", 3, true, 101},
      {"extension after one matrix", 2, true, 101},
      {"no extension", 0, false, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = SequenceHeader(720, 576, 3, 3, 15000, c.matrix_flags);
    if (c.matrix_flags & 2) b.Fill(64, 0x10);
    if (c.matrix_flags & 1) b.Fill(64, 0x10);
    if (c.extension) b.Append(SequenceExtension());
    b.Append(Gop(0, 0, 1, 0)).Fill(64, 0xFF);
    Probe probe(b.data(), 100);
    MpegScanContext ctx = probe.ctx();
    EXPECT_EQ(ProbeVideoSequence(ctx, 0, false, true), kVideoDescribed);
    EXPECT_EQ(probe.state.subtype, c.subtype);
    // The aspect table follows the subtype found: 16:9 for MPEG-2, the pel
    // ratio 0.7031 for MPEG-1.
    const double aspect = c.subtype == 101 ? 16.0 / 9.0 : 0.7031 * 720 / 576;
    EXPECT_DOUBLE_EQ(probe.Prop(TAV_PROP_ASPECT_RATIO)->payload.f64, aspect);
    EXPECT_EQ(probe.state.first_time_code, 1000u);
  }
}

TEST(ProbeVideoSequence, PesHeaderAndGopTimeCode) {
  const Bytes seq = SequenceHeader(720, 576, 2, 3, 15000);
  struct Case {
    const char* name;
    Bytes pes_header;  // after the PES length
    Bytes between;     // between the sequence and the GOP header
    int32_t result;
    int64_t time_stamp;
    uint32_t time_code;
  };
  const Case cases[] = {
      {"PTS, GOP right after",
       Bytes().U8(0x81).U8(0x80).U8(5).Append(test::TimeStamp(900000)),
       {},
       1,
       900000,
       3723480},
      {"PTS and DTS",
       Bytes()
           .U8(0x81)
           .U8(0xC0)
           .U8(10)
           .Append(test::TimeStamp(900000, 3))
           .Append(test::TimeStamp(896400, 1)),
       {},
       1,
       900000,
       3723480},
      {"PTS and header stuffing",
       Bytes().U8(0x81).U8(0x80).U8(8).Append(test::TimeStamp(5)).Fill(3, 0xFF),
       {},
       1,
       5,
       3723480},
      // After a time stamp the GOP header must follow the sequence header at
      // once; MPEG-2 video is still described.
      {"PTS, GOP later", Bytes().U8(0x81).U8(0x80).U8(5).Append(test::TimeStamp(900000)),
       SequenceExtension(), 1, 900000, 0},
      {"no time stamp", Bytes().U8(0x81).U8(0x00).U8(0), {}, 2, 0, 0},
      {"MPEG-1 style header", Bytes().U8(0x4F).U8(0xFF).U8(0xFF), SequenceExtension(), 1, 0,
       3723480},
      {"other first byte", Bytes().U8(0x0F), {}, 1, 0, 3723480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = c.pes_header;
    b.Append(seq).Append(c.between).Append(Gop(1, 2, 3, 12)).Fill(64, 0xFF);
    Probe probe(b.data(), 101);
    MpegScanContext ctx = probe.ctx();
    EXPECT_EQ(ProbeVideoSequence(ctx, static_cast<uint32_t>(b.size()), true, false), c.result);
    EXPECT_EQ(probe.state.first_time_stamp, c.time_stamp);
    EXPECT_EQ(probe.state.first_time_code, c.time_code);
    EXPECT_EQ(probe.Prop(TAV_PROP_WIDTH) != nullptr, c.result == 1);
  }
}

TEST(ProbeVideoSequence, SearchesWithinTheLimit) {
  Bytes b;
  // Sequence header at 100, GOP header at 132.
  b.Fill(100, 0x11)
      .Append(SequenceHeader(352, 288, 1, 3, 1000))
      .Fill(20, 0x11)
      .Append(Gop(0, 0, 2, 0))
      .Fill(64, 0xFF);
  struct Case {
    uint32_t limit;
    int32_t subtype;
    int32_t result;
  };
  // limit 0 means only the scan limit bounds the search; an MPEG-1 stream
  // without GOP header within the limit is not described.
  const Case cases[] = {{0, 100, 1}, {200, 100, 1}, {102, 101, 0}, {120, 100, 0}, {120, 101, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    Probe probe(b.data(), c.subtype);
    MpegScanContext ctx = probe.ctx();
    EXPECT_EQ(ProbeVideoSequence(ctx, c.limit, false, false), c.result);
  }
  Probe at_scan_limit(b.data(), 101);
  at_scan_limit.state.scan_limit = 90;
  MpegScanContext ctx = at_scan_limit.ctx();
  EXPECT_EQ(ProbeVideoSequence(ctx, 0, false, false), kVideoNotFound);
}

TEST(ProbeVideoSequence, RepeatedSearchesPassOverComparedBytes) {
  // Transport streams begin a search at every video PES: the second search
  // starts 188 bytes after the first and covers the same bytes but 188.
  // It reads only the new ones, and ends where a full search would.
  constexpr uint32_t kLimit = 60000;
  for (bool header_beyond : {false, true}) {
    SCOPED_TRACE(header_beyond);
    Bytes b;
    b.Fill(188 + kLimit + 100, 0x55);
    if (header_beyond) {
      const Bytes seq = SequenceHeader(352, 288, 1, 3, 1000);
      std::copy(seq.data().begin(), seq.data().end(), b.data().begin() + kLimit + 50);
    }
    Probe probe(b.data(), 100);
    MpegScanContext ctx = probe.ctx();
    EXPECT_EQ(ProbeVideoSequence(ctx, kLimit, false, false), kVideoNotFound);
    EXPECT_EQ(probe.reader.Tell(), kLimit + 1);

    probe.reader.Seek(188, kSeekSet);
    const uint32_t reads_before = probe.source.reads;
    const int32_t result = ProbeVideoSequence(ctx, kLimit, false, false);
    EXPECT_LT(probe.source.reads - reads_before, 1000u);
    if (header_beyond) {
      // Found behind the compared bytes (MPEG-1 without GOP header: 0).
      EXPECT_EQ(result, kVideoNotFound);
      ASSERT_NE(probe.Prop(TAV_PROP_WIDTH), nullptr);
      EXPECT_EQ(probe.Prop(TAV_PROP_WIDTH)->payload.i16, 352);
    } else {
      EXPECT_EQ(result, kVideoNotFound);
      EXPECT_EQ(probe.reader.Tell(), 188 + kLimit + 1);
      EXPECT_EQ(probe.Prop(TAV_PROP_WIDTH), nullptr);
    }
  }
}

// A file of the given size whose last bytes carry the given structures at
// their offsets from the end; the rest is 0xFF.
Bytes Tail(size_t size, const std::vector<std::pair<size_t, Bytes>>& from_end) {
  Bytes b;
  b.Fill(size, 0xFF);
  for (const auto& [distance, bytes] : from_end) {
    std::copy(bytes.data().begin(), bytes.data().end(), b.data().end() - distance);
  }
  return b;
}

TEST(ScanEndTimeStamps, LastTimeStampAndTimeCode) {
  const uint32_t kVideo = StartCode(0xE0);
  const Bytes pes = test::Pes(0xE0, SequenceHeader(720, 576, 2, 3, 1), 1800000);
  struct Case {
    const char* name;
    Bytes file;
    int32_t subtype;
    bool result;
    int64_t time_stamp;
    uint32_t time_code;
  };
  const Case cases[] = {
      {"time stamp in the last window", Tail(200000, {{5000, pes}}), 101, true, 1800000, 0},
      {"time stamp 150000 bytes from the end", Tail(400000, {{150000, pes}}), 101, true, 1800000,
       0},
      {"only a time code wanted (MPEG-1)", Tail(200000, {{5000, pes}, {3000, Gop(0, 1, 0, 5)}}),
       100, true, 0, 60200},
      {"the last GOP counts", Tail(200000, {{9000, Gop(0, 0, 59, 0)}, {3000, Gop(0, 1, 0, 5)}}),
       100, true, 0, 60200},
      {"time code, then the time stamp below it",
       Tail(200000, {{9000, pes}, {3000, Gop(0, 1, 0, 0)}}), 101, true, 1800000, 60000},
      {"nothing found", Tail(200000, {}), 101, false, 0, 0},
      // The windows reach the start of a file below the scan limit: failure.
      {"nothing found in MPEG-1", Tail(200000, {}), 100, false, 0, 0},
      // In a larger file the scan stops at the limit; MPEG-1 wants only a
      // time code, and an absent one is then no failure.
      {"nothing found in a large MPEG-1 file", Tail(2 << 20, {}), 100, true, 0, 0},
      {"nothing found in a large MPEG-2 file", Tail(2 << 20, {}), 101, false, 0, 0},
      // A stream shorter than one window is one window from its start.
      {"shorter than one window", Tail(60000, {{5000, pes}}), 101, true, 1800000, 0},
      {"shorter than one window, time stamp near its start", Tail(3000, {{2900, pes}}), 101, true,
       1800000, 0},
      {"shorter than one window, nothing found", Tail(3000, {}), 101, false, 0, 0},
      // The second window would start before the file.
      {"found only in a window before the start", Tail(100000, {{99000, pes}}), 101, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe(c.file.data(), c.subtype);
    probe.state.frame_rate_code = 3;
    MpegScanContext ctx = probe.ctx();
    EXPECT_EQ(ScanEndTimeStamps(ctx, kVideo), c.result);
    EXPECT_EQ(probe.state.last_time_stamp, c.time_stamp);
    EXPECT_EQ(probe.state.last_time_code, c.time_code);
  }
}

TEST(ScanEndTimeStamps, StopsAtTheScanLimitFromTheEnd) {
  // A 3 MiB file whose only time stamp lies 2 MiB before its end: the scan
  // covers about the last MiB only.
  const Bytes pes = test::Pes(0xE0, {}, 900000);
  Probe far(Tail(3 << 20, {{2 << 20, pes}}).data(), 101);
  MpegScanContext ctx = far.ctx();
  EXPECT_FALSE(ScanEndTimeStamps(ctx, StartCode(0xE0)));
  Probe near(Tail(3 << 20, {{(1 << 20) - 70000, pes}}).data(), 101);
  MpegScanContext near_ctx = near.ctx();
  EXPECT_TRUE(ScanEndTimeStamps(near_ctx, StartCode(0xE0)));
  EXPECT_EQ(near.state.last_time_stamp, 900000);
}

TEST(ScanEndTimeStamps, TimeCodeWithoutFrameRate) {
  Probe probe(Tail(100000, {{3000, Gop(0, 0, 10, 20)}}).data(), 100);
  probe.state.frame_rate_code = 0;
  MpegScanContext ctx = probe.ctx();
  EXPECT_TRUE(ScanEndTimeStamps(ctx, 0));
  EXPECT_EQ(probe.state.last_time_code, 10000u);
}

TEST(ClassifyPrivateStream, BySubStreamIdentifier) {
  struct Case {
    uint32_t start_code;
    uint8_t sub_stream;
    int32_t kind;
  };
  const Case cases[] = {
      {StartCode(0xBD), 0x20, kPrivateSubpicture}, {StartCode(0xBD), 0x3F, kPrivateSubpicture},
      {StartCode(0xBD), 0x80, kPrivateAc3},        {StartCode(0xBF), 0x87, kPrivateAc3},
      {StartCode(0xBD), 0x88, kPrivateDts},        {StartCode(0xBD), 0x90, kPrivateSdds},
      {StartCode(0xBD), 0xA0, kPrivateLpcm},       {StartCode(0xBD), 0xA7, kPrivateLpcm},
      {StartCode(0xBD), 0x40, kPrivateUnknown},    {StartCode(0xBD), 0xB0, kPrivateUnknown},
      {StartCode(0xE0), 0x80, kPrivateUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub_stream);
    // Flags, header length 5, the time stamp, the sub-stream identifier.
    Bytes b = Bytes().U8(0x81).U8(0x80).U8(5).Append(test::TimeStamp(0)).U8(c.sub_stream);
    Probe probe(b.data());
    MpegScanContext ctx = probe.ctx();
    EXPECT_EQ(ClassifyPrivateStream(ctx, c.start_code), c.kind);
  }
  Probe cut(Bytes().U8(0x81).U8(0x80).U8(5).data());
  MpegScanContext ctx = cut.ctx();
  EXPECT_EQ(ClassifyPrivateStream(ctx, StartCode(0xBD)), kPrivateUnknown);
}

AudioFormatRecord StoredFormat(const Probe& p) {
  const PropertyValue* v = p.Prop(TAV_PROP_AUDIO_FORMAT);
  EXPECT_NE(v, nullptr);
  if (v == nullptr) return {};
  EXPECT_EQ(v->size, 18);
  return DecodeAudioFormat(static_cast<const uint8_t*>(v->payload.block));
}

std::string Text(const Probe& p, int32_t id) {
  const PropertyValue* v = p.Prop(id);
  return v == nullptr ? std::string() : test::U8(static_cast<const char16_t*>(v->payload.block));
}

TEST(ProbeAc3, SyncFrameHeader) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool result;
    uint32_t rate, channels, bit_rate;
  };
  // Sync word, CRC, then fscod/frmsizecod, bsid/bsmod, acmod...
  const Case cases[] = {
      {"48 kHz 5 channels 448 kbit/s",
       Bytes().U16BE(0x0B77).U16BE(0).U8(30).U8(0x40).U8(0xE0).U8(0), true, 48000, 5, 448000},
      {"after other bytes",
       Bytes().Fill(7, 0x0B).U16BE(0x0B77).U16BE(0).U8(0x40 | 2).U8(0x40).U8(0x20).U8(0), true,
       44100, 1, 40000},
      {"32 kHz stereo 640 kbit/s",
       Bytes().U16BE(0x0B77).U16BE(0).U8(0x80 | 37).U8(0x40).U8(0x40).U8(0), true, 32000, 2,
       640000},
      {"reserved rate code", Bytes().U16BE(0x0B77).U16BE(0).U8(38).U8(0x40).U8(0x40).U8(0), false,
       0, 0, 0},
      {"no sync word", Bytes().Fill(300, 0x0B), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe(Bytes(c.bytes).Fill(16, 0xFF).data());
    MpegScanContext ctx = probe.ctx();
    EXPECT_EQ(ProbeAc3(ctx), c.result);
    if (!c.result) {
      EXPECT_EQ(probe.Prop(TAV_PROP_AUDIO_CODEC), nullptr);
      continue;
    }
    EXPECT_EQ(Text(probe, TAV_PROP_AUDIO_CODEC), "DOLBY_AC3");
    EXPECT_EQ(probe.Prop(TAV_PROP_AUDIO_BIT_RATE)->payload.u32, c.bit_rate);
    const AudioFormatRecord f = StoredFormat(probe);
    EXPECT_EQ(f.samples_per_sec, c.rate);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.bits_per_sample, 16);
    EXPECT_EQ(f.format_tag, 0);
  }
}

TEST(ProbeLpcm, QuantisationRateAndChannels) {
  struct Case {
    uint8_t b;
    uint16_t bits;
    uint32_t rate;
    uint16_t channels;
  };
  const Case cases[] = {{0x11, 16, 96000, 2},
                        {0x05, 16, 48000, 6},
                        {0x40, 20, 48000, 1},
                        {0x87, 24, 48000, 8},
                        {0xE0, 0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    // Frame count, first access unit pointer (2), emphasis byte, then the byte.
    Probe probe(Bytes().U8(1).U16BE(4).U8(0x80).U8(c.b).U8(0x80).data());
    MpegScanContext ctx = probe.ctx();
    EXPECT_TRUE(ProbeLpcm(ctx));
    EXPECT_EQ(Text(probe, TAV_PROP_AUDIO_CODEC), "LPCM");
    const AudioFormatRecord f = StoredFormat(probe);
    EXPECT_EQ(f.bits_per_sample, c.bits);
    EXPECT_EQ(f.samples_per_sec, c.rate);
    EXPECT_EQ(f.channels, c.channels);
  }
  Probe cut(Bytes().U8(1).U16BE(4).U8(0x80).data());
  MpegScanContext ctx = cut.ctx();
  EXPECT_FALSE(ProbeLpcm(ctx));
}

TEST(ProbeDts, NameOnly) {
  Probe probe({});
  MpegScanContext ctx = probe.ctx();
  EXPECT_TRUE(ProbeDts(ctx));
  EXPECT_EQ(Text(probe, TAV_PROP_AUDIO_CODEC), "DTS");
  EXPECT_EQ(probe.Prop(TAV_PROP_AUDIO_FORMAT), nullptr);
}

TEST(ProbeMpegAudio, EndsAtTheEndOfShortData) {
  // Fewer bytes than a block overlap: the probe must not keep reading the
  // same bytes.
  for (size_t n : {1, 3, 4, 5, 1023, 1025}) {
    SCOPED_TRACE(n);
    Probe probe(Bytes().Fill(n, 0x12).data());
    MpegScanContext ctx = probe.ctx();
    EXPECT_FALSE(ProbeMpegAudio(ctx));
  }
}

}  // namespace
}  // namespace tav
