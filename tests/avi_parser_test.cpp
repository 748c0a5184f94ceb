/*
 * Builds RIFF files in memory, byte by byte, runs AviParser over them and compares the properties
 * it sets with values worked out from the same numbers. The builders nest: bare structures go into
 * chunks, chunks into stream lists, and those into a whole WAVE or AVI file, with each size field
 * computed from the content it covers. A test that needs a false size therefore patches the
 * finished bytes or writes the header by hand. Most tests are tables of such inputs with the
 * expected result code and properties, and no test depends on another having run. They go from
 * WAVE through AVI headers, the chunk walk and the movie scan to the per-stream properties.
 */
#include "parsers/riff_asf/avi_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/id3_builder.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;
using test::DoubleProp;
using test::HasProp;
using test::IntProp;
using test::TextProp;

// ---- RIFF builders ----------------------------------------------------------

// A chunk: identifier, size, data and the pad byte of an odd size.
Bytes Chunk(const std::string& id, const Bytes& data) {
  // The stored size leaves out the pad byte: 3 bytes of data give a size of 3 but take 8 + 3 + 1 =
  // 12 bytes in the file.
  Bytes b;
  b.Text(id).U32LE(static_cast<uint32_t>(data.size())).Append(data);
  // An enclosing list measures its built content, so this byte is counted in the parent's size
  // although it is not in the chunk's own.
  if (data.size() & 1) b.U8(0);
  return b;
}

// The size covers the four type bytes and the content, so an empty list stores 4 and takes 12
// bytes. No pad byte is added here: the content has to be even already, as the output of Chunk is.
Bytes List(const std::string& type, const Bytes& content) {
  return Bytes()
      .Text("LIST")
      .U32LE(static_cast<uint32_t>(4 + content.size()))
      .Text(type)
      .Append(content);
}

// The stored size is the length of the whole file less 8. The WAVE tests work out their expected
// durations from that relation.
Bytes Riff(const std::string& form, const Bytes& content) {
  return Bytes()
      .Text("RIFF")
      .U32LE(static_cast<uint32_t>(4 + content.size()))
      .Text(form)
      .Append(content);
}

// Gives 16 bytes, without the extra-size field that may follow. Callers that need the longer forms
// append a U16LE and the extension themselves.
Bytes Wfx(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t align,
          uint16_t bits) {
  return Bytes().U16LE(tag).U16LE(channels).U32LE(rate).U32LE(avg).U16LE(align).U16LE(bits);
}

// "fmt " with a WAVEFORMATEX of 16 bytes (no extra size).
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t align,
          uint16_t bits) {
  return Chunk("fmt ", Wfx(tag, channels, rate, avg, align, bits));
}

// The data is 4 + 12 + 4 + 36 = 56 bytes, with the frame count at offset 16, so the chunk takes 64
// bytes. The cut offsets in TruncatedFilesEndTheWalk rely on that length.
Bytes Avih(uint32_t us_per_frame, uint32_t total_frames) {
  return Chunk("avih", Bytes().U32LE(us_per_frame).Fill(12).U32LE(total_frames).Fill(36));
}

// Kept an aggregate because one stream test fills it by position. Reordering the members would
// silently change which header fields that test sets.
struct StreamHeaderFields {
  const char* type = "vids";
  // Needs four readable bytes: Strh copies exactly four from the pointer and does not stop at a
  // zero, which is how an all-zero handler gets into the file.
  const char* handler = "\0\0\0\0";
  // Rate divided by scale is the number of units a second: 25 / 1 is 25 frames, 30000 / 1001 about
  // 29.97.
  uint32_t scale = 1;
  uint32_t rate = 25;
  uint32_t length = 0;  // in scale / rate units
  uint16_t right = 0;
  uint16_t bottom = 0;
};

// The fields add up to 56 bytes: type and handler 8, a gap of 12, four 32-bit values 16, a gap of
// 12, the rectangle 8. As a chunk that is 64 bytes, which the truncation test counts on.
Bytes Strh(const StreamHeaderFields& f) {
  Bytes b;
  b.Text(f.type).Append(std::vector<uint8_t>(f.handler, f.handler + 4));
  b.Fill(12).U32LE(f.scale).U32LE(f.rate).U32LE(0).U32LE(f.length).Fill(12);
  b.U16LE(0).U16LE(0).U16LE(f.right).U16LE(f.bottom);
  return Chunk("strh", b);
}

// BITMAPINFOHEADER; compression as its four bytes in file order.
Bytes Bih(int32_t width, int32_t height, uint16_t bit_count, const std::string& compression) {
  // Comes to 40 bytes when the compression is exactly four bytes long; a longer text would shift
  // what follows. The height is cast to unsigned with its bits kept, so -48 is stored as
  // 0xFFFFFFD0 and reads back as a top-down picture.
  return Bytes()
      .U32LE(40)
      .U32LE(static_cast<uint32_t>(width))
      .U32LE(static_cast<uint32_t>(height))
      .U16LE(1)
      .U16LE(bit_count)
      .Append(std::vector<uint8_t>(compression.begin(), compression.end()))
      .Fill(20);
}

// The bit count is fixed at 24, the value VideoAndAudioStreams expects as the bit depth.
Bytes VideoList(const StreamHeaderFields& h, int32_t width, int32_t height,
                const std::string& compression) {
  return List("strl", Bytes(Strh(h)).Append(Chunk("strf", Bih(width, height, 24, compression))));
}

// The stream header keeps a length of 0, so a test with this list cannot get an audio duration out
// of the header. The format may have any length, which the extensible and the cut-short cases use.
Bytes AudioList(const Bytes& wfx, uint32_t scale = 1, uint32_t rate = 8000) {
  StreamHeaderFields h;
  h.type = "auds";
  h.scale = scale;
  h.rate = rate;
  return List("strl", Bytes(Strh(h)).Append(Chunk("strf", wfx)));
}

Bytes Movi(const Bytes& chunks = Bytes()) {
  return List("movi", chunks);
}

// A complete AVI: header list with the main header and the stream lists,
// then the movie list and an index.
Bytes Avi(const Bytes& streams, uint32_t us_per_frame = 40000, uint32_t total_frames = 250,
          const Bytes& movi = Movi(), const Bytes& extra = Bytes()) {
  // The default of 250 frames at 40000 microseconds makes 10 seconds. Streams land inside the
  // header list, while extra stands between it and the movie list, so chunks given there are met
  // before any movie data.
  Bytes hdrl = List("hdrl", Bytes(Avih(us_per_frame, total_frames)).Append(streams));
  return Riff("AVI ", Bytes(hdrl).Append(extra).Append(movi).Append(Chunk("idx1", Bytes())));
}

StreamHeaderFields Video(const char* handler = "\0\0\0\0", uint32_t scale = 1, uint32_t rate = 25) {
  StreamHeaderFields h;
  h.handler = handler;
  h.scale = scale;
  h.rate = rate;
  return h;
}

// Hands back the parser as well as the result code, because the properties are read from the
// parser after the run. Tests that look at refusals drop it and check the code alone.
std::unique_ptr<AviParser> ParseFile(const Bytes& file, int32_t* result) {
  return test::RunParser<AviParser>(file.data(), result);
}

// ---- WAVE -------------------------------------------------------------------

TEST(AviParserWave, FormatChunkAndTheChunksAllowedBeforeIt) {
  const Bytes data = Chunk("data", Bytes().Fill(1000));
  // 44100 frames of 4 bytes make the 176400 bytes a second by which the duration below is divided.
  const Bytes wfx = Wfx(1, 2, 44100, 176400, 4, 16);
  struct Case {
    const char* name;
    Bytes before;
    const char* fmt_id;
  };
  // In the last case the LIST data is 7 bytes long, so the format chunk is found only when the pad
  // byte behind it is stepped over.
  const Case kCases[] = {
      {"fmt first", Bytes(), "fmt "},
      {"fmt_ spelling", Bytes(), "fmt_"},
      {"fact", Chunk("fact", Bytes().U32LE(250)), "fmt "},
      {"JUNK", Chunk("JUNK", Bytes().Fill(28)), "fmt "},
      {"bext, then an odd-sized LIST",
       Bytes(Chunk("bext", Bytes().Fill(602))).Append(Chunk("LIST", Bytes().Text("INFOabc"))),
       "fmt "},
  };
  for (const Case& c : kCases) {
    const Bytes file = Riff("WAVE", Bytes(c.before).Append(Chunk(c.fmt_id, wfx)).Append(data));
    int32_t result = 0;
    auto p = ParseFile(file, &result);
    ASSERT_EQ(result, kOk) << c.name;
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_WAV) << c.name;
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1) << c.name;
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "PCM") << c.name;
    EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 176400 * 8) << c.name;
    // From the RIFF size, not from the data chunk.
    const uint32_t riff_size = static_cast<uint32_t>(file.size() - 8);
    // The bext case tells the two sizes apart: its RIFF size of 1662 gives 1662000 / 176400 = 9
    // ms, while the 1000 bytes of the data chunk would give 5.
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), uint64_t{riff_size} * 1000 / 176400) << c.name;
    const AudioFormatRecord r = test::AudioProp(*p);
    EXPECT_EQ(r.format_tag, 1);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(r.samples_per_sec, 44100u);
    EXPECT_EQ(r.avg_bytes_per_sec, 176400u);
    EXPECT_EQ(r.block_align, 4);
    EXPECT_EQ(r.bits_per_sample, 16);
    // The chunk holds 16 bytes and has no extra-size field, so the record must show 0 rather than
    // bytes of the data chunk behind it.
    EXPECT_EQ(r.extra_size, 0);
  }
}

TEST(AviParserWave, FactChunkIsSkippedWhateverTheRiffSize) {
  // Writers that cannot seek back may leave the RIFF size 0 (or count only
  // the form type); "fact" then "fmt " is still the format chunk's place,
  // and its sample count still gives the duration.
  for (uint32_t riff_size : {0u, 4u}) {
    Bytes file = Riff("WAVE", Bytes(Chunk("fact", Bytes().U32LE(8000)))
                                  .Append(Fmt(0x11, 1, 8000, 4055, 256, 4))
                                  .Append(Chunk("data", Bytes().Fill(100))));
    // Offset 4 is the RIFF size. The chunks behind it stay whole, so a search that stopped at the
    // stated size would never reach the format chunk.
    file.PatchU32LE(4, riff_size);
    int32_t result = 0;
    auto p = ParseFile(file, &result);
    ASSERT_EQ(result, kOk) << riff_size;
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "ADPCM") << riff_size;
    // 8000 samples at 8000 Hz. Neither the patched RIFF size nor the byte rate of 4055 would lead
    // to this second.
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 1000) << riff_size;
  }
}

// "ds64": RIFF size, data size, sample count (64 bits each), table length.
Bytes Ds64(uint64_t riff_size, uint64_t data_size) {
  return Chunk("ds64", Bytes().U64LE(riff_size).U64LE(data_size).U64LE(0).U32LE(0));
}

// RF64 and BW64 put 0xFFFFFFFF in the 32-bit sizes and the real ones in ds64.
TEST(AviParserWave, Rf64AndBw64SizesFromTheDs64Chunk) {
  const Bytes fmt = Fmt(1, 2, 44100, 176400, 4, 16);
  // Too big for 32 bits: a size cut to its low half would be 2 GiB and give a third of the
  // expected duration. The result, about 36.5 million ms, does fit in 32 bits.
  const uint64_t six_gib = uint64_t{6} << 30;
  struct Case {
    const char* name;
    std::string id;
    uint32_t riff_size;  // the 32-bit field
    Bytes first_chunk;
    uint64_t duration_riff_size;  // the size the duration comes from
  };
  // At 176400 bytes a second the size of 1000000 gives 5668 ms and that of 5000 gives 28, so a
  // wrong choice between the two fields shows in the duration.
  const Case kCases[] = {
      {"RF64", "RF64", 0xFFFFFFFF, Ds64(1000000, 999000), 1000000},
      {"BW64", "BW64", 0xFFFFFFFF, Ds64(1000000, 999000), 1000000},
      {"beyond 4 GiB", "RF64", 0xFFFFFFFF, Ds64(six_gib, six_gib - 80), six_gib},
      {"a 32-bit size that is not 0xFFFFFFFF stands", "RF64", 5000, Ds64(1000000, 999000), 5000},
      {"no ds64 chunk", "RF64", 5000, Bytes(), 5000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes file;
    // Put together by hand because Riff would store the true length. The file is a few hundred
    // bytes at most, so the expected durations can only come from the stated sizes.
    file.Text(c.id).U32LE(c.riff_size).Text("WAVE").Append(c.first_chunk).Append(fmt);
    file.Append(Chunk("data", Bytes().Fill(100)));
    int32_t result = 0;
    auto p = ParseFile(file, &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_WAV);
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "PCM");
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION),
              static_cast<uint32_t>(c.duration_riff_size * 1000 / 176400));
  }
  // The 64-bit forms hold WAVE only.
  int32_t result = 0;
  ParseFile(Bytes().Text("RF64").U32LE(0xFFFFFFFF).Text("AVI ").Append(Ds64(100, 0)), &result);
  EXPECT_EQ(result, kFail);
}

// WAVE_FORMAT_EXTENSIBLE: cbSize 22, valid bits, channel mask, sub-format.
Bytes Extensible(uint16_t channels, uint16_t bits, const Bytes& guid) {
  // Bytes for one sample of every channel: 6 channels of 24 bits give 18, 2 channels of 32 bits
  // give 8. The byte rate below is 8000 times this.
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  // The mask has one bit for each speaker: 0x3F has six, 0x3 has two. A channel count other than 6
  // gets the stereo mask, which fits the callers here, as they pass 6 or 2.
  return Wfx(0xFFFE, channels, 8000, 8000u * align, align, bits)
      .U16LE(22)
      .U16LE(bits)
      .U32LE(channels == 6 ? 0x3F : 0x3)
      .Append(guid);
}

// The GUID of a format tag: tttt0000-0000-0010-8000-00AA00389B71.
Bytes TagGuid(uint16_t tag) {
  // Only the first two bytes vary with the tag. The other fourteen have to match for a sub-format
  // to count as a plain format tag.
  return Bytes().U16LE(tag).U16LE(0).U16LE(0).U16LE(0x10).Append(
      Bytes{0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
}

TEST(AviParserWave, ExtensibleFormatsNamedBySubFormat) {
  Bytes ambisonic = TagGuid(1);
  // Byte 4 lies outside the tag, which still reads 1 for PCM. The name must not come from those
  // two bytes unless the rest of the GUID matches as well.
  ambisonic.data()[4] = 0x21;  // another base GUID
  struct Case {
    const char* name;
    Bytes format;
    const char* wav_codec;
    const char* avi_codec;
  };
  // The two containers differ for a format without a name: the WAVE path spells out the tag in
  // hexadecimal, the AVI path expects an empty text. A GUID that holds no tag falls back to the
  // outer 0xFFFE.
  const Case kCases[] = {
      {"PCM 24-bit 5.1", Extensible(6, 24, TagGuid(1)), "PCM", "PCM"},
      {"IEEE float", Extensible(2, 32, TagGuid(3)), "IEEE float", "IEEE float"},
      {"a tag without a name", Extensible(2, 16, TagGuid(0x2001)), "Unknown Audio Codec(0x2001)",
       ""},
      {"not a tag's GUID", Extensible(2, 16, ambisonic), "Unknown Audio Codec(0xfffe)", ""},
      {"no extension", Wfx(0xFFFE, 2, 8000, 32000, 4, 16), "Unknown Audio Codec(0xfffe)", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto wav = ParseFile(Riff("WAVE", Chunk("fmt ", c.format)), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(TextProp(*wav, TAV_PROP_AUDIO_CODEC), c.wav_codec);
    EXPECT_EQ(test::AudioProp(*wav).format_tag, 0xFFFE);  // the record as stored
    // The same format bytes now go through a stream list. Zeros for the frame time and count leave
    // the AVI without a video duration.
    auto avi = ParseFile(Avi(AudioList(c.format), 0, 0), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(TextProp(*avi, TAV_PROP_AUDIO_CODEC), c.avi_codec);
    EXPECT_EQ(test::AudioProp(*avi).format_tag, 0xFFFE);
  }
}

TEST(AviParserWave, CompressedDurationFromTheFactSampleCount) {
  // 2 s of audio at 8000 Hz in a file whose byte rate says otherwise.
  const Bytes data = Chunk("data", Bytes().Fill(3000));
  const Bytes fact = Chunk("fact", Bytes().U32LE(16000));
  struct Case {
    const char* name;
    Bytes content;
    uint32_t byte_rate;
    bool from_fact;
  };
  // The count has to work wherever the fact chunk stands: before the format, after it, or behind
  // the data. In the extensible case the outer tag is 0xFFFE, so the sub-format must decide that
  // this is PCM and that the count is ignored.
  const Case cases[] = {
      {"IMA ADPCM, fact after fmt",
       Bytes(Fmt(0x11, 1, 8000, 4055, 256, 4)).Append(fact).Append(data), 4055, true},
      {"GSM 6.10, fact before fmt",
       Bytes(fact).Append(Fmt(0x31, 1, 8000, 1625, 65, 0)).Append(data), 1625, true},
      {"mu-law", Bytes(Fmt(7, 1, 8000, 8000, 1, 8)).Append(fact).Append(data), 8000, true},
      {"fact after the data", Bytes(Fmt(6, 1, 8000, 8000, 1, 8)).Append(data).Append(fact), 8000,
       true},
      // PCM and float keep the duration from the RIFF size.
      {"PCM with fact", Bytes(Fmt(1, 1, 8000, 16000, 2, 16)).Append(fact).Append(data), 16000,
       false},
      {"float with fact", Bytes(Fmt(3, 1, 8000, 32000, 4, 32)).Append(fact).Append(data), 32000,
       false},
      {"extensible PCM with fact",
       Bytes(Chunk("fmt ", Extensible(2, 16, TagGuid(1)))).Append(fact).Append(data), 32000, false},
      {"ADPCM without fact", Bytes(Fmt(0x11, 1, 8000, 4055, 256, 4)).Append(data), 4055, false},
      {"a fact count of 0",
       Bytes(Fmt(0x11, 1, 8000, 4055, 256, 4)).Append(Chunk("fact", Bytes().U32LE(0))).Append(data),
       4055, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Riff("WAVE", c.content);
    int32_t result = 0;
    auto p = ParseFile(file, &result);
    ASSERT_EQ(result, kOk);
    const uint64_t riff_size = file.size() - 8;
    // Without a fact chunk the ADPCM file has a RIFF size of 3036, and 3036000 / 4055 gives 748
    // ms. With a count of 0 the size is 3048 and the result 751 ms: a zero count is treated as no
    // count, not as an empty recording.
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), c.from_fact ? 2000 : riff_size * 1000 / c.byte_rate);
  }
}

TEST(AviParserWave, Refusals) {
  const Bytes fmt = Fmt(1, 1, 8000, 16000, 2, 16);
  struct Case {
    const char* name;
    Bytes file;
  };
  // Each file is wrong in one respect, so the refusal can be tied to it; the RIFX file, for
  // example, holds a good format chunk. In the RIFF size case the stated size is 20 and ends
  // behind the JUNK chunk, which puts the format chunk outside. A fact chunk is exempt from that
  // bound, as FactChunkIsSkippedWhateverTheRiffSize shows.
  const Case kCases[] = {
      {"empty", Bytes()},
      {"not RIFF", Bytes().Text("RIFX").U32LE(4 + fmt.size()).Text("WAVE").Append(fmt)},
      {"other form type", Riff("AIFF", fmt)},
      {"no format chunk", Riff("WAVE", Chunk("data", Bytes().Fill(100)))},
      // The chunk before "fmt " runs past the RIFF size.
      {"chunk beyond the RIFF size",
       Bytes(Riff("WAVE", Chunk("JUNK", Bytes().Fill(8)))).Append(fmt)},
      {"cut inside the first chunk", Riff("WAVE", Bytes().Text("JUNK").U32LE(100).Fill(10))},
  };
  for (const Case& c : kCases) {
    int32_t result = 0;
    ParseFile(c.file, &result);
    EXPECT_EQ(result, kFail) << c.name;
  }
}

TEST(AviParserWave, CodecTextAndZeroByteRate) {
  struct Case {
    uint16_t tag;
    uint32_t avg;
    const char* codec;
  };
  // The tag is printed in lower case and without leading zeros: 0x000A becomes 0xa. The last row
  // has a byte rate of 0, by which no duration can be divided.
  const Case kCases[] = {
      {0x0055, 4000, "MPEG-1 Layer-3"},
      {0x2001, 4000, "Unknown Audio Codec(0x2001)"},
      {0xFFFE, 4000, "Unknown Audio Codec(0xfffe)"},
      {0x000A, 4000, "Unknown Audio Codec(0xa)"},
      {0x0001, 0, "PCM"},
  };
  for (const Case& c : kCases) {
    int32_t result = 0;
    auto p = ParseFile(Riff("WAVE", Fmt(c.tag, 1, 8000, c.avg, 2, 16)), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), c.codec);
    // Both properties are present with the value 0. An AVI in the same position has no audio bit
    // rate property at all, see AudioRecordIsCompleted.
    if (c.avg == 0) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 0);
      EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 0);
    }
  }
}

// ---- AVI --------------------------------------------------------------------

TEST(AviParserAvi, VideoAndAudioStreams) {
  const Bytes file = Avi(Bytes(VideoList(Video(), 320, 240, "XVID"))
                             .Append(AudioList(Wfx(1, 2, 44100, 176400, 4, 16))));
  int32_t result = 0;
  auto p = ParseFile(file, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_AVI);
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 5);
  EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 320);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HEIGHT), 240);
  EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_BIT_DEPTH), 24);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FRAME_COUNT), 250);
  EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_FRAME_RATE), 25.0);
  // 250 frames at 25 frames a second.
  EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_DURATION), 10000);
  // The audio stream header gives a length of 0 and the movie list is empty, so this value has to
  // follow the picture's 10 seconds.
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_DURATION), 10000);
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 10000);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "XVID");
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "PCM");
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), 176400 * 8);
  // These few bytes over ten seconds are less than the audio alone would
  // need: no video rate rather than one wrapped below zero.
  EXPECT_FALSE(HasProp(*p, TAV_PROP_VIDEO_BIT_RATE));
  EXPECT_EQ(test::AudioProp(*p).channels, 2);
}

// The video rate is the whole file's rate less the audio's, when that leaves
// something; the audio rate is given only when it can be right.
TEST(AviParserAvi, VideoRateIsTheFilesLessTheAudios) {
  struct Case {
    const char* name;
    Bytes wfx;
    size_t padding;      // bytes of movie data
    int64_t audio_rate;  // -1: not set
    bool video_rate;
  };
  const Case kCases[] = {
      // 8000 bytes a second of audio in a file of about 200 KB over 10 s.
      {"PCM", Wfx(1, 1, 8000, 8000, 1, 8), 200000, 64000, true},
      // A variable-rate MP3 stream states no byte rate and a 1152-byte block:
      // samples per second times block alignment (50.8 MB/s) cannot be its
      // rate.
      {"VBR MP3", Wfx(0x55, 1, 44100, 0, 1152, 0), 200000, -1, true},
      {"audio above the file's rate", Wfx(1, 2, 44100, 176400, 4, 16), 200000, 176400 * 8, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes streams = Bytes(VideoList(Video(), 320, 240, "XVID")).Append(AudioList(c.wfx));
    // The padding serves to enlarge the file, since the rate is worked out from its total size. It
    // stands in a JUNK chunk of the header list, where the walk skips it.
    const Bytes file = Avi(Bytes(streams).Append(Chunk("JUNK", Bytes().Fill(c.padding))));
    int32_t result = 0;
    auto p = ParseFile(file, &result);
    ASSERT_EQ(result, kOk);
    // The division comes before the multiplication by 8, and the order matters for the rounding.
    // The PCM file has 200340 bytes over 10000 ms: 20034 bytes a second, 160272 bits. Less 64000
    // for the audio, 96272 are left for the video.
    const uint64_t file_rate = file.size() * 1000 / 10000 * 8;
    // A rate of -1 asks for the property to be absent. The max below then turns it into 0, so the
    // video is expected to get the file's whole rate.
    if (c.audio_rate < 0) {
      EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_BIT_RATE));
    } else {
      EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), c.audio_rate);
    }
    if (c.video_rate) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_BIT_RATE),
                static_cast<int64_t>(file_rate) - std::max<int64_t>(c.audio_rate, 0));
    } else {
      // 1411200 bits of audio against about 160272 for the whole file: the difference would be
      // negative, so the property has to be left unset.
      EXPECT_FALSE(HasProp(*p, TAV_PROP_VIDEO_BIT_RATE));
    }
  }
}

TEST(AviParserAvi, CodecTextSubtypeAndPictureSize) {
  struct Case {
    const char* compression;
    int32_t width, height;
    StreamHeaderFields header;
    const char* codec;
    uint32_t subtype;
    int32_t shown_width, shown_height;
  };
  StreamHeaderFields rect = Video("dvsd");
  rect.right = 720;
  rect.bottom = 480;
  // In the last row the format chunk says 1 by 1 and its code starts with 0xFF. Both the name and
  // the 720 by 480 then come from the stream header, from its handler and its rectangle.
  const Case kCases[] = {
      {"\0\0\0\0", 64, 48, Video(), "RGB", 1, 64, 48},
      {"\0\0\0\0", 64, -48, Video(), "RGB", 1, 64, 48},  // top-down picture
      {"xvid", 16, 16, Video(), "xvid", 5, 16, 16},      // the comparison ignores case
      {"FMP4", 16, 16, Video(), "FMP4", 1, 16, 16},
      {"DX50", 16, 16, Video(), "DX50", 5, 16, 16},
      {"MJPG", 16, 16, Video(), "MJPG", 4, 16, 16},
      {"H264", 16, 16, Video(), "H264", 6, 16, 16},
      {"mpg2", 16, 16, Video(), "mpg2", 8, 16, 16},
      {"mpg1", 16, 16, Video(), "mpg1", 9, 16, 16},
      {"dvsd", 720, 576, Video(), "dvsd", 3, 720, 576},
      {"dvsdx", 16, 16, Video(), "dvsd", 3, 16, 16},    // "x" starts the next field
      {"\xFF\0\0\0", 1, 1, rect, "dvsd", 3, 720, 480},  // size from the frame rectangle
  };
  for (const Case& c : kCases) {
    // Takes exactly four bytes. That keeps the embedded zeros of the RGB rows and cuts "dvsdx"
    // down to "dvsd".
    const std::string compression(c.compression, 4);
    int32_t result = 0;
    auto p = ParseFile(Avi(VideoList(c.header, c.width, c.height, compression)), &result);
    ASSERT_EQ(result, kOk) << c.codec;
    EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), c.codec);
    EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), c.subtype) << c.codec;
    EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), c.shown_width) << c.codec;
    EXPECT_EQ(IntProp(*p, TAV_PROP_HEIGHT), c.shown_height) << c.codec;
  }
}

TEST(AviParserAvi, AudioOnlyHasNoVideoBitRate) {
  const Bytes file = Avi(AudioList(Wfx(0x55, 1, 22050, 4000, 1, 0)), 0, 0);
  int32_t result = 0;
  auto p = ParseFile(file, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_VIDEO_BIT_RATE));
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "MPEG-1 Layer-3");
  // Without a video duration: the file's size at the audio's byte rate.
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), file.size() * 1000 / 4000);
  // Here the whole file counts, headers included, unlike WAVE, which uses the RIFF size: 208 bytes
  // at 4000 a second make 52 ms.
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_DURATION), file.size() * 1000 / 4000);
}

TEST(AviParserAvi, AudioRecordIsCompleted) {
  struct Case {
    Bytes wfx;
    uint16_t channels, block_align;
    uint32_t avg;
    bool rate;  // property 18 set
  };
  // A zero block alignment is filled in as channels times bits / 8, after 5 channels have become
  // 6: 6 * 16 / 8 = 12. A zero byte rate then becomes the sample rate times that. In the last row
  // 65535 * 65535 / 8 is 0x1FFFC000, whose low 16 bits are the 0xC000 expected.
  const Case kCases[] = {
      {Wfx(1, 5, 48000, 0, 0, 16), 6, 12, 48000 * 12, true},  // 5 channels are reported as 6
      {Wfx(1, 2, 8000, 0, 0, 8), 2, 2, 16000, true},
      {Wfx(1, 2, 8000, 1234, 7, 8), 2, 7, 1234, true},  // stated values stand
      // Nothing to compute from: no division, no duration from audio, no
      // rate.
      {Wfx(1, 0, 0, 0, 0, 0), 0, 0, 0, false},
      // A block alignment cut to 16 bits is no longer one sample of every
      // channel: no rate is made from it.
      {Wfx(1, 0xFFFF, 0xFFFFFFFF, 0, 0, 0xFFFF), 0xFFFF, 0xC000, 0, false},
  };
  for (const Case& c : kCases) {
    int32_t result = 0;
    auto p = ParseFile(Avi(AudioList(c.wfx), 0, 0), &result);
    ASSERT_EQ(result, kOk);
    const AudioFormatRecord r = test::AudioProp(*p);
    EXPECT_EQ(r.channels, c.channels);
    EXPECT_EQ(r.block_align, c.block_align);
    EXPECT_EQ(r.avg_bytes_per_sec, c.avg);
    if (c.rate) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), static_cast<uint32_t>(c.avg * 8));
    } else {
      EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_BIT_RATE));
    }
    // With no byte rate and no frames in the main header there is nothing to take a duration from,
    // so it must be 0.
    if (c.avg == 0) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 0);
    }
  }
}

TEST(AviParserAvi, ZeroRatesGiveNoDivision) {
  struct Case {
    const char* name;
    uint32_t us_per_frame, scale, rate;
    bool has_frame_rate;
    double frame_rate;
  };
  // A zero scale cannot divide, so the main header decides: 1000000 / 40000 is 25. A zero rate
  // over a scale of 1 is still a valid quotient, hence a frame rate that is present and 0.
  const Case kCases[] = {
      {"all zero", 0, 0, 0, false, 0},
      {"zero scale: the main header's rate stands", 40000, 0, 25, true, 25.0},
      {"zero rate", 0, 1, 0, true, 0.0},
      {"huge frame time", 0xFFFFFFFF, 0, 0, true, 1000000.0 / 0xFFFFFFFF},
  };
  for (const Case& c : kCases) {
    int32_t result = 0;
    // The frame count is the largest 32-bit value. At 40 ms a frame it comes to 171798691800 ms,
    // some forty times what 32 bits can hold.
    auto p = ParseFile(Avi(VideoList(Video("\0\0\0\0", c.scale, c.rate), 8, 8, "MJPG"),
                           c.us_per_frame, 0xFFFFFFFF),
                       &result);
    ASSERT_EQ(result, kOk) << c.name;
    EXPECT_EQ(HasProp(*p, TAV_PROP_FRAME_RATE), c.has_frame_rate) << c.name;
    if (c.has_frame_rate) {
      EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_FRAME_RATE), c.frame_rate);
    }
    // 2^32 - 1 frames last longer than 32 bits of milliseconds: duration 0,
    // so no video bit rate either.
    if (HasProp(*p, TAV_PROP_DURATION)) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 0) << c.name;
    }
    EXPECT_FALSE(HasProp(*p, TAV_PROP_VIDEO_BIT_RATE)) << c.name;
  }
}

TEST(AviParserAvi, OpenDmlFrameCountGivesTheMissingDuration) {
  const Bytes streams = Bytes(VideoList(Video("\0\0\0\0", 1, 10), 8, 8, "MJPG"))
                            .Append(List("odml", Chunk("dmlh", Bytes().U32LE(500).Fill(244))));
  int32_t result = 0;
  auto p = ParseFile(Avi(streams, 100000, 0), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_FRAME_COUNT), 0);  // from the main header only
  EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_DURATION), 0);
  // 500 frames from dmlh at 10 frames a second. The count fills in the overall duration, while the
  // frame count and the video duration stay at the main header's 0.
  EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), 50000);
}

TEST(AviParserAvi, OpenDmlCountsFramesFromTheVideoStreamHeader) {
  // 25 fps; the main header counts 100 frames (the first RIFF part), the
  // video stream header 250 (all parts).  dmlh holds a placeholder.
  StreamHeaderFields video = Video("\0\0\0\0", 1, 25);
  // In units of scale / rate, which is 1/25 second here, so the length is also the number of
  // frames.
  video.length = 250;
  const Bytes odml = List("odml", Chunk("dmlh", Bytes().U32LE(0).Fill(244)));
  const Bytes audio = AudioList(Wfx(1, 1, 8000, 16000, 2, 16));
  // Appended behind the first RIFF and therefore outside its stated size. That a second part
  // follows is the sign that the main header may have counted just the first.
  const Bytes avix = Bytes().Text("RIFF").U32LE(16).Text("AVIX").Append(Movi(Bytes().Fill(4)));
  struct Case {
    const char* name;
    Bytes file;
    uint32_t frames;
  };
  // An odml list makes the parser turn to the stream header's length, not to the dmlh value of 0.
  // When that length is 0 as well, the main header's 100 frames stand.
  const Case cases[] = {
      {"odml list", Avi(Bytes(VideoList(video, 8, 8, "MJPG")).Append(odml), 40000, 100), 250},
      {"odml list and audio",
       Avi(Bytes(VideoList(video, 8, 8, "MJPG")).Append(audio).Append(odml), 40000, 100), 250},
      {"AVIX part", Bytes(Avi(VideoList(video, 8, 8, "MJPG"), 40000, 100)).Append(avix), 250},
      // A file of one part: the main header's count.
      {"neither", Avi(VideoList(video, 8, 8, "MJPG"), 40000, 100), 100},
      {"odml list, no stream length",
       Avi(Bytes(VideoList(Video("\0\0\0\0", 1, 25), 8, 8, "MJPG")).Append(odml), 40000, 100), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p = ParseFile(c.file, &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_FRAME_COUNT), c.frames);
    // 40 ms a frame at 25 fps, so 250 frames give 10000 ms and 100 frames give 4000. A count taken
    // from the wrong header shows in the durations too.
    EXPECT_EQ(IntProp(*p, TAV_PROP_DURATION), c.frames * 40);
    EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_DURATION), c.frames * 40);
    // Two of the rows' properties differ here: a file without an audio stream may have no audio
    // duration, and then there is nothing to compare.
    if (HasProp(*p, TAV_PROP_AUDIO_DURATION)) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_DURATION), c.frames * 40);
    }
  }
}

TEST(AviParserAvi, LastStreamOfAKindWins) {
  const Bytes streams = Bytes(VideoList(Video("\0\0\0\0", 1, 25), 320, 240, "XVID"))
                            .Append(AudioList(Wfx(1, 2, 44100, 176400, 4, 16)))
                            .Append(VideoList(Video("\0\0\0\0", 1, 10), 160, 120, "MJPG"))
                            .Append(AudioList(Wfx(0x55, 1, 22050, 4000, 1, 0)));
  int32_t result = 0;
  auto p = ParseFile(Avi(streams, 40000, 100), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "MJPG");
  EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 4);
  EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 160);
  EXPECT_DOUBLE_EQ(DoubleProp(*p, TAV_PROP_FRAME_RATE), 10.0);
  // 100 frames at the second stream's 10 fps. The first stream's 25 fps would give 4000 ms.
  EXPECT_EQ(IntProp(*p, TAV_PROP_VIDEO_DURATION), 10000);  // every video format recomputes it
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "MPEG-1 Layer-3");
  EXPECT_EQ(test::AudioProp(*p).samples_per_sec, 22050u);
  EXPECT_EQ(IntProp(*p, TAV_PROP_AUDIO_DURATION), 10000);  // positive: kept
}

TEST(AviParserAvi, InterleavedDv) {
  struct Case {
    const char* handler;
    uint32_t scale, rate;
    uint8_t pack3;  // bits 3-5: sample rate
    int32_t width, height;
    uint32_t samples_per_sec;
  };
  // The frame rate selects the height, 576 lines at 25 fps and 480 at 30000/1001, and dvhd doubles
  // both dimensions. Bits 3-5 of the pack byte give 0, 1, 2 and 3 for the four rows: 0x08 >> 3 is
  // 1, so 44100 Hz. The value 3 has no rate and yields 0 without a refusal.
  const Case kCases[] = {
      {"dvsd", 1, 25, 0x00, 720, 576, 48000},
      {"dvsd", 1001, 30000, 0x08, 720, 480, 44100},
      {"dvhd", 1, 25, 0x10, 1440, 1152, 32000},
      {"dvhd", 1001, 30000, 0x18, 1440, 960, 0},
  };
  for (const Case& c : kCases) {
    StreamHeaderFields h = Video(c.handler, c.scale, c.rate);
    h.type = "iavs";
    // 32 bytes in all, with the sample-rate bits in the byte at offset 3. The first byte matters
    // too: the case after the loop starts with 0xC0 and must yield no audio record.
    const Bytes dv = Bytes().U8(0x50).Fill(2).U8(c.pack3).Fill(28);
    int32_t result = 0;
    auto p = ParseFile(Avi(List("strl", Bytes(Strh(h)).Append(Chunk("strf", dv))), 0, 50), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*p, TAV_PROP_SUBTYPE_CODE), 2);
    EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), c.handler);
    EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), c.width);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HEIGHT), c.height);
    EXPECT_EQ(TextProp(*p, TAV_PROP_AUDIO_CODEC), "PCM");
    EXPECT_EQ(test::AudioProp(*p).samples_per_sec, c.samples_per_sec);
    EXPECT_EQ(test::AudioProp(*p).channels, 2);
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 0);  // not set on this path
    EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
  }
  // A source pack starting with C0: no audio record.
  StreamHeaderFields h = Video("dvsd");
  h.type = "iavs";
  int32_t result = 0;
  auto p = ParseFile(
      Avi(List("strl", Bytes(Strh(h)).Append(Chunk("strf", Bytes().U8(0xC0).Fill(31))))), &result);
  ASSERT_EQ(result, kOk);
  // The file is still accepted; the 0xC0 takes away the audio record and nothing more.
  EXPECT_FALSE(HasProp(*p, TAV_PROP_AUDIO_FORMAT));
}

// ---- Chunk walk ---------------------------------------------------------------

TEST(AviParserWalk, OddChunkIsFollowedByAPadByte) {
  // The audio stream after an odd chunk is found only if the pad byte is
  // skipped.
  const Bytes hdrl = List("hdrl", Bytes(Avih(40000, 25))
                                      .Append(Chunk("JUNK", Bytes().Fill(5)))
                                      .Append(AudioList(Wfx(1, 1, 8000, 8000, 1, 8))));
  int32_t result = 0;
  // No movie list or index follows, so a header list with one stream is enough for acceptance.
  auto p = ParseFile(Riff("AVI ", hdrl), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
}

TEST(AviParserWalk, ShortFormatChunks) {
  // A video format chunk of only 8 bytes: the other 32 bytes of the
  // BITMAPINFOHEADER come from the following JUNK chunk (its header, then
  // "abcd" as the compression), and the walk goes on at the end of the
  // 8-byte chunk, so that the JUNK chunk is walked as a chunk.
  const Bytes video = List("strl", Bytes(Strh(Video()))
                                       .Append(Chunk("strf", Bytes().U32LE(40).U32LE(99)))
                                       .Append(Chunk("JUNK", Bytes().Text("abcd").Fill(36))));
  int32_t result = 0;
  auto p = ParseFile(Avi(Bytes(video).Append(AudioList(Wfx(1, 1, 8000, 8000, 1, 8)))), &result);
  ASSERT_EQ(result, kOk);
  // The short chunk supplies the first 8 bytes, size 40 and width 99. The identifier and size of
  // JUNK then fill bytes 8 to 15, and "abcd" lands at offset 16, where the compression stands.
  EXPECT_EQ(IntProp(*p, TAV_PROP_WIDTH), 99);
  EXPECT_EQ(TextProp(*p, TAV_PROP_VIDEO_CODEC), "abcd");

  // An audio format shorter than the 18-byte record, followed by a JUNK
  // chunk: the fields beyond the chunk are 0, not the bytes of "JUNK" and
  // its size, and the walk goes on at the end of the short chunk (the
  // second stream list is still found).
  struct Case {
    Bytes wfx;
    uint16_t bits_per_sample, extra_size;
  };
  // The formats are 16, 14 and 30 bytes long, and that length labels a failure below. With 14
  // bytes the bit depth is already outside the chunk, so it is expected to be 0.
  const Case kCases[] = {
      {Wfx(1, 1, 8000, 16000, 2, 16), 16, 0},                               // PCMWAVEFORMAT
      {Bytes().U16LE(1).U16LE(1).U32LE(8000).U32LE(16000).U16LE(2), 0, 0},  // WAVEFORMAT
      {Bytes(Wfx(0x55, 1, 8000, 1000, 1, 0)).U16LE(12).Fill(12), 0, 12},
  };
  for (const Case& c : kCases) {
    StreamHeaderFields h;
    h.type = "auds";
    const Bytes streams = Bytes(List("strl", Bytes(Strh(h))
                                                 .Append(Chunk("strf", c.wfx))
                                                 .Append(Chunk("JUNK", Bytes().Fill(32, 0x77)))))
                              .Append(VideoList(Video(), 32, 16, "MJPG"));
    auto q = ParseFile(Avi(streams), &result);
    ASSERT_EQ(result, kOk) << c.wfx.size();
    EXPECT_EQ(IntProp(*q, TAV_PROP_WIDTH), 32) << c.wfx.size();
    const AudioFormatRecord r = test::AudioProp(*q);
    EXPECT_EQ(r.samples_per_sec, 8000u) << c.wfx.size();
    EXPECT_EQ(r.bits_per_sample, c.bits_per_sample) << c.wfx.size();
    EXPECT_EQ(r.extra_size, c.extra_size) << c.wfx.size();
  }
}

TEST(AviParserWalk, InfoList) {
  struct Case {
    const char* name;
    Bytes info;
    bool accepted;
    const char* title;  // null: no title
  };
  // One byte is kept for the terminator: "abcd" in 4 bytes loses its last letter, while "abc" has
  // its pad byte to give up and stays whole. The limit is exact: 3 + 0x100000 - 3 bytes are
  // accepted, and one more byte makes the whole parse fail.
  const Case kCases[] = {
      {"INAM",
       Bytes(Chunk("ISFT", Bytes().Text("enc").U8(0)))
           .Append(Chunk("INAM", Bytes().Text("My clip").U8(0))),
       true, "My clip"},
      {"no INAM", Chunk("IART", Bytes().Text("someone").U8(0)), true, nullptr},
      // Without a terminator the chunk's size bounds the text and its end.
      {"unterminated", Chunk("INAM", Bytes().Text("abcd")), true, "abc"},
      {"odd size", Chunk("INAM", Bytes().Text("abc")), true, "abc"},
      {"1 MiB", Chunk("INAM", Bytes().Text("big").Fill(0x100000 - 3)), true, "big"},
      {"over 1 MiB", Chunk("INAM", Bytes().Text("big").Fill(0x100000 - 2)), false, nullptr},
  };
  for (const Case& c : kCases) {
    const Bytes file =
        Avi(VideoList(Video(), 8, 8, "MJPG"), 40000, 25, Movi(), List("INFO", c.info));
    int32_t result = 0;
    auto p = ParseFile(file, &result);
    ASSERT_EQ(result, c.accepted ? kOk : kFail) << c.name;
    EXPECT_EQ(HasProp(*p, TAV_PROP_TITLE), c.title != nullptr) << c.name;
    if (c.title != nullptr) {
      EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), c.title) << c.name;
    }
  }
}

TEST(AviParserWalk, InfoListArtistAlbumGenre) {
  const Bytes info = Bytes(Chunk("IART", Bytes().Text("Band").U8(0)))
                         .Append(Chunk("IPRD", Bytes().Text("Record").U8(0)))
                         .Append(Chunk("IGNR", Bytes().Text("Jazz").U8(0)))
                         .Append(Chunk("IART", Bytes().Text("second").U8(0)));
  int32_t result = 0;
  auto p = ParseFile(Avi(VideoList(Video(), 8, 8, "MJPG"), 40000, 25, Movi(), List("INFO", info)),
                     &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(TextProp(*p, TAV_PROP_AUTHOR), "Band");  // the first fills it
  EXPECT_EQ(TextProp(*p, TAV_PROP_ALBUM), "Record");
  EXPECT_EQ(TextProp(*p, TAV_PROP_GENRE), "Jazz");
  EXPECT_FALSE(HasProp(*p, TAV_PROP_TITLE));
}

TEST(AviParserWave, InfoListTags) {
  const Bytes fmt = Fmt(1, 1, 8000, 16000, 2, 16);
  const Bytes data = Chunk("data", Bytes().Fill(1000));
  const Bytes info = List("INFO", Bytes(Chunk("INAM", Bytes().Text("Song").U8(0)))
                                      .Append(Chunk("IART", Bytes().Text("Band").U8(0))));
  // The chunk holds 0x100000 + 3 bytes, just over the limit. In an AVI such a chunk fails the
  // parse; in a WAVE file it may cost no more than the tags.
  Bytes huge_info = List("INFO", Chunk("IART", Bytes().Text("big").Fill(0x100000)));
  // The list claims nearly 2 GiB but holds one complete title chunk. That title is expected to be
  // ignored, because a list that runs past the file is not entered.
  Bytes beyond = Bytes()
                     .Text("LIST")
                     .U32LE(0x7FFFFFF0)
                     .Text("INFO")
                     .Append(Chunk("INAM", Bytes().Text("x").U8(0)));
  struct Case {
    const char* name;
    Bytes chunks;  // after the form type
    const char* title;
    const char* artist;
  };
  // Whichever source comes first keeps its texts, so an id3 chunk behind an INFO list changes
  // neither title nor artist. A list of another type is not opened, even with an INFO list inside
  // it. Once an oversized chunk has ended the tags, a good INFO list further on is not read
  // either.
  const Case kCases[] = {
      {"after the data", Bytes(fmt).Append(data).Append(info), "Song", "Band"},
      {"before the format chunk", Bytes(info).Append(fmt).Append(data), "Song", "Band"},
      {"an odd chunk before it",
       Bytes(fmt).Append(Chunk("odd ", Bytes().Fill(3))).Append(data).Append(info), "Song", "Band"},
      {"an id3 chunk",
       Bytes(fmt).Append(data).Append(
           Chunk("id3 ", test::Id3v23TextTag({{"TIT2", "Id3 Song"}, {"TPE1", "Id3 Band"}}))),
       "Id3 Song", "Id3 Band"},
      {"INFO before an id3 chunk keeps its texts",
       Bytes(fmt).Append(info).Append(
           Chunk("id3 ", test::Id3v23TextTag({{"TIT2", "Id3 Song"}, {"TPE1", "Id3 Band"}}))),
       "Song", "Band"},
      {"an id3 chunk that is no tag",
       Bytes(fmt).Append(Chunk("id3 ", Bytes().Text("not a tag"))).Append(info), "Song", "Band"},
      {"a list of another type", Bytes(fmt).Append(data).Append(List("adtl", info)), nullptr,
       nullptr},
      {"an INFO chunk over 1 MiB ends the walk quietly",
       Bytes(fmt).Append(data).Append(huge_info).Append(info), nullptr, nullptr},
      {"one before the format chunk ends the tags, not the search for it",
       Bytes(huge_info).Append(fmt).Append(data).Append(info), nullptr, nullptr},
      {"fact and INFO before the format chunk, id3 after the data",
       Bytes(Chunk("fact", Bytes().U32LE(500)))
           .Append(info)
           .Append(fmt)
           .Append(data)
           .Append(Chunk("id3 ", test::Id3v23TextTag({{"TIT2", "Id3 Song"}}))),
       "Song", "Band"},
      {"a list beyond the file", Bytes(fmt).Append(data).Append(beyond), nullptr, nullptr},
      {"a data chunk beyond the file",
       Bytes(fmt).Append(Bytes().Text("data").U32LE(0xFFFFFFFF).Fill(100)), nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto p = ParseFile(Riff("WAVE", c.chunks), &result);
    ASSERT_EQ(result, kOk);  // tags never decide acceptance
    EXPECT_EQ(IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_WAV);
    // A null expected text asks for the property to be absent.
    test::ExpectTextOrAbsent(*p, TAV_PROP_TITLE, c.title);
    test::ExpectTextOrAbsent(*p, TAV_PROP_AUTHOR, c.artist);
  }
}

TEST(AviParserWalk, InfoChunkLongerThanTheFile) {
  // The title chunk claims 1 MiB, but the file ends after a few bytes.
  Bytes file = Riff(
      "AVI ", Bytes(List("hdrl", Bytes(Avih(40000, 25)).Append(VideoList(Video(), 8, 8, "MJPG"))))
                  .Append(Bytes().Text("LIST").U32LE(0x100010).Text("INFO"))
                  .Append(Bytes().Text("INAM").U32LE(0x100000).Text("Short")));
  int32_t result = 0;
  auto p = ParseFile(file, &result);
  // The claimed size is exactly the 1 MiB limit, so the chunk is not refused for it. All five
  // letters are kept, because the buffer asked for is far longer than the text and has room for
  // its end.
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(TextProp(*p, TAV_PROP_TITLE), "Short");
}

// A caller's source that cannot tell its size (GetSize gives 0).
class UnknownSizeSource final : public ByteSource {
 public:
  explicit UnknownSizeSource(const std::vector<uint8_t>& data) : inner_(data) {}
  // Reads and seeks still reach the real bytes through inner_, so the sole difference from an
  // ordinary source is the size of 0. Code that used it as a bound would find no title.
  uint64_t TAV_MEMBERCALL GetSize() override { return 0; }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    return inner_.Read(dst, length, got);
  }
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    return inner_.Seek(offset, origin);
  }
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  // Nothing to free: the test keeps the source as a local object, which has to outlive the reader
  // and the parser.
  void TAV_MEMBERCALL Release(uint32_t) override {}

 private:
  test::VectorSource inner_;
};

TEST(AviParserWalk, InfoTitleFromASourceOfUnknownSize) {
  const Bytes file = Avi(VideoList(Video(), 8, 8, "MJPG"), 40000, 25, Movi(),
                         List("INFO", Chunk("INAM", Bytes().Text("Streamed").U8(0))));
  // Set up by hand because ParseFile takes bytes, not a source. Each object is given a pointer to
  // the one before it, and destruction in reverse order keeps those pointers valid.
  UnknownSizeSource source(file);
  Reader reader(&source);
  AviParser parser(&reader);
  ASSERT_EQ(parser.Parse(), kOk);
  EXPECT_EQ(TextProp(parser, TAV_PROP_TITLE), "Streamed");
}

TEST(AviParserWalk, TruncatedFilesEndTheWalk) {
  const Bytes file = Avi(
      Bytes(VideoList(Video(), 320, 240, "MJPG")).Append(AudioList(Wfx(1, 1, 8000, 8000, 1, 8))));
  // Offsets: RIFF header 12, hdrl list header 12, avih 64, video strl 12 +
  // strh 64 + strf 48.
  struct Case {
    size_t cut;
    bool accepted;
    bool has_audio;
  };
  // A stream header must have been read for the file to count: 100 bytes end just before it and
  // fail. At 184 bytes the format chunk has 12 of its 40 bytes, and that passes. The last row
  // drops the 20 bytes of the empty movie list and index, so both streams remain.
  const Case kCases[] = {
      {8, false, false},                      // inside the RIFF header
      {12, false, false},                     // no chunk at all
      {50, false, false},                     // inside the main header
      {100, false, false},                    // before the stream header
      {24 + 64 + 12 + 64 + 20, true, false},  // inside the video format
      {24 + 64 + 12 + 64 + 48, true, false},  // at the end of the video stream
      {file.size() - 20, true, true},
  };
  for (const Case& c : kCases) {
    Bytes cut = file;
    // Shortens the bytes but leaves the size fields as they were, so the RIFF and list sizes now
    // claim more than there is.
    cut.data().resize(c.cut);
    int32_t result = 0;
    auto p = ParseFile(cut, &result);
    EXPECT_EQ(result, c.accepted ? kOk : kFail) << c.cut;
    if (c.accepted) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_HAS_AUDIO), c.has_audio ? 1 : 0) << c.cut;
    }
  }
}

TEST(AviParserWalk, StructureCutAtTheEndDoesNotRewind) {
  // A stream header of declared size 0 whose 56-byte read gets only the 24
  // bytes left.  Moving back by the 56 bytes it asked for would land in the
  // zeros of the JUNK chunk, three empty chunks before the stream header,
  // and the walk would go round that loop until 4 GiB were counted.
  Bytes file = Riff(
      "AVI ", Bytes(List("hdrl", Bytes(Avih(40000, 25)).Append(VideoList(Video(), 8, 8, "MJPG"))))
                  .Append(Chunk("JUNK", Bytes().Fill(32)))
                  .Append(Bytes().Text("strh").U32LE(0).Fill(24)));
  // The stated size has to lie far beyond the file. With the true one the size bound would end the
  // walk before a loop could show.
  file.PatchU32LE(4, 0xFFFFFFFF);
  int32_t result = 0;
  auto p = ParseFile(file, &result);
  // Getting here at all is the main check; a walk caught in the loop would show as a very long
  // run.
  EXPECT_EQ(result, kOk);
}

TEST(AviParserWalk, NoProgressStopsTheWalk) {
  // The RIFF size claims 4 GiB; after the real chunks every read comes back
  // empty and the walk stops.
  Bytes file = Avi(VideoList(Video(), 8, 8, "MJPG"));
  file.PatchU32LE(4, 0xFFFFFFFF);
  int32_t result = 0;
  auto p = ParseFile(file, &result);
  EXPECT_EQ(result, kOk);

  // A chunk whose size points far beyond the end, then nothing.
  Bytes far = Avi(VideoList(Video(), 8, 8, "MJPG"), 40000, 25, Movi(),
                  Bytes().Text("JUNK").U32LE(0xFFFFFFF0));
  // The JUNK chunk stands before the movie list, so the jump over its claimed 4 GiB passes
  // everything behind it. With the RIFF size raised as well, the end has to be noticed from the
  // empty read.
  far.PatchU32LE(4, 0xFFFFFFFF);
  ParseFile(far, &result);
  EXPECT_EQ(result, kOk);
}

TEST(AviParserWalk, DeeplyNestedListsAreBounded) {
  // 100000 lists inside each other: walked to a fixed depth, the rest skipped.
  Bytes nested;
  // Deep enough that a walk calling itself once for each level would be likely to run out of
  // stack.
  const int kDepth = 100000;
  // Each list holds a 12-byte header for every list further in. The outermost size is 4 + 12 *
  // 99999 = 1199992 and the innermost is 4, so all sizes are consistent and the depth alone is put
  // to the test.
  for (int i = 0; i < kDepth; ++i)
    nested.Text("LIST").U32LE(static_cast<uint32_t>(4 + 12 * (kDepth - 1 - i))).Text("deep");
  const Bytes file = Riff(
      "AVI ", Bytes(List("hdrl", Bytes(Avih(40000, 25)).Append(VideoList(Video(), 8, 8, "MJPG"))))
                  .Append(nested));
  int32_t result = 0;
  auto p = ParseFile(file, &result);
  EXPECT_EQ(result, kOk);
}

// ---- Movie scan --------------------------------------------------------------

TEST(AviParserMovi, Mpeg4VisualProfile) {
  // The start code 00 00 01 B0 in file order, then the profile byte, which is the 0xF5 the test
  // expects back.
  const Bytes vos = Bytes().U32BE(0x000001B0).U8(0xF5).Fill(11);
  const Bytes junk_frame = Bytes().Fill(5000, 0x11);
  struct Case {
    const char* name;
    const char* compression;
    Bytes movi;
    bool has_profile;
  };
  // In the first row three zero bytes precede the code, so it has to be found at an odd offset and
  // behind a run of zeros. The MJPG row holds the same bytes as a matching one, which shows that
  // the codec decides whether the movie data is searched.
  const Case kCases[] = {
      {"first frame", "XVID", Chunk("00dc", Bytes().Fill(3).Append(vos)), true},
      {"after index and audio chunks", "DX50",
       Bytes(Chunk("ix00", Bytes().Fill(24)))
           .Append(Chunk("01wb", Bytes().Fill(100)))
           .Append(Chunk("00dc", vos)),
       true},
      {"not MPEG-4 visual", "MJPG", Chunk("00dc", vos), false},
      {"start code missing", "XVID", Chunk("00dc", junk_frame), false},
      // The code stands at the chunk's very end: no byte left to read.
      {"no room for the profile", "XVID", Chunk("00db", Bytes().U32BE(0x000001B0)), false},
      {"inside a rec list: not looked into", "XVID", List("rec ", Chunk("00dc", vos)), false},
  };
  for (const Case& c : kCases) {
    const Bytes file =
        Avi(VideoList(Video(), 8, 8, std::string(c.compression, 4)), 40000, 25, Movi(c.movi));
    int32_t result = 0;
    auto p = ParseFile(file, &result);
    ASSERT_EQ(result, kOk) << c.name;
    EXPECT_EQ(HasProp(*p, TAV_PROP_MPEG4_VISUAL_PROFILE), c.has_profile) << c.name;
    if (c.has_profile) {
      EXPECT_EQ(IntProp(*p, TAV_PROP_MPEG4_VISUAL_PROFILE), 0xF5) << c.name;
    }
  }
}

TEST(AviParserMovi, ScanIsBounded) {
  // The start code lies beyond the first 512 KiB of frames: not looked for.
  Bytes movi;
  // 60 frames of 10000 bytes make 600000, more than the 524288 of 512 KiB. The filler 0x22 cannot
  // form a start code by chance, so a profile could only come from the chunk added next.
  for (int i = 0; i < 60; ++i) movi.Append(Chunk("00dc", Bytes().Fill(10000, 0x22)));
  movi.Append(Chunk("00dc", Bytes().U32BE(0x000001B0).U8(0xF5).Fill(3)));
  const Bytes file = Avi(VideoList(Video(), 8, 8, "XVID"), 40000, 25, Movi(movi), Bytes());
  int32_t result = 0;
  auto p = ParseFile(file, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_FALSE(HasProp(*p, TAV_PROP_MPEG4_VISUAL_PROFILE));

  // A frame chunk claiming 4 GiB in a short file: the search ends with the
  // data, and the walk after the movie list ends with it too.
  Bytes huge = Riff(
      "AVI ", Bytes(List("hdrl", Bytes(Avih(40000, 25)).Append(VideoList(Video(), 8, 8, "XVID"))))
                  .Append(Bytes().Text("LIST").U32LE(0xFFFFFFF0).Text("movi"))
                  .Append(Bytes().Text("00dc").U32LE(0xFFFFFFE0).Fill(100)));
  auto q = ParseFile(huge, &result);
  EXPECT_EQ(result, kOk);
  EXPECT_FALSE(HasProp(*q, TAV_PROP_MPEG4_VISUAL_PROFILE));
}

// ---- Stream list ------------------------------------------------------------------

std::string StreamText(const MediaParser& p, int32_t index, int32_t field) {
  // An absent property gives an empty text, so a comparison fails with a readable message. It also
  // means that absent and empty cannot be told apart here.
  const int32_t id = TAV_STREAM_PROP(index, field);
  return test::HasProp(p, id) ? test::TextProp(p, id) : std::string();
}

TEST(AviParserStreams, EveryStreamListWithItsNameAndSpeakers) {
  StreamHeaderFields text;
  text.type = "txts";
  // Built by hand because Extensible gives six channels the mask 0x3F, with back speakers. In
  // 0x60F bits 9 and 10 stand for the side pair, which is what makes the layout "5.1(side)".
  const Bytes extensible = Bytes(Wfx(0xFFFE, 6, 48000, 576000, 12, 16))
                               .U16LE(22)
                               .U16LE(16)
                               .U32LE(0x60F)
                               .Append(TagGuid(1));
  const Bytes streams =
      Bytes(List("strl", Bytes(Strh(Video()))
                             .Append(Chunk("strf", Bih(64, -48, 24, "H264")))
                             .Append(Chunk("strn", Bytes().Text("Main").U8(0)))))
          .Append(
              List("strl", Bytes(Strh(StreamHeaderFields{"auds", "\0\0\0\0", 12, 576000, 24000}))
                               .Append(Chunk("strf", extensible))
                               .Append(Chunk("strn", Bytes().Text("Surround")))))
          .Append(List("strl", Bytes(Strh(text))));
  int32_t rc = 0;
  auto p = ParseFile(Avi(streams, 40000, 25, Movi(),
                         Chunk("IDIT", Bytes().Text("Mon Mar 04 10:20:30 2021\n").U8(0))),
                     &rc);
  ASSERT_EQ(rc, kOk);
  // The text stream counts although its list holds a header and no format chunk.
  ASSERT_EQ(test::IntProp(*p, TAV_PROP_STREAM_COUNT), 3);
  EXPECT_EQ(test::IntProp(*p, TAV_STREAM_PROP(0, TAV_STREAM_KIND)), TAV_KIND_VIDEO);
  EXPECT_EQ(StreamText(*p, 0, TAV_STREAM_TITLE), "Main");
  EXPECT_EQ(test::IntProp(*p, TAV_STREAM_PROP(0, TAV_STREAM_HEIGHT)), 48);  // top-down
  EXPECT_EQ(test::IntProp(*p, TAV_STREAM_PROP(1, TAV_STREAM_KIND)), TAV_KIND_AUDIO);
  // The name chunk has no terminator and still keeps its last letter, unlike the INFO texts, where
  // an unterminated "abcd" becomes "abc".
  EXPECT_EQ(StreamText(*p, 1, TAV_STREAM_TITLE), "Surround");
  EXPECT_EQ(test::IntProp(*p, TAV_STREAM_PROP(1, TAV_STREAM_CHANNEL_MASK)), 0x60F);
  EXPECT_EQ(StreamText(*p, 1, TAV_STREAM_CHANNEL_LAYOUT), "5.1(side)");
  // 24000 units of 12 / 576000 second make half a second. This is the stream's own length, not the
  // 1000 ms of the picture.
  EXPECT_EQ(test::IntProp(*p, TAV_STREAM_PROP(1, TAV_STREAM_DURATION)), 500);
  EXPECT_EQ(test::IntProp(*p, TAV_STREAM_PROP(2, TAV_STREAM_KIND)), TAV_KIND_SUBTITLE);
  // The line feed and the terminator at the end of the IDIT text are cut off.
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_DATE), "Mon Mar 04 10:20:30 2021");
}

TEST(AviParserStreams, MoreStreamListsThanTheListHoldsAreCounted) {
  Bytes streams(VideoList(Video(), 64, 48, "MJPG"));
  for (int i = 0; i < 299; ++i) streams.Append(AudioList(Wfx(1, 1, 8000, 16000, 2, 16)));
  int32_t rc = 0;
  auto p = ParseFile(Avi(streams), &rc);
  ASSERT_EQ(rc, kOk);
  // One video list and 299 audio lists. The count covers all of them, while details are kept for
  // the first 256, so index 255 is the last with a kind.
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_STREAM_COUNT), 300);
  EXPECT_EQ(test::IntProp(*p, TAV_STREAM_PROP(255, TAV_STREAM_KIND)), TAV_KIND_AUDIO);
  EXPECT_FALSE(test::HasProp(*p, TAV_STREAM_PROP(256, TAV_STREAM_KIND)));
}

// A broadcast extension chunk: description, originator, reference, date,
// time, time reference.
Bytes Bext(const std::string& date, const std::string& time, uint64_t time_reference,
           size_t size = 602) {
  Bytes b;
  // The fields before the date take 256 + 32 + 32 = 320 bytes. The date must be 10 characters and
  // the time 8, blanks included, or the time reference moves away from offset 338.
  b.Text("Desc").Fill(252).Text("Orig").Fill(28).Fill(32).Text(date).Text(time);
  b.U64LE(time_reference);
  // The fields take 346 bytes. For a smaller size the subtraction would wrap around, so it is done
  // only when there is something to fill.
  if (b.size() < size) b.Fill(size - b.size());
  // Cuts the chunk when a smaller size is asked for: 340 bytes leave two bytes of the time
  // reference.
  b.data().resize(size);
  return Chunk("bext", b);
}

TEST(AviParserStreams, BroadcastExtensionOfAWaveFile) {
  struct Case {
    const char* name;
    Bytes bext;
    std::string date, creation;
    int64_t delay;  // -1: none
  };
  // The time reference counts samples: 16000 at 8000 Hz is a delay of 2000 ms, and a count of 0
  // sets no delay. The creation time needs both parts, so a blank time leaves the date alone and a
  // blank date leaves neither. A chunk cut at 340 bytes gives nothing, though its date and time
  // are complete.
  const Case cases[] = {
      {"date, time and time reference", Bext("2021-03-04", "10:20:30", 16000), "2021-03-04",
       "2021-03-04T10:20:30Z", 2000},
      {"another date separator, no time", Bext("2021:03:04", "        ", 0), "2021-03-04", "", -1},
      {"no date", Bext("          ", "10:20:30", 8000), "", "", 1000},
      {"a chunk too short for its fields", Bext("2021-03-04", "10:20:30", 8000, 340), "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseFile(Riff("WAVE", Bytes(c.bext)
                                        .Append(Fmt(1, 1, 8000, 16000, 2, 16))
                                        .Append(Chunk("data", Bytes().Fill(1600)))),
                       &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::HasProp(*p, TAV_PROP_DATE) ? test::TextProp(*p, TAV_PROP_DATE) : "", c.date);
    EXPECT_EQ(
        test::HasProp(*p, TAV_PROP_CREATION_TIME) ? test::TextProp(*p, TAV_PROP_CREATION_TIME) : "",
        c.creation);
    const int32_t delay = TAV_STREAM_PROP(0, TAV_STREAM_START_DELAY);
    // An absent delay is mapped to -1, the value the table uses for none.
    EXPECT_EQ(test::HasProp(*p, delay) ? test::IntProp(*p, delay) : -1, c.delay);
    // Separates the full chunks of 610 bytes from the cut one of 348, for which no comment or
    // originator is checked.
    if (c.bext.size() > 400) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_COMMENT), "Desc");
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_ENCODED_BY), "Orig");
    }
  }
}

}  // namespace
}  // namespace tav
