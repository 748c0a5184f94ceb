// Ogg: pages and their checksums, the identification and comment headers of
// each codec, durations from the last granule positions, the bounded reads,
// and real files from ffmpeg, oggenc and opusenc compared with ffprobe.
#include "parsers/riff_asf/ogg_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "detect/cascade.h"
#include "detect/non_media_filter.h"
#include "support/probe_json.h"
#include "support/stream_probe.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;

// ---- Builder -------------------------------------------------------------------

constexpr uint8_t kContinued = 0x01, kFirst = 0x02, kLast = 0x04;

// One page holding body, cut into segments by the lacing values given; the
// checksum is filled in (or spoilt).
Bytes Page(uint8_t flags, int64_t granule, uint32_t serial, uint32_t sequence,
           const std::vector<uint8_t>& lacing, const Bytes& body, bool bad_crc = false) {
  // The fixed part of a page is 27 bytes: capture pattern, version, flags, granule position,
  // serial, sequence, checksum and segment count. The checksum thus sits at offset 22 and the
  // lacing values start at offset 27. The segment count is one byte, so a page built here can hold
  // at most 255 lacing values.
  Bytes b;
  b.Text("OggS").U8(0).U8(flags).U64LE(static_cast<uint64_t>(granule)).U32LE(serial);
  b.U32LE(sequence).U32LE(0).U8(static_cast<uint32_t>(lacing.size()));
  for (uint8_t l : lacing) b.U8(l);
  b.Append(body);
  // The checksum is taken while its own field still holds 0 and is written last, since it covers
  // the lacing values and body too. Flipping its lowest bit gives a page that is right in all but
  // the checksum, so a refusal can have no other cause.
  const uint32_t crc = OggPageCrc(b.data().data(), b.size()) ^ (bad_crc ? 1u : 0u);
  return b.PatchU32LE(22, crc);
}

// Lacing values of a packet of n bytes: 255s and a last value below 255
// (left out when the packet goes on in the next page).
std::vector<uint8_t> Lacing(size_t n, bool ends = true) {
  // 300 bytes give 255, 45. A packet of exactly 255 bytes gives 255, 0, because a value below 255
  // is what marks the end of a packet. An empty packet gives a single 0.
  std::vector<uint8_t> l(n / 255, 255);
  // With ends false the remainder is dropped, so n must then be a multiple of 255 or the lacing
  // would cover fewer bytes than the body holds.
  if (ends) l.push_back(static_cast<uint8_t>(n % 255));
  return l;
}

// A page with whole packets.
Bytes PacketsPage(uint8_t flags, int64_t granule, uint32_t serial, uint32_t sequence,
                  const std::vector<Bytes>& packets, bool bad_crc = false) {
  // The lacing values of the packets are laid end to end in the order of their bodies; the reader
  // finds the packet borders from the values below 255. No packets at all gives a bare 27-byte
  // header with no segments.
  std::vector<uint8_t> lacing;
  Bytes body;
  for (const Bytes& p : packets) {
    const std::vector<uint8_t> l = Lacing(p.size());
    lacing.insert(lacing.end(), l.begin(), l.end());
    body.Append(p);
  }
  return Page(flags, granule, serial, sequence, lacing, body, bad_crc);
}

// The packet is 30 bytes long, so it takes one lacing value and its page is 27 + 1 + 30 = 58
// bytes.
Bytes VorbisId(uint32_t channels, uint32_t rate, uint32_t nominal = 64000) {
  return Bytes()
      .U8(1)
      .Text("vorbis")
      .U32LE(0)
      .U8(channels)
      .U32LE(rate)
      .U32LE(0)
      .U32LE(nominal)
      .U32LE(0)
      .U8(0xB8)
      .U8(1);
}

// The layout shared by Vorbis, Theora and Opus comments: a length-prefixed vendor string, the
// number of comments, then length-prefixed KEY=value texts, all little-endian. Count and lengths
// are true here; tests that need false ones write the bytes themselves.
Bytes CommentBlock(const std::vector<std::string>& comments) {
  Bytes b;
  b.U32LE(6).Text("vendor").U32LE(static_cast<uint32_t>(comments.size()));
  for (const std::string& c : comments) b.U32LE(static_cast<uint32_t>(c.size())).Text(c);
  return b;
}

// Vorbis puts its packet type and name before the block and a framing byte after it. The Theora
// and Opus comment packets below have prefixes of their own and no framing byte, which is why the
// block is built separately.
Bytes VorbisComment(const std::vector<std::string>& comments) {
  return Bytes().U8(3).Text("vorbis").Append(CommentBlock(comments)).U8(1);
}

// The input rate defaults to 44100 on purpose: the parser is expected to report 48000 whatever
// rate stands here, as Opus granules count at 48 kHz.
Bytes OpusHead(uint32_t channels, uint32_t pre_skip, uint32_t input_rate = 44100) {
  return Bytes()
      .Text("OpusHead")
      .U8(1)
      .U8(channels)
      .U16LE(pre_skip)
      .U32LE(input_rate)
      .U16LE(0)
      .U8(0);
}

// The coded size is stored in blocks of 16 pixels, rounded up, and the picture size in pixels: a
// height of 120 gives 8 blocks (128 lines) but stays 120 in the picture field. The parser must
// report the picture size. The granule shift takes the five bits above the lowest five of the last
// field.
Bytes TheoraId(uint32_t width, uint32_t height, uint32_t fps_num, uint32_t fps_den,
               uint32_t par_num, uint32_t par_den, uint32_t shift, uint32_t minor = 2,
               uint32_t revision = 1) {
  return Bytes()
      .U8(0x80)
      .Text("theora")
      .U8(3)
      .U8(minor)
      .U8(revision)
      .U16BE((width + 15) / 16)
      .U16BE((height + 15) / 16)
      .U24BE(width)
      .U24BE(height)
      .U8(0)
      .U8(0)
      .U32BE(fps_num)
      .U32BE(fps_den)
      .U24BE(par_num)
      .U24BE(par_den)
      .U8(0)
      .U24BE(200000)
      .U16BE((40u << 10) | (shift << 5));
}

// An OGM stream header: type, subtype, sizes and times, then the two
// type-specific 32-bit fields (width and height, or channels with block
// alignment and bytes per second).
Bytes OgmHeader(const std::string& type, const std::string& subtype, uint64_t time_unit,
                uint64_t per_unit, uint32_t a, uint32_t b, uint16_t bits = 0) {
  // Both names are padded with zeros to fixed widths, so type may have at most 8 characters and
  // subtype at most 4; a longer one would make the unsigned subtraction wrap.
  Bytes h;
  h.U8(1)
      .Text(type)
      .Fill(8 - type.size())
      .Text(subtype)
      .Fill(4 - subtype.size())
      .U32LE(56)
      .U64LE(time_unit);
  return h.U64LE(per_unit).U32LE(0).U32LE(0).U16LE(bits).U16LE(0).U32LE(a).U32LE(b);
}

// A Vorbis stream: its identification page, its comment (and a stand-in
// setup) page, audio pages, and a last page at granule last_granule.
Bytes VorbisFile(int64_t last_granule, const std::vector<std::string>& comments = {}) {
  // The stream has serial 7 and sequence numbers 0 to 3, so a test that appends a page to it goes
  // on with 4. At 44100 Hz a last_granule of 88200 means 2000 ms. The page before the last stands
  // at 22050, which would give 500 ms if the last one were missed.
  Bytes f;
  f.Append(PacketsPage(kFirst, 0, 7, 0, {VorbisId(2, 44100)}));
  f.Append(PacketsPage(0, 0, 7, 1, {VorbisComment(comments), Bytes().U8(5).Fill(30)}));
  f.Append(PacketsPage(0, 22050, 7, 2, {Bytes().Fill(200, 0x11)}));
  f.Append(PacketsPage(kLast, last_granule, 7, 3, {Bytes().Fill(100, 0x22)}));
  return f;
}

// Taken by value, so the caller's bytes keep their length. n must not exceed the size, as resize
// would then add zeros instead of cutting.
Bytes Cut(Bytes b, size_t n) {
  b.data().resize(n);
  return b;
}

// With format_code left at 0 the tests still expect the parser to report TAV_FORMAT_OGG.
std::unique_ptr<OggParser> ParseOgg(const std::vector<uint8_t>& bytes, int32_t* rc,
                                    int32_t format_code = 0) {
  return test::RunParser<OggParser>(bytes, rc, format_code);
}

// ---- Pages -----------------------------------------------------------------------

TEST(OggParser, PageChecksumMatchesWhatEncodersWrite) {
  // The first page of a file from ffmpeg, with the checksum it stored.
  const std::vector<uint8_t> file =
      test::ReadFile(test::DataPath("ogg/vorbis_44k_stereo_tags.ogg"));
  // 58 bytes are a Vorbis identification page of 27 + 1 + 30. The check comes first because the
  // next lines index the file at 27 and read up to the page's end.
  ASSERT_GT(file.size(), 58u);
  const size_t first_page = 27 + 1 + file[27];  // one segment: the identification header
  // The page is passed with its stored checksum still in place, so the two agree only if the
  // function counts the four bytes at offset 22 as zero.
  EXPECT_EQ(OggPageCrc(file.data(), first_page), LoadU32LE(file.data() + 22));
  // An empty input must give 0 without touching the pointer.
  EXPECT_EQ(OggPageCrc(nullptr, 0), 0u);
}

// The checksum, eight bytes a step, is the one a bit at a time gives, at
// every length around the checksum field and the steps' ends.
TEST(OggParser, PageChecksumEightBytesAStepMatchesBitByBit) {
  // 300 bytes are enough for lengths that end before, inside and after the checksum field and for
  // all remainders of a division by eight.
  std::vector<uint8_t> bytes(300);
  uint32_t seed = 7;
  // A fixed seed makes the bytes the same in each run, so a failing length can be reproduced.
  for (auto& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  for (size_t size = 0; size <= bytes.size(); ++size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
      // The reference takes the top bit first, starts at 0 and has no final inversion, as Ogg
      // defines it. Bytes 22 to 25 count as zero even when the input ends among them, as at a
      // length of 24.
      crc ^= uint32_t{i >= 22 && i < 26 ? uint8_t{0} : bytes[i]} << 24;
      for (int bit = 0; bit < 8; ++bit)
        crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // A fatal assertion, so the first length that differs is reported and not hundreds after it.
    ASSERT_EQ(OggPageCrc(bytes.data(), size), crc) << size;
  }
}

TEST(OggParser, RefusesWhatItCannotIdentify) {
  struct Case {
    const char* name;
    Bytes file;
  };
  // The packet that opens an Ogg Skeleton stream, 7 + 1 + 56 = 64 bytes. Such a stream describes
  // others and has no audio or video itself, so alone it leaves nothing to report.
  Bytes fishead = Bytes().Text("fishead").U8(0).Fill(56);
  // Two rows hold a good stream that must still be refused: one after a page with a wrong
  // checksum, one after a stray byte. The parser may not search ahead for a better start. Cutting
  // at 40 bytes leaves the 58-byte first page with a whole header but half a body.
  const Case cases[] = {
      {"empty", {}},
      {"a 10-byte Ogg", Bytes().Text("Ogg").Fill(7)},
      {"a page header alone", Bytes().Text("OggS").Fill(23)},
      {"the first page's checksum is wrong",
       PacketsPage(kFirst, 0, 7, 0, {VorbisId(2, 44100)}, true).Append(VorbisFile(44100))},
      {"a skeleton stream only", PacketsPage(kFirst, 0, 3, 0, {fishead})},
      {"Vorbis with a sample rate of 0", PacketsPage(kFirst, 0, 7, 0, {VorbisId(2, 0)})},
      {"an identification header cut short",
       PacketsPage(kFirst, 0, 7, 0, {Bytes().U8(1).Text("vorbis").U32LE(0)})},
      {"the first page cut by the end of the file", Cut(VorbisFile(44100), 40)},
      {"not at the start of the file", Bytes().Fill(1).Append(VorbisFile(44100))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    ParseOgg(c.file, &rc);
    EXPECT_EQ(rc, kFail);
    // The quick check gets a reader of its own, and must refuse the same inputs as the full parse.
    // If the two disagreed, a file could pass the filter and then fail in the parser.
    test::VectorSource source(c.file);
    Reader reader(&source);
    EXPECT_FALSE(OggIdentifiesStream(reader));
  }
}

// ---- Identification headers -------------------------------------------------------

TEST(OggParser, IdentificationHeaders) {
  // The video fields come last and have defaults, so an audio row can stop at the null video
  // codec. Their zeros also serve the duration check at the end, which takes the larger of the two
  // times.
  struct Case {
    const char* name;
    Bytes first_packet;
    int64_t last_granule;
    const char* audio;  // null: no audio stream
    uint32_t rate, channels, bits;
    int64_t audio_ms;
    const char* video = nullptr;  // null: no video stream
    int64_t width = 0, height = 0;
    double fps = 0, aspect = 0;
    int64_t video_ms = 0, frames = 0;
  };
  // Granules become times by codec: Opus (48312 - 312) / 48000 is 1000 ms, FLAC 48000 / 96000 is
  // 500 ms. Theora's 8 << 6 | 2 is 8 + 2 = 10 frames, 400 ms at 25 fps. A pixel aspect of 0:0
  // counts as square, while 4:3 turns 160x120 into 16:9. OGM times are in units of 100 ns:
  // 10000000 / 400000 is 25 fps, so 100 frames last 4000 ms.
  const Case cases[] = {
      {"Vorbis", VorbisId(2, 44100), 44100, "Vorbis", 44100, 2, 0, 1000, nullptr},
      // Opus granules count 48 kHz samples; the pre-skip is not played.
      {"Opus", OpusHead(1, 312), 48312, "Opus", 48000, 1, 0, 1000, nullptr},
      {"Opus shorter than its pre-skip", OpusHead(1, 312), 100, "Opus", 48000, 1, 0, 0, nullptr},
      {"FLAC",
       Bytes()
           .U8(0x7F)
           .Text("FLAC")
           .U8(1)
           .U8(0)
           .U16BE(1)
           .Text("fLaC")
           .U8(0x80)
           .U24BE(34)
           .U16BE(4096)
           .U16BE(4096)
           .U24BE(0)
           .U24BE(0)
           // 96000 Hz (20 bits), 6 channels - 1 (3 bits), 24 bits - 1 (5 bits), 36 bits of samples
           .U32BE((96000u << 12) | (5u << 9) | (23u << 4))
           .U32BE(0)
           .Fill(16),
       48000, "Free Lossless", 96000, 6, 24, 500, nullptr},
      {"Speex",
       Bytes()
           .Text("Speex   ")
           .Text("1.2")
           .Fill(17)
           .U32LE(1)
           .U32LE(80)
           .U32LE(8000)
           .U32LE(0)
           .U32LE(4)
           .U32LE(1)
           .U32LE(8000)
           .U32LE(160)
           .U32LE(0)
           .U32LE(1)
           .U32LE(0)
           .Fill(8),
       16000, "Speex", 8000, 1, 0, 2000, nullptr},
      // Keyframe 8 at granule shift 6 and two frames after it: 10 frames.
      {"Theora 3.2.1", TheoraId(320, 240, 25, 1, 0, 0, 6), (8 << 6) | 2, nullptr, 0, 0, 0, 0,
       "Theora", 320, 240, 25.0, 320.0 / 240, 400, 10},
      // Before 3.2.1 the granule named the last frame's index.
      {"Theora 3.2.0", TheoraId(320, 240, 25, 1, 0, 0, 6, 2, 0), (8 << 6) | 2, nullptr, 0, 0, 0, 0,
       "Theora", 320, 240, 25.0, 320.0 / 240, 440, 11},
      {"Theora with pixel aspect 4:3", TheoraId(160, 120, 30000, 1001, 4, 3, 6), 0, nullptr, 0, 0,
       0, 0, "Theora", 160, 120, 30000.0 / 1001, 16.0 / 9, 0, 0},
      {"OGM video", OgmHeader("video", "DX50", 400000, 1, 640, 480), 100, nullptr, 0, 0, 0, 0,
       "DivX", 640, 480, 25.0, 640.0 / 480, 4000, 100},
      {"OGM audio", OgmHeader("audio", "55", 10000000, 22050, 2 | (1152 << 16), 8000, 16), 44100,
       "MPEG-1 Layer-3", 22050, 2, 16, 2000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is just the identification page and one page of filler with the granule position
    // under test. No comment header follows, so this also shows that a stream is described without
    // one.
    Bytes file = PacketsPage(kFirst, 0, 9, 0, {c.first_packet});
    file.Append(PacketsPage(kLast, c.last_granule, 9, 1, {Bytes().Fill(50, 0x33)}));
    int32_t rc = 0;
    auto p = ParseOgg(file, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_OGG);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), c.audio != nullptr ? 1 : 0);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), c.video != nullptr ? 1 : 0);
    if (c.audio != nullptr) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.audio);
      const AudioFormatRecord f = test::AudioProp(*p);
      EXPECT_EQ(f.samples_per_sec, c.rate);
      EXPECT_EQ(f.channels, c.channels);
      EXPECT_EQ(f.bits_per_sample, c.bits);
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), c.audio_ms);
    } else {
      // Without audio the format property must be absent, not present with zeros.
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_AUDIO_FORMAT));
    }
    if (c.video != nullptr) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.video);
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), c.width);
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_HEIGHT), c.height);
      EXPECT_DOUBLE_EQ(test::DoubleProp(*p, TAV_PROP_FRAME_RATE), c.fps);
      EXPECT_DOUBLE_EQ(test::DoubleProp(*p, TAV_PROP_ASPECT_RATIO), c.aspect);
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_DURATION), c.video_ms);
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_FRAME_COUNT), c.frames);
    }
    // The file lasts as long as its longer stream; the missing kind counts as 0 in these rows.
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), std::max(c.audio_ms, c.video_ms));
  }
}

TEST(OggParser, OgmFilesKeepTheirFormatCode) {
  // The same Vorbis bytes are parsed twice, so the reported code can come only from the one the
  // caller passes, not from the content.
  const Bytes file = VorbisFile(44100);
  int32_t rc = 0;
  EXPECT_EQ(test::IntProp(*ParseOgg(file, &rc, TAV_FORMAT_OGM), TAV_PROP_FORMAT_CODE),
            TAV_FORMAT_OGM);
  EXPECT_EQ(test::IntProp(*ParseOgg(file, &rc, TAV_FORMAT_OGG), TAV_PROP_FORMAT_CODE),
            TAV_FORMAT_OGG);
}

TEST(OggParser, StreamsAfterAnUnknownOneAndTheFirstOfEachKind) {
  // A skeleton stream first, then Theora and two Vorbis streams: the first
  // audio stream describes the audio.
  Bytes f;
  // The first pages of all streams stand before any other page, as Ogg requires of streams that
  // run side by side. Serials 1 to 4 tell the later, interleaved pages apart.
  f.Append(PacketsPage(kFirst, 0, 1, 0, {Bytes().Text("fishead").U8(0).Fill(56)}));
  f.Append(PacketsPage(kFirst, 0, 2, 0, {TheoraId(176, 144, 10, 1, 1, 1, 6)}));
  f.Append(PacketsPage(kFirst, 0, 3, 0, {VorbisId(1, 22050)}));
  f.Append(PacketsPage(kFirst, 0, 4, 0, {VorbisId(2, 48000)}));
  // Both audio streams carry a title, but only the second has an artist. The title must stay that
  // of the first, while the missing author is filled in from the second.
  f.Append(PacketsPage(0, 0, 3, 1, {VorbisComment({"TITLE=From the first audio"})}));
  f.Append(PacketsPage(0, 0, 4, 1, {VorbisComment({"TITLE=Not this", "ARTIST=Second"})}));
  f.Append(PacketsPage(0, 0, 2, 1, {Bytes().U8(0x81).Text("theora").Append(CommentBlock({}))}));
  // 44100 samples at 22050 Hz are 2000 ms. Measured with the other Vorbis stream's 48000 Hz the
  // result would differ, so this also checks that rate and granule come from the same stream.
  f.Append(PacketsPage(0, 44100, 3, 2, {Bytes().Fill(40)}));
  // Keyframe 20 with no frames after it: 20 frames at 10 fps, again 2000 ms.
  f.Append(PacketsPage(0, 20 << 6, 2, 2, {Bytes().Fill(40)}));
  int32_t rc = 0;
  auto p = ParseOgg(f, &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::AudioProp(*p).samples_per_sec, 22050u);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), 2000);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_DURATION), 2000);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 176);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "From the first audio");
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUTHOR), "Second");
}

// ---- Comment headers and granule positions --------------------------------------

TEST(OggParser, CommentHeaders) {
  struct Case {
    const char* name;
    Bytes file;
    const char* title;  // null: none
  };
  // The identification page is shared by the rows, each of which copies it before appending, so
  // that no row changes the next.
  const Bytes id = PacketsPage(kFirst, 0, 7, 0, {VorbisId(2, 44100)});
  const Bytes comment = VorbisComment({"title=Lower-case key", "ARTIST=A"});
  // A comment packet of 300 bytes over two pages.
  Bytes long_comment = VorbisComment({"TITLE=" + std::string(280, 'x')});
  const std::vector<uint8_t>& lc = long_comment.data();
  // The cut has to be at a multiple of 255: a page whose last lacing value is 255 says that its
  // packet goes on in the next page. The second part has the remaining 57 bytes.
  const Bytes part1 = Bytes().Append(std::vector<uint8_t>(lc.begin(), lc.begin() + 255));
  const Bytes part2 = Bytes().Append(std::vector<uint8_t>(lc.begin() + 255, lc.end()));
  // The first part's page has granule -1, as no packet ends on it. In the last row the body is a
  // complete comment packet, but the page is flagged as continuing one that never began, so it
  // must be dropped all the same.
  const Case cases[] = {
      {"keys ignore case", Bytes(id).Append(PacketsPage(0, 0, 7, 1, {comment})), "Lower-case key"},
      {"a comment packet over two pages",
       Bytes(id)
           .Append(Page(0, -1, 7, 1, Lacing(255, false), part1))
           .Append(Page(kContinued, 0, 7, 2, Lacing(part2.size()), part2)),
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "x"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "x"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "x"
       "xxxx"},
      // A page whose checksum fails ends the walk: its comments are not read,
      // but the stream was identified.
      {"the comment page's checksum is wrong",
       Bytes(id).Append(PacketsPage(0, 0, 7, 1, {comment}, true)), nullptr},
      {"a comment length beyond the packet",
       Bytes(id).Append(PacketsPage(
           0, 0, 7, 1, {Bytes().U8(3).Text("vorbis").U32LE(6).Text("vendor").U32LE(1).U32LE(500)})),
       nullptr},
      {"a continuation without its start is dropped",
       Bytes(id).Append(Page(kContinued, 0, 7, 1, Lacing(comment.size()), comment)), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseOgg(c.file, &rc);
    // Bad comments cost the tags alone: the stream was identified by its first page, so the parse
    // succeeds in all rows.
    ASSERT_EQ(rc, kOk);
    if (c.title != nullptr) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), c.title);
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_TITLE));
    }
  }
}

TEST(OggParser, ManyCommentsStayInsideTheirPacket) {
  // 100,000 counted comments in a packet that holds a few: the walk stops
  // at the packet's end, and what was read counts.
  Bytes packet = Bytes().U8(3).Text("vorbis").U32LE(6).Text("vendor").U32LE(100000);
  packet.U32LE(7).Text("TITLE=t");
  for (int i = 0; i < 50; ++i) packet.U32LE(5).Text("X=abc");
  int32_t rc = 0;
  auto p = ParseOgg(
      PacketsPage(kFirst, 0, 7, 0, {VorbisId(2, 44100)}).Append(PacketsPage(0, 0, 7, 1, {packet})),
      &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "t");
}

TEST(OggParser, DurationFromTheLastUsablePage) {
  struct Case {
    const char* name;
    Bytes file;
    int64_t duration_ms;  // -1: none
  };
  // The added page has neither packets nor a granule position, so the search must step back to the
  // page at 88200.
  Bytes no_granule_last = VorbisFile(88200);
  no_granule_last.Append(PacketsPage(0, -1, 7, 4, {}));
  // 441000 would give 10000 ms, so an accepted bad page shows up at once in the result. The same
  // value is used for the two cases after this one.
  Bytes bad_last = VorbisFile(88200);
  bad_last.Append(PacketsPage(kLast, 441000, 7, 4, {Bytes().Fill(10)}, true));
  // The page is 27 + 1 + 100 = 128 bytes. Cut to 60 it still has its whole header, granule
  // position included, but its checksum cannot be verified.
  Bytes cut_last = VorbisFile(88200);
  cut_last.Append(Cut(PacketsPage(kLast, 441000, 7, 4, {Bytes().Fill(100)}), 60));
  // Serial 99 has no identification page, so there is no sample rate to turn its granule into a
  // time.
  Bytes other_stream_last = VorbisFile(88200);
  other_stream_last.Append(PacketsPage(kLast, 441000, 99, 0, {Bytes().Fill(10)}));
  // A granule of -1 on both pages leaves the stream identified but without any time.
  Bytes only_headers = PacketsPage(kFirst, -1, 7, 0, {VorbisId(2, 44100)});
  only_headers.Append(PacketsPage(0, -1, 7, 1, {VorbisComment({})}));
  // 2^62 samples times 1000 does not fit in 64 bits, and the true time is far above 32 bits of
  // milliseconds. The expected result is the cap of 2^32 - 1, not a wrapped number.
  const Case cases[] = {
      {"the last page", VorbisFile(88200), 2000},
      {"granule -1 on the last page: the page before", no_granule_last, 2000},
      {"the last page's checksum is wrong", bad_last, 2000},
      {"the last page cut by the end of the file", cut_last, 2000},
      {"a last page of an unknown stream", other_stream_last, 2000},
      {"granules of 2^62: no overflow", VorbisFile(int64_t{1} << 62), 4294967295},
      {"no page with a granule position", only_headers, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseOgg(c.file, &rc);
    ASSERT_EQ(rc, kOk);
    // An unknown duration must be absent for the stream and for the file; a 0 would read as an
    // empty recording.
    if (c.duration_ms < 0) {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_AUDIO_DURATION));
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_DURATION));
    } else {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), c.duration_ms);
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
    }
  }
}

// ---- Bounded reads -----------------------------------------------------------------

// A 1 GiB Ogg file made up on the fly: a real file's header pages at the
// start, its last page at the end, zeros between; it counts what it delivers.
class LargeOggFile final : public ByteSource {
 public:
  static constexpr uint64_t kSize = uint64_t{1} << 30;

  // Together head and tail must be shorter than kSize. Should they overlap, Read takes the byte
  // from head.
  LargeOggFile(std::vector<uint8_t> head, std::vector<uint8_t> tail)
      : head_(std::move(head)), tail_(std::move(tail)) {}

  uint64_t TAV_MEMBERCALL GetSize() override { return kSize; }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    auto* out = static_cast<uint8_t*>(dst);
    uint32_t n = 0;
    for (; n < length && position_ < kSize; ++n, ++position_) {
      // Counted from the end, the tail's bytes are found without storing the zeros: with a tail of
      // 10 bytes, from_end 10 gives index 0 and from_end 1 gives index 9.
      const uint64_t from_end = kSize - position_;
      out[n] = position_ < head_.size()   ? head_[position_]
               : from_end <= tail_.size() ? tail_[tail_.size() - from_end]
                                          : 0;
    }
    // Zeros count like real bytes, so a scan through the empty middle would show in the total.
    bytes_read += n;
    *got = n;
    // A read that reaches the end delivers what is left and still succeeds; only one that gets
    // nothing returns 0.
    return n > 0 ? 1 : 0;
  }
  // Origin 0 counts from the start, 1 from the current position and other values from the end. A
  // target before the start fails and leaves the position as it was. One past the end is accepted,
  // and the next Read then delivers nothing.
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    const int64_t base = origin == 0   ? 0
                         : origin == 1 ? static_cast<int64_t>(position_)
                                       : static_cast<int64_t>(kSize);
    if (base + offset < 0) return 0;
    position_ = static_cast<uint64_t>(base + offset);
    return 1;
  }
  // Without a name there is no extension to go by, so the cascade has to recognize the file by its
  // content.
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  // Nothing to free: the source is a local variable of the test and outlives the reader.
  void TAV_MEMBERCALL Release(uint32_t) override {}

  uint64_t bytes_read = 0;

 private:
  std::vector<uint8_t> head_, tail_;
  uint64_t position_ = 0;
};

TEST(OggParser, ReadsOnlyTheHeadAndTheTail) {
  Bytes head = PacketsPage(kFirst, 0, 7, 0, {VorbisId(2, 44100)});
  head.Append(PacketsPage(0, 0, 7, 1, {VorbisComment({"TITLE=Long"})}));
  // One hour at 44100 Hz.
  const Bytes tail = PacketsPage(kLast, int64_t{44100} * 3600, 7, 99, {Bytes().Fill(300)});
  for (bool through_cascade : {false, true}) {
    SCOPED_TRACE(through_cascade ? "content pass" : "parser");
    // A new source for each pass, so that the count of bytes read starts at 0.
    LargeOggFile source(head.data(), tail.data());
    Reader reader(&source);
    std::unique_ptr<MediaParser> p;
    if (through_cascade) {
      p = OpenParser(&reader, TAV_FORMAT_UNKNOWN, 0, nullptr);
    } else {
      p = std::make_unique<OggParser>(&reader, TAV_FORMAT_OGG);
      ASSERT_EQ(p->Parse(), kOk);
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_OGG);
    // The duration can come only from the last page and the title only from the head, so the limit
    // below cannot be met by leaving one of them unread.
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 3600000);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "Long");
    // Two 64 KiB windows for the parser, the head again for the filter, and
    // the other slots' signature reads in the content pass.
    EXPECT_LE(source.bytes_read, through_cascade ? 1024u * 1024 : 2u * 65536);
  }
}

// ---- The non-media filter -------------------------------------------------------

TEST(OggParser, TheFilterRefusesOnlyOggStreamsThatCannotBeDescribed) {
  struct Case {
    const char* name;
    Bytes head;
    bool refused;
  };
  // The unknown codec's page is well formed and has a good checksum, so it is refused for its
  // content alone; the last row is a known codec refused for its checksum alone.
  const Case cases[] = {
      {"Vorbis", VorbisFile(44100), false},
      {"a 10-byte Ogg", Bytes().Text("Ogg").Fill(7), true},
      {"a page of an unknown codec", PacketsPage(kFirst, 0, 1, 0, {Bytes().Text("unknown!")}),
       true},
      {"a bad checksum on the first page", PacketsPage(kFirst, 0, 7, 0, {VorbisId(2, 44100)}, true),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    test::RunParser<NonMediaFilter>(c.head, &rc, 0, 0u);
    // The sense is inverted: the filter succeeds when it claims the file as non-media, and fails
    // when it lets the file go on to the other parsers.
    EXPECT_EQ(rc, c.refused ? kOk : kFail);
    test::VectorSource source(c.head);
    Reader reader(&source);
    // The same verdict seen from outside: with no format hint a claimed file yields no parser at
    // all, and a Vorbis file must yield one.
    EXPECT_EQ(OpenParser(&reader, TAV_FORMAT_UNKNOWN, 0, nullptr) == nullptr, c.refused);
  }
}

// ---- Real files -----------------------------------------------------------------

int64_t ProbeMs(const std::string& seconds) {
  // ffprobe's seconds are cut to whole milliseconds, not rounded. The small addend makes up for
  // decimals that binary fractions miss: 1.005 * 1000 comes out just below 1005 and would be cut
  // to 1004. A missing value gives -1.
  return seconds.empty() ? -1 : static_cast<int64_t>(std::floor(std::stod(seconds) * 1000 + 1e-6));
}

// Stream values against ffprobe, except where noted: ffprobe counts Opus's
// pre-skip into the duration and Speex's duration from whole frames, while
// the granule positions say what is played.
TEST(OggParser, RealFilesAgainstFfprobe) {
  // duration_adjust_ms is added to ffprobe's duration after that has been cut to milliseconds. A
  // null tag means that the property must be absent, not that it goes unchecked.
  struct Case {
    const char* file;
    const char* audio_codec;
    const char* video_codec;  // null: no video
    int64_t duration_adjust_ms;
    const char* title;
    const char* artist = nullptr;  // null: none
    const char* album = nullptr;
    const char* genre = nullptr;
  };
  // The adjustments follow from the sample counts: 312 / 48000 is 6.5 ms and 143 / 16000 is about
  // 8.9 ms. As both sides are cut to whole milliseconds, they appear as -6 and -9.
  const Case cases[] = {
      {"ogg/vorbis_44k_stereo_tags.ogg", "Vorbis", nullptr, 0, "Fixture Title", "Fixture Artist",
       "Fixture Album", "Rock"},
      {"ogg/vorbis_oggenc_tags.ogg", "Vorbis", nullptr, 0, "Oggenc Title", "Oggenc Artist",
       "Oggenc Album", "Jazz"},
      {"ogg/opus_48k_mono.opus", "Opus", nullptr, -6, "Fixture Title", nullptr},  // 312 samples
      {"ogg/opus_opusenc_tags.opus", "Opus", nullptr, -6, "Opusenc Title", "Opusenc Artist",
       "Opusenc Album", "Jazz"},
      {"ogg/flac_44k_mono.oga", "Free Lossless", nullptr, 0, "Fixture Title", nullptr},
      {"ogg/speex_16k_mono.spx", "Speex", nullptr, -9, "Fixture Title", nullptr},  // 143 samples
      {"ogg/theora_vorbis.ogv", "Vorbis", "Theora", 0, "Fixture Title", nullptr},
      {"ogg/theora_wide_pixels.ogv", nullptr, "Theora", 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string probe = test::ProbeJson(c.file);
    ASSERT_FALSE(probe.empty());
    int32_t rc = 0;
    auto p = ParseOgg(test::ReadFile(test::DataPath(c.file)), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION),
              ProbeMs(test::ProbeFormat(probe, "duration")) + c.duration_adjust_ms);
    if (c.audio_codec != nullptr) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.audio_codec);
      const AudioFormatRecord f = test::AudioProp(*p);
      EXPECT_EQ(std::to_string(f.samples_per_sec),
                test::ProbeStream(probe, "audio", "sample_rate"));
      EXPECT_EQ(std::to_string(f.channels), test::ProbeStream(probe, "audio", "channels"));
      const std::string bit_rate = test::ProbeStream(probe, "audio", "bit_rate");
      // ffprobe gives no bit rate for some streams, and then there is nothing to compare with.
      if (!bit_rate.empty()) {
        EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_AUDIO_BIT_RATE)), bit_rate);
      }
    } else {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), 0);
    }
    if (c.video_codec != nullptr) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.video_codec);
      EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_WIDTH)),
                test::ProbeStream(probe, "video", "width"));
      EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_HEIGHT)),
                test::ProbeStream(probe, "video", "height"));
      // Checks the fixture itself, so that the 10.0 expected on the next line is known to be
      // ffprobe's value as well.
      EXPECT_EQ(test::ProbeStream(probe, "video", "r_frame_rate"), "10/1");
      EXPECT_DOUBLE_EQ(test::DoubleProp(*p, TAV_PROP_FRAME_RATE), 10.0);
      const std::string dar = test::ProbeStream(probe, "video", "display_aspect_ratio");
      const size_t colon = dar.find(':');
      // The ratio comes as text such as 4:3. Without a colon the split below would divide the
      // whole text by itself and compare with a meaningless 1.
      ASSERT_NE(colon, std::string::npos);
      EXPECT_NEAR(test::DoubleProp(*p, TAV_PROP_ASPECT_RATIO),
                  std::stod(dar.substr(0, colon)) / std::stod(dar.substr(colon + 1)), 1e-9);
    } else {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
    }
    const std::pair<int32_t, const char*> tags[] = {{TAV_PROP_TITLE, c.title},
                                                    {TAV_PROP_AUTHOR, c.artist},
                                                    {TAV_PROP_ALBUM, c.album},
                                                    {TAV_PROP_GENRE, c.genre}};
    // All four tags are checked in each file, so a tag that turns up where the file has none fails
    // too.
    for (const auto& [id, text] : tags) {
      if (text != nullptr) {
        EXPECT_EQ(test::TextProp(*p, id), text);
      } else {
        EXPECT_FALSE(test::HasProp(*p, id));
      }
    }
  }
}

TEST(OggParser, ReachedByEveryExtensionAndByContent) {
  struct Case {
    const char* file;
    const char* name;  // opened under this name
    int64_t code;
  };
  // The same Theora file is OGG under .ogv and .mkv but OGM under .ogm: the extension chooses
  // between the two codes, while a foreign extension does not keep the content from being
  // recognized.
  const Case cases[] = {
      {"ogg/vorbis_44k_stereo_tags.ogg", "a.ogg", TAV_FORMAT_OGG},
      {"ogg/flac_44k_mono.oga", "a.oga", TAV_FORMAT_OGG},
      {"ogg/theora_vorbis.ogv", "a.ogv", TAV_FORMAT_OGG},
      {"ogg/opus_48k_mono.opus", "a.opus", TAV_FORMAT_OGG},
      {"ogg/speex_16k_mono.spx", "a.spx", TAV_FORMAT_OGG},
      {"ogg/theora_vorbis.ogv", "a.ogm", TAV_FORMAT_OGM},
      // Other names: the content pass lets the file through the filter.
      {"ogg/vorbis_44k_stereo_tags.ogg", "a.bin", TAV_FORMAT_OGG},
      {"ogg/opus_48k_mono.opus", "a.mp3", TAV_FORMAT_OGG},
      {"ogg/theora_vorbis.ogv", "a.mkv", TAV_FORMAT_OGG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as " + c.name);
    // The bytes are written out under the row's name, because opening by path is what brings the
    // extension into play.
    const std::string path = test::WriteTempFile(c.name, test::ReadFile(test::DataPath(c.file)));
    TAV_Handle h = TAV_OpenFile(test::U16(path).c_str());
    ASSERT_NE(h, nullptr);
    TAV_FileInfo info{};
    TAV_GetFileInfo(h, &info);
    EXPECT_EQ(info.format_code, c.code);
    TAV_Close(h);
  }
}

// ---- Stream list ----------------------------------------------------------------

// Every logical stream of the first link, as ffprobe lists them; the Opus
// pre-skip as the start delay, which ffprobe leaves out.
TEST(OggStreams, RealFilesAgainstFfprobe) {
  // The number is the start delay expected for the last stream listed. 312 / 48000 is 6.5 ms,
  // reported as 7; the rows without an Opus stream at the end expect -1.
  const std::pair<const char*, int64_t> cases[] = {
      {"ogg/ogv_theora_vorbis_opus51.ogv", 7}, {"ogg/theora_vorbis.ogv", -1},
      {"ogg/theora_wide_pixels.ogv", -1},      {"ogg/opus_48k_mono.opus", 7},
      {"ogg/flac_44k_mono.oga", -1},           {"ogg/speex_16k_mono.spx", -1},
      {"ogg/vorbis_oggenc_tags.ogg", -1},
  };
  for (const auto& [file, delay] : cases) {
    SCOPED_TRACE(file);
    const std::string probe = test::ProbeJson(file);
    ASSERT_FALSE(probe.empty());
    test::VectorSource source(test::ReadFile(test::DataPath(file)));
    Reader reader(&source);
    std::unique_ptr<MediaParser> p = OpenParser(&reader, TAV_FORMAT_OGG, 0, nullptr);
    ASSERT_NE(p, nullptr);
    test::ExpectStreamsAsProbed(*p, probe, 0, false);
    // Stream indexes start at 0, so the last one is the count less 1.
    const int32_t last = static_cast<int32_t>(test::Num(*p, TAV_PROP_STREAM_COUNT)) - 1;
    EXPECT_EQ(test::Num(*p, TAV_STREAM_PROP(last, TAV_STREAM_START_DELAY)), delay);
  }
}

// Speakers by channel count in the Vorbis order; Opus mapping families
// other than 0 and 1 place none.  Each stream's own title and language.
TEST(OggStreams, ChannelLayoutsAndOwnComments) {
  struct Row {
    const char* what;
    Bytes id;
    const char* layout;  // "": none
    bool opus = false;
  };
  // The mapping family is the header's last byte.
  Bytes opus_255 = OpusHead(3, 312);
  // Changing the family in place leaves channel count and pre-skip as they were, so the family
  // alone decides that no speakers are placed.
  opus_255.data().back() = 255;
  const Row rows[] = {
      {"Vorbis 3 channels", VorbisId(3, 48000), "3.0"},
      {"Vorbis 4 channels", VorbisId(4, 48000), "quad"},
      {"Vorbis 8 channels", VorbisId(8, 48000), "7.1"},
      {"Opus family 255", opus_255, "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes f;
    f.Append(PacketsPage(kFirst, 0, 9, 0, {row.id}));
    const std::vector<std::string> comments = {"LANGUAGE=fin", "TITLE=Own"};
    // Opus comments start with an 8-byte name where Vorbis has a type byte and its own name; the
    // block after it is the same, so both kinds of row expect the same title and language.
    f.Append(PacketsPage(0, 0, 9, 1,
                         {row.opus ? Bytes().Text("OpusTags").Append(CommentBlock(comments))
                                   : VorbisComment(comments)}));
    int32_t rc = 0;
    auto p = ParseOgg(f, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::Txt(*p, TAV_STREAM_PROP(0, TAV_STREAM_CHANNEL_LAYOUT)), row.layout);
    EXPECT_EQ(test::Txt(*p, TAV_STREAM_PROP(0, TAV_STREAM_LANGUAGE)), "fin");
    EXPECT_EQ(test::Txt(*p, TAV_STREAM_PROP(0, TAV_STREAM_TITLE)), "Own");
    // The track id is the serial number from the page headers, not the stream's index, which is 0
    // here.
    EXPECT_EQ(test::Num(*p, TAV_STREAM_PROP(0, TAV_STREAM_TRACK_ID)), 9);
  }
}

}  // namespace
}  // namespace tav
