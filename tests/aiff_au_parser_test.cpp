/*
 * Builds AIFF, AIFF-C and AU files byte by byte in memory, runs AiffAuParser over them and
 * compares the reported properties with expected values. The AIFF builders nest: CommBody writes
 * the fixed fields, Chunk adds identifier and size, Form joins chunks into a file, and Aiff and
 * Aifc supply usual chunk orders; Au writes a flat header instead. ParseAiffAu returns the parser
 * and stores its result code, so tests check the code first and then read properties from the
 * parser. Later tests compare files from the test data with ffprobe's output, and the last one
 * goes through the public handle functions.
 */
#include "parsers/audio/aiff_au_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "codecs/codec_names.h"
#include "support/id3_builder.h"
#include "support/probe_json.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::AudioProp;
using test::Bytes;
using test::HasProp;
using test::IntProp;
using test::RunParser;
using test::TextProp;

using Extended = std::array<uint8_t, 10>;

// The 80-bit extended form of a whole number of Hz.
Extended ExtendedOf(uint32_t hz) {
  // Value initialization clears all ten bytes, so zero needs no further work.
  Extended e{};
  // Zero has no set bit: the search below would step past bit 0 and shift by a negative amount,
  // which is undefined.
  if (hz == 0) return e;
  int top = 31;
  while (((hz >> top) & 1) == 0) --top;
  // The exponent is stored with a bias of 16383. For 44100 (0xAC44) the top set bit is 15, so the
  // field is 16398, or 0x400E.
  const uint32_t exponent = 16383 + static_cast<uint32_t>(top);
  // This format stores the leading 1 explicitly, so the top set bit has to land on bit 63. 44100
  // moves up by 48 and gives the mantissa bytes AC 44 followed by zeros.
  const uint64_t mantissa = uint64_t{hz} << (63 - top);
  e[0] = static_cast<uint8_t>(exponent >> 8);
  e[1] = static_cast<uint8_t>(exponent);
  // The mantissa goes out most significant byte first: the shift runs 56, 48, down to 0.
  for (int i = 0; i < 8; ++i) e[2 + i] = static_cast<uint8_t>(mantissa >> (56 - 8 * i));
  return e;
}

// An IFF chunk: identifier, big-endian size, body, a pad byte after an odd
// body.
Bytes Chunk(const std::string& id, const Bytes& body) {
  // The size field counts the body without the pad byte. A 5-byte body is stored with size 5 but
  // takes 8 + 5 + 1 = 14 bytes, so a walk must round the size up to find the next chunk.
  Bytes b;
  b.Text(id).U32BE(static_cast<uint32_t>(body.size())).Append(body);
  if (body.size() & 1) b.U8(0);
  return b;
}

// Wraps chunks into a whole file. The size covers the 4-byte type and the chunks but not the 8
// bytes before it, so a form without chunks has size 4 and is 12 bytes long. Some tests append raw
// bytes to the result; the form's size then no longer covers the whole file.
Bytes Form(const std::string& type, const std::vector<Bytes>& chunks) {
  Bytes body;
  body.Text(type);
  for (const Bytes& c : chunks) body.Append(c);
  Bytes b;
  b.Text("FORM").U32BE(static_cast<uint32_t>(body.size())).Append(body);
  return b;
}

// Common chunk body: channels, frames, bits, rate, then whatever follows.
Bytes CommBody(uint16_t channels, uint32_t frames, uint16_t bits, const Extended& rate) {
  // The fields take 2 + 4 + 2 + 10 = 18 bytes, the smallest common chunk the parser accepts.
  // AIFF-C callers append a compression type and name behind them.
  Bytes b;
  b.U16BE(channels).U32BE(frames).U16BE(bits);
  for (uint8_t x : rate) b.U8(x);
  return b;
}

// A complete AIFF file with the given chunks in front of the common chunk. The sound chunk holds
// 64 data bytes whatever the frame count says, so expected durations follow from the frames field
// and expected bit rates from the small real file size.
Bytes Aiff(uint16_t channels, uint32_t frames, uint16_t bits, uint32_t hz,
           const std::vector<Bytes>& before = {}) {
  std::vector<Bytes> chunks = before;
  chunks.push_back(Chunk("COMM", CommBody(channels, frames, bits, ExtendedOf(hz))));
  chunks.push_back(Chunk("SSND", Bytes().U32BE(0).U32BE(0).Fill(64)));
  return Form("AIFF", chunks);
}

// AIFF-C common chunk with a compression type and a counted name.
Bytes AifcComm(uint32_t frames, uint32_t hz, const std::string& type, const std::string& name) {
  // The type and the name's count byte bring the body to 23 bytes plus the name. The count is a
  // single byte, so a name can have at most 255 characters.
  Bytes body = CommBody(1, frames, 16, ExtendedOf(hz));
  body.Text(type).U8(static_cast<uint32_t>(name.size())).Text(name);
  return Chunk("COMM", body);
}

// A complete AIFF-C file around a given common chunk. The version chunk stands first, so each of
// these files also makes the parser step over a chunk before it reaches the common chunk.
Bytes Aifc(const Bytes& comm) {
  return Form("AIFC", {Chunk("FVER", Bytes().U32BE(0xA2805140)), comm,
                       Chunk("SSND", Bytes().U32BE(0).U32BE(0).Fill(32))});
}

// Returns the parser so that its properties can be read after the run; the outcome of the parse
// goes to the result pointer.
std::unique_ptr<AiffAuParser> ParseAiffAu(const std::vector<uint8_t>& bytes, int32_t* result) {
  return RunParser<AiffAuParser>(bytes, result);
}

// Besides ordinary rates this fixes the results for unusual input: a negative number gives 0, zero
// gives 1, and exponents too large to convert give fixed values. Bytes left out of an initializer
// are zero.
TEST(ExtendedToInt, Rates) {
  struct Case {
    const char* name;
    Extended bytes;
    uint32_t hz;
  };
  // For 22050.5 the exponent 0x400D means 2^14 and the mantissa starts with 0xAC45 = 44101, so the
  // value is 44101 / 2, and the half is dropped. For 2^29 + 1 the last 1 sits in the fourth
  // mantissa byte, so a conversion that reads fewer bytes would lose it. That number has 28 as its
  // second byte, the largest one here that is still converted; 29 and above give 800000000.
  const Case cases[] = {
      {"44100", {0x40, 0x0E, 0xAC, 0x44}, 44100},
      {"8000", {0x40, 0x0B, 0xFA}, 8000},
      {"96000 built", ExtendedOf(96000), 96000},
      {"11025 built", ExtendedOf(11025), 11025},
      {"2^29 + 1 uses the low byte", ExtendedOf(536870913), 536870913},
      {"fraction truncated (22050.5)", {0x40, 0x0D, 0xAC, 0x45}, 22050},
      {"zero", {}, 1},
      {"one", {0x3F, 0xFF, 0x80}, 1},
      {"negative", {0xC0, 0x0E, 0xAC, 0x44}, 0},
      {"exponent byte 0x41", {0x41, 0x00, 0x80}, 67108864},
      {"second byte 29", {0x40, 29, 0x80}, 800000000},
      {"second byte 255", {0x40, 0xFF, 0xFF}, 800000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtendedToInt(c.bytes.data()), c.hz);
  }
}

// The duration is frames divided by rate, cut to whole seconds before it becomes milliseconds:
// 15200 / 8000 = 1.9 gives 1000.
TEST(AiffParser, PlainAiff) {
  struct Case {
    const char* name;
    uint16_t channels;
    uint32_t frames;
    uint16_t bits;
    uint32_t hz;
    // The sample size rounded up to whole bytes, as the audio record reports it: 12 bits become
    // 16.
    uint16_t record_bits;
    const char* codec;
    uint32_t duration_ms;
  };
  const Case cases[] = {
      {"10 s stereo 16 bit", 2, 441000, 16, 44100, 16, "PCM(16 bits)", 10000},
      {"12 bits round up to 16", 1, 8000, 12, 8000, 16, "PCM(16 bits)", 1000},
      {"1.9 s counts whole seconds", 1, 15200, 8, 8000, 8, "PCM(8 bits)", 1000},
      {"24 bit", 2, 96000, 24, 48000, 24, "PCM(24 bits)", 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Aiff(c.channels, c.frames, c.bits, c.hz);
    int32_t result = 0;
    auto p = ParseAiffAu(file, &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_AIFF_AU);
    EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), TAV_SUBTYPE_AIFF);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
    // Format tag and block alignment are fields of the WAVE record with no source in a common
    // chunk, so they are expected to stay 0.
    const AudioFormatRecord r = AudioProp(*p);
    EXPECT_EQ(r.channels, c.channels);
    EXPECT_EQ(r.samples_per_sec, c.hz);
    EXPECT_EQ(r.bits_per_sample, c.record_bits);
    EXPECT_EQ(r.format_tag, 0);
    EXPECT_EQ(r.block_align, 0);
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), c.codec);
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
    // The bit rate counts the whole file, headers included, over the whole seconds. The first case
    // is 12 + 26 + 80 = 118 bytes, so 944 bits over 10 s give 94. The division works because the
    // cases here last at least one second.
    EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE),
              static_cast<int64_t>(file.size() * 8) / (c.duration_ms / 1000));
  }
}

// 4000 frames at 8000 Hz are half a second, which counts as 0 whole seconds. The duration is still
// reported as 0, but the bit rate, which would divide by it, is left out.
TEST(AiffParser, UnderOneSecondHasNoBitRate) {
  int32_t result = 0;
  auto p = ParseAiffAu(Aiff(1, 4000, 16, 8000), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 0);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_BIT_RATE));
}

// The common chunk is found by walking chunk sizes: after a comments chunk
// (which a word scan would take for the common chunk), after an odd-sized
// chunk whose padding puts "COMM" off a multiple of 4, and after an
// instrument chunk.
TEST(AiffParser, ChunksBeforeTheCommonChunk) {
  // The body is 2 + 4 + 2 + 2 bytes of fields and 16 of text, 26 in all, so the common chunk
  // behind it starts at byte 46, also off a multiple of 4.
  const Bytes comment =
      Chunk("COMT", Bytes().U16BE(1).U32BE(0x7C25B080).U16BE(0).U16BE(16).Text("Processed by SoX"));
  // With its pad byte this chunk takes 14 bytes and the common chunk starts at byte 26. A walk
  // that skips just the stated 5 bytes would look for it at byte 25.
  const Bytes odd_name = Chunk("NAME", Bytes().Text("abcde"));
  const Bytes instrument = Chunk("INST", Bytes().Fill(20, 0x40));
  // The text and seven more bytes fill exactly the ten bytes of an ID3v2 header, so no frames
  // follow it.
  const Bytes id3 = Chunk("ID3 ", Bytes().Text("ID3").Fill(7));
  struct Case {
    const char* name;
    std::vector<Bytes> before;
  };
  const Case cases[] = {
      {"comments (26 bytes)", {comment}},
      {"odd-sized chunk", {odd_name}},
      {"instrument", {instrument}},
      {"several", {odd_name, comment, id3, instrument}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    // 16000 frames at 8000 Hz give the 2000 ms expected in each case. A wrong step in the walk
    // would fail the parse or read other numbers.
    auto p = ParseAiffAu(Aiff(2, 16000, 16, 8000, c.before), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(AudioProp(*p).samples_per_sec, 8000u);
    EXPECT_EQ(AudioProp(*p).channels, 2);
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 2000);
  }
}

TEST(AiffParser, Refusals) {
  // The annotation's body is a complete, valid common chunk. A search for the identifier would
  // accept it; the walk skips the annotation as a whole and finds no common chunk.
  Bytes comm_in_data = Form("AIFF", {Chunk("ANNO", Bytes().Text("COMM").U32BE(18).Append(
                                                       CommBody(1, 8000, 16, ExtendedOf(8000))))});
  // The body is 2 + 4 + 2 + 8 = 16 bytes and its size field says so. This differs from a chunk
  // that states 18 bytes and is cut off by the end of the file, which is accepted.
  Bytes short_comm = Form("AIFF", {Chunk("COMM", Bytes().U16BE(1).U32BE(8000).U16BE(16).Fill(8))});
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"empty", Bytes()},
      {"other magic", Bytes().Text("RIFF").U32BE(4).Text("WAVE")},
      {"FORM alone", Bytes().Text("FORM").U32BE(0)},
      {"no common chunk", Form("AIFF", {Chunk("SSND", Bytes().Fill(16))})},
      {"COMM only inside another chunk", comm_in_data},
      {"other form type", Form("8SVX", {Chunk("VHDR", Bytes().Fill(20))})},
      {"common chunk under 18 bytes", short_comm},
      {"chunk runs past the end", Form("AIFF", {}).Text("SSND").U32BE(0x7FFFFFF0).Fill(8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    ParseAiffAu(c.file, &result);
    EXPECT_EQ(result, kFail);
  }
}

// A source that claims more bytes than it holds.
class OversizedSource final : public ByteSource {
 public:
  // Takes the bytes by value and moves them into the inner source, which then owns them.
  explicit OversizedSource(std::vector<uint8_t> data) : inner_(std::move(data)) {}
  // Claims 2^40 bytes, so a check of a position against the file size does not stop the walk; the
  // end shows in reads that deliver nothing.
  uint64_t TAV_MEMBERCALL GetSize() override { return uint64_t{1} << 40; }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    return inner_.Read(dst, length, got);
  }
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    return inner_.Seek(offset, origin);
  }
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  // Nothing to free here: the source is a local variable of the test and goes away with it.
  void TAV_MEMBERCALL Release(uint32_t) override {}

 private:
  test::VectorSource inner_;
};

// The walk to the common chunk is bounded by the file alone: any number of
// chunks may stand before it, and a walk that stops making progress ends.
TEST(AiffParser, LongWalks) {
  // 5000 empty chunks of 8 bytes put 40,000 bytes before the common chunk. That is far more than
  // the 1,024 chunks whose tags are read, so the two limits must stay separate.
  std::vector<Bytes> before(5000, Chunk("JUNK", Bytes()));
  int32_t result = 0;
  auto p = ParseAiffAu(Aiff(1, 8000, 16, 8000, before), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 1000);

  // Past the bytes the source holds, reads deliver nothing.
  OversizedSource source(Form("AIFF", {Chunk("SSND", Bytes().Fill(16))}));
  // The parser takes a pointer to the reader and the reader one to the source. Declared in this
  // order, they are destroyed in reverse, and no pointer outlives its target.
  Reader reader(&source);
  AiffAuParser parser(&reader);
  // The sound chunk ends at byte 36, where the real bytes end too. The walk has to give up there
  // instead of going on through the claimed size.
  EXPECT_EQ(parser.Parse(), kFail);
}

// A file that ends inside the sample rate is AIFF, without description.
TEST(AiffParser, SampleRateCutOff) {
  // The chunk states 18 bytes but only 10 follow: channels, frames, bits and the first two bytes
  // of the rate. The empty form in front supplies the 12-byte file header.
  Bytes file = Form("AIFF", {});
  file.Text("COMM").U32BE(18).U16BE(2).U32BE(1000).U16BE(16).U8(0x40).U8(0x0E);
  int32_t result = 0;
  auto p = ParseAiffAu(file, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_AIFF_AU);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), TAV_SUBTYPE_AIFF);
  for (int32_t id :
       {TAV_PROP_AUDIO_FORMAT, TAV_PROP_AUDIO_CODEC, TAV_PROP_DURATION, TAV_PROP_AUDIO_BIT_RATE})
    EXPECT_FALSE(HasProp(*p, id)) << id;
}

// The first byte, 0xC0, has the sign bit set, so the rate converts to 0. The audio record is still
// reported with that 0, while the duration, which would divide by it, is left out.
TEST(AiffParser, NegativeRateGivesNoDuration) {
  Bytes file = Form("AIFF", {Chunk("COMM", CommBody(1, 8000, 16, {0xC0, 0x0B, 0xFA}))});
  int32_t result = 0;
  auto p = ParseAiffAu(file, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(AudioProp(*p).samples_per_sec, 0u);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_DURATION));
}

// Frames in the common chunk can be packets, so the duration multiplies them first: 1000 packets
// of 64 frames at 8000 Hz are 8 s, and 100 packets of 160 are 2 s. The types marked -1 get no
// duration at all.
TEST(AifcParser, CompressionTypes) {
  struct Case {
    const char* name;
    Bytes comm;
    const char* codec;    // null: no name
    int64_t duration_ms;  // -1: none
  };
  // The name depends on the chunk's size. At 22 bytes the chunk ends after the type, and the type
  // serves as the name. From 23 bytes on the counted name is used, and when that is empty no codec
  // is reported. At 19 bytes there is not even a full type.
  const Case cases[] = {
      {"ima4 counts 64 frames a packet", AifcComm(1000, 8000, "ima4", "IMA 4:1"), "IMA 4:1", 8000},
      {"Qclp counts 160", AifcComm(100, 8000, "Qclp", "Qualcomm"), "Qualcomm", 2000},
      {"QDM2 has no duration", AifcComm(1000, 44100, "QDM2", "QDesign"), "QDesign", -1},
      {"MAC3 has no duration", AifcComm(1000, 8000, "MAC3", "MACE 3-to-1"), "MACE 3-to-1", -1},
      {"MAC6 has no duration", AifcComm(1000, 8000, "MAC6", "MACE 6-to-1"), "MACE 6-to-1", -1},
      {"NONE named by its stored name", AifcComm(16000, 8000, "NONE", "not compressed"),
       "not compressed", 2000},
      {"22-byte chunk named by its type",
       Chunk("COMM", CommBody(1, 16000, 16, ExtendedOf(8000)).Text("sowt")), "sowt", 2000},
      {"23-byte chunk has no name",
       Chunk("COMM", CommBody(1, 16000, 16, ExtendedOf(8000)).Text("sowt").U8(0)), nullptr, 2000},
      {"empty counted name", AifcComm(16000, 8000, "sowt", ""), nullptr, 2000},
      {"19-byte chunk: no type, no name",
       Chunk("COMM", CommBody(1, 16000, 16, ExtendedOf(8000)).U8(0)), nullptr, 2000},
      // 2^28 packets of 64 frames overflow 32 bits; the duration still comes out.
      {"ima4 frame count beyond 32 bits", AifcComm(0x10000000, 44100, "ima4", "x"), "x",
       int64_t{0x10000000} * 64 / 44100 * 1000},
  };
  // The overflow case works out to 2^34 frames, or 389566 whole seconds at 44100 Hz. In 32 bits
  // the product would wrap to 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p = ParseAiffAu(Aifc(c.comm), &result);
    ASSERT_EQ(result, kOk);
    // AIFF-C is reported under the same subtype as plain AIFF.
    EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), TAV_SUBTYPE_AIFF);
    if (c.codec != nullptr)
      EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), c.codec);
    else
      EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_CODEC));
    if (c.duration_ms >= 0)
      EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
    else
      EXPECT_FALSE(HasProp(*p, TAV_PROP_DURATION));
  }
}

// Checks three ways a stored name can end: at the length limit, at the end of the file, and at a
// zero byte.
TEST(AifcParser, CompressionNameBounds) {
  // Names hold at most 99 characters.
  const std::string long_name(200, 'n');
  int32_t result = 0;
  auto p = ParseAiffAu(Aifc(AifcComm(8000, 8000, "NONE", long_name)), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), std::string(99, 'n'));

  // A name cut off by the end of the file names nothing; the file is still
  // accepted.
  Bytes cut = Form("AIFC", {});
  // The chunk claims 40 bytes and the name 20, but the file stops after 7 characters of it. The
  // fixed fields are complete, so the duration of 8000 / 8000 = 1 s is still reported.
  cut.Text("COMM").U32BE(40).Append(CommBody(1, 8000, 16, ExtendedOf(8000))).Text("NONE").U8(20);
  cut.Text("not com");
  p = ParseAiffAu(cut, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_CODEC));
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 1000);

  // A name that stops at a zero byte.
  p = ParseAiffAu(Aifc(AifcComm(8000, 8000, "NONE", std::string("ab\0cd", 5))), &result);
  ASSERT_EQ(result, kOk);
  // The explicit length of 5 puts all five bytes into the file; the reported name ends before the
  // zero.
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "ab");
}

// Six 32-bit words make the 24-byte header. The size field holds the length of the data alone,
// without any bytes between the header and the data offset.
Bytes Au(bool big_endian, uint32_t offset, uint32_t encoding, uint32_t hz, uint32_t channels,
         size_t data_bytes) {
  Bytes b;
  if (big_endian) {
    b.Text(".snd").U32BE(offset).U32BE(static_cast<uint32_t>(data_bytes)).U32BE(encoding);
    b.U32BE(hz).U32BE(channels);
  } else {
    // The little-endian form has the magic's bytes reversed as well, as if it were a 32-bit word
    // like the others.
    b.Text("dns.").U32LE(offset).U32LE(static_cast<uint32_t>(data_bytes)).U32LE(encoding);
    b.U32LE(hz).U32LE(channels);
  }
  // Bridges the gap up to the data offset. An offset of 24 or less adds nothing, and the
  // subtraction would wrap below 24 without this check.
  if (offset > 24) b.Fill(offset - 24);
  return b.Fill(data_bytes, 0x55);
}

// The duration is data bytes divided by bytes per frame and by rate, in whole seconds: 32000 / (2
// × 2) / 8000 = 1. Encodings without a fixed sample size report 0 bits and no duration, and a zero
// channel count or rate also leaves it out instead of dividing by zero.
TEST(AuParser, Encodings) {
  struct Case {
    const char* name;
    uint32_t encoding;
    uint32_t channels;
    uint32_t hz;
    size_t data_bytes;
    const char* codec;
    uint16_t bits;
    int64_t duration_ms;  // -1: none
  };
  const Case cases[] = {
      {"16-bit stereo", 3, 2, 8000, 32000, "16-bit linear PCM", 16, 1000},
      {"u-law 2.5 s", 1, 1, 8000, 20000, "8-bit ISDN u-law", 8, 2000},
      {"A-law", 27, 1, 8000, 16000, "8-bit ISDN A-law", 8, 2000},
      {"8-bit linear", 2, 1, 8000, 8000, "8-bit linear PCM", 8, 1000},
      {"24-bit", 4, 2, 8000, 48000, "24-bit linear PCM", 24, 1000},
      {"32-bit", 5, 1, 8000, 64000, "32-bit linear PCM", 32, 2000},
      {"float", 6, 1, 4000, 16000, "32-bit float", 32, 1000},
      {"double", 7, 1, 1000, 8000, "64-bit double precision float", 64, 1000},
      {"G721", 23, 1, 8000, 4000, "G721 32kbs ADPCM", 0, -1},
      {"G722", 24, 1, 8000, 4000, "G722 64 kbs ADPCM (unsupported)", 0, -1},
      {"G723 24", 25, 1, 8000, 4000, "G723 24kbs ADPCM", 0, -1},
      {"G723 40", 26, 1, 8000, 4000, "G723 40kbs ADPCM", 0, -1},
      {"NeXT", 19, 1, 8000, 4000, "Weird NeXT encoding format (unsupported)", 0, -1},
      {"12 is unknown", 12, 1, 8000, 4000, "Unknown", 0, -1},
      {"0 is unknown", 0, 1, 8000, 4000, "Unknown", 0, -1},
      {"28 is unknown", 28, 1, 8000, 4000, "Unknown", 0, -1},
      {"no channels", 3, 0, 8000, 4000, "16-bit linear PCM", 16, -1},
      {"no sample rate", 3, 1, 0, 4000, "16-bit linear PCM", 16, -1},
      {"under a second", 3, 1, 8000, 8000, "16-bit linear PCM", 16, 0},
  };
  // Each case runs in both byte orders with the same expectations, so a field read in the wrong
  // order shows up.
  for (bool big_endian : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (big_endian ? " (.snd)" : " (dns.)"));
      const Bytes file = Au(big_endian, 24, c.encoding, c.hz, c.channels, c.data_bytes);
      int32_t result = 0;
      auto p = ParseAiffAu(file, &result);
      ASSERT_EQ(result, kOk);
      EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_AIFF_AU);
      EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), TAV_SUBTYPE_AU);
      EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
      EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), c.codec);
      const AudioFormatRecord r = AudioProp(*p);
      EXPECT_EQ(r.channels, c.channels);
      EXPECT_EQ(r.samples_per_sec, c.hz);
      EXPECT_EQ(r.bits_per_sample, c.bits);
      EXPECT_EQ(r.format_tag, 0);
      EXPECT_EQ(r.avg_bytes_per_sec, 0u);
      if (c.duration_ms < 0) {
        EXPECT_FALSE(HasProp(*p, TAV_PROP_DURATION));
        EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_BIT_RATE));
        continue;
      }
      EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
      // The bit rate includes the header: the u-law case has 24 + 20000 bytes, so 160192 bits over
      // 2 s give 80096. A duration of 0 has no bit rate.
      if (c.duration_ms == 0)
        EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_BIT_RATE));
      else
        EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE),
                  static_cast<int64_t>(file.size() * 8) / (c.duration_ms / 1000));
    }
  }
}

// Frames come from the file size, not from the header's data size; the
// header counts from the data offset.
TEST(AuParser, DataOffset) {
  int32_t result = 0;
  // 8,000 frames of 2 × 2 bytes after a 40-byte header, 32,040 bytes in all.
  auto p = ParseAiffAu(Au(true, 40, 3, 8000, 2, 32000), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 1000);
  // The 40 header bytes count towards the bit rate but not towards the duration.
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 32040 * 8);

  // An offset beyond the end leaves no frames (not a wrapped count).
  p = ParseAiffAu(
      Bytes().Text(".snd").U32BE(0xFFFFFF00).U32BE(0).U32BE(3).U32BE(8000).U32BE(1).Fill(64),
      &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 0);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_BIT_RATE));

  // Accepted on the magic alone.
  p = ParseAiffAu(Bytes().Text(".snd"), &result);
  ASSERT_EQ(result, kOk);
  // With nothing behind the four magic bytes there is no encoding number to name, and the result
  // is the text for unknown encodings.
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "Unknown");

  // A byte-swapped magic of another kind (".sd" and a zero byte) is not AU.
  ParseAiffAu(Bytes().U8(0).Text("ds.").U32LE(24).U32LE(0).U32LE(3).U32LE(8000).U32LE(1), &result);
  EXPECT_EQ(result, kFail);
}

// Tags: the AIFF text chunks anywhere among the chunks, the AU annotation's
// "key=value" lines.  They never decide acceptance.
TEST(AiffAuParser, Tags) {
  const Bytes name = Chunk("NAME", Bytes().Text("Song"));
  const Bytes auth = Chunk("AUTH", Bytes().Text("Band"));
  // The chunk claims nearly 2 GB but holds four bytes; the tag is expected to be what is there.
  Bytes beyond = Bytes().Text("NAME").U32BE(0x7FFFFFF0).Text("Song");
  // The common chunk is looked for past the chunks whose tags are read.
  std::vector<Bytes> many(1100, Chunk("JUNK", Bytes()));
  // The author chunk becomes the eleventh, within the first 1,024 chunks; the name chunk is
  // appended behind all the others and lies past that limit. So the artist is reported and the
  // title is not.
  many.insert(many.begin() + 10, auth);
  many.push_back(name);
  // Puts the annotation directly behind the 24-byte header and sets the data offset to its end, so
  // the parser can tell the annotation's length from the offset.
  auto au = [](const std::string& annotation) {
    Bytes b;
    const uint32_t offset = static_cast<uint32_t>(24 + annotation.size());
    b.Text(".snd").U32BE(offset).U32BE(100).U32BE(3).U32BE(8000).U32BE(1).Text(annotation);
    return b.Fill(100, 0x55);
  };
  struct Case {
    const char* name;
    Bytes file;
    const char* title;  // null: absent
    const char* artist;
  };
  // Annotation keys match whatever their case, and lines without an equals sign are skipped. The
  // cut ID3 chunk has its tag size patched to the largest value the field can hold, far beyond the
  // chunk, so it yields no tags but does not make the parse fail.
  const Case kCases[] = {
      {"text chunks before the common chunk", Aiff(1, 8000, 16, 8000, {name, auth}), "Song",
       "Band"},
      {"text chunks after the sound data",
       Form("AIFF", {Chunk("COMM", CommBody(1, 8000, 16, ExtendedOf(8000))),
                     Chunk("SSND", Bytes().Fill(9)), auth, name}),
       "Song", "Band"},
      {"an ID3 chunk fills what the text chunks leave",
       Aiff(1, 8000, 16, 8000,
            {name,
             Chunk("ID3 ", test::Id3v23TextTag({{"TIT2", "Id3 Song"}, {"TPE1", "Id3 Band"}}))}),
       "Song", "Id3 Band"},
      {"a cut ID3 chunk",
       Aiff(1, 8000, 16, 8000,
            {Chunk("ID3 ",
                   Bytes(test::Id3v23TextTag({{"TIT2", "Id3 Song"}})).PatchU32BE(6, 0x7F7F7F7F))}),
       nullptr, nullptr},
      {"the first NAME fills the title",
       Aiff(1, 8000, 16, 8000, {name, Chunk("NAME", Bytes().Text("Other"))}), "Song", nullptr},
      {"a text chunk beyond the file",
       Form("AIFF", {Chunk("COMM", CommBody(1, 8000, 16, ExtendedOf(8000))), beyond}), "Song",
       nullptr},
      {"text chunks past the first 1,024 chunks are not read", Aiff(1, 8000, 16, 8000, many),
       nullptr, "Band"},
      {"AU annotation", au("Title=Song\nARTIST=Band\nAlbum=Record\nno equals\n\n"), "Song", "Band"},
      {"AU annotation ends at a zero", au(std::string("comment=x\0title=Song", 20)), nullptr,
       nullptr},
      {"AU without annotation", au(""), nullptr, nullptr},
      {"AU data offset beyond the file",
       Bytes()
           .Text(".snd")
           .U32BE(0xFFFFFF00)
           .U32BE(0)
           .U32BE(3)
           .U32BE(8000)
           .U32BE(1)
           .Text("title=Cut"),
       "Cut", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p = ParseAiffAu(c.file, &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_AIFF_AU);
    test::ExpectTextOrAbsent(*p, TAV_PROP_TITLE, c.title);
    test::ExpectTextOrAbsent(*p, TAV_PROP_AUTHOR, c.artist);
  }
}

// The real files, read through this parser's rules next to ffprobe's view:
// whole-second durations, bytes per sample rounded up, names by encoding or
// by the stored compression name.
TEST(AiffAuParser, RealFiles) {
  // Expected values come from two sides: channels, rate and duration from ffprobe, while subtype,
  // codec name and sample size are listed here because they follow the parser's own rules.
  struct Case {
    const char* file;
    uint32_t subtype;
    const char* codec;  // null: no name
    uint16_t bits;
  };
  const Case cases[] = {
      {"aiff_s16_stereo_sox.aiff", TAV_SUBTYPE_AIFF, "PCM(16 bits)", 16},
      {"aiff_s8_mono_sox.aiff", TAV_SUBTYPE_AIFF, "PCM(8 bits)", 8},
      {"aiff_s16_stereo.aiff", TAV_SUBTYPE_AIFF, "PCM(16 bits)", 16},
      {"aifc_none_sox.aifc", TAV_SUBTYPE_AIFF, "not compressed", 16},
      // ffmpeg writes an empty compression name.
      {"aifc_sowt.aifc", TAV_SUBTYPE_AIFF, nullptr, 16},
      {"aifc_ulaw.aifc", TAV_SUBTYPE_AIFF, nullptr, 8},
      {"aifc_alaw.aifc", TAV_SUBTYPE_AIFF, nullptr, 8},
      {"aifc_ima4.aifc", TAV_SUBTYPE_AIFF, nullptr, 8},  // 4-bit samples round up
      {"aifc_fl32.aifc", TAV_SUBTYPE_AIFF, nullptr, 32},
      {"au_ulaw8_mono_sox.au", TAV_SUBTYPE_AU, "8-bit ISDN u-law", 8},
      {"au_s16_mono_sox.au", TAV_SUBTYPE_AU, "16-bit linear PCM", 16},
      {"au_alaw_mono.au", TAV_SUBTYPE_AU, "8-bit ISDN A-law", 8},
      {"au_s16_stereo.au", TAV_SUBTYPE_AU, "16-bit linear PCM", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string relative = std::string("audio/") + c.file;
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(relative));
    // A missing data file would otherwise show up as a confusing parse failure.
    ASSERT_FALSE(bytes.empty());
    const std::string json = test::ProbeJson(relative);
    ASSERT_FALSE(json.empty());
    int32_t result = 0;
    auto p = ParseAiffAu(bytes, &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_AIFF_AU);
    EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), c.subtype);
    const AudioFormatRecord r = AudioProp(*p);
    EXPECT_EQ(r.channels, std::stoi(test::ProbeStream(json, "audio", "channels")));
    EXPECT_EQ(r.samples_per_sec,
              static_cast<uint32_t>(std::stoi(test::ProbeStream(json, "audio", "sample_rate"))));
    EXPECT_EQ(r.bits_per_sample, c.bits);
    if (c.codec != nullptr)
      EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), c.codec);
    else
      EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_CODEC));
    // ffprobe gives fractions of a second; the parser counts whole ones, so the fraction is
    // dropped before comparing.
    const double seconds = std::floor(std::stod(test::ProbeFormat(json, "duration")));
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), static_cast<int64_t>(seconds) * 1000);
    if (seconds >= 1)
      EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE),
                static_cast<int64_t>(bytes.size() * 8 / static_cast<size_t>(seconds)));
    else
      EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_BIT_RATE));
  }

  // sox -L writes the byte-swapped magic of the other AU family (".sd" and a
  // zero byte), which is not read.
  int32_t result = 0;
  ParseAiffAu(test::ReadFile(test::DataPath("audio/au_s16_stereo_le_sox.au")), &result);
  EXPECT_EQ(result, kFail);
}

// The stream list names each AIFF-C compression by ffprobe's codec
// identifier, whether or not the common chunk carries a compression name.
TEST(AiffAuFiles, CompressionTypesAsCodecIdentifiers) {
  struct Row {
    const char* fixture;
    const char16_t* codec_id;
  };
  const Row rows[] = {
      {"audio/aifc_alaw.aifc", u"pcm_alaw"},    {"audio/aifc_ulaw.aifc", u"pcm_mulaw"},
      {"audio/aifc_fl32.aifc", u"pcm_f32be"},   {"audio/aifc_ima4.aifc", u"adpcm_ima_qt"},
      {"audio/aifc_sowt.aifc", u"pcm_s16le"},   {"audio/aifc_none_sox.aifc", u"pcm_s16be"},
      {"audio/aiff_s16_stereo.aiff", u"pcm_s16be"},
  };
  for (const Row& row : rows) {
    const std::string path = test::DataPath(row.fixture);
    // Copies the path character by character into UTF-16, which is right for ASCII paths.
    const std::u16string wide(path.begin(), path.end());
    TAV_Handle h = TAV_OpenFile(reinterpret_cast<const TAV_Char*>(wide.c_str()));
    ASSERT_NE(h, nullptr) << row.fixture;
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    ASSERT_EQ(TAV_GetProperty(h, TAV_STREAM_PROP(0, TAV_STREAM_CODEC_ID), &type, &data, &size),
              TAV_OK)
        << row.fixture;
    // The returned size is used as a count of UTF-16 units, not bytes. The text is copied and
    // compared before the handle is closed.
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(data), static_cast<size_t>(size)),
              row.codec_id)
        << row.fixture;
    TAV_Close(h);
  }
}

}  // namespace
}  // namespace tav
