#include "parsers/audio/mp3_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "detect/cascade.h"
#include "io/fourcc.h"
#include "parsers/audio/id3_tag.h"
#include "parsers/audio/mpeg_audio_header.h"
#include "parsers/audio/mpeg_frame_run.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;
using test::HasProp;
using test::IntProp;
using test::RunParser;
using test::TextProp;

// Frame headers used below.
constexpr uint32_t kMpeg1L3Stereo = 0xFFFB9000;   // 128 kbit/s, 44100 Hz, 417 bytes
constexpr uint32_t kMpeg1L3Mono = 0xFFFB90C0;     // the same, single channel
constexpr uint32_t kMpeg1L3At32k = 0xFFFB9800;    // 128 kbit/s, 32000 Hz, 576 bytes
constexpr uint32_t kMpeg2L3Stereo = 0xFFF38000;   // 64 kbit/s, 22050 Hz, 417 bytes
constexpr uint32_t kMpeg25L3Stereo = 0xFFE38000;  // 64 kbit/s, 11025 Hz, 835 bytes
constexpr uint32_t kMpeg1L2Stereo = 0xFFFD8000;   // 128 kbit/s (index 8), 44100 Hz
constexpr uint32_t kMpeg1L1Stereo = 0xFFFF9000;   // 288 kbit/s, 44100 Hz, 940 bytes

// One frame: the header, zero bytes (which hold no frame sync) up to the
// frame length, and the payload placed at its offset inside the frame.
Bytes Frame(uint32_t h, size_t payload_at = 0, const Bytes& payload = {}) {
  Bytes frame;
  frame.U32BE(h).Fill(MpegAudioFrameLength(h) - 4);
  for (size_t i = 0; i < payload.size(); ++i) frame.data().at(payload_at + i) = payload.data()[i];
  return frame;
}

// Frames of header h filling exactly total bytes after the first frame
// given (the last frame is cut).
Bytes Stream(uint32_t h, size_t total, const Bytes& first = {}) {
  Bytes out = first.size() > 0 ? first : Frame(h);
  const Bytes frame = Frame(h);
  while (out.size() < total) out.Append(frame);
  out.data().resize(total);
  return out;
}

// An ID3v2 tag: "ID3", version, revision, flags, 28-bit size, body.
Bytes Id3v2(uint8_t major, uint8_t revision, const Bytes& body) {
  const auto n = static_cast<uint32_t>(body.size());
  Bytes tag;
  tag.Text("ID3").U8(major).U8(revision).U8(0);
  tag.U8((n >> 21) & 0x7F).U8((n >> 14) & 0x7F).U8((n >> 7) & 0x7F).U8(n & 0x7F);
  return tag.Append(body);
}

// An ID3v2.3 frame with a plain big-endian size.
Bytes Id3Frame(const std::string& id, const Bytes& content) {
  Bytes frame;
  frame.Text(id).U32BE(static_cast<uint32_t>(content.size())).U16BE(0);
  return frame.Append(content);
}

// A text frame in ISO-8859-1 (encoding byte 0).
Bytes Latin1Frame(const std::string& id, const std::string& text) {
  return Id3Frame(id, Bytes{0}.Text(text));
}

// ID3v1: "TAG", title, artist, album (30 bytes each), year, comment, genre.
Bytes Id3v1(const std::string& title, const std::string& artist, const std::string& album,
            uint8_t genre) {
  Bytes tag;
  tag.Text("TAG");
  for (const std::string* field : {&title, &artist, &album}) {
    tag.Text(field->substr(0, 30)).Fill(30 - std::min<size_t>(field->size(), 30));
  }
  return tag.Text("2001").Fill(30).U8(genre);
}

// "Xing" with flags, frame count and byte count (each written when flagged).
Bytes Xing(uint32_t flags, uint32_t frames, uint32_t bytes) {
  Bytes x;
  x.Text("Xing").U32BE(flags);
  if (flags & 1) x.U32BE(frames);
  if (flags & 2) x.U32BE(bytes);
  return x;
}

// "VBRI", version, delay, quality, byte count, frame count.
Bytes Vbri(uint32_t bytes, uint32_t frames) {
  Bytes v;
  return v.Text("VBRI").U16BE(1).U16BE(0).U16BE(75).U32BE(bytes).U32BE(frames);
}

std::vector<uint8_t> Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.Append(p);
  return out.data();
}

TEST(Mp3Parser, ConstantBitRateFromHeaderAndSize) {
  int32_t result = 0;
  auto p = RunParser<Mp3Parser>(Stream(kMpeg1L3Stereo, 1000000), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_MPEG_AUDIO);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 402);
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "MPEG-1 layer 3");
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 128000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 62500);
  EXPECT_EQ(p->store().FindProperty(TAV_PROP_DURATION)->type, PropertyType::kUInt32);
  const AudioFormatRecord f = test::AudioProp(*p);
  EXPECT_EQ(f.format_tag, 0);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samples_per_sec, 44100u);
  EXPECT_EQ(f.avg_bytes_per_sec, 0u);
  EXPECT_EQ(f.block_align, 0);
  EXPECT_EQ(f.bits_per_sample, 16);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SEEKABLE), 1);
}

// A cover picture may be far larger than the audio: the constant-bit-rate
// duration counts neither the ID3v2 tags nor an ID3v1 tag.
TEST(Mp3Parser, ConstantBitRateDurationLeavesOutTheTags) {
  const Bytes audio = Stream(kMpeg1L3Stereo, 100000);
  const Bytes picture = Id3v2(3, 0, Bytes().Append(Id3Frame("APIC", Bytes().Fill(600000, 0x55))));
  const Bytes v24 = Id3v2(4, 0, Latin1Frame("TIT2", "Title"));
  const Bytes v1 = Id3v1("Title", "Artist", "Album", 17);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  const Case kCases[] = {
      {"no tags", Concat({audio})},
      {"a picture", Concat({picture, audio})},
      {"two ID3v2 tags and ID3v1", Concat({picture, v24, audio, v1})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p = RunParser<Mp3Parser>(c.file, &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 100000 * 8 / 128);
  }
}

TEST(Mp3Parser, DescribesEachVersionAndLayer) {
  struct Case {
    const char* name;
    uint32_t h;
    uint32_t subtype;
    const char* codec;
    uint32_t bit_rate;
    uint16_t channels;
    uint32_t rate;
  };
  const Case kCases[] = {
      {"MPEG-1 layer 1", kMpeg1L1Stereo, 400, "MPEG-1 layer 1", 288000, 2, 44100},
      {"MPEG-1 layer 2", kMpeg1L2Stereo, 401, "MPEG-1 layer 2", 128000, 2, 44100},
      {"MPEG-1 layer 3 mono", kMpeg1L3Mono, 402, "MPEG-1 layer 3", 128000, 1, 44100},
      {"MPEG-2 layer 3", kMpeg2L3Stereo, 402, "MPEG-2 layer 3", 64000, 2, 22050},
      {"MPEG-2.5 layer 3", kMpeg25L3Stereo, 402, "MPEG-2.5 layer 3", 64000, 2, 11025},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p = RunParser<Mp3Parser>(Stream(c.h, 60000), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), c.subtype);
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), c.codec);
    EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), c.bit_rate);
    EXPECT_EQ(test::AudioProp(*p).channels, c.channels);
    EXPECT_EQ(test::AudioProp(*p).samples_per_sec, c.rate);
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 60000 * 8 / (c.bit_rate / 1000));
  }
}

// Xing and VBRI headers in the first frame of a 41,700-byte stream.
TEST(Mp3Parser, VariableBitRateHeaders) {
  constexpr int64_t kAbsent = -1;
  struct Case {
    const char* name;
    uint32_t h;
    size_t at;  // offset of the header inside the first frame
    Bytes header;
    int64_t bit_rate;
    int64_t duration_ms;
  };
  const Case kCases[] = {
      // bytes / frames x 44100 / 144, then bytes x 8000 / that rate.
      {"Xing frames and bytes", kMpeg1L3Stereo, 36, Xing(3, 1000, 417000), 127706, 26122},
      {"Xing frames only: the source size", kMpeg1L3Stereo, 36, Xing(1, 1000, 0), 12770, kAbsent},
      {"Xing without frames", kMpeg1L3Stereo, 36, Xing(2, 0, 417000), 128000, kAbsent},
      {"Xing zero frames", kMpeg1L3Stereo, 36, Xing(3, 0, 417000), 128000, kAbsent},
      {"Xing mono at 21", kMpeg1L3Mono, 21, Xing(3, 1000, 417000), 127706, 26122},
      {"Xing mono at 36 is not seen", kMpeg1L3Mono, 36, Xing(3, 1000, 417000), 128000,
       41700 * 8 / 128},
      {"Xing MPEG-2 coefficient 72", kMpeg2L3Stereo, 21, Xing(3, 1000, 208000), 63700, 26122},
      {"Xing layer 1 coefficient 48", kMpeg1L1Stereo, 36, Xing(3, 1000, 384000), 352800, 8707},
      // A rate beyond 32 bits has no defined integer; it reads as 0.
      {"Xing rate out of range", kMpeg1L3Stereo, 36, Xing(3, 1, 0xFFFFFFFF), 0, kAbsent},
      {"Info is constant", kMpeg1L3Stereo, 36, Xing(3, 1000, 417000).PatchU32BE(0, Fourcc("Info")),
       128000, 41700 * 8 / 128},
      // 1152 x frames / 44100 s as a float; the source size over it.
      {"VBRI", kMpeg1L3Stereo, 36, Vbri(417000, 1000), 12770, 26122},
      {"VBRI 32000 Hz: 1152 per frame", kMpeg1L3At32k, 36, Vbri(0, 1000), 9266, 36000},
      // The rate comes from the frame header, not from bytes before it.
      {"VBRI MPEG-2: 576 per frame", kMpeg2L3Stereo, 21, Vbri(0, 1000), 12770, 26122},
      {"VBRI zero frames", kMpeg1L3Stereo, 36, Vbri(417000, 0), 128000, kAbsent},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p = RunParser<Mp3Parser>(Stream(c.h, 41700, Frame(c.h, c.at, c.header)), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), c.bit_rate);
    if (c.duration_ms == kAbsent) {
      EXPECT_FALSE(HasProp(*p, TAV_PROP_DURATION));
    } else {
      EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
    }
  }
}

TEST(Mp3Parser, SkipsSeveralId3v2TagsInARow) {
  const Bytes first = Id3v2(3, 0, Bytes().Append(Latin1Frame("TIT2", "First")).Fill(40));
  const Bytes second = Id3v2(4, 0, Latin1Frame("TPE1", "Second"));
  int32_t result = 0;
  auto p = RunParser<Mp3Parser>(Concat({first, second, Stream(kMpeg1L3Stereo, 20000)}), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(p->audio_start(), first.size() + second.size());
  EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), "First");
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUTHOR), "Second");
}

TEST(Mp3Parser, Id3v2Versions) {
  struct Case {
    const char* name;
    uint8_t major, revision;
    bool read;
  };
  const Case kCases[] = {
      {"2.2 frames are not read", 2, 0, false},
      {"2.3", 3, 0, true},
      {"2.4", 4, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes tag = Id3v2(c.major, c.revision, Latin1Frame("TIT2", "Title"));
    int32_t result = 0;
    auto p = RunParser<Mp3Parser>(Concat({tag, Stream(kMpeg1L3Stereo, 20000)}), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(p->audio_start(), tag.size());
    EXPECT_EQ(HasProp(*p, TAV_PROP_TITLE), c.read);
  }
}

TEST(Mp3Parser, Id3v2BodyLongerThanTheFileIsRefused) {
  const Bytes audio = Stream(kMpeg1L3Stereo, 20000);
  Bytes tag = Id3v2(3, 0, Latin1Frame("TIT2", "Title"));
  // Declared sizes from just past the end of the file to the 28-bit maximum.
  for (const uint32_t declared : {uint32_t{20016 + 1}, 0x0FFFFFFFu}) {
    SCOPED_TRACE(declared);
    Bytes t = tag;
    t.data()[6] = (declared >> 21) & 0x7F;
    t.data()[7] = (declared >> 14) & 0x7F;
    t.data()[8] = (declared >> 7) & 0x7F;
    t.data()[9] = declared & 0x7F;
    int32_t result = 0;
    RunParser<Mp3Parser>(Concat({t, audio}), &result);
    EXPECT_EQ(result, kFail);
  }
  // A body that ends exactly with the file is read; no audio follows.
  int32_t result = 0;
  auto p = RunParser<Mp3Parser>(Concat({Id3v2(3, 0, Latin1Frame("TIT2", "Title"))}), &result);
  EXPECT_EQ(result, kFail);
  EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), "Title");
}

// A caller's source that does not know its size, and notes the largest read
// asked of it.
class UnknownSizeSource final : public ByteSource {
 public:
  explicit UnknownSizeSource(std::vector<uint8_t> data) : inner_(std::move(data)) {}
  uint64_t TAV_MEMBERCALL GetSize() override { return 0; }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    largest_read = std::max(largest_read, length);
    return inner_.Read(dst, length, got);
  }
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    return inner_.Seek(offset, origin);
  }
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  void TAV_MEMBERCALL Release(uint32_t) override {}

  uint32_t largest_read = 0;

 private:
  test::VectorSource inner_;
};

TEST(Mp3Parser, Id3v2BodyFromASourceOfUnknownSize) {
  const Bytes audio = Stream(kMpeg1L3Stereo, 20000);
  struct Case {
    const char* name;
    Bytes tag;
    int32_t result;
  };
  Bytes huge = Id3v2(3, 0, Latin1Frame("TIT2", "Title"));
  for (int i = 6; i < 10; ++i) huge.data()[i] = 0x7F;  // 256 MiB declared
  const Case kCases[] = {
      {"tag read", Id3v2(3, 0, Latin1Frame("TIT2", "Title")), kOk},
      {"declared body beyond the data", huge, kFail},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UnknownSizeSource source(Concat({c.tag, audio}));
    Reader reader(&source);
    Mp3Parser p(&reader);
    EXPECT_EQ(p.Parse(), c.result);
    if (c.result == kOk) {
      EXPECT_EQ(TextProp(p, TAV_PROP_TITLE), "Title");
    }
    // The body is read in blocks, never in one request of the declared size.
    EXPECT_LE(source.largest_read, 512000u);
  }
}

// A frame of its real length: the next frame starts where it ends.
Bytes RealFrame(uint32_t h, size_t payload_at = 0, const Bytes& payload = {}) {
  Bytes frame;
  frame.U32BE(h).Fill(MpegAudioFrameBytes(h) - 4);
  for (size_t i = 0; i < payload.size(); ++i) frame.data().at(payload_at + i) = payload.data()[i];
  return frame;
}

Bytes Repeat(const Bytes& frame, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out.Append(frame);
  return out;
}

TEST(Mp3Parser, FrameEvidence) {
  constexpr uint32_t kMpeg2L3Mono = 0xFFF380C0;   // 64 kbit/s, 22050 Hz: 208 bytes
  constexpr uint32_t kMpeg1L3At48k = 0xFFFB9400;  // another sample rate
  const Bytes frame = RealFrame(kMpeg1L3Stereo);
  const Bytes junk = Bytes().Fill(2000, 0x55);
  struct Case {
    const char* name;
    Bytes bytes;
    bool ends;  // the audio ends with the bytes
    bool evidence;
  };
  const Case cases[] = {
      {"three frames in a row", Bytes(Repeat(frame, 3)).Append(junk), false, true},
      {"MPEG-2 layer 3 frames in a row", Bytes(Repeat(RealFrame(kMpeg2L3Mono), 3)).Append(junk),
       false, true},
      {"layer 1 frames in a row", Bytes(Repeat(RealFrame(kMpeg1L1Stereo), 3)).Append(junk), false,
       true},
      {"two frames, then other bytes", Bytes(Repeat(frame, 2)).Append(junk), false, false},
      {"two frames, then the end of the data", Repeat(frame, 2), true, true},
      {"one frame, then the end of the data", frame, true, true},
      {"two frames, then the end of the bytes only", Repeat(frame, 2), false, false},
      // Headers that repeat at the stride of the 144000 rule, not at the
      // real length of an MPEG-2 layer 3 frame.
      {"headers at the wrong stride", Bytes(Repeat(Frame(kMpeg2L3Mono), 3)).Append(junk), false,
       false},
      {"another sample rate in the run",
       Bytes(frame).Append(RealFrame(kMpeg1L3At48k)).Append(frame).Append(junk), false, false},
      {"Xing header and a frame",
       Bytes(RealFrame(kMpeg1L3Stereo, 36, Xing(1, 100, 0))).Append(frame).Append(junk), false,
       true},
      {"Info header and a frame",
       Bytes(RealFrame(kMpeg1L3Stereo, 36, Bytes().Text("Info"))).Append(frame).Append(junk), false,
       true},
      {"VBRI header and a frame",
       Bytes(RealFrame(kMpeg1L3Stereo, 36, Vbri(1000, 10))).Append(frame).Append(junk), false,
       true},
      {"Xing header, then other bytes",
       Bytes(RealFrame(kMpeg1L3Stereo, 36, Xing(1, 100, 0))).Append(junk), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(HasMpegFrameEvidence(c.bytes.data().data(), n, 0, c.ends), c.evidence);
  }
}

// Outside a file named as MPEG audio the stream needs evidence; as one it
// keeps the pair-and-run rule alone.
TEST(Mp3Parser, EvidenceOutsideTheMpegAudioCode) {
  constexpr uint32_t kMpeg2L3Mono = 0xFFF380C0;
  // Two identical headers 417 bytes apart and a run of sync-like bytes at
  // the rule's stride: what PCM samples or another codec can hold.
  const Bytes pair = Stream(kMpeg2L3Mono, 20000);
  struct Case {
    const char* name;
    Bytes file;
    bool content_pass;  // accepted under another format code
  };
  const Case cases[] = {
      {"frames in a row", Stream(kMpeg1L3Stereo, 20000), true},
      {"headers only at the rule's stride", pair, false},
      {"the same after an ID3v2 tag", Bytes(Id3v2(3, 0, Latin1Frame("TIT2", "Title"))).Append(pair),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t code : {TAV_FORMAT_MPEG_AUDIO, TAV_FORMAT_UNKNOWN, TAV_FORMAT_WAV}) {
      SCOPED_TRACE(code);
      test::VectorSource source(c.file.data());
      Reader reader(&source);
      Mp3Parser p(&reader, code);
      const bool accepted = p.Parse() == kOk;
      EXPECT_EQ(accepted, code == TAV_FORMAT_MPEG_AUDIO || c.content_pass);
    }
    // Through the cascade: the MPEG audio hint tries the first pass, no hint
    // only the content pass.
    test::VectorSource hinted(c.file.data());
    Reader hinted_reader(&hinted);
    EXPECT_NE(OpenParser(&hinted_reader, TAV_FORMAT_MPEG_AUDIO, 0, nullptr), nullptr);
    test::VectorSource plain(c.file.data());
    Reader plain_reader(&plain);
    EXPECT_EQ(OpenParser(&plain_reader, TAV_FORMAT_UNKNOWN, 0, nullptr) != nullptr, c.content_pass);
  }
}

// Under the MPEG audio code (a file named .mp3, a caller's hint), content
// that another format's signature accepts is MPEG audio only on evidence:
// these files hold single frame syncs that the first pass's rule alone took
// for MPEG-1 layer 1 or MPEG-2 layer 3.  Real MPEG audio keeps its code.
TEST(Mp3Parser, OtherFormatsUnderTheMpegAudioCode) {
  struct Case {
    const char* file;
    int32_t format_code;
  };
  const Case cases[] = {
      {"dv/dv_pal_43_48k.dv", TAV_FORMAT_DV},
      {"dv/dv_ntsc_169_48k.dv", TAV_FORMAT_DV},
      {"dv/dv_pal_169_32k.dv", TAV_FORMAT_DV},
      {"other/wavpack_44k_mono.wv", TAV_FORMAT_WAVPACK},
      {"other/w64_s16_22k_mono.w64", TAV_FORMAT_WAVE64},
      {"elementary/dts_48k_51.dts", TAV_FORMAT_DTS},
      {"elementary/ac3_48k_stereo.ac3", TAV_FORMAT_RAW_AUDIO},
      {"mxf/mxf_mpeg2_pcm.mxf", TAV_FORMAT_MXF},
      {"audio/mp3_cbr128_44k_stereo.mp3", TAV_FORMAT_MPEG_AUDIO},
      {"mpeg/es_layer2_48k.mp2", TAV_FORMAT_MPEG_AUDIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::VectorSource source(test::ReadFile(test::DataPath(c.file)));
    Reader reader(&source);
    auto parser = OpenParser(&reader, TAV_FORMAT_MPEG_AUDIO, 0, nullptr);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(IntProp(*parser, TAV_PROP_FORMAT_CODE), c.format_code);
  }
}

// Durations that need the size of the source are not set when it is
// unknown (0), rather than set to 0.
TEST(Mp3Parser, NoDurationFromASourceOfUnknownSize) {
  const Bytes cbr = Stream(kMpeg1L3Stereo, 20000);
  const Bytes xing_without_bytes =
      Stream(kMpeg1L3Stereo, 20000, Frame(kMpeg1L3Stereo, 36, Xing(1, 47, 0)));
  const Bytes xing_with_bytes =
      Stream(kMpeg1L3Stereo, 20000, Frame(kMpeg1L3Stereo, 36, Xing(3, 47, 19599)));
  struct Case {
    const char* name;
    Bytes file;
    bool duration;
    uint32_t bit_rate;
  };
  const Case cases[] = {
      {"constant bit rate", cbr, false, 128000},
      {"Xing without a byte count", xing_without_bytes, false, 128000},
      {"Xing with a byte count", xing_with_bytes, true, 127706},  // 19599 / 47 x 44100 / 144
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnknownSizeSource source(c.file.data());
    Reader reader(&source);
    Mp3Parser p(&reader);
    ASSERT_EQ(p.Parse(), kOk);
    EXPECT_EQ(HasProp(p, TAV_PROP_DURATION), c.duration);
    EXPECT_EQ(IntProp(p, TAV_PROP_AUDIO_BIT_RATE), c.bit_rate);
  }
}

TEST(Mp3Parser, Id3v2FrameWalk) {
  // A frame whose size runs past the body ends the walk; the tag is still
  // skipped whole.  Zero padding between frames is stepped over.
  const Bytes body = Bytes()
                         .Append(Latin1Frame("TIT2", "Title"))
                         .Fill(20)
                         .Append(Latin1Frame("TALB", "Album"))
                         .Append(Id3Frame("APIC", Bytes().Fill(100, 0xFF)))
                         .Text("TPE1")
                         .U32BE(1000)
                         .U16BE(0)
                         .Append(Bytes{0}.Text("Artist"));
  const Bytes tag = Id3v2(3, 0, body);
  int32_t result = 0;
  auto p = RunParser<Mp3Parser>(Concat({tag, Stream(kMpeg1L3Stereo, 20000)}), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(p->audio_start(), tag.size());
  EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), "Title");
  EXPECT_EQ(TextProp(*p, TAV_PROP_ALBUM), "Album");
  EXPECT_FALSE(HasProp(*p, TAV_PROP_AUTHOR));
}

TEST(Mp3Parser, Id3TextEncodings) {
  struct Case {
    const char* name;
    Bytes content;
    const char* text;  // null: nothing set
  };
  const Case kCases[] = {
      {"ISO-8859-1", Bytes{0}.Text("Artist"), "Artist"},
      {"ISO-8859-1 ends at zero", Bytes{0}.Text("Art").U8(0).Text("ist"), "Art"},
      {"UTF-16 FF FE", Bytes{1, 0xFF, 0xFE}.U16LE('A').U16LE('r').U16LE('t'), "Art"},
      {"UTF-16 FE FF", Bytes{1, 0xFE, 0xFF}.U16BE('A').U16BE('r').U16BE('t'), "Art"},
      {"encoding 2 with a mark", Bytes{2, 0xFE, 0xFF}.U16BE('A').U16BE('r').U16BE('t'), "Art"},
      {"UTF-16 big-endian without a mark", Bytes{2}.U16BE('A').U16BE('r').U16BE('t'), "Art"},
      {"UTF-8 ends at zero", Bytes{3}.Text("Art").U8(0).Text("second value"), "Art"},
      {"UTF-8 without a terminator", Bytes{3}.Text("Art"), "Art"},
      {"mark after other bytes", Bytes{1, 0x41, 0x00, 0xFF, 0xFE}.U16LE('B'), "B"},
      {"ends at a zero character", Bytes{1, 0xFF, 0xFE}.U16LE('A').U16LE(0).U16LE('B'), "A"},
      {"odd last byte dropped", Bytes{1, 0xFF, 0xFE}.U16LE('A').U8('B'), "A"},
      {"mark only", Bytes{1, 0xFF, 0xFE}, ""},
      {"no mark", Bytes{1}.U16LE('A').U16LE('r'), nullptr},
      {"encoding byte only", Bytes{1}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Mp3Parser p(nullptr);
    EXPECT_EQ(ReadId3Text(c.content.data().data(), static_cast<uint32_t>(c.content.size()),
                          TAV_PROP_AUTHOR, p.store()),
              c.text != nullptr);
    if (c.text != nullptr) {
      EXPECT_EQ(TextProp(p, TAV_PROP_AUTHOR), c.text);
    } else {
      EXPECT_FALSE(HasProp(p, TAV_PROP_AUTHOR));
    }
  }
}

TEST(Mp3Parser, UnmarkedUtf16FrameIsIgnoredAndTheWalkGoesOn) {
  const Bytes body = Bytes()
                         .Append(Id3Frame("TIT2", Bytes{1}.U16LE('X').U16LE('Y')))
                         .Append(Id3Frame("TPE1", Bytes{1, 0xFE, 0xFF}.U16BE('Z')));
  int32_t result = 0;
  auto p =
      RunParser<Mp3Parser>(Concat({Id3v2(3, 0, body), Stream(kMpeg1L3Stereo, 20000)}), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_TITLE));
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUTHOR), "Z");
}

TEST(Mp3Parser, Id3v2GenreNumbers) {
  struct Case {
    const char* tcon;
    const char* genre;
  };
  const Case kCases[] = {
      {"(17)", "Rock"},
      {"(17)Rock", "Rock"},
      {"(148)", "(148)"},
      {"(RX)", "Blues"},
      {"Rock", "Rock"},
      {"(147)", "Synthpop"},
      {"(92)", "Progessive Rock"},
      {"(-1)", "(-1)"},
      {")17(", ")17("},
      {"( 32)", "Classical"},
      {"(17", "(17"},
      {"(99999999999999999999)", "(99999999999999999999)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tcon);
    Mp3Parser p(nullptr);
    const Bytes latin1 = Bytes{0}.Text(c.tcon);
    ASSERT_TRUE(ReadId3Text(latin1.data().data(), static_cast<uint32_t>(latin1.size()),
                            TAV_PROP_GENRE, p.store()));
    EXPECT_EQ(TextProp(p, TAV_PROP_GENRE), c.genre);
    // The rule applies to UTF-16 texts alike, and only to the genre.
    Bytes utf16{1, 0xFF, 0xFE};
    for (const char* s = c.tcon; *s != 0; ++s) utf16.U16LE(static_cast<uint8_t>(*s));
    ASSERT_TRUE(ReadId3Text(utf16.data().data(), static_cast<uint32_t>(utf16.size()),
                            TAV_PROP_GENRE, p.store()));
    EXPECT_EQ(TextProp(p, TAV_PROP_GENRE), c.genre);
    ASSERT_TRUE(ReadId3Text(latin1.data().data(), static_cast<uint32_t>(latin1.size()),
                            TAV_PROP_TITLE, p.store()));
    EXPECT_EQ(TextProp(p, TAV_PROP_TITLE), c.tcon);
  }
}

TEST(Mp3Parser, Id3v1) {
  struct Case {
    const char* name;
    uint8_t genre_byte;
    const char* genre;  // null: no genre
  };
  const Case kCases[] = {
      {"genre 0", 0, "Blues"},
      {"genre 147", 147, "Synthpop"},
      {"genre 67 spelling", 67, "Psychadelic"},
      {"genre 148", 148, nullptr},
      {"genre 255: none", 255, nullptr},
  };
  const std::string full_title(30, 'T');  // fills the field, no terminator
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p = RunParser<Mp3Parser>(
        Concat({Stream(kMpeg1L3Stereo, 20000), Id3v1(full_title, "Artist", "Album", c.genre_byte)}),
        &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), full_title);
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUTHOR), "Artist");
    EXPECT_EQ(TextProp(*p, TAV_PROP_ALBUM), "Album");
    if (c.genre != nullptr) {
      EXPECT_EQ(TextProp(*p, TAV_PROP_GENRE), c.genre);
    } else {
      EXPECT_FALSE(HasProp(*p, TAV_PROP_GENRE));
    }
  }
}

TEST(Mp3Parser, Id3v1WinsOverId3v2) {
  const Bytes v2 = Id3v2(3, 0,
                         Bytes()
                             .Append(Latin1Frame("TIT2", "Two"))
                             .Append(Latin1Frame("TCON", "(0)"))
                             .Append(Latin1Frame("TALB", "Album Two")));
  int32_t result = 0;
  auto p = RunParser<Mp3Parser>(
      Concat({v2, Stream(kMpeg1L3Stereo, 20000), Id3v1("One", "", "Album One", 255)}), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), "One");
  EXPECT_EQ(TextProp(*p, TAV_PROP_ALBUM), "Album One");
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUTHOR), "");
  EXPECT_EQ(TextProp(*p, TAV_PROP_GENRE), "Blues");  // genre 255 leaves the ID3v2 genre
}

// The ID3v1 tag is found at the end of a source that does not know its
// size, whether the source can seek from its end or not (then the end is
// where the viewed audio comes back short).
TEST(Mp3Parser, Id3v1WinsOverId3v2WhenTheSizeIsUnknown) {
  class EndlessSource final : public ByteSource {
   public:
    explicit EndlessSource(std::vector<uint8_t> data) : inner_(std::move(data)) {}
    uint64_t TAV_MEMBERCALL GetSize() override { return 0; }
    int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
      return inner_.Read(dst, length, got);
    }
    int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
      return origin == kSeekEnd ? 0 : inner_.Seek(offset, origin);
    }
    const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
    void TAV_MEMBERCALL Release(uint32_t) override {}

   private:
    test::VectorSource inner_;
  };
  const std::vector<uint8_t> file =
      Concat({Id3v2(3, 0, Bytes().Append(Latin1Frame("TIT2", "Two"))),
              Stream(kMpeg1L3Stereo, 20000), Id3v1("One", "", "", 255)});
  for (const bool finds_its_end : {true, false}) {
    SCOPED_TRACE(finds_its_end ? "seeks from its end" : "no end to seek from");
    UnknownSizeSource seekable(file);
    EndlessSource endless(file);
    ByteSource* source = finds_its_end ? static_cast<ByteSource*>(&seekable) : &endless;
    Reader reader(source);
    Mp3Parser parser(&reader, TAV_FORMAT_MPEG_AUDIO);
    ASSERT_EQ(parser.Parse(), kOk);
    EXPECT_EQ(TextProp(parser, TAV_PROP_TITLE), "One");
  }
}

TEST(Mp3Parser, ShortStreamEndingInId3v1) {
  // Five frames and a tag: the frame run ends at the tag instead of failing
  // on the tag's bytes.
  int32_t result = 0;
  auto p = RunParser<Mp3Parser>(
      Concat({Stream(kMpeg1L3Stereo, 5 * 417), Id3v1("Short", "", "", 255)}), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), "Short");
}

TEST(Mp3Parser, ShortStreamWhoseLastFrameStartIsSteppedOver) {
  // Two padded frames set the step to 418 bytes; over the unpadded frames
  // after them the step lands one byte past the last frame start, and the
  // rest of that frame holds no further frame start.
  constexpr uint32_t kPadded = kMpeg1L3Stereo | 0x200;
  const Bytes frames = Bytes()
                           .Append(Frame(kPadded))
                           .Append(Frame(kPadded))
                           .Append(Frame(kMpeg1L3Stereo))
                           .Append(Frame(kMpeg1L3Stereo));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t result;
  };
  const Case kCases[] = {
      {"ends with the frame", frames, kOk},
      {"ID3v1 after it", Concat({frames, Id3v1("T", "", "", 255)}), kOk},
      {"a stretch longer than a frame after it", Concat({frames, Bytes().Fill(419)}), kFail},
      {"pair, then more than a frame without a start",
       Concat({Frame(kMpeg1L3Stereo), Frame(kMpeg1L3Stereo), Bytes().Fill(500)}), kFail},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    RunParser<Mp3Parser>(c.bytes, &result);
    EXPECT_EQ(result, c.result);
  }
}

TEST(Mp3Parser, FindHeaderPairMovesTheAudioStartToTheFirstFrameStart) {
  // A lone 64 kbit/s header, then two matching 128 kbit/s frames.
  const Bytes bytes = Bytes()
                          .Fill(5)
                          .U32BE(0xFFFB5000)
                          .Fill(300)
                          .Append(Frame(kMpeg1L3Stereo))
                          .Append(Frame(kMpeg1L3Stereo));
  Mp3Parser p(nullptr);
  ASSERT_TRUE(p.FindHeaderPair(bytes.data().data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(p.frame_header(), kMpeg1L3Stereo);
  EXPECT_EQ(p.audio_start(), 5u);
}

TEST(Mp3Parser, Refusals) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Bytes two = Bytes().Append(Frame(kMpeg1L3Stereo)).Append(Frame(kMpeg1L3Stereo));
  const Case kCases[] = {
      {"empty", {}},
      {"four bytes", {0xFF, 0xFB, 0x90, 0x00}},
      {"tag and four bytes",
       Concat({Id3v2(3, 0, Latin1Frame("TIT2", "T")), Bytes{0xFF, 0xFB, 0x90, 0x00}})},
      {"one frame", Frame(kMpeg1L3Stereo)},
      // Headers differing in the padding bit are no pair.
      {"frames that differ",
       Concat({Frame(kMpeg1L3Stereo), Frame(0xFFFB9200), Frame(kMpeg1L3Stereo)})},
      // Two matching frames, then a stretch without any frame start.
      {"pair then silence", Concat({two, Bytes().Fill(100000)})},
      {"only an ID3v2 tag", Id3v2(3, 0, Latin1Frame("TIT2", "T"))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    RunParser<Mp3Parser>(c.bytes, &result);
    EXPECT_EQ(result, kFail);
  }
}

// A DOS header whose offset at 60 points at the "PE\0\0" signature.
Bytes ExecutableHeader(bool with_pe_signature) {
  Bytes b;
  b.Text("MZ").Fill(58).U32LE(64);
  if (with_pe_signature) {
    b.Text("PE").U16LE(0);
  } else {
    b.Text("NE").U16LE(0);
  }
  return b.Fill(60);
}

TEST(Mp3Parser, WindowsExecutableHoldingFramesIsRefused) {
  const Bytes audio = Stream(kMpeg1L3Stereo, 30000);
  int32_t result = 0;
  RunParser<Mp3Parser>(Concat({ExecutableHeader(true), audio}), &result);
  EXPECT_EQ(result, kFail);
  // The same bytes without the PE signature are MPEG audio after some junk.
  auto p = RunParser<Mp3Parser>(Concat({ExecutableHeader(false), audio}), &result);
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(p->audio_start(), ExecutableHeader(false).size());
}

TEST(Mp3Parser, UnixExecutableHoldingFramesIsRefused) {
  const Bytes audio = Stream(kMpeg1L3Stereo, 30000);
  const Bytes heads[] = {
      Bytes{0x7F}.Text("ELF").U8(2).U8(1).U8(1).Fill(57),
      Bytes().U32LE(0xFEEDFACF).Fill(28),
      Bytes().U32BE(0xCAFEBABE).U32BE(2).Fill(40),
  };
  for (const Bytes& head : heads) {
    int32_t result = 0;
    RunParser<Mp3Parser>(Concat({head, audio}), &result);
    EXPECT_EQ(result, kFail);
  }
}

// Buffers that hold no MPEG audio, refused by the parser and, as the last
// resort of the content pass, by the whole cascade.
TEST(Mp3Parser, NoiseIsRefused) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (size_t n : {size_t{16}, size_t{4096}, size_t{600000}}) {
    cases.push_back({"zeros " + std::to_string(n), std::vector<uint8_t>(n, 0)});
    cases.push_back({"0xFF " + std::to_string(n), std::vector<uint8_t>(n, 0xFF)});
  }
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(seed <= 8 ? 64 * 1024 : 600000);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    cases.push_back({"random seed " + std::to_string(seed), std::move(bytes)});
  }
  std::string text;
  while (text.size() < 100000)
    text += "The quick brown fox jumps over the lazy dog. 0123456789 ~!@#$%^&*()_+\n";
  cases.push_back({"ASCII text", std::vector<uint8_t>(text.begin(), text.end())});
  // Frame sync everywhere, but every header has the forbidden bit-rate index 15.
  Bytes reserved;
  while (reserved.size() < 100000) reserved.U32BE(0xFFFBFC00);
  cases.push_back({"reserved headers", reserved.data()});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    RunParser<Mp3Parser>(c.bytes, &result);
    EXPECT_EQ(result, kFail);
    test::VectorSource source(c.bytes);
    Reader reader(&source);
    EXPECT_EQ(OpenParser(&reader, TAV_FORMAT_UNKNOWN, 0, nullptr), nullptr);
    EXPECT_EQ(OpenParser(&reader, TAV_FORMAT_MPEG_AUDIO, 0, nullptr), nullptr);
  }
}

TEST(Mp3Parser, CascadeReachesTheLastSlot) {
  const std::vector<uint8_t> bytes = Stream(kMpeg1L3Stereo, 30000);
  for (int32_t code : {TAV_FORMAT_UNKNOWN, TAV_FORMAT_MPEG_AUDIO, TAV_FORMAT_AVI}) {
    SCOPED_TRACE(code);
    test::VectorSource source(bytes);
    Reader reader(&source);
    auto parser = OpenParser(&reader, code, 0, nullptr);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(IntProp(*parser, TAV_PROP_FORMAT_CODE), TAV_FORMAT_MPEG_AUDIO);
  }
}

}  // namespace
}  // namespace tav
