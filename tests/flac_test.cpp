// FLAC: the marker search, the STREAMINFO fields, and real files made by the
// flac encoder compared with what ffprobe says about them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>

#include "detect/cascade.h"
#include "io/byte_source.h"
#include "parsers/audio/flac_parser.h"
#include "support/flac_builder.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;
using test::FlacFile;
using test::StreamInfo;

// An ID3v2.3 tag of exactly size bytes (header included).
Bytes Id3v2Tag(uint32_t size) {
  // A size below 10 would wrap this unsigned subtraction, so callers must ask for at least the
  // header's own length.
  const uint32_t body = size - 10;
  Bytes b;
  b.Text("ID3").U8(3).U8(0).U8(0);
  // The length goes out in four bytes of 7 bits each, highest first. For a tag of 2000 bytes the
  // body is 1990, written as 0, 0, 15, 70, since 15 * 128 + 70 = 1990.
  for (int shift : {21, 14, 7, 0}) b.U8((body >> shift) & 0x7F);  // synchsafe
  return b.Fill(body);
}

// One file and what the parser must make of it. When accepted is false the loop stops after the
// result code, so the remaining values of such a row are mere placeholders.
struct FlacCase {
  const char* name;
  std::vector<uint8_t> file;
  bool accepted;
  uint32_t channels;
  uint32_t sample_rate;
  uint32_t bits;
  int64_t duration_ms;  // -1: no duration
};

// Puts a marker at byte 1022, so that its four bytes lie on both sides of the 1024 boundary. It
// announces 8000 Hz and one channel, unlike the default marker optionally placed at byte 3000: the
// values read back tell which of the two was taken.
std::vector<uint8_t> Straddling(bool with_later_marker) {
  Bytes b;
  b.Fill(1022).Append(test::FlacMarkerAndStreamInfo({8000, 1, 8, 8000}));
  b.Fill(3000 - b.size(), 0xF8);
  if (with_later_marker) b.Append(test::FlacMarkerAndStreamInfo({}));
  return b.Fill(2000, 0xF8);
}

// Covers the search limits and the field arithmetic. The four marker bytes must lie within the
// first 131072 bytes, which makes 131072 - 4 = 131068 the last place that counts. Durations are
// samples * 1000 / rate, cut to whole milliseconds: 44099 samples at 44100 Hz give 999, and 327675
// at 655350 Hz give 500.
TEST(FlacParser, MarkerSearchAndStreamInfo) {
  const FlacCase cases[] = {
      {"44100 Hz, 2 channels, 16 bits, 441000 samples", FlacFile({}), true, 2, 44100, 16, 10000},
      {"after an ID3v2 tag of 2000 bytes",
       Bytes(Id3v2Tag(2000)).Append(FlacFile({}, 0, 3000)).data(), true, 2, 44100, 16, 10000},
      {"a marker straddling two blocks is passed over", Straddling(true), true, 2, 44100, 16,
       10000},
      {"only a straddling marker: refused", Straddling(false), false, 0, 0, 0, -1},
      {"marker at the last place searched (131068)", FlacFile({}, 131068, 140000), true, 2, 44100,
       16, 10000},
      {"marker at 131072: refused", FlacFile({}, 131072, 140000), false, 0, 0, 0, -1},
      {"a file of 1023 bytes: refused", FlacFile({}, 0, 1023), false, 0, 0, 0, -1},
      {"a file of exactly 1024 bytes", FlacFile({}, 0, 1024), true, 2, 44100, 16, 10000},
      {"STREAMINFO cut short by the end", FlacFile({}, 1000, 1030), false, 0, 0, 0, -1},
      {"total samples of 2^32 or more: the low 32 bits count",
       FlacFile({44100, 2, 16, (uint64_t{1} << 32) + 441000}), true, 2, 44100, 16, 10000},
      {"24 bits, 6 channels, 96000 Hz", FlacFile({96000, 6, 24, 288000}), true, 6, 96000, 24, 3000},
      {"widest fields: 8 channels, 32 bits, 655350 Hz", FlacFile({655350, 8, 32, 327675}), true, 8,
       655350, 32, 500},
      {"durations are truncated", FlacFile({44100, 1, 8, 44099}), true, 1, 44100, 8, 999},
      {"sample rate 0: no duration, no division", FlacFile({0, 2, 16, 1000}), true, 2, 0, 16, -1},
  };
  for (const FlacCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto parser = test::RunParser<FlacParser>(c.file, &result);
    // The assertion leaves the whole test, not just this row, because the property checks below
    // make no sense after an unexpected result.
    ASSERT_EQ(result, c.accepted ? kOk : kFail);
    if (!c.accepted) continue;
    const AudioFormatRecord r = test::AudioProp(*parser);
    EXPECT_EQ(r.channels, c.channels);
    EXPECT_EQ(r.samples_per_sec, c.sample_rate);
    EXPECT_EQ(r.bits_per_sample, c.bits);
    // The parser describes the audio by rate, channels and bits alone; the rest of the record must
    // be zero and not leftover memory.
    EXPECT_EQ(r.format_tag, 0);
    EXPECT_EQ(r.avg_bytes_per_sec, 0u);
    EXPECT_EQ(r.block_align, 0);
    EXPECT_EQ(r.extra_size, 0);
    // Without a duration both properties must be absent. A value of 0 would claim an empty file
    // where the length is in fact unknown.
    if (c.duration_ms < 0) {
      EXPECT_FALSE(test::HasProp(*parser, TAV_PROP_AUDIO_DURATION));
      EXPECT_FALSE(test::HasProp(*parser, TAV_PROP_DURATION));
    } else {
      EXPECT_EQ(test::IntProp(*parser, TAV_PROP_AUDIO_DURATION), c.duration_ms);
      EXPECT_EQ(test::IntProp(*parser, TAV_PROP_DURATION), c.duration_ms);
    }
  }
}

TEST(FlacParser, SearchNeverReadsPastTheFirst128KiB) {
  // A marker just past the searched bytes is not found.
  test::VectorSource src(test::FlacFile({}, 131072, 300000));
  // The source is wrapped by hand here, where other tests use RunParser, so that its read count
  // and position can be looked at after the parse.
  Reader reader(&src);
  FlacParser parser(&reader);
  EXPECT_EQ(parser.Parse(), kFail);
  // The reader's first block and its fourfold growth.
  EXPECT_LE(src.reads, 2u);
  // The file goes on to 300000 bytes, so it is the parser's own limit and not the end of the data
  // that keeps the position down.
  EXPECT_LE(src.position, int64_t{4} * Reader::kBlock);
}

TEST(FlacParser, FillsOnlyItsFieldsOfTheRecord) {
  int32_t result = 0;
  auto parser = test::RunParser<FlacParser>(FlacFile({}), &result);
  ASSERT_EQ(result, kOk);
  TAV_FileInfo info;
  // The filler makes untouched bytes recognisable. It also gives the zero expected for
  // not_seekable its meaning: a field left alone would still hold 0xA5 in each byte.
  std::memset(&info, 0xA5, sizeof(info));
  parser->GetFileInfo(&info);
  EXPECT_EQ(info.record_size, 608u);
  EXPECT_EQ(info.format_code, 271u);
  EXPECT_EQ(info.audio_duration_ms, 10000u);
  EXPECT_EQ(info.audio_format.samples_per_sec, 44100u);
  EXPECT_EQ(info.audio_only, 1u);
  EXPECT_EQ(info.not_seekable, 0u);
  // Everything else keeps the caller's bytes.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
  // The ranges are byte offsets into the record and cover 8 + 4 + 18 + 4 + 4 = 38 bytes, the size
  // of the fields checked above. They are literal numbers, so a change to the record's layout or
  // to the fields this parser fills has to be repeated here.
  for (size_t i = 0; i < sizeof(info); ++i) {
    const bool written = i < 8 || (i >= 28 && i < 32) || (i >= 40 && i < 58) ||
                         (i >= 60 && i < 64) || (i >= 588 && i < 592);
    if (!written) {
      EXPECT_EQ(bytes[i], 0xA5) << "byte " << i;
    }
  }
}

// ---- Tags ---------------------------------------------------------------------

// A metadata block: header (last flag, type, 24-bit length) and content.
Bytes Block(uint8_t type, const Bytes& content, bool last = false) {
  Bytes b;
  // The last flag shares a byte with the type: a final block of type 4 starts with 0x84. The
  // length counts the content without these four header bytes.
  b.U8(type | (last ? 0x80 : 0)).U24BE(static_cast<uint32_t>(content.size())).Append(content);
  return b;
}

Bytes Comments(const std::vector<std::string>& comments) {
  Bytes b;
  // The vendor text comes first, then the number of comments. Lengths inside this block are
  // little-endian, while the block header around it is big-endian.
  b.U32LE(8).Text("fixtures").U32LE(static_cast<uint32_t>(comments.size()));
  for (const std::string& c : comments) b.U32LE(static_cast<uint32_t>(c.size())).Text(c);
  return b;
}

// The marker and STREAMINFO (not the last block), then blocks, then frames.
Bytes TaggedFlac(const std::vector<Bytes>& blocks) {
  Bytes b = test::FlacMarkerAndStreamInfo({});
  // Byte 4 follows the four marker bytes and is the first of the STREAMINFO header. Zero means
  // type 0 with the last flag clear; with the flag set the walk would stop before the appended
  // blocks.
  b.data()[4] = 0;  // STREAMINFO is no longer the last block
  for (const Bytes& block : blocks) b.Append(block);
  // The filler also lifts small files over the 1024 bytes below which the parser refuses them.
  return b.Fill(2048, 0xF8);
}

// Each row lays out the metadata blocks differently, and title and artist show how far the walk
// got. Damage costs the tags from that point on, while comments read before it are kept.
TEST(FlacParser, VorbisCommentBlock) {
  const Bytes tags = Comments({"TITLE=Song", "artist=Band", "ALBUM=Record", "GENRE=Jazz"});
  Bytes long_block = Block(4, tags, true);
  long_block.PatchU32BE(0, 0x84FFFFFF);  // a length beyond the file
  Bytes cut_comment = Comments({"TITLE=Song", "ARTIST=Band"});
  // The last comment takes 4 bytes of length and 11 of text, so its length field starts 15 bytes
  // before the end. TITLE lies ahead of it and stays readable.
  cut_comment.PatchU32LE(cut_comment.size() - 15, 1000);  // runs past its block
  struct Row {
    const char* name;
    Bytes file;
    const char* title;  // null when absent
    const char* artist;
  };
  const Row rows[] = {
      {"after padding, a seek table and a picture",
       TaggedFlac({Block(1, Bytes().Fill(4096)), Block(3, Bytes().Fill(36)),
                   Block(6, Bytes().Fill(20000, 0x89)), Block(4, tags, true)}),
       "Song", "Band"},
      {"right after STREAMINFO", TaggedFlac({Block(4, tags), Block(1, Bytes().Fill(8), true)}),
       "Song", "Band"},
      {"a block after the last-block flag is not read",
       TaggedFlac({Block(1, Bytes().Fill(8), true), Block(4, tags, true)}), nullptr, nullptr},
      {"block length beyond the file", TaggedFlac({long_block}), nullptr, nullptr},
      {"a comment length beyond its block", TaggedFlac({Block(4, cut_comment, true)}), "Song",
       nullptr},
      {"an invalid block type ends the walk",
       TaggedFlac({Block(127, Bytes().Fill(4)), Block(4, tags, true)}), nullptr, nullptr},
      {"STREAMINFO the last block: no walk", FlacFile({}), nullptr, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int32_t result = 0;
    auto parser = test::RunParser<FlacParser>(r.file, &result);
    ASSERT_EQ(result, kOk);  // tags never decide acceptance
    EXPECT_EQ(test::AudioProp(*parser).samples_per_sec, 44100u);
    test::ExpectTextOrAbsent(*parser, TAV_PROP_TITLE, r.title);
    test::ExpectTextOrAbsent(*parser, TAV_PROP_AUTHOR, r.artist);
  }
}

TEST(FlacParser, HundredThousandComments) {
  // Each entry takes 4 + 13 bytes, about 1.7 MB in all, which still fits the block's 24-bit
  // length. The genre stands last, so it is found only if the walk goes through the entire list.
  std::vector<std::string> many(100000, "DESCRIPTION=x");
  many.back() = "GENRE=Last";
  int32_t result = 0;
  auto parser = test::RunParser<FlacParser>(TaggedFlac({Block(4, Comments(many), true)}), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(test::TextProp(*parser, TAV_PROP_GENRE), "Last");
}

// ---- Real files ---------------------------------------------------------------

// The first value of "key" in ffprobe's JSON (quoted or not).
std::string ProbeValue(const std::string& json, const std::string& key) {
  // The key goes into the pattern unescaped, so it must be free of regex characters. The value
  // ends at a quote, comma or line end; a missing key gives an empty string.
  const std::regex re("\"" + key + "\": \"?([^\",\\n]*)\"?");
  std::smatch m;
  return std::regex_search(json, m, re) ? m[1].str() : std::string();
}

TEST(FlacParser, RealFilesAgreeWithFfprobe) {
  for (const char* name : {"flac_44k_stereo.flac", "flac_picture_padding.flac"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> probe_bytes =
        test::ReadFile(test::DataPath(std::string("probe/audio/") + name + ".json"));
    const std::string probe(probe_bytes.begin(), probe_bytes.end());
    ASSERT_FALSE(probe.empty());

    // The reader works on this source and the parser on the reader, so the three are declared in
    // that order and destroyed in reverse.
    FileSource file;
    const std::u16string path = test::U16(test::DataPath(std::string("audio/") + name));
    ASSERT_EQ(file.Open(path.c_str()), 1);
    Reader reader(&file);
    auto parser = OpenParser(&reader, TAV_FORMAT_FLAC, 0, path.c_str());
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(test::IntProp(*parser, TAV_PROP_FORMAT_CODE), TAV_FORMAT_FLAC);
    const AudioFormatRecord r = test::AudioProp(*parser);
    EXPECT_EQ(std::to_string(r.samples_per_sec), ProbeValue(probe, "sample_rate"));
    EXPECT_EQ(std::to_string(r.channels), ProbeValue(probe, "channels"));
    // The depth of the coded samples is compared with bits_per_raw_sample, the key under which
    // ffprobe reports it for FLAC.
    EXPECT_EQ(std::to_string(r.bits_per_sample), ProbeValue(probe, "bits_per_raw_sample"));
    const double seconds = std::stod(ProbeValue(probe, "duration"));
    // Rounded down, as the parser truncates. The small addend keeps a product such as
    // 1000.9999999999, meant to be 1001, from losing a whole millisecond.
    EXPECT_EQ(test::IntProp(*parser, TAV_PROP_AUDIO_DURATION),
              static_cast<int64_t>(std::floor(seconds * 1000 + 1e-6)));
  }
}

}  // namespace
}  // namespace tav
