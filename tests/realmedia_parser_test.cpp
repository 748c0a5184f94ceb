/*
 * Builds RealMedia and RealAudio files byte by byte in memory, runs the parser over them and
 * checks the properties it leaves behind. Small builders each return one chunk or header. Rm joins
 * chunks behind a file header and closes them with a DATA chunk, and ParseRm hands the result to
 * the parser. Because the tests cut, patch or pad these bytes at fixed offsets, a changed field
 * width in a builder shifts what they hit. The last test of each of the two RealMedia groups
 * compares real sample files with ffprobe's report instead of hand-written values.
 */
#include "parsers/iso/realmedia_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "detect/cascade.h"
#include "model/stream_list.h"
#include "support/probe_json.h"
#include "support/stream_probe.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::AudioProp;
using test::Bytes;
using test::DoubleProp;
using test::HasProp;
using test::IntProp;
using test::TextProp;

// A RealMedia chunk: identifier, size of the whole chunk, object version.
Bytes RmChunk(const std::string& id, const Bytes& body) {
  // The 10 added to the body's size is the chunk header itself: 4 bytes of identifier, 4 of size
  // and 2 of version. A body of 40 bytes therefore declares 50, and an empty chunk declares 10,
  // the smallest size that still covers its own header.
  Bytes b;
  b.Text(id).U32BE(static_cast<uint32_t>(body.size() + 10)).U16BE(0).Append(body);
  return b;
}

// The declared 18 is the true length: 4 + 4 + 2 bytes of chunk header and two 32-bit fields. Tests
// that need a file without the closing DATA chunk start from this and append by hand.
Bytes RmfHeader() {
  return Bytes().Text(".RMF").U32BE(18).U16BE(0).U32BE(0).U32BE(4);
}

// The duration stands after five 32-bit fields, at offset 20 of the body. The other numbers are
// arbitrary but differ from the durations used in the tests, so a parser reading a neighbouring
// field would be noticed.
Bytes Prop(uint32_t duration_ms) {
  Bytes b;
  b.U32BE(90000).U32BE(80000).U32BE(1000).U32BE(500).U32BE(100);  // rates, packet sizes, count
  b.U32BE(duration_ms).U32BE(0).U32BE(0).U32BE(0).U16BE(2).U16BE(0);
  return RmChunk("PROP", b);
}

// Each text has a 16-bit length before it, unlike the 8-bit lengths in MDPR and RealAudio headers.
// Length and bytes come from the same string, so an embedded zero byte is written and counted like
// the others.
Bytes Cont(const std::string& title, const std::string& author) {
  Bytes b;
  b.U16BE(static_cast<uint32_t>(title.size())).Text(title);
  b.U16BE(static_cast<uint32_t>(author.size())).Text(author);
  b.U16BE(4).Text("(c)X").U16BE(0);
  return RmChunk("CONT", b);
}

// The fixed part is 30 bytes: one 16-bit field, six 32-bit fields and the 32-bit duration. Tests
// that cut an MDPR chunk write it as Fill(30) and go on with the name's length. The rate just
// before the expected one is twice as large, so taking the wrong field gives a doubled bit rate.
// Name and MIME type have 8-bit lengths, the type-specific data a 32-bit one.
Bytes Mdpr(const std::string& mime, const Bytes& data, uint32_t bit_rate, uint32_t duration_ms) {
  Bytes b;
  b.U16BE(0).U32BE(bit_rate * 2).U32BE(bit_rate).U32BE(1000).U32BE(500).U32BE(0).U32BE(0);
  b.U32BE(duration_ms).U8(10).Text("The Stream");
  b.U8(static_cast<uint32_t>(mime.size())).Text(mime);
  b.U32BE(static_cast<uint32_t>(data.size())).Append(data);
  return RmChunk("MDPR", b);
}

// The header is exactly the 34 bytes its first field declares, provided the codec has four
// characters; another length would move the fields behind it. Width stands at offset 12, height at
// 14 and the frame rate at 22. The frame rate is passed raw, since its meaning depends on its
// size, as the FrameRates test shows.
Bytes RealVideo(const std::string& codec, uint16_t width, uint16_t height, uint32_t frame_rate) {
  Bytes b;
  b.U32BE(34).Text("VIDO").Text(codec).U16BE(width).U16BE(height).U16BE(12).U32BE(0);
  return b.U32BE(frame_rate).U32BE(0).U32BE(0);
}

// The defaults describe a complete version 5 header that the parser accepts, so a test changes
// only the fields it is about. For version 5 both the interleaver and the codec need four
// characters, because that layout writes them without a length.
struct RaHeader {
  uint16_t version = 5;
  std::string codec = "cook";
  uint16_t rate = 44100;
  uint16_t bits = 16;
  uint16_t channels = 2;
  uint16_t block_align = 640;
  std::string interleaver = "genr";
  uint32_t a = 0;  // the duration numbers of the file form
  uint32_t b = 0;
  std::string title;
  std::string author;
};

// A RealAudio header of version 4 or 5 as it stands in a stream's
// type-specific data or at the start of a RealAudio file; the title and
// author end it.
Bytes RealAudio(const RaHeader& h) {
  // The offsets noted at the line ends hold for both versions up to 47; from there the layouts
  // part. Tests resize the result to such offsets, so they must stay right when a field is
  // changed.
  Bytes b;
  b.Text(".ra").U8(0xFD).U16BE(h.version).U16BE(0).Text(h.version == 4 ? ".ra4" : ".ra5");
  b.U32BE(0x100000).U16BE(h.version).U32BE(0x4E).U16BE(6).U32BE(0x200);  // up to 28
  b.U32BE(h.a).U32BE(h.b).U32BE(0);                                      // 28..39
  b.U16BE(16).U16BE(h.block_align).U16BE(0).U16BE(0);                    // 40..47
  // Version 4 puts a length byte before the interleaver and the codec, so the codec's place
  // depends on the interleaver: with four characters the codec's length is at 61 and its text at
  // 62. Other versions, 6 included, get the version 5 layout, where the codec is fixed at 66..69.
  if (h.version == 4) {
    b.U16BE(h.rate).U16BE(0).U16BE(h.bits).U16BE(h.channels);  // 48..55
    b.U8(static_cast<uint32_t>(h.interleaver.size())).Text(h.interleaver);
    b.U8(static_cast<uint32_t>(h.codec.size())).Text(h.codec);
  } else {
    b.Fill(6).U16BE(h.rate).U16BE(0).U16BE(h.bits).U16BE(h.channels);  // 48..61
    b.Text(h.interleaver).Text(h.codec);                               // 62..69
  }
  // With empty texts a version 4 header of four-character ids ends at 71 bytes and a version 5
  // header at 75. Both are under the 100 bytes that a RealAudio file must exceed to be described,
  // which is why file tests append padding.
  b.Fill(3).U8(static_cast<uint32_t>(h.title.size())).Text(h.title);
  return b.U8(static_cast<uint32_t>(h.author.size())).Text(h.author);
}

// A version 3 RealAudio file header.
Bytes RealAudio3(uint16_t channels, uint16_t bits, uint32_t rate, uint32_t duration_ms,
                 const std::string& title, const std::string& author) {
  // The rate is stored multiplied by 8, so 8000 goes into the file as 64000 and the test expects
  // 8000 back. The title's length byte is at offset 22, the place where the cut-title case below
  // shortens the header.
  Bytes b;
  b.Text(".ra").U8(0xFD).U16BE(3).U16BE(0x20).U16BE(channels).U32BE(bits).U32BE(rate * 8);
  b.U32BE(duration_ms).U8(static_cast<uint32_t>(title.size())).Text(title);
  return b.U8(static_cast<uint32_t>(author.size())).Text(author);
}

// The DATA chunk at the end has a 48-byte body, so its declared size of 58 is real and the streams
// before it are not the last thing in the file.
Bytes Rm(const std::vector<Bytes>& chunks) {
  Bytes b = RmfHeader();
  for (const Bytes& c : chunks) b.Append(c);
  return b.Append(RmChunk("DATA", Bytes().U32BE(0).U32BE(0).Fill(40)));
}

// The two MIME types that mark a stream as single-rate audio or video. They are arrays rather than
// pointers so that sizeof gives the length, plus one for the closing zero byte.
constexpr char kAudio[] = "audio/x-pn-realaudio";
constexpr char kVideo[] = "video/x-pn-realvideo";

// Hands back the parser so that its properties can be read after the parse; the outcome goes to
// result, which callers check before looking at any property.
std::unique_ptr<RealMediaParser> ParseRm(const std::vector<uint8_t>& bytes, int32_t* result) {
  return test::RunParser<RealMediaParser>(bytes, result);
}

TEST(RealMediaParser, VideoAndAudio) {
  // The three durations differ on purpose: 61000 in PROP, 60000 for video and 60500 for audio.
  // Each property can then be traced to the chunk it was taken from. The empty CONT texts must
  // leave no title property at all.
  const Bytes file = Rm({Prop(61000), Cont("", ""),
                         Mdpr(kVideo, RealVideo("RV40", 640, 480, 0x001E0000), 500000, 60000),
                         Mdpr(kAudio, RealAudio(RaHeader{}), 64000, 60500)});
  int32_t result = 0;
  auto p = ParseRm(file, &result);
  ASSERT_EQ(result, kOk);
  // The frame rate field 0x001E0000 is 30 × 65536, hence 30.0 below. The stored type of the width
  // is checked too, because a 16-bit property would read as the same number through IntProp. No
  // byte rate is derived from the stream's bit rate, so avg_bytes_per_sec stays 0.
  EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_REALMEDIA);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SEEKABLE), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 640);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HEIGHT), 480);
  EXPECT_EQ(p->store().FindProperty(TAV_PROP_WIDTH)->type, PropertyType::kInt16);
  EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_FRAME_RATE), 30.0);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "RV40");
  EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_BIT_RATE), 500000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 64000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_DURATION), 60000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_DURATION), 60500);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 61000);  // from PROP
  const AudioFormatRecord r = AudioProp(*p);
  EXPECT_EQ(r.format_tag, 0x2004);
  EXPECT_EQ(r.channels, 2);
  EXPECT_EQ(r.samples_per_sec, 44100u);
  EXPECT_EQ(r.bits_per_sample, 16);
  EXPECT_EQ(r.block_align, 640);
  EXPECT_EQ(r.avg_bytes_per_sec, 0u);
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "Real Audio");  // named through its tag
  EXPECT_FALSE(HasProp(*p, TAV_PROP_TITLE));
  EXPECT_FALSE(HasProp(*p, TAV_PROP_MULTI_RATE));
}

TEST(RealMediaParser, FrameRates) {
  struct Case {
    uint32_t field;
    double fps;
  };
  // Fields up to and including 0x10000 are whole frames per second, larger ones are 16.16 fixed
  // point. So 0x10000 gives 65536.0 and not 1.0, while 0x00190000 is 1638400 ÷ 65536 = 25.0.
  // 0x001DF854 keeps its fraction, about 29.97.
  const Case cases[] = {
      {25, 25.0},
      {0x10000, 65536.0},
      {0x00190000, 25.0},
      {0x001DF854, 0x001DF854 / 65536.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    int32_t result = 0;
    auto p = ParseRm(Rm({Mdpr(kVideo, RealVideo("RV30", 320, 240, c.field), 1000, 0)}), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_FRAME_RATE), c.fps);
  }
}

TEST(RealMediaParser, Durations) {
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    int64_t duration_ms;  // -1: none
  };
  const Bytes video = Mdpr(kVideo, RealVideo("RV40", 16, 16, 25), 1, 60000);
  const Bytes audio = Mdpr(kAudio, RealAudio(RaHeader{}), 1, 60500);
  // The stream durations stand in only when PROP gives 0 or is missing, and only when both audio
  // and video have one; then the larger counts, in either chunk order. With Prop(0) and video
  // alone the property exists and is 0, whereas without PROP it does not exist. That is why 0 and
  // -1 are different expectations.
  const Case cases[] = {
      {"PROP 0: the larger stream duration", {Prop(0), video, audio}, 60500},
      {"no PROP: the larger stream duration", {audio, video}, 60500},
      {"PROP wins", {Prop(1234), video, audio}, 1234},
      {"one stream duration is not enough", {Prop(0), video}, 0},
      {"nothing", {video}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p = ParseRm(Rm(c.chunks), &result);
    ASSERT_EQ(result, kOk);
    if (c.duration_ms >= 0)
      EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
    else
      EXPECT_FALSE(HasProp(*p, TAV_PROP_DURATION));
  }
}

TEST(RealMediaParser, StreamKinds) {
  struct Case {
    const char* name;
    std::vector<Bytes> streams;
    int64_t format_code;  // -1: refused
    int32_t has_video;
    int32_t has_audio;
    bool multirate;
  };
  const Bytes video = Mdpr(kVideo, RealVideo("RV20", 176, 144, 10), 1, 0);
  const Bytes audio = Mdpr(kAudio, RealAudio(RaHeader{}), 1, 0);
  const Bytes mr_video = Mdpr("video/x-pn-multirate-realvideo", Bytes().Fill(8), 1, 0);
  const Bytes mr_audio = Mdpr("audio/x-pn-multirate-realaudio", Bytes().Fill(8), 1, 0);
  const Bytes other = Mdpr("logical-fileinfo", Bytes().Fill(8), 1, 0);
  const Bytes upper = Mdpr("Audio/x-pn-realaudio", RealAudio(RaHeader{}), 1, 0);
  // The multirate mark is set only when no single-rate stream is found: multirate audio beside
  // real video is reported as plain video. Multirate streams also leave the has-audio and
  // has-video properties at 0, yet they decide the format code, with audio alone giving RealAudio
  // and any video giving RealMedia.
  const Case cases[] = {
      {"audio only", {audio}, TAV_FORMAT_REALAUDIO, 0, 1, false},
      {"video only", {video}, TAV_FORMAT_REALMEDIA, 1, 0, false},
      {"multirate audio only", {mr_audio}, TAV_FORMAT_REALAUDIO, 0, 0, true},
      {"multirate audio and video", {mr_audio, mr_video}, TAV_FORMAT_REALMEDIA, 0, 0, true},
      {"multirate video only", {mr_video}, TAV_FORMAT_REALMEDIA, 0, 0, true},
      {"multirate audio and real video", {mr_audio, video}, TAV_FORMAT_REALMEDIA, 1, 0, false},
      {"other MIME types only", {other}, -1, 0, 0, false},
      {"MIME types compare with case", {upper}, -1, 0, 0, false},
      {"no streams", {}, -1, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p = ParseRm(Rm(c.streams), &result);
    // A file without one usable stream is refused, and the remaining expectations of such a case
    // are placeholders that are not compared.
    if (c.format_code < 0) {
      EXPECT_EQ(result, kFail);
      continue;
    }
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), c.format_code);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), c.has_video);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), c.has_audio);
    // HasProp is compared in both directions, so a file that is not multirate must lack the
    // property rather than hold a 0.
    EXPECT_EQ(HasProp(*p, TAV_PROP_MULTI_RATE), c.multirate);
    if (c.multirate) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_MULTI_RATE), 1);
      EXPECT_FALSE(HasProp(*p, TAV_PROP_VIDEO_CODEC));
      EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_CODEC));
    }
  }
}

// With several streams of a kind the last one in file order decides.
TEST(RealMediaParser, LastStreamOfAKindWins) {
  // The two streams differ in sample rate, bit rate and duration, so the checks would show values
  // mixed from both headers. All three must come from the second: 44100, 64000 and 2000.
  RaHeader first;
  first.rate = 8000;
  const Bytes file = Rm({Mdpr(kAudio, RealAudio(first), 8000, 1000),
                         Mdpr(kAudio, RealAudio(RaHeader{}), 64000, 2000)});
  int32_t result = 0;
  auto p = ParseRm(file, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(AudioProp(*p).samples_per_sec, 44100u);
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 64000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_DURATION), 2000);
}

TEST(RealMediaParser, ContentDescription) {
  struct Case {
    const char* name;
    std::string title;
    std::string author;
  };
  // The string with the zero byte is built with an explicit length of 5, since a plain literal
  // would stop after "ab". The file then declares five bytes, and the property is expected to hold
  // two.
  const Case cases[] = {
      {"both", "A title", "Someone"},
      {"empty title", "", "X"},
      {"empty author", "T", ""},
      {"text ending at a zero byte", std::string("ab\0cd", 5), "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p =
        ParseRm(Rm({Cont(c.title, c.author), Mdpr(kAudio, RealAudio(RaHeader{}), 1, 0)}), &result);
    ASSERT_EQ(result, kOk);
    // When there is no zero byte, find returns npos and substr keeps the whole title, so one
    // expression serves every case.
    const std::string title = c.title.substr(0, c.title.find('\0'));
    if (c.title.empty())
      EXPECT_FALSE(HasProp(*p, TAV_PROP_TITLE));
    else
      EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), title);
    if (c.author.empty())
      EXPECT_FALSE(HasProp(*p, TAV_PROP_AUTHOR));
    else
      EXPECT_EQ(TextProp(*p, TAV_PROP_AUTHOR), c.author);
  }
}

// Texts and names that cannot be read whole refuse the file at once.
TEST(RealMediaParser, CutTextsRefuse) {
  // A complete audio stream stands first in each file. Without it the refusal could come from
  // having no stream at all; with it, only the cut text can be the cause.
  const Bytes audio = Mdpr(kAudio, RealAudio(RaHeader{}), 1, 0);
  // The title declares 30 bytes and the file ends after 5. In the other three the field before the
  // cut one, where there is a text, is complete, so the failure falls on the author, the stream
  // name and the MIME type in turn.
  Bytes title_cut = RmfHeader().Append(audio);
  title_cut.Text("CONT").U32BE(40).U16BE(0).U16BE(30).Text("short");
  Bytes author_cut = RmfHeader().Append(audio);
  author_cut.Text("CONT").U32BE(40).U16BE(0).U16BE(1).Text("T").U16BE(30).Text("short");
  Bytes name_cut = RmfHeader().Append(audio);
  name_cut.Text("MDPR").U32BE(80).U16BE(0).Fill(30).U8(40).Text("The");
  Bytes mime_cut = RmfHeader().Append(audio);
  mime_cut.Text("MDPR").U32BE(80).U16BE(0).Fill(30).U8(3).Text("abc").U8(30).Text("audio/");
  for (const Bytes* file : {&title_cut, &author_cut, &name_cut, &mime_cut}) {
    int32_t result = 0;
    ParseRm(*file, &result);
    EXPECT_EQ(result, kFail);
  }
}

// Type-specific data that cannot be read (cut off, or larger than the whole
// source) makes its stream count for nothing; nothing of that size is
// allocated.
TEST(RealMediaParser, UnreadableTypeSpecificData) {
  const Bytes video = Mdpr(kVideo, RealVideo("RV40", 320, 240, 25), 1, 0);
  // The default header has 75 bytes, so a size of 200 runs past the end by a little. The other two
  // sizes are the largest signed and unsigned 32-bit values, which catch a size turned negative or
  // overflowing when added to a position.
  for (uint32_t size : {200u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    Bytes audio_cut = RmfHeader().Append(video);
    audio_cut.Text("MDPR").U32BE(200).U16BE(0).Fill(30).U8(0).U8(sizeof(kAudio) - 1).Text(kAudio);
    audio_cut.U32BE(size).Append(RealAudio(RaHeader{}));
    int32_t result = 0;
    auto p = ParseRm(audio_cut, &result);
    ASSERT_EQ(result, kOk);
    // Here even the audio bit rate is dropped, although it was read before the data. This differs
    // from a header that is readable but too short, where the stream's rate and duration remain,
    // as ShortStreamHeaders expects.
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 0);
    EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_FORMAT));
    EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_BIT_RATE));
    EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 320);
  }
}

// A caller's source that notes the largest read asked of it.
class ReadSizeSource final : public ByteSource {
 public:
  // Forwards reads, seeks and the size to a source in memory, so the parser sees ordinary
  // behaviour while the requests are measured.
  explicit ReadSizeSource(std::vector<uint8_t> data) : inner_(std::move(data)) {}
  uint64_t TAV_MEMBERCALL GetSize() override { return inner_.GetSize(); }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    // Records the length asked for, not the count delivered, so an oversized request shows even
    // when the end of the data cuts it short.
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

// Type-specific data of any size the file holds describes its stream; of a
// block above 1 MiB only the head is read, and the walk goes on after it.
TEST(RealMediaParser, LargeTypeSpecificData) {
  // The sizes lie at 1 MiB, one byte above it and well above it, so both sides of the limit are
  // covered. The padding fills the header up to exactly the declared size.
  for (uint32_t size : {1u << 20, (1u << 20) + 1, 3u << 20}) {
    SCOPED_TRACE(size);
    Bytes data = RealAudio(RaHeader{});
    data.Fill(size - data.size());
    ReadSizeSource source(
        Rm({Mdpr(kAudio, data, 1, 0), Mdpr(kVideo, RealVideo("RV40", 320, 240, 25), 1, 0)}));
    // Source, reader and parser are set up by hand here instead of through ParseRm, because the
    // source must still be at hand after the parse to ask for its largest read.
    Reader reader(&source);
    RealMediaParser p(&reader);
    ASSERT_EQ(p.Parse(), kOk);
    EXPECT_EQ(IntProp(p, TAV_PROP_HAS_AUDIO), 1);
    EXPECT_EQ(AudioProp(p).format_tag, 0x2004);
    // The video stream stands behind the large block, so its width is found only if the walk moved
    // on by the block's full size and not by the part that was read.
    EXPECT_EQ(IntProp(p, TAV_PROP_WIDTH), 320);
    EXPECT_LE(source.largest_read, 1u << 20);
  }
}

// The walk is bounded by the file alone: any number of chunks may stand
// before the streams.
TEST(RealMediaParser, ManyChunks) {
  Bytes file = RmfHeader();
  // Each empty chunk is 10 bytes, the smallest size the walk can step over. A limit on the number
  // of chunks would end the walk before the audio stream and refuse the file.
  for (uint32_t i = 0; i < 5000; ++i) file.Append(RmChunk("JUNK", Bytes()));
  file.Append(Mdpr(kAudio, RealAudio(RaHeader{}), 1, 0));
  int32_t result = 0;
  auto p = ParseRm(file, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
}

// Headers shorter than their fields are never read past their end.
TEST(RealMediaParser, ShortStreamHeaders) {
  // A RealVideo header under 34 bytes still marks video, without the fields
  // it lacks.
  Bytes short_video = RealVideo("RV40", 320, 240, 25);
  // One byte short of the required 34. MDPR is built from the shortened data, so the chunk itself
  // is consistent and only the header's own length field still says 34.
  short_video.data().resize(33);
  int32_t result = 0;
  auto p = ParseRm(Rm({Mdpr(kVideo, short_video, 300000, 5000)}), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_REALMEDIA);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_BIT_RATE), 300000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_DURATION), 5000);
  // None of the four is set, although their bytes all lie within the first 26 and are present. The
  // header counts as a whole or not at all; only its being a video stream, with the values from
  // MDPR, survives.
  for (int32_t id : {TAV_PROP_WIDTH, TAV_PROP_HEIGHT, TAV_PROP_FRAME_RATE, TAV_PROP_VIDEO_CODEC})
    EXPECT_FALSE(HasProp(*p, id)) << id;

  // A RealAudio header under 48 bytes describes nothing; the stream's rate
  // and duration still stand.
  Bytes short_audio = RealAudio(RaHeader{});
  // One byte under the 48 that a RealAudio header needs from its signature on. The video stream
  // beside it keeps the file acceptable, so the missing audio description can be checked on a
  // successful parse.
  short_audio.data().resize(47);
  p = ParseRm(Rm({Mdpr(kVideo, RealVideo("RV40", 16, 16, 25), 1, 0),
                  Mdpr(kAudio, short_audio, 32000, 7000)}),
              &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 0);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_FORMAT));
  EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_CODEC));
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 32000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_DURATION), 7000);
}

// The audio header as the stream data holds it: version 4 and 5 layouts,
// codec ids in any case, unknown ids, headers cut inside their fields.
TEST(RealAudioHeader, Layouts) {
  // When ok is false the remaining fields are not compared, which is why codec may be null there.
  struct Case {
    const char* name;
    Bytes data;
    bool ok;
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint16_t block_align;
    const char* codec;  // the name: the tag's, or the codec code for a code without a tag
  };
  RaHeader v4;
  v4.version = 4;
  v4.codec = "sipr";
  v4.interleaver = "Int4";
  v4.rate = 8000;
  v4.channels = 1;
  v4.block_align = 232;
  RaHeader v4_28 = v4;
  v4_28.codec = "28_8";
  // With 40 characters of interleaver the codec's length byte moves from offset 61 to 97. A parser
  // that assumed four characters would read the tag from the middle of the interleaver.
  RaHeader v4_long_interleaver = v4;
  v4_long_interleaver.interleaver = std::string(40, 'i');
  RaHeader v4_codec_3 = v4;
  v4_codec_3.codec = "dne";
  RaHeader v5_unknown;
  v5_unknown.codec = "abcd";
  RaHeader v5_lower_dnet;
  v5_lower_dnet.codec = "dnet";
  v5_lower_dnet.bits = 0;
  RaHeader v6;
  v6.version = 6;

  // At 50 bytes the rate at 48..49 is still whole, but bits at 52 and channels at 54 are gone: the
  // header is accepted with 8000 and zeros for the rest. At 64 bytes the codec's length byte and
  // two of its characters are left, and at 69 a version 5 codec has three of four, so both give
  // tag 0.
  Bytes v4_cut_at_50 = RealAudio(v4);
  v4_cut_at_50.data().resize(50);
  Bytes v4_cut_in_codec = RealAudio(v4);
  v4_cut_in_codec.data().resize(56 + 5 + 3);
  Bytes v5_cut_at_69 = RealAudio(RaHeader{});
  v5_cut_at_69.data().resize(69);
  // The signature begins at offset 24, so all field offsets must be counted from where it is found
  // and not from the start of the data.
  Bytes after_junk = Bytes().Text("junk").Fill(20, 0xFF).Append(RealAudio(v4));
  Bytes no_signature = RealAudio(v4);
  no_signature.data()[0] = 'x';  // and the ".ra4" at offset 8
  no_signature.data()[8] = 'x';

  // Accepted headers keep each field that is whole and leave the others 0. The 48 bytes are needed
  // from the signature on, not in total: the last case has 107 bytes but only 47 from its
  // signature, and is refused. A tag of 0 is named by the codec code if there is a readable one,
  // as with "abcd", and otherwise "PCM".
  const Case cases[] = {
      {"version 5 cook", RealAudio(RaHeader{}), true, 0x2004, 2, 44100, 16, 640, "Real Audio"},
      {"version 4 sipr in lower case", RealAudio(v4), true, 0x0130, 1, 8000, 16, 232, "Real Audio"},
      {"version 4 28_8", RealAudio(v4_28), true, 0x2003, 1, 8000, 16, 232, "Real Audio"},
      {"version 4 long interleaver", RealAudio(v4_long_interleaver), true, 0x0130, 1, 8000, 16, 232,
       "Real Audio"},
      {"version 4 codec of 3 characters", RealAudio(v4_codec_3), true, 0, 1, 8000, 16, 232, "PCM"},
      {"version 5 unknown codec", RealAudio(v5_unknown), true, 0, 2, 44100, 16, 640, "abcd"},
      {"version 5 dnet", RealAudio(v5_lower_dnet), true, 0x2005, 2, 44100, 0, 640, "AC3"},
      {"other version: no fields", RealAudio(v6), true, 0, 0, 0, 0, 0, "PCM"},
      {"version 4 cut inside the channels", v4_cut_at_50, true, 0, 0, 8000, 0, 232, "PCM"},
      {"version 4 cut inside the codec id", v4_cut_in_codec, true, 0, 1, 8000, 16, 232, "PCM"},
      {"version 5 cut inside the codec id", v5_cut_at_69, true, 0, 2, 44100, 16, 640, "PCM"},
      {"signature after other bytes", after_junk, true, 0x0130, 1, 8000, 16, 232, "Real Audio"},
      {"no signature", no_signature, false, 0, 0, 0, 0, 0, nullptr},
      {"47 bytes", Bytes().Text(".ra").U8(0xFD).Fill(43), false, 0, 0, 0, 0, 0, nullptr},
      {"3 bytes", Bytes().Text(".ra"), false, 0, 0, 0, 0, 0, nullptr},
      {"nothing", Bytes(), false, 0, 0, 0, 0, 0, nullptr},
      {"signature 47 bytes before the end", Bytes().Fill(60).Text(".ra").U8(0xFD).Fill(43), false,
       0, 0, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source is empty because the header is handed over as memory; the parser needs a reader
    // only to be constructed.
    test::VectorSource source({});
    Reader reader(&source);
    RealMediaParser parser(&reader);
    // An exact-size copy, so that a read past the end shows under the
    // sanitizers.
    std::unique_ptr<uint8_t[]> data(new uint8_t[c.data.size() + (c.data.size() == 0)]);
    std::copy(c.data.data().begin(), c.data.data().end(), data.get());
    // The true length is passed, 0 for the empty case, even though one byte is allocated for it.
    const bool ok = parser.ReadRealAudioHeader(data.get(), static_cast<uint32_t>(c.data.size()));
    EXPECT_EQ(ok, c.ok);
    // A refused header must leave no trace: a property set before the refusal would describe a
    // stream that does not count.
    if (!c.ok) {
      EXPECT_FALSE(HasProp(parser, TAV_PROP_AUDIO_FORMAT));
      EXPECT_FALSE(HasProp(parser, TAV_PROP_AUDIO_CODEC));
      continue;
    }
    const AudioFormatRecord r = AudioProp(parser);
    EXPECT_EQ(r.format_tag, c.tag);
    EXPECT_EQ(r.channels, c.channels);
    EXPECT_EQ(r.samples_per_sec, c.rate);
    EXPECT_EQ(r.bits_per_sample, c.bits);
    EXPECT_EQ(r.block_align, c.block_align);
    EXPECT_EQ(TextProp(parser, TAV_PROP_AUDIO_CODEC), c.codec);
  }
}

TEST(RealAudioHeader, CodecTags) {
  struct Case {
    const char* id;
    uint16_t tag;
  };
  // Letters match in either case, as "DNET" and "SiPr" show. "14_4" and "lpcJ" are two ids for the
  // same tag, and an id that differs in one letter from a known one gives 0.
  const Case cases[] = {
      {"14_4", 0x2002}, {"28_8", 0x2003}, {"cook", 0x2004}, {"DNET", 0x2005}, {"raac", 0x2006},
      {"racp", 0x2007}, {"atrc", 0x0270}, {"SiPr", 0x0130}, {"lpcJ", 0x2002}, {"COOX", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(RealAudioCodecTag(reinterpret_cast<const uint8_t*>(c.id)), c.tag);
  }
}

// RealAudio files: the header right after the signature.
TEST(RealAudioFile, Version3) {
  int32_t result = 0;
  // Channels, bits and rate all have different values, so exchanged fields would show.
  auto p = ParseRm(RealAudio3(1, 16, 8000, 4321, "Song", "Band"), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_REALAUDIO);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "Real Audio");
  const AudioFormatRecord r = AudioProp(*p);
  EXPECT_EQ(r.channels, 1);
  EXPECT_EQ(r.bits_per_sample, 16);
  EXPECT_EQ(r.samples_per_sec, 8000u);
  // The tag stays 0, and yet the codec is "Real Audio", not the "PCM" that tag 0 gets in the
  // header tests above. For version 3 the name therefore does not depend on the tag.
  EXPECT_EQ(r.format_tag, 0);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 4321);
  EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), "Song");
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUTHOR), "Band");

  // No author; a title cut off by the end still leaves the file described.
  p = ParseRm(RealAudio3(2, 8, 11025, 1000, "T", ""), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), "T");
  EXPECT_FALSE(HasProp(*p, TAV_PROP_AUTHOR));
  // Cut to 22 bytes, the header ends right before its title length. The title then claims 10
  // characters and has 2; it is left out and the file accepted, whereas a cut text in a CONT chunk
  // refuses the file.
  Bytes cut = RealAudio3(2, 8, 11025, 1000, "", "");
  cut.data().resize(22);
  cut.U8(10).Text("Ti");
  p = ParseRm(cut, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_TITLE));
}

TEST(RealAudioFile, Versions4And5) {
  struct Case {
    const char* name;
    RaHeader header;
    uint16_t tag;
    int64_t duration_ms;  // -1: none
  };
  RaHeader v4;
  v4.version = 4;
  v4.codec = "28_8";
  v4.interleaver = "Int4";
  // The duration is a × 60 ÷ b seconds: 1,000,000 × 60 ÷ 600,000 = 100 s, expected below as 100000
  // ms. A divisor of 0 must give no duration property rather than a division.
  v4.a = 1000000;
  v4.b = 600000;
  v4.title = "Title";
  v4.author = "Author";
  RaHeader v4_no_b = v4;
  v4_no_b.b = 0;
  // a × 60 beyond 32 bits: 80,000,000 × 60 ÷ 4,800,000 = 1,000 s.
  RaHeader v4_large = v4;
  v4_large.a = 80000000;
  v4_large.b = 4800000;
  RaHeader v5 = v4;
  v5.version = 5;
  v5.codec = "cook";
  v5.interleaver = "genr";
  const Case cases[] = {
      {"version 4", v4, 0x2003, 100000},
      {"version 4 without divisor", v4_no_b, 0x2003, -1},
      {"version 4 large numbers", v4_large, 0x2003, 1000000},
      {"version 5", v5, 0x2004, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    // The header with its texts has only 82 bytes in version 4 and 86 in version 5, so without the
    // 120 bytes of padding it would stay under the length a file needs to be described.
    auto p = ParseRm(RealAudio(c.header).Fill(120), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_REALAUDIO);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
    EXPECT_EQ(AudioProp(*p).format_tag, c.tag);
    EXPECT_EQ(AudioProp(*p).samples_per_sec, c.header.rate);
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "Real Audio");  // 28_8 and cook by their tags
    if (c.duration_ms >= 0)
      EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
    else
      EXPECT_FALSE(HasProp(*p, TAV_PROP_DURATION));
    EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), "Title");
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUTHOR), "Author");
  }

  // A header of 100 bytes or fewer is not described, the file still counts
  // as audio.
  RaHeader bare = v4;
  // Without texts and padding this header is 71 bytes long. The parse still succeeds, so an
  // accepted RealAudio file does not guarantee an audio format property.
  bare.title = bare.author = "";
  int32_t result = 0;
  auto p = ParseRm(RealAudio(bare), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_FORMAT));
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
}

TEST(RealMediaParser, Refusals) {
  RaHeader v6;
  v6.version = 6;
  struct Case {
    const char* name;
    Bytes file;
  };
  // Version 6 is refused as a file, although ReadRealAudioHeader accepts the same header inside a
  // stream and merely leaves its fields empty. The patched case changes only the fourth signature
  // byte, from FD to FE. In the last one a size of 4 is below the 10 header bytes, so the valid
  // audio stream behind it is not reached.
  const Case cases[] = {
      {"empty", Bytes()},
      {"other magic", Bytes().Text("RIFF").U32BE(100).Text("WAVE").Fill(100)},
      {".ra and another byte", RealAudio3(1, 16, 8000, 1000, "", "").PatchU32BE(0, 0x2E7261FE)},
      {"header only", RmfHeader()},
      {"RealAudio version 6", RealAudio(v6).Fill(120)},
      // A chunk smaller than its header ends the walk before any stream.
      {"tiny chunk before the streams", RmfHeader().Text("PROP").U32BE(4).U16BE(0).Append(
                                            Mdpr(kAudio, RealAudio(RaHeader{}), 1, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    ParseRm(c.file, &result);
    EXPECT_EQ(result, kFail);
  }
}

// A chunk whose size is below what was read from it ends the walk; what was
// found before decides.
TEST(RealMediaParser, WalkEndsAtAShortChunk) {
  // The audio stream before the short INDX chunk must count and the video stream behind it must
  // not. Stepping on by the declared 4 bytes would put the walk back inside the chunk's own
  // header.
  Bytes file = RmfHeader().Append(Mdpr(kAudio, RealAudio(RaHeader{}), 1, 0));
  file.Text("INDX").U32BE(4).U16BE(0).Append(Mdpr(kVideo, RealVideo("RV40", 16, 16, 25), 1, 0));
  int32_t result = 0;
  auto p = ParseRm(file, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_REALAUDIO);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 0);

  // A RealAudio signature later in the walk is an unknown chunk.
  Bytes later = RmfHeader().Append(Mdpr(kVideo, RealVideo("RV40", 16, 16, 25), 1, 0));
  // The duration of 999 is there to give the header away: were it read as a RealAudio file, the
  // duration and the audio mark would appear.
  later.Append(RealAudio3(1, 16, 8000, 999, "", "").Fill(16));
  p = ParseRm(later, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 0);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_DURATION));
}

// The real files, next to ffprobe's view: sizes, frame rate, sample format,
// stream bit rates and durations; codec tags through the RealAudio table, and
// the codec named through its tag ("dnet" is AC-3, "lpcJ" RealAudio 14.4).
TEST(RealMediaParser, RealFiles) {
  struct Case {
    const char* file;
    uint32_t format_code;
    uint16_t tag;
    const char* codec;
  };
  const Case cases[] = {
      {"rm_rv10_ac3.rm", TAV_FORMAT_REALMEDIA, 0x2005, "AC3"},
      {"rm_rv20_ac3.rm", TAV_FORMAT_REALMEDIA, 0x2005, "AC3"},
      {"rm_rv10_ra144.rm", TAV_FORMAT_REALMEDIA, 0x2002, "Real Audio"},  // "lpcJ": 14.4
      {"ra_ac3_audio.ra", TAV_FORMAT_REALAUDIO, 0x2005, "AC3"},
      {"ra_ra144_audio.ra", TAV_FORMAT_REALAUDIO, 0x2002, "Real Audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string relative = std::string("real/") + c.file;
    // The data file and ffprobe's report are checked to be non-empty first, so a missing file
    // fails as such and not as a row of wrong properties.
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(relative));
    ASSERT_FALSE(bytes.empty());
    const std::string json = test::ProbeJson(relative);
    ASSERT_FALSE(json.empty());
    // ffprobe gives seconds as decimal text, the properties are whole milliseconds. Rounding
    // matters, since a product such as 4.321 × 1000 may fall just below the whole number and
    // truncation would lose one.
    auto ms = [](const std::string& seconds) {
      return static_cast<int64_t>(std::llround(std::stod(seconds) * 1000));
    };
    int32_t result = 0;
    auto p = ParseRm(bytes, &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), c.format_code);
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), ms(test::ProbeFormat(json, "duration")));

    // Whether video is expected follows from the format code, so the .ra files skip the picture
    // checks and must report no video.
    const bool video = c.format_code == TAV_FORMAT_REALMEDIA;
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), video ? 1 : 0);
    if (video) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), std::stoi(test::ProbeStream(json, "video", "width")));
      EXPECT_EQ(IntProp(*p, TAV_PROP_HEIGHT),
                std::stoi(test::ProbeStream(json, "video", "height")));
      // ffprobe writes the rate as a fraction such as 25/1. Only the part before the slash is
      // used, which equals the rate as long as the divisor is 1.
      const std::string fps = test::ProbeStream(json, "video", "r_frame_rate");
      EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_FRAME_RATE),
                       std::stod(fps.substr(0, fps.find('/'))));
      EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC),
                test::ProbeStream(json, "video", "codec_tag_string"));
      EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_BIT_RATE),
                std::stoi(test::ProbeStream(json, "video", "bit_rate")));
      EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_DURATION),
                ms(test::ProbeStream(json, "video", "duration")));
    }
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
    const AudioFormatRecord r = AudioProp(*p);
    EXPECT_EQ(r.format_tag, c.tag);
    EXPECT_EQ(r.channels, std::stoi(test::ProbeStream(json, "audio", "channels")));
    EXPECT_EQ(r.samples_per_sec,
              static_cast<uint32_t>(std::stoi(test::ProbeStream(json, "audio", "sample_rate"))));
    EXPECT_EQ(r.bits_per_sample, 16);  // the header says 16; ffprobe reports none
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), c.codec);
    EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE),
              std::stoi(test::ProbeStream(json, "audio", "bit_rate")));
    // A stream duration of 0 in the report means that the property must be absent, not present
    // with the value 0.
    const int64_t audio_ms = ms(test::ProbeStream(json, "audio", "duration"));
    if (audio_ms != 0)
      EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_DURATION), audio_ms);
    else
      EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_DURATION));
  }
}

// ---- Stream list ----------------------------------------------------------------

// Every MDPR of RealAudio or RealVideo in the file's order, each with its
// own values (the legacy properties keep the last one of a kind).
TEST(RealMediaStreams, EveryStreamHeaderInOrder) {
  // The two audio streams differ in rate, channels and codec, so each list entry can be told from
  // the other and from the legacy values.
  RaHeader first;
  first.rate = 8000;
  first.channels = 1;
  RaHeader second;
  second.codec = "sipr";
  const Bytes file = Rm({Mdpr(kAudio, RealAudio(first), 8000, 1000),
                         Mdpr(kVideo, RealVideo("RV40", 320, 240, 25), 300000, 1500),
                         Mdpr("audio/x-pn-multirate-realaudio", Bytes(), 0, 0),
                         Mdpr(kAudio, RealAudio(second), 64000, 2000)});
  int32_t result = 0;
  auto p = ParseRm(file, &result);
  ASSERT_EQ(result, kOk);
  // Four MDPR chunks give three streams, because the multirate one is not listed and takes no
  // index. The second audio stream, fourth in the file, is therefore stream 2.
  EXPECT_EQ(test::Num(*p, TAV_PROP_STREAM_COUNT), 3);
  // Property ids of the list combine the stream's index with the field, so the checks below name
  // both.
  const auto field = [](int32_t i, int32_t f) { return TAV_STREAM_PROP(i, f); };
  EXPECT_EQ(test::Txt(*p, field(0, TAV_STREAM_CODEC_ID)), "cook");
  EXPECT_EQ(test::Num(*p, field(0, TAV_STREAM_SAMPLE_RATE)), 8000);
  EXPECT_EQ(test::Txt(*p, field(0, TAV_STREAM_CHANNEL_LAYOUT)), "mono");
  EXPECT_EQ(test::Num(*p, field(0, TAV_STREAM_DURATION)), 1000);
  EXPECT_EQ(test::Txt(*p, field(1, TAV_STREAM_CODEC_NAME)), "RV40");
  EXPECT_EQ(test::Num(*p, field(1, TAV_STREAM_WIDTH)), 320);
  EXPECT_EQ(test::Num(*p, field(1, TAV_STREAM_BIT_RATE)), 300000);
  EXPECT_EQ(test::Txt(*p, field(2, TAV_STREAM_CODEC_ID)), "sipr");
  EXPECT_EQ(test::Num(*p, field(2, TAV_STREAM_SAMPLE_RATE)), 44100);
  EXPECT_EQ(test::Num(*p, field(2, TAV_STREAM_CHANNELS)), 2);

  // 300 stream headers: all counted, 256 listed.
  std::vector<Bytes> chunks;
  for (int i = 0; i < 300; ++i) chunks.push_back(Mdpr(kAudio, RealAudio(first), 8000, 1000));
  p = ParseRm(Rm(chunks), &result);
  ASSERT_EQ(result, kOk);
  // The count property tells how many streams the file has, not how many can be asked for. Code
  // that loops over the entries has to stop at the listed number.
  EXPECT_EQ(test::Num(*p, TAV_PROP_STREAM_COUNT), 300);
  EXPECT_EQ(ListedStreams(p->store()), TAV_MAX_STREAMS);
}

TEST(RealMediaStreams, RealFilesAgainstFfprobe) {
  for (const char* file : {"real/rm_rv10_ac3.rm", "real/rm_rv20_ac3.rm", "real/rm_rv10_ra144.rm",
                           "real/ra_ac3_audio.ra", "real/ra_ra144_audio.ra"}) {
    SCOPED_TRACE(file);
    const std::string probe = test::ProbeJson(file);
    ASSERT_FALSE(probe.empty());
    // Source, reader and parser are declared in this order so that the parser is destroyed first,
    // while the reader it was given still exists.
    test::VectorSource source(test::ReadFile(test::DataPath(file)));
    Reader reader(&source);
    // Goes through OpenParser instead of building the parser directly. The .ra files are opened
    // with the RealMedia code as well, so that one code must lead to a parser for both kinds of
    // file.
    std::unique_ptr<MediaParser> p = OpenParser(&reader, TAV_FORMAT_REALMEDIA, 0, nullptr);
    ASSERT_NE(p, nullptr);
    test::ExpectStreamsAsProbed(*p, probe, 0, false);
  }
}

}  // namespace
}  // namespace tav
