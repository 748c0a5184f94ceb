#include "parsers/riff_asf/matroska_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/cascade.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;

// ---- Builder -------------------------------------------------------------------

// An element identifier: its bytes without leading zero bytes.
Bytes Id(uint32_t id) {
  Bytes b;
  bool started = false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t x = static_cast<uint8_t>(id >> shift);
    if (x != 0 || started || shift == 0) {
      b.U8(x);
      started = true;
    }
  }
  return b;
}

// An EBML size written in width bytes (1 to 8).
Bytes Size(uint64_t n, int width) {
  Bytes b;
  const uint64_t marker = uint64_t{1} << (7 * width);
  const uint64_t v = n | marker;
  for (int i = width - 1; i >= 0; --i) b.U8(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

Bytes Element(uint32_t id, const Bytes& data, int size_width = 1) {
  return Id(id).Append(Size(data.size(), size_width)).Append(data);
}

Bytes UInt(uint32_t id, uint64_t value, int bytes) {
  Bytes data;
  for (int i = bytes - 1; i >= 0; --i) data.U8(static_cast<uint8_t>(value >> (8 * i)));
  return Element(id, data);
}

Bytes Text(uint32_t id, const std::string& s) {
  return Element(id, Bytes().Text(s));
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes b;
  for (const Bytes& p : parts) b.Append(p);
  return b;
}

constexpr uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB, kSeekId = 0x53AB, kSeekPosition = 0x53AC;
constexpr uint32_t kInfo = 0x1549A966, kTracks = 0x1654AE6B, kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7, kTrackUid = 0x73C5, kTrackType = 0x83;
constexpr uint32_t kCodecId = 0x86, kCodecPrivate = 0x63A2, kVoid = 0xEC;

// The EBML header; extra_bytes of padding inside it move the segment.
Bytes EbmlHeader(size_t extra_bytes = 0) {
  Bytes data = Concat({UInt(0x4286, 1, 1), Text(0x4282, "matroska"), UInt(0x4287, 4, 1)});
  if (extra_bytes > 0) data.Append(Element(kVoid, Bytes().Fill(extra_bytes - 2)));
  return Element(kEbml, data);
}

struct Track {
  uint8_t type;  // 1 video, 2 audio, 0x11 subtitles
  std::string codec_id;
  Bytes codec_private;
  uint64_t uid = 1;
};

Bytes TrackEntry(const Track& t, uint8_t number, int size_width) {
  Bytes data = Concat({UInt(kTrackNumber, number, 1), UInt(kTrackUid, t.uid, 8),
                       UInt(kTrackType, t.type, 1), Text(kCodecId, t.codec_id)});
  if (t.codec_private.size() > 0) data.Append(Element(kCodecPrivate, t.codec_private));
  return Element(kTrackEntry, data, size_width);
}

struct Layout {
  int entry_size_width = 1;  // ffmpeg writes 8
  size_t ebml_padding = 0;
  bool list_tracks = true;
  size_t void_before_tracks = 20;
};

// EBML header, then a Segment with a SeekHead, an Info, a Void and the
// Tracks element (given whole), then a little cluster-like filler.
Bytes MatroskaFileAround(const Bytes& tracks_element, const Layout& layout = {}) {
  const Bytes info = Element(kInfo, UInt(0x2AD7B1, 1000000, 3));
  const Bytes filler = Element(kVoid, Bytes().Fill(layout.void_before_tracks));
  // The SeekHead's size does not depend on the positions it holds (2-byte
  // values), so build it once to learn its size.
  auto seek_head = [&](uint32_t tracks_position) {
    const uint32_t listed = layout.list_tracks ? kTracks : 0x1254C367;  // Tags instead
    return Element(
        kSeekHead,
        Concat({Element(kSeek, Concat({Element(kSeekId, Id(kInfo)), UInt(kSeekPosition, 100, 2)})),
                Element(kSeek, Concat({Element(kSeekId, Id(listed)),
                                       UInt(kSeekPosition, tracks_position, 2)}))}));
  };
  const size_t tracks_position = seek_head(0).size() + info.size() + filler.size();
  const Bytes segment_data = Concat({seek_head(static_cast<uint32_t>(tracks_position)), info,
                                     filler, tracks_element, Element(kVoid, Bytes().Fill(64))});
  return Concat({EbmlHeader(layout.ebml_padding), Element(kSegment, segment_data, 8)});
}

Bytes MatroskaFile(const std::vector<Track>& tracks, const Layout& layout = {}) {
  Bytes entries;
  for (size_t i = 0; i < tracks.size(); ++i)
    entries.Append(TrackEntry(tracks[i], static_cast<uint8_t>(i + 1), layout.entry_size_width));
  return MatroskaFileAround(Element(kTracks, entries, 2), layout);
}

std::unique_ptr<MatroskaParser> ParseMkv(const std::vector<uint8_t>& bytes, int32_t* rc) {
  return test::RunParser<MatroskaParser>(bytes, rc);
}

Bytes BitmapInfo(const std::string& compression) {
  return Bytes().U32LE(40).U32LE(160).U32LE(120).U16LE(1).U16LE(24).Text(compression).Fill(20);
}

Bytes WaveFormat(uint16_t tag) {
  return Bytes().U16LE(tag).U16LE(2).U32LE(44100).U32LE(16000).U16LE(2048).U16LE(16).U16LE(0);
}

// ---- Signature and SeekHead ------------------------------------------------------

TEST(MatroskaParser, RefusesAFileWithoutTheEbmlSignature) {
  int32_t rc = 0;
  auto p = ParseMkv(Bytes().Text("RIFF").Fill(100), &rc);
  EXPECT_EQ(rc, kFail);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), 0);
  p = ParseMkv({}, &rc);
  EXPECT_EQ(rc, kFail);
}

TEST(MatroskaParser, AcceptsWithoutCodecNamesWhenTheTracksCannotBeFound) {
  struct Case {
    const char* name;
    Bytes file;
  };
  Layout unlisted;
  unlisted.list_tracks = false;
  const std::vector<Track> tracks = {{1, "V_MPEG4/ISO/AVC", {}}};
  const Case cases[] = {
      {"SeekHead without Tracks", MatroskaFile(tracks, unlisted)},
      {"signature only", Id(kEbml)},
      {"no SeekHead", Concat({EbmlHeader(), Element(kSegment, Bytes().Fill(500), 8)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseMkv(c.file, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_MATROSKA);
    EXPECT_FALSE(test::HasProp(*p, TAV_PROP_VIDEO_CODEC));
    EXPECT_FALSE(test::HasProp(*p, TAV_PROP_AUDIO_CODEC));
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_SEEKABLE), 1);
  }
}

TEST(MatroskaParser, SeekPositionCountsFromTheSegmentData) {
  // The segment's data begins at 36, 52 (the usual place) or elsewhere: the
  // Tracks element is found in each case.
  for (size_t padding : {size_t{0}, size_t{16}, size_t{100}}) {
    SCOPED_TRACE(padding);
    Layout layout;
    layout.ebml_padding = padding;
    const Bytes file = MatroskaFile({{1, "V_MPEG4/ISO/AVC", {}}, {2, "A_AAC", {}}}, layout);
    int32_t rc = 0;
    auto p = ParseMkv(file, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), "H264");
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), "AAC");
  }
}

// ---- Track entries ---------------------------------------------------------------

TEST(MatroskaParser, CodecNamesByIdentifier) {
  struct Case {
    Track track;
    int32_t property;
    std::string name;
  };
  const Case cases[] = {
      {{1, "V_MPEG4/ISO/AVC", {}}, TAV_PROP_VIDEO_CODEC, "H264"},
      {{1, "V_MPEG4/MS/V3", {}}, TAV_PROP_VIDEO_CODEC, "MPEG-4"},
      {{1, "v_mpeg2", {}}, TAV_PROP_VIDEO_CODEC, "MPEG-2"},  // ignoring case
      {{1, "V_VP8", {}}, TAV_PROP_VIDEO_CODEC, "V_VP8"},     // unknown: the identifier
      {{2, "A_VORBIS", {}}, TAV_PROP_AUDIO_CODEC, "Vorbis"},
      {{2, "A_FLAC", {}}, TAV_PROP_AUDIO_CODEC, "Free Lossless"},
      {{2, "A_WAVPACK4", {}}, TAV_PROP_AUDIO_CODEC, "WavPack Lossless"},
      // Identifiers of 16 characters and more are read whole.
      {{2, "A_AAC/MPEG4/LC/SBR", {}}, TAV_PROP_AUDIO_CODEC, "AAC"},
      {{2, "A_QUICKTIME/QDM2", {}}, TAV_PROP_AUDIO_CODEC, "QDesign Music"},
      {{2, "A_PCM/FLOAT/IEEE", {}}, TAV_PROP_AUDIO_CODEC, "PCM"},
      {{1, "V_MS/VFW/FOURCC", BitmapInfo("XVID")}, TAV_PROP_VIDEO_CODEC, "XviD"},
      {{1, "V_MS/VFW/FOURCC", BitmapInfo("FMP4")}, TAV_PROP_VIDEO_CODEC, "FMP4"},
      {{2, "A_MS/ACM", WaveFormat(0x0161)}, TAV_PROP_AUDIO_CODEC, "Windows Media Audio"},
      {{2, "A_MS/ACM", WaveFormat(0x7777)}, TAV_PROP_AUDIO_CODEC, ""},
      // CodecPrivate too short for a WAVEFORMATEX: the table's name stands.
      {{2, "A_MS/ACM", Bytes().Fill(10)}, TAV_PROP_AUDIO_CODEC, "ACM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track.codec_id);
    for (int width : {1, 8}) {
      Layout layout;
      layout.entry_size_width = width;
      int32_t rc = 0;
      auto p = ParseMkv(MatroskaFile({c.track}, layout), &rc);
      ASSERT_EQ(rc, kOk);
      EXPECT_EQ(test::TextProp(*p, c.property), c.name);
      const int32_t other =
          c.property == TAV_PROP_VIDEO_CODEC ? TAV_PROP_AUDIO_CODEC : TAV_PROP_VIDEO_CODEC;
      EXPECT_FALSE(test::HasProp(*p, other));
    }
  }
}

TEST(MatroskaParser, EveryTrackIsReadInItsOwnEntry) {
  // Many small entries with 8-byte sizes: each entry's elements are found in
  // that entry, never in the one before it.
  std::vector<Track> tracks = {{1, "V_MPEG4/ISO/AVC", {}}};
  for (int i = 0; i < 6; ++i) tracks.push_back({0x11, "S_TEXT/UTF8", {}});
  tracks.push_back({2, "A_VORBIS", {}});
  for (int i = 0; i < 3; ++i) tracks.push_back({0x11, "S_TEXT/ASS", {}});
  Layout layout;
  layout.entry_size_width = 8;
  int32_t rc = 0;
  auto p = ParseMkv(MatroskaFile(tracks, layout), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), "H264");
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), "Vorbis");
}

TEST(MatroskaParser, TheLastTrackOfAKindSetsTheName) {
  int32_t rc = 0;
  auto p = ParseMkv(MatroskaFile({{2, "A_AC3", {}}, {2, "A_DTS", {}}}), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), "DTS");
}

TEST(MatroskaParser, StrayIdentifierBytesInsideAnEntry) {
  // Track UIDs holding 0x86 (the CodecID identifier) followed by bytes that
  // could start a size, but not by a printable identifier: the real CodecID
  // is still the one read.
  const uint64_t uids[] = {0x8685010203040506ull, 0x86FF000000000000ull, 0x0086810186820000ull};
  for (uint64_t uid : uids) {
    SCOPED_TRACE(uid);
    int32_t rc = 0;
    auto p = ParseMkv(MatroskaFile({{1, "V_THEORA", {}, uid}}), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), "Theora");
  }
}

TEST(MatroskaParser, AnEntryWithoutCodecIdGivesAnEmptyName) {
  const Bytes entry = Element(
      kTrackEntry, Concat({UInt(kTrackNumber, 1, 1), UInt(kTrackType, 1, 1), Text(0x536E, "x")}));
  int32_t rc = 0;
  auto p = ParseMkv(MatroskaFileAround(Element(kTracks, entry, 2)), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), "");
}

TEST(MatroskaParser, SizesFromTheFileStayBounded) {
  // A Tracks element and a track entry whose 8-byte sizes claim far more than
  // the file, and a CodecID that claims more bytes than the file holds: the
  // parse ends promptly.
  const Bytes huge_entry =
      Concat({Id(kTrackEntry), Size((uint64_t{1} << 56) - 2, 8), UInt(kTrackNumber, 1, 1),
              UInt(kTrackType, 2, 1), Id(kCodecId), Size(1000, 2), Bytes().Text("A_DTS")});
  const Bytes tracks = Concat({Id(kTracks), Size((uint64_t{1} << 56) - 2, 8), huge_entry});
  int32_t rc = 0;
  auto p = ParseMkv(MatroskaFileAround(tracks).Fill(4096), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), "");

  // A SeekPosition far beyond the data.
  const Bytes far =
      Concat({EbmlHeader(),
              Element(kSegment,
                      Element(kSeekHead, Element(kSeek, Concat({Element(kSeekId, Id(kTracks)),
                                                                UInt(kSeekPosition, ~0ull, 8)}))),
                      8)});
  p = ParseMkv(far, &rc);
  EXPECT_EQ(rc, kOk);
  EXPECT_FALSE(test::HasProp(*p, TAV_PROP_AUDIO_CODEC));
}

TEST(MatroskaParser, FindIdSearchesExamineCountPlusOnePositions) {
  const Bytes data = Bytes().Fill(5).U8(0xAE).U16BE(0x63A2).U32BE(0x1654AE6B).Fill(3);
  struct Case {
    const char* name;
    int width;
    int64_t count;
    bool found;
    int64_t after;
  };
  const Case cases[] = {
      {"8 bits, just reached", 1, 5, true, 6},      {"8 bits, one short", 1, 4, false, 5},
      {"16 bits, just reached", 2, 6, true, 8},     {"16 bits, one short", 2, 5, false, 6},
      {"32 bits, just reached", 4, 8, true, 12},    {"32 bits, one short", 4, 7, false, 8},
      {"32 bits, past the end", 4, 100, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::VectorSource source(data.data());
    StreamReader r(&source);
    int32_t result = kFail;
    if (c.width == 1) result = MatroskaParser::FindId8(r, 0xAE, c.count);
    if (c.width == 2) result = MatroskaParser::FindId16(r, 0x63A2, c.count);
    if (c.width == 4) {
      result = MatroskaParser::FindId32(r, c.count == 100 ? 0x11223344 : 0x1654AE6B, c.count);
    }
    EXPECT_EQ(result, c.found ? kOk : kFail);
    if (c.after >= 0) {
      EXPECT_EQ(r.Tell(), c.after);
    }
  }
}

TEST(MatroskaParser, CodecNameTable) {
  char16_t name[kMatroskaTextUnits];
  EXPECT_TRUE(MatroskaCodecName(u"a_real/cook", name, kMatroskaTextUnits));
  EXPECT_EQ(test::U8(name), "Real");
  EXPECT_FALSE(MatroskaCodecName(u"S_TEXT/UTF8", name, kMatroskaTextUnits));
  EXPECT_EQ(test::U8(name), "S_TEXT/UTF8");
  // A small buffer cuts the text.
  char16_t small[4];
  EXPECT_TRUE(MatroskaCodecName(u"A_WAVPACK4", small, 4));
  EXPECT_EQ(test::U8(small), "Wav");
}

TEST(MatroskaParser, EveryCutOfARealFileIsHandled) {
  const std::vector<uint8_t> whole = test::ReadFile(test::DataPath("mkv/mkv_h264_aac.mkv"));
  ASSERT_FALSE(whole.empty());
  for (size_t n = 0; n < 700 && n < whole.size(); n += 3) {
    int32_t rc = 0;
    ParseMkv(std::vector<uint8_t>(whole.begin(), whole.begin() + n), &rc);
    if (n >= 4) {
      EXPECT_EQ(rc, kOk);
    }
  }
}

// ---- Real files -------------------------------------------------------------------

// ffprobe names the same codecs; this parser reports codec names only.
TEST(MatroskaParser, RealFiles) {
  struct Case {
    const char* file;
    const char* video;  // null: no property 12
    std::string audio;
  };
  const Case cases[] = {
      {"mkv/mkv_h264_aac.mkv", "H264", "AAC"},
      {"mkv/mkv_mpeg4_mp3.mkv", "MPEG-4", "MPEG Layer-3"},
      {"mkv/mkv_msmpeg4v3_adpcm.mkv", "MPEG-4", "ADPCM"},
      {"mkv/mkv_wmv2_wmav2_vfw.mkv", "Windows Media Video V8", "Windows Media Audio"},
      {"mkv/mka_vorbis.mka", nullptr, "Vorbis"},
      {"mkv/mkv_h264_vorbis_srt_mkvmerge.mkv", "H264", "Vorbis"},
      {"mkv/mka_mp3_mkvmerge.mka", nullptr, "MPEG Layer-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(c.file));
    ASSERT_FALSE(bytes.empty());
    int32_t rc = 0;
    auto p = ParseMkv(bytes, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_MATROSKA);
    if (c.video != nullptr) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.video);
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_VIDEO_CODEC));
    }
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.audio);
  }
}

TEST(MatroskaParser, ReachedThroughTheCascade) {
  struct Case {
    const char* file;
    int32_t format_code;  // the hint
    int64_t reported;
  };
  const Case cases[] = {
      {"mkv/mkv_h264_aac.mkv", TAV_FORMAT_MATROSKA, TAV_FORMAT_MATROSKA},
      {"mkv/mka_vorbis.mka", TAV_FORMAT_MATROSKA, TAV_FORMAT_MATROSKA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::VectorSource source(test::ReadFile(test::DataPath(c.file)));
    StreamReader reader(&source);
    std::unique_ptr<MediaParser> p = OpenParser(&reader, c.format_code, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), c.reported);
  }
}

}  // namespace
}  // namespace tav
