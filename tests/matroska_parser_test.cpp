/*
 * Builds Matroska files byte by byte, runs MatroskaParser over them and checks the return code and
 * the properties it reports. Small writers make identifiers, sizes and elements, and larger ones
 * nest these into whole files; the parts are measured before the SeekHead is written for good,
 * because the positions in it count from the start of the Segment's data. The early tests deal
 * mainly with codec names, which are reached through the SeekHead, and the later ones with the
 * element tree, its tags and the lists of streams, chapters and attachments. Other tests call the
 * identifier searches and the codec name table directly, or compare real files with ffprobe's
 * answers.
 */
#include "parsers/riff_asf/matroska_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "detect/cascade.h"
#include "model/stream_list.h"
#include "parsers/riff_asf/matroska_id_search.h"
#include "support/probe_json.h"
#include "support/stream_probe.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;

// ---- Builder -------------------------------------------------------------------

// An element identifier: its bytes without leading zero bytes.
Bytes Id(uint32_t id) {
  // Bytes go out from the highest down and zeros are skipped until the first other byte, so 0x53AB
  // gives 53 AB and 0xAE gives AE. A zero after that byte is kept, as it belongs to the
  // identifier.
  Bytes b;
  bool started = false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t x = static_cast<uint8_t>(id >> shift);
    // The test for shift 0 turns an identifier of 0 into one zero byte, so the result is never
    // empty.
    if (x != 0 || started || shift == 0) {
      b.U8(x);
      started = true;
    }
  }
  return b;
}

// An EBML size written in width bytes (1 to 8).
Bytes Size(uint64_t n, int width) {
  // The place of the first set bit tells a reader the width, so a marker bit is set just above the
  // 7 * width value bits: 5 in one byte is 0x85, and 1000 in two bytes is 43 E8. n must be below
  // 2^(7 * width), or it runs into the marker and loses its upper bits. A value with all its bits
  // set, such as 127 in one byte, means an unknown size and not a length.
  Bytes b;
  const uint64_t marker = uint64_t{1} << (7 * width);
  const uint64_t v = n | marker;
  for (int i = width - 1; i >= 0; --i) b.U8(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

// The size width is not fitted to the data. With the default of 1 the data may hold at most 126
// bytes; anything longer needs a wider size from the caller, or Writer::El, which widens by
// itself.
Bytes Element(uint32_t id, const Bytes& data, int size_width = 1) {
  return Id(id).Append(Size(data.size(), size_width)).Append(data);
}

// Writes the low bytes of value, highest first, in exactly the number asked for: 1000000 in 3
// bytes is 0F 42 40. Leading zeros are kept, so the element's length does not depend on the value,
// which the SeekHead builders rely on.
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

// The identifiers include their own length marker: 0xAE has its top bit set and is one byte long,
// 0x53AB begins with the bits 01 and is two, 0x1654AE6B begins with 0001 and is four. Id() can
// therefore write them as they stand, without a marker of its own.
constexpr uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB, kSeekId = 0x53AB, kSeekPosition = 0x53AC;
constexpr uint32_t kInfo = 0x1549A966, kTracks = 0x1654AE6B, kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7, kTrackUid = 0x73C5, kTrackType = 0x83;
constexpr uint32_t kCodecId = 0x86, kCodecPrivate = 0x63A2, kVoid = 0xEC;

// The EBML header; extra_bytes of padding inside it move the segment.
Bytes EbmlHeader(size_t extra_bytes = 0) {
  // These three elements take 4, 11 and 4 bytes. With a 4-byte identifier and a 1-byte size the
  // unpadded header is 24 bytes long.
  Bytes data = Concat({UInt(0x4286, 1, 1), Text(0x4282, "matroska"), UInt(0x4287, 4, 1)});
  // The Void's identifier and size use 2 of the extra bytes, so extra_bytes must be 0 or at least
  // 2; a value of 1 would wrap the unsigned subtraction. The header's one-byte size leaves room
  // for at most 107 extra bytes beside the 19 already there.
  if (extra_bytes > 0) data.Append(Element(kVoid, Bytes().Fill(extra_bytes - 2)));
  return Element(kEbml, data);
}

// What TrackEntry writes for one track. The track number is not kept here, since MatroskaFile
// gives it by position.
struct Track {
  uint8_t type;  // 1 video, 2 audio, 0x11 subtitles
  std::string codec_id;
  // When empty, the entry gets no CodecPrivate element at all, rather than one of zero length.
  Bytes codec_private;
  // Tracks that do not set it share the UID 1, so a test that tells tracks apart by UID must give
  // its own.
  uint64_t uid = 1;
};

// The UID goes before the CodecID and fills 8 bytes, so a search for the CodecID identifier passes
// over whatever bytes the UID holds. size_width applies to the entry's own size; the elements
// inside keep one-byte sizes, which limits codec_private to 126 bytes.
Bytes TrackEntry(const Track& t, uint8_t number, int size_width) {
  Bytes data = Concat({UInt(kTrackNumber, number, 1), UInt(kTrackUid, t.uid, 8),
                       UInt(kTrackType, t.type, 1), Text(kCodecId, t.codec_id)});
  if (t.codec_private.size() > 0) data.Append(Element(kCodecPrivate, t.codec_private));
  return Element(kTrackEntry, data, size_width);
}

// The choices about a file's shape that should not change what the parser reports about its
// tracks, except for list_tracks.
struct Layout {
  int entry_size_width = 1;  // ffmpeg writes 8
  // Passed to EbmlHeader as extra_bytes, so 0 or from 2 to 107.
  size_t ebml_padding = 0;
  // When false, the second SeekHead entry names another element but still gives the position of
  // Tracks, so a search for the Tracks identifier in the SeekHead finds nothing.
  bool list_tracks = true;
  // At most 126, because the Void around these bytes has a one-byte size.
  size_t void_before_tracks = 20;
};

// EBML header, then a Segment with a SeekHead, an Info, a Void and the
// Tracks element (given whole), then a little cluster-like filler.
Bytes MatroskaFileAround(const Bytes& tracks_element, const Layout& layout = {}) {
  // A scale of 1000000 ns makes one time unit a millisecond. No duration is written, so files
  // built here have a scale but no length.
  const Bytes info = Element(kInfo, UInt(0x2AD7B1, 1000000, 3));
  const Bytes filler = Element(kVoid, Bytes().Fill(layout.void_before_tracks));
  // The SeekHead's size does not depend on the positions it holds (2-byte
  // values), so build it once to learn its size.
  auto seek_head = [&](uint32_t tracks_position) {
    // Both identifiers are four bytes long, so the SeekHead is as long in one case as in the other
    // and the position computed below holds for both.
    const uint32_t listed = layout.list_tracks ? kTracks : 0x1254C367;  // Tags instead
    return Element(
        kSeekHead,
        Concat({Element(kSeek, Concat({Element(kSeekId, Id(kInfo)), UInt(kSeekPosition, 100, 2)})),
                Element(kSeek, Concat({Element(kSeekId, Id(listed)),
                                       UInt(kSeekPosition, tracks_position, 2)}))}));
  };
  // The position counts from the first byte of the Segment's data, where the SeekHead itself
  // begins. With the default layout this is 35 for the SeekHead, 12 for Info and 22 for the Void,
  // so Tracks is at 69. An element put ahead of Tracks must be added to this sum as well.
  const size_t tracks_position = seek_head(0).size() + info.size() + filler.size();
  const Bytes segment_data = Concat({seek_head(static_cast<uint32_t>(tracks_position)), info,
                                     filler, tracks_element, Element(kVoid, Bytes().Fill(64))});
  // The 8-byte size makes the Segment's header 12 bytes long whatever it holds, so the place where
  // its data begins depends on the EBML header alone.
  return Concat({EbmlHeader(layout.ebml_padding), Element(kSegment, segment_data, 8)});
}

// Track numbers run from 1 in the order of the list. The two-byte size of Tracks allows 16382
// bytes of entries.
Bytes MatroskaFile(const std::vector<Track>& tracks, const Layout& layout = {}) {
  Bytes entries;
  for (size_t i = 0; i < tracks.size(); ++i)
    entries.Append(TrackEntry(tracks[i], static_cast<uint8_t>(i + 1), layout.entry_size_width));
  return MatroskaFileAround(Element(kTracks, entries, 2), layout);
}

// A parser comes back even when rc is set to kFail, and the tests read properties from it after a
// refusal.
std::unique_ptr<MatroskaParser> ParseMkv(const std::vector<uint8_t>& bytes, int32_t* rc) {
  return test::RunParser<MatroskaParser>(bytes, rc);
}

// A 40-byte BITMAPINFOHEADER for a picture of 160 by 120 with 24 bits per pixel. The compression
// code sits at offset 16 and must be exactly four characters, or the header loses its length and
// the fields after it move.
Bytes BitmapInfo(const std::string& compression) {
  return Bytes().U32LE(40).U32LE(160).U32LE(120).U16LE(1).U16LE(24).Text(compression).Fill(20);
}

// An 18-byte WAVEFORMATEX with no extra data: 2 channels, 44100 Hz, 16000 bytes per second, block
// alignment 2048 and 16 bits. The tests that use it vary the format tag alone.
Bytes WaveFormat(uint16_t tag) {
  return Bytes().U16LE(tag).U16LE(2).U32LE(44100).U32LE(16000).U16LE(2048).U16LE(16).U16LE(0);
}

// ---- Signature and SeekHead ------------------------------------------------------

TEST(MatroskaParser, RefusesAFileWithoutTheEbmlSignature) {
  int32_t rc = 0;
  auto p = ParseMkv(Bytes().Text("RIFF").Fill(100), &rc);
  EXPECT_EQ(rc, kFail);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), 0);
  // Empty input must be refused in the same way as a wrong signature, with no byte there to
  // compare.
  p = ParseMkv({}, &rc);
  EXPECT_EQ(rc, kFail);
}

TEST(MatroskaParser, AcceptsWithoutCodecNamesWhenTheTracksCannotBeFound) {
  // The codec names come only through the SeekHead's Tracks entry; the
  // element walk still finds the Tracks element among the segment's first
  // children, and then the flags follow its track types.
  struct Case {
    const char* name;
    Bytes file;
    // 0 where the walk finds a Tracks element that lists a video track and nothing else. 1 where
    // no Tracks element is found at all: with no track types to go by, both flags are expected to
    // be set.
    int64_t has_audio;
  };
  Layout unlisted;
  unlisted.list_tracks = false;
  const std::vector<Track> tracks = {{1, "V_MPEG4/ISO/AVC", {}}};
  const Case cases[] = {
      {"SeekHead without Tracks", MatroskaFile(tracks, unlisted), 0},
      {"signature only", Id(kEbml), 1},
      {"no SeekHead", Concat({EbmlHeader(), Element(kSegment, Bytes().Fill(500), 8)}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseMkv(c.file, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_MATROSKA);
    // In the first case a video track with a known codec is in the file, yet the property must be
    // absent and not empty, since its name is not reached without the SeekHead entry.
    EXPECT_FALSE(test::HasProp(*p, TAV_PROP_VIDEO_CODEC));
    EXPECT_FALSE(test::HasProp(*p, TAV_PROP_AUDIO_CODEC));
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), c.has_audio);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_SEEKABLE), 1);
  }
}

TEST(MatroskaParser, SeekPositionCountsFromTheSegmentData) {
  // The segment's data begins at 36, 52 (the usual place) or elsewhere: the
  // Tracks element is found in each case.
  for (size_t padding : {size_t{0}, size_t{16}, size_t{100}}) {
    SCOPED_TRACE(padding);
    Layout layout;
    // The 24-byte EBML header and the 12-byte Segment header put the data at 36; padding of 16 and
    // 100 moves it to 52 and 136. A parser that took 52 for granted would fail in the first and
    // the last case.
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
  // One track, the property its codec name belongs in, and the name expected there. Where
  // CodecPrivate holds a format header, the name is expected to come from the compression code or
  // the format tag in that header.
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
    // An entry size of 1 byte and one of 8 move the entry's first element by 7 bytes, so the names
    // must not depend on a fixed distance from the entry's identifier.
    for (int width : {1, 8}) {
      Layout layout;
      layout.entry_size_width = width;
      int32_t rc = 0;
      auto p = ParseMkv(MatroskaFile({c.track}, layout), &rc);
      ASSERT_EQ(rc, kOk);
      EXPECT_EQ(test::TextProp(*p, c.property), c.name);
      // A file with one track must name the codec of that kind alone, so a video identifier may
      // not end up in the audio property or the other way round.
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
  // With six subtitle entries after the video, the audio track is the eighth of eleven. A position
  // that slipped a little at each entry would have gone wrong by then, and the three subtitle
  // entries after it check that a later track of another kind leaves the audio name alone.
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
  // Both tracks are audio and both codecs are known, so the result shows which one wins: the later
  // DTS replaces AC3.
  auto p = ParseMkv(MatroskaFile({{2, "A_AC3", {}}, {2, "A_DTS", {}}}), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), "DTS");
}

// The audio format record comes from the track that names the codec.
TEST(MatroskaParser, TheLastTrackOfAKindAlsoGivesItsValues) {
  const Bytes mp3 =
      Bytes().U16LE(0x0055).U16LE(1).U32LE(22050).U32LE(4000).U16LE(1).U16LE(0).U16LE(0);
  // The two tracks share one identifier and differ in their format headers: stereo at 44100 Hz,
  // then mono at 22050 Hz. If the record were kept from the first track while the name came from
  // the second, the three fields below would show it.
  int32_t rc = 0;
  auto p = ParseMkv(MatroskaFile({{2, "A_MS/ACM", WaveFormat(0x0161)}, {2, "A_MS/ACM", mp3}}), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), "MPEG-1 Layer-3");
  const AudioFormatRecord f = test::AudioProp(*p);
  EXPECT_EQ(f.format_tag, 0x0055);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.samples_per_sec, 22050u);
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

// The layout ffmpeg writes: a CRC-32 element first in Tracks, 8-byte entry
// sizes, and in each entry TrackNumber, TrackUID, FlagLacing, Language,
// CodecID, TrackType, then the codec's private data.  The checksum and the
// random UIDs hold any bytes; no identifier is taken from them.
Bytes FfmpegTracks(const uint8_t crc[4], const uint64_t uids[4]) {
  // The private data are short enough for the one-byte sizes used below. They differ in length, so
  // the entries do too.
  const Bytes avc = Bytes{0x01, 0x64, 0x00, 0x0A, 0xFF, 0xE1}.Fill(20, 0x42);
  const Bytes aac = Bytes{0x13, 0x88, 0x56, 0xE5, 0x00};
  // The four rows are matched with the four UIDs by index, so this table, the loop below and the
  // uids array of the callers must keep the same length.
  struct T {
    uint8_t type;
    const char* codec;
    const Bytes* priv;
  };
  const T tracks[] = {{1, "V_MPEG4/ISO/AVC", &avc},
                      {2, "A_AAC", &aac},
                      {2, "A_AAC", &aac},
                      {0x11, "S_TEXT/UTF8", nullptr}};
  // The checksum is the first element in Tracks, so its four free bytes lie between the Tracks
  // header and the first real entry, exactly where a search for an entry's identifier would begin.
  Bytes entries = Element(0xBF, Bytes{crc[0], crc[1], crc[2], crc[3]});
  for (int i = 0; i < 4; ++i) {
    // The track type comes after the codec identifier here, the reverse of TrackEntry's order, so
    // the parser cannot count on meeting the type first.
    Bytes data = Concat({UInt(kTrackNumber, static_cast<uint64_t>(i + 1), 1),
                         UInt(kTrackUid, uids[i], 8), UInt(0x9C, 0, 1), Text(0x22B59C, "und"),
                         Text(kCodecId, tracks[i].codec), UInt(kTrackType, tracks[i].type, 1)});
    // The subtitle track has no private data, so its entry ends with the track type.
    if (tracks[i].priv != nullptr) data.Append(Element(kCodecPrivate, *tracks[i].priv));
    entries.Append(Element(kTrackEntry, data, 8));
  }
  return Element(kTracks, entries, 2);
}

TEST(MatroskaParser, IdentifiersAreNotTakenFromChecksumsOrUids) {
  // The free bytes of one FfmpegTracks file: the checksum, and a UID for each of its four tracks.
  struct Case {
    const char* name;
    uint8_t crc[4];
    uint64_t uids[4];
  };
  // A checksum whose 0xAE is followed by a byte that starts a long size:
  // the bytes read as that size passed the real first entry.
  std::vector<Case> cases = {
      {"0xAE in the checksum, then a long size", {0x12, 0x34, 0xAE, 0x01}, {1, 2, 3, 4}},
      {"0xAE last in the checksum", {0x12, 0x34, 0x56, 0xAE}, {1, 2, 3, 4}},
      {"0xAE, a size and D7 81 in the checksum", {0xAE, 0x81, 0xD7, 0x81}, {1, 2, 3, 4}},
      {"UIDs holding TrackType, CodecID and TrackNumber bytes",
       {0, 0, 0, 0},
       {0x8381028381020000ull, 0x8681418685414141ull, 0xAE85D78101838101ull,
        0x63A2810183810100ull}},
  };
  // And random checksums and UIDs, as ffmpeg writes them.
  std::mt19937_64 random(26);
  // The generator starts from a fixed seed and its output is laid down by the C++ standard, so the
  // same 4000 cases come up on each run and a failure can be repeated. Changing the order of the
  // draws in the loop changes all the cases.
  for (int i = 0; i < 4000; ++i) {
    Case c{"random", {}, {}};
    const uint64_t crc = random();
    // The checksum takes the low 32 bits of one 64-bit draw, lowest byte first; the upper half is
    // not used.
    for (int k = 0; k < 4; ++k) c.crc[k] = static_cast<uint8_t>(crc >> (8 * k));
    for (uint64_t& uid : c.uids) uid = random();
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The random cases share one name, so the first UID is traced as well to tell which of them
    // failed.
    SCOPED_TRACE(c.uids[0]);
    int32_t rc = 0;
    auto p = ParseMkv(MatroskaFileAround(FfmpegTracks(c.crc, c.uids)), &rc);
    ASSERT_EQ(rc, kOk);
    // ASSERT ends the test at the first bad case, so one mistake in the parser does not print
    // thousands of failures.
    ASSERT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), "H264");
    ASSERT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), "AAC");
  }
}

TEST(MatroskaParser, AnEntryWithoutCodecIdGivesAnEmptyName) {
  // The entry holds a track number, the video type and a text element under 0x536E, but nothing
  // under the CodecID identifier. The type is known, so a video codec is still expected to be
  // looked for, and its name is empty.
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
  // The position is 2^64 - 1, so adding the place where the Segment's data begins would wrap
  // around in 64 bits. The file is still accepted, and no audio codec is named.
  p = ParseMkv(far, &rc);
  EXPECT_EQ(rc, kOk);
  EXPECT_FALSE(test::HasProp(*p, TAV_PROP_AUDIO_CODEC));
}

TEST(MatroskaParser, FindIdSearchesExamineCountPlusOnePositions) {
  // The layout is five filler bytes, 0xAE at offset 5, 63 A2 at 6, the four-byte identifier at 8
  // and three more bytes, 15 in all.
  const Bytes data = Bytes().Fill(5).U8(0xAE).U16BE(0x63A2).U32BE(0x1654AE6B).Fill(3);
  // after is the reader's expected position: just behind the identifier when found, or else behind
  // the last position tried. A search for 0xAE with count 5 tries offsets 0 to 5 and ends at 6;
  // with count 4 it tries 0 to 4 and ends at 5. A value of -1 leaves the position unchecked.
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
    Reader r(&source);
    int32_t result = kFail;
    if (c.width == 1) result = FindId8(r, 0xAE, c.count);
    if (c.width == 2) result = FindId16(r, 0x63A2, c.count);
    if (c.width == 4) {
      // The count of 100 also marks the case that runs off the end, which needs an identifier the
      // data do not hold; the real one would be found at offset 8.
      result = FindId32(r, c.count == 100 ? 0x11223344 : 0x1654AE6B, c.count);
    }
    EXPECT_EQ(result, c.found ? kOk : kFail);
    if (c.after >= 0) {
      EXPECT_EQ(r.Tell(), c.after);
    }
  }
}

TEST(MatroskaParser, CodecNameTable) {
  // The buffer size is counted in char16_t units, not in bytes, and includes the terminating zero.
  char16_t name[kMatroskaTextUnits];
  // The result tells whether the table knows the identifier, and case does not matter in the
  // comparison. When it does not, the identifier itself is copied as the name, so the buffer is
  // usable after either result.
  EXPECT_TRUE(MatroskaCodecName(u"a_real/cook", name, kMatroskaTextUnits));
  EXPECT_EQ(test::U8(name), "Real");
  EXPECT_FALSE(MatroskaCodecName(u"S_TEXT/UTF8", name, kMatroskaTextUnits));
  EXPECT_EQ(test::U8(name), "S_TEXT/UTF8");
  // A small buffer cuts the text.
  char16_t small[4];
  // Four units hold three characters and the terminating zero, so "WavPack Lossless" is cut to
  // "Wav" and the call still reports a match.
  EXPECT_TRUE(MatroskaCodecName(u"A_WAVPACK4", small, 4));
  EXPECT_EQ(test::U8(small), "Wav");
}

TEST(MatroskaParser, EveryCutOfARealFileIsHandled) {
  const std::vector<uint8_t> whole = test::ReadFile(test::DataPath("mkv/mkv_h264_aac.mkv"));
  ASSERT_FALSE(whole.empty());
  // The lengths go up in steps of 3 from 0 to 699 at most, so the cuts fall at many different
  // places inside identifiers, sizes and values near the start of the file.
  for (size_t n = 0; n < 700 && n < whole.size(); n += 3) {
    int32_t rc = 0;
    ParseMkv(std::vector<uint8_t>(whole.begin(), whole.begin() + n), &rc);
    // The signature takes 4 bytes. From there on a cut file must be accepted with whatever could
    // be read; for lengths 0 and 3 the call must merely return, and its code is not checked.
    if (n >= 4) {
      EXPECT_EQ(rc, kOk);
    }
  }
}

// ---- The element tree: Info, Tracks, Tags ------------------------------------------

constexpr uint32_t kTags = 0x1254C367, kTag = 0x7373, kTargets = 0x63C0, kSimpleTag = 0x67C8;
constexpr uint32_t kCluster = 0x1F43B675;

// The value is copied bit for bit into an integer of the same width and written highest byte
// first, so 1.0 in 4 bytes is 3F 80 00 00. Any bytes argument other than 4 gives the 8-byte form.
// The size is one byte wide here, even in files whose other sizes are wider.
Bytes Float(uint32_t id, double v, int bytes) {
  Bytes data;
  if (bytes == 4) {
    const float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    data.U32BE(bits);
  } else {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    data.U64BE(bits);
  }
  return Element(id, data);
}

// Elements written with sizes of w bytes, or more where the size needs them.
struct Writer {
  // The smallest width to use, not a fixed one, so a test that asks for 1 still gets correct sizes
  // around long data.
  int w = 1;
  // The width grows while the data would not fit or would need the value with all bits set, which
  // stands for an unknown size. 126 bytes still take a one-byte size and 127 take two, since 127
  // is 2^7 - 1.
  Bytes El(uint32_t id, const Bytes& data) const {
    int width = w;
    while (width < 8 && data.size() >= (uint64_t{1} << (7 * width)) - 1) ++width;
    return Element(id, data, width);
  }
  // Like the free function UInt, but the size follows the writer's width.
  Bytes UIntEl(uint32_t id, uint64_t value, int bytes) const {
    Bytes data;
    for (int i = bytes - 1; i >= 0; --i) data.U8(static_cast<uint8_t>(value >> (8 * i)));
    return El(id, data);
  }
  Bytes TextEl(uint32_t id, const std::string& text) const { return El(id, Bytes().Text(text)); }
  // The name goes under 0x45A3 and the value under 0x4487, both inside one SimpleTag. The name is
  // written with the case given, which the tests use to check that keys are matched without regard
  // to it.
  Bytes SimpleTag(const std::string& name, const std::string& text) const {
    return El(kSimpleTag, Concat({TextEl(0x45A3, name), TextEl(0x4487, text)}));
  }
};

// The contents of the three elements, without their own identifiers and sizes, which TreeFile
// adds. size_width should be the width the contents were written with, if a test is to cover one
// width throughout.
struct Tree {
  Bytes info, tracks, tags;
  int size_width = 1;
  // The Segment's size then says nothing about its end, so the parser has to stop by the data it
  // has.
  bool unknown_segment = false;
  // The Cluster then cannot be stepped over by its size, so Tags placed behind it have to be
  // reached in some other way.
  bool unknown_cluster = false;
  bool tags_after_cluster = false;  // reached only through the SeekHead
};

// EBML header, then the Segment: SeekHead (Tags), Info, Tracks, Tags or a
// Cluster before them.
Bytes TreeFile(const Tree& t) {
  const Writer w{t.size_width};
  const Bytes info = w.El(kInfo, t.info);
  const Bytes tracks = w.El(kTracks, t.tracks);
  const Bytes tags = w.El(kTags, t.tags);
  const Bytes cluster_data = Concat({w.UIntEl(0xE7, 0, 1), Element(0xA3, Bytes().Fill(300, 0x81))});
  // An 8-byte size with all value bits set, 01 followed by seven FF bytes, is the EBML form of an
  // unknown size. The known-size branch goes through the writer and follows its width.
  const Bytes cluster =
      t.unknown_cluster
          ? Concat(
                {Id(kCluster), Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, cluster_data})
          : w.El(kCluster, cluster_data);
  // The position takes 8 bytes whatever its value, so a SeekHead built with position 0 is as long
  // as the final one and can be used to measure it.
  auto seek_head = [&](uint64_t tags_position) {
    return w.El(
        kSeekHead,
        w.El(kSeek, Concat({w.El(kSeekId, Id(kTags)), w.UIntEl(kSeekPosition, tags_position, 8)})));
  };
  // This is the offset, within the Segment's data, of whatever follows Tracks: the Tags themselves
  // in one layout, the Cluster in the other. In the second layout the Cluster's length is added to
  // reach the Tags.
  const size_t head = seek_head(0).size() + info.size() + tracks.size();
  Bytes segment_data;
  if (t.tags_after_cluster) {
    segment_data = Concat({seek_head(head + cluster.size()), info, tracks, cluster, tags});
  } else {
    segment_data = Concat({seek_head(head), info, tracks, tags, cluster});
  }
  Bytes segment = t.unknown_segment
                      ? Concat({Id(kSegment), Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                segment_data})
                      : Element(kSegment, segment_data, 8);
  return Concat({EbmlHeader(), segment});
}

Bytes TreeTracks(const Writer& w) {
  // A default duration of 40000000 ns per frame gives 25 frames a second. The picture is stored as
  // 720 by 576 but is to be shown as 1024 by 576, so a test can tell an aspect taken from the
  // display size from one taken from the stored size.
  const Bytes video =
      w.El(kTrackEntry,
           Concat({w.UIntEl(kTrackNumber, 1, 1), w.UIntEl(kTrackType, 1, 1),
                   w.TextEl(kCodecId, "V_MPEG4/ISO/AVC"), w.UIntEl(0x23E383, 40000000, 4),
                   w.El(0xE0, Concat({w.UIntEl(0xB0, 720, 2), w.UIntEl(0xBA, 576, 2),
                                      w.UIntEl(0x54B0, 1024, 2), w.UIntEl(0x54BA, 576, 2)}))}));
  // Six channels of 24 bits at 48000 Hz. With 3 bytes per sample a block is 18 bytes and a second
  // takes 864000, the derived figures the value test expects.
  const Bytes audio =
      w.El(kTrackEntry, Concat({w.UIntEl(kTrackNumber, 2, 1), w.UIntEl(kTrackType, 2, 1),
                                w.TextEl(kCodecId, "A_PCM/INT/LIT"),
                                w.El(0xE1, Concat({Float(0xB5, 48000.0, 8), w.UIntEl(0x9F, 6, 1),
                                                   w.UIntEl(0x6264, 24, 1)}))}));
  // Earlier tracks of each kind: the last one of a kind names its codec and
  // describes the stream.
  const Bytes earlier_video = w.El(
      kTrackEntry, Concat({w.UIntEl(kTrackNumber, 3, 1), w.UIntEl(kTrackType, 1, 1),
                           w.TextEl(kCodecId, "V_MPEG4/ISO/ASP"), w.UIntEl(0x23E383, 33366667, 4),
                           w.El(0xE0, Concat({w.UIntEl(0xB0, 320, 2), w.UIntEl(0xBA, 240, 2)}))}));
  // Rate and channel count differ from the later audio track's and no sample depth is given, so a
  // value left over from this track would show in the checks.
  const Bytes earlier_audio = w.El(
      kTrackEntry,
      Concat({w.UIntEl(kTrackNumber, 4, 1), w.UIntEl(kTrackType, 2, 1), w.TextEl(kCodecId, "A_AC3"),
              w.El(0xE1, Concat({Float(0xB5, 44100.0, 8), w.UIntEl(0x9F, 2, 1)}))}));
  // The tracks numbered 1 and 2 come last in the file and are the ones expected to win, which
  // shows that the order in the file decides and not the track number.
  return Concat({earlier_video, earlier_audio, video, audio});
}

Bytes TreeTags(const Writer& w) {
  // A track's tag first: it names no property of the file.
  const Bytes track_tag = w.El(
      kTag, Concat({w.El(kTargets, w.UIntEl(0x63C5, 12345, 4)), w.SimpleTag("GENRE", "Track")}));
  // This tag has the target level 50 and no track UID, so it counts as the file's. Its keys are in
  // mixed case on purpose, and its GENRE must win although the track's tag comes first.
  const Bytes file_tag =
      w.El(kTag, Concat({w.El(kTargets, w.UIntEl(0x68CA, 50, 1)), w.SimpleTag("title", "Tag Title"),
                         w.SimpleTag("ARTIST", "Tag Artist"), w.SimpleTag("Genre", "Tag Genre"),
                         w.SimpleTag("ALBUM", "Tag Album")}));
  return Concat({track_tag, file_tag});
}

TEST(MatroskaParser, ElementTreeValues) {
  // Covers all the widths an EBML size can have. Tracks, tags and the outer elements use the same
  // writer width, while the floats keep one-byte sizes, so the walk meets mixed widths in one
  // file.
  for (int width = 1; width <= 8; ++width) {
    SCOPED_TRACE("sizes of " + std::to_string(width) + " bytes");
    const Writer w{width};
    Tree t;
    t.size_width = width;
    // The scale of 100000 ns times 12345.6 is 1234.56 ms, and the expected duration drops the
    // fraction. The Info title competes with the one in the tags.
    t.info = Concat(
        {w.UIntEl(0x2AD7B1, 100000, 3), Float(0x4489, 12345.6, 8), w.TextEl(0x7BA9, "Info Title")});
    t.tracks = TreeTracks(w);
    t.tags = TreeTags(w);
    int32_t rc = 0;
    auto p = ParseMkv(TreeFile(t), &rc);
    ASSERT_EQ(rc, kOk);
    // 12345.6 units of 100 us.
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 1234);
    // The file has a single duration, in Info, and both the video and the audio duration are
    // expected to repeat it.
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_VIDEO_DURATION), 1234);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), 1234);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 720);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HEIGHT), 576);
    EXPECT_DOUBLE_EQ(test::DoubleProp(*p, TAV_PROP_FRAME_RATE), 25.0);
    // The aspect is the display width over the display height, 1024 / 576, and not 720 / 576 from
    // the stored picture.
    EXPECT_DOUBLE_EQ(test::DoubleProp(*p, TAV_PROP_ASPECT_RATIO), 1024.0 / 576);
    const AudioFormatRecord f = test::AudioProp(*p);
    EXPECT_EQ(f.format_tag, 1);
    EXPECT_EQ(f.samples_per_sec, 48000u);
    EXPECT_EQ(f.channels, 6);
    EXPECT_EQ(f.bits_per_sample, 24);
    // Block alignment and byte rate are not in the file. They follow from the other fields: 6
    // channels times 24 bits over 8 is 18, and 48000 times 18 is 864000.
    EXPECT_EQ(f.block_align, 18);
    EXPECT_EQ(f.avg_bytes_per_sec, 864000u);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 1);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
    // The segment title first; tags fill the rest, keys ignoring case; the
    // track's tag is not the file's.
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "Info Title");
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUTHOR), "Tag Artist");
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_GENRE), "Tag Genre");
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_ALBUM), "Tag Album");
  }
}

TEST(MatroskaParser, ElementTreeLayouts) {
  struct Case {
    const char* name;
    Tree tree;
  };
  const Writer w;
  Tree plain;
  // With no scale in Info a unit is 1000000 ns, so the value 2500 reads as 2500 ms. It is written
  // as a 4-byte float, where the value test uses 8 bytes.
  plain.info = Concat({Float(0x4489, 2500.0, 4)});  // default scale: milliseconds
  plain.tracks = TreeTracks(w);
  plain.tags = TreeTags(w);
  Tree after_cluster = plain;
  after_cluster.tags_after_cluster = true;
  // Both sizes are unknown and the Tags lie behind the Cluster, so the SeekHead's position is the
  // one plain way to them. The other unknown-size case keeps the Tags in front of the Cluster.
  Tree unknown = after_cluster;
  unknown.unknown_segment = true;
  unknown.unknown_cluster = true;
  Tree unknown_segment_only = plain;
  unknown_segment_only.unknown_segment = true;
  const Case cases[] = {
      {"Tags before the Cluster", plain},
      {"Tags after the Cluster, through the SeekHead", after_cluster},
      {"a Segment and a Cluster of unknown size", unknown},
      {"a Segment of unknown size", unknown_segment_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = ParseMkv(TreeFile(c.tree), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 2500);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_WIDTH), 720);
    // Info has no title in these files, so the one from the tags is used.
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "Tag Title");
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_ALBUM), "Tag Album");
  }
}

TEST(MatroskaParser, ElementTreeDefaultsAndOddValues) {
  // The raw contents of Info and Tracks, with the values expected from them. Tags stay empty in
  // all the cases, so nothing else can supply a value.
  struct Case {
    const char* name;
    Bytes info;
    Bytes tracks;
    int64_t duration_ms;  // -1: none
    int64_t has_video, has_audio;
    uint32_t rate, channels;
    double aspect;  // 0: none
  };
  const Writer w;
  // The Audio element is there but empty, so rate and channel count have to come from the format's
  // defaults.
  const Bytes audio_only = w.El(
      kTrackEntry,
      Concat({w.UIntEl(kTrackType, 2, 1), w.TextEl(kCodecId, "A_VORBIS"), w.El(0xE1, Bytes())}));
  // 8 pixels are cropped on the left and 8 on the right, leaving 704 of 720. With no display size
  // given, the aspect is 704 / 576.
  const Bytes cropped = w.El(
      kTrackEntry, Concat({w.UIntEl(kTrackType, 1, 1),
                           w.El(0xE0, Concat({w.UIntEl(0xB0, 720, 2), w.UIntEl(0xBA, 576, 2),
                                              w.UIntEl(0x54CC, 8, 1), w.UIntEl(0x54DD, 8, 1)}))}));
  // A video track with no width or height. The file still has video, but no aspect can be formed,
  // and dividing by a missing height must not happen.
  const Bytes no_size =
      w.El(kTrackEntry, Concat({w.UIntEl(kTrackType, 1, 1), w.El(0xE0, Bytes())}));
  const Case cases[] = {
      // Sampling frequency 8000 Hz and one channel when the Audio element says nothing.
      {"audio defaults", Bytes(), audio_only, -1, 0, 1, 8000, 1, 0},
      {"cropped picture: the display size follows", Bytes(), cropped, -1, 1, 0, 0, 0, 704.0 / 576},
      {"no picture size: no aspect", Bytes(), no_size, -1, 1, 0, 0, 0, 0},
      {"a timecode scale of 0: no duration",
       Concat({w.UIntEl(0x2AD7B1, 0, 1), Float(0x4489, 10, 8)}), audio_only, -1, 0, 1, 8000, 1, 0},
      {"a negative duration: none", Float(0x4489, -5, 8), audio_only, -1, 0, 1, 8000, 1, 0},
      {"a duration beyond 2^32 ms: the largest value", Float(0x4489, 1e300, 8), audio_only,
       4294967295, 0, 1, 8000, 1, 0},
      {"a float of 3 bytes counts as 0", Element(0x4489, Bytes{1, 2, 3}), audio_only, 0, 0, 1, 8000,
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    t.info = c.info;
    t.tracks = c.tracks;
    int32_t rc = 0;
    auto p = ParseMkv(TreeFile(t), &rc);
    ASSERT_EQ(rc, kOk);
    // A missing duration and a duration of 0 are different results. The negative value and the
    // scale of 0 must leave the property out, while the float of odd length counts as 0 and keeps
    // it.
    if (c.duration_ms < 0) {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_DURATION));
    } else {
      // The value 1e300 checks the upper bound: it must come out as 4294967295, or 2^32 - 1, and
      // not as an undefined result of converting a double that is out of range.
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
    }
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), c.has_video);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), c.has_audio);
    // The audio record is read only where the file has audio, so the rate and channels in the
    // video rows are placeholders.
    if (c.has_audio != 0) {
      EXPECT_EQ(test::AudioProp(*p).samples_per_sec, c.rate);
      EXPECT_EQ(test::AudioProp(*p).channels, c.channels);
    }
    if (c.aspect != 0) {
      EXPECT_DOUBLE_EQ(test::DoubleProp(*p, TAV_PROP_ASPECT_RATIO), c.aspect);
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_ASPECT_RATIO));
    }
  }
}

TEST(MatroskaParser, ElementSizesFromTheFileStayBounded) {
  // Tags, a Tag and a SimpleTag claiming 2^56 - 2 bytes (the largest size
  // an 8-byte number states), a TagString running past its SimpleTag, and
  // a SeekHead position far beyond the file: the walk keeps to the bytes
  // there are.
  const Bytes huge = Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  // The TagString claims 50 bytes, but just the 3 of "cut" remain before the end of the file. The
  // expected title is those 3 bytes, so text is cut at the end of the data and not dropped.
  const Bytes simple = Concat(
      {Id(kSimpleTag), huge, Text(0x45A3, "TITLE"), Id(0x4487), Size(50, 1), Bytes().Text("cut")});
  const Bytes tags = Concat({Id(kTags), huge, Id(kTag), huge, simple});
  const Bytes seek_head =
      Element(kSeekHead, Element(kSeek, Concat({Element(kSeekId, Id(kTracks)),
                                                UInt(kSeekPosition, uint64_t{1} << 55, 8)})));
  // The Segment claims the same huge size as the elements inside it, so none of the enclosing
  // elements gives a usable end and the end of the file is the one real bound.
  const Bytes file = Concat({EbmlHeader(), Id(kSegment), huge, seek_head, tags});
  int32_t rc = 0;
  auto p = ParseMkv(file, &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "cut");

  // Identifiers longer than 4 bytes and sizes beginning with a zero byte end
  // the walk.
  for (const Bytes& bad :
       {Bytes{0x08, 1, 2, 3, 4, 0x81, 0}, Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x00, 1}}) {
    // The byte 0x08 has its first set bit in the fifth place, which makes an identifier of 5
    // bytes. In the second row a valid identifier is followed by 0x00, a size with no marker bit
    // in its first byte. Neither gives a place to go on from, so the walk ends, but the file is
    // still accepted.
    p = ParseMkv(Concat({EbmlHeader(), Element(kSegment, bad, 8)}), &rc);
    EXPECT_EQ(rc, kOk);
    EXPECT_FALSE(test::HasProp(*p, TAV_PROP_DURATION));
  }
}

// ---- Real files -------------------------------------------------------------------

// ffprobe names the same codecs.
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
      {"mkv/mkv_title_tags_mkvmerge.mkv", "H264", "Vorbis"},
      {"mkv/mka_flac_tags.mka", nullptr, "Free Lossless"},
      {"mkv/mkv_mpeg4_aspect169.mkv", "MPEG-4", "PCM"},
      {"mkv/webm_vp8_vorbis.webm", "V_VP8", "Vorbis"},
      {"mkv/mkv_streamed_unknown_sizes.mkv", "MPEG-4", "Vorbis"},
      // A TrackUID that makes the Tracks checksum hold 0xAE and a long size.
      {"mkv/mkv_h264_aac_aac_srt_uid.mkv", "H264", "AAC"},
  };
  for (const Case& c : cases) {
    // The file name is the trace, since these cases have no other label.
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(c.file));
    ASSERT_FALSE(bytes.empty());
    int32_t rc = 0;
    auto p = ParseMkv(bytes, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), TAV_FORMAT_MATROSKA);
    // A file without video must lack the property altogether; an empty name would mean a video
    // track whose codec is not given.
    if (c.video != nullptr) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_VIDEO_CODEC), c.video);
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_VIDEO_CODEC));
    }
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.audio);
  }
}

// An empty answer from ffprobe gives -1, so it cannot be confused with a duration of 0. Otherwise
// seconds become whole milliseconds, rounded down. The small addend makes up for decimals a double
// cannot hold: 1.005 * 1000 comes out as 1004.9999999999999, which would be floored to 1004
// instead of 1005.
int64_t ProbeMs(const std::string& seconds) {
  return seconds.empty() ? -1 : static_cast<int64_t>(std::floor(std::stod(seconds) * 1000 + 1e-6));
}

// Durations, picture sizes, frame rates, display aspects, sample rates,
// channels and the file's tags against ffprobe (format tags only: ffprobe
// lists a track's tags under its stream).
TEST(MatroskaParser, RealFilesAgainstFfprobe) {
  // A null tag means the property must be absent, so a row with just a file name also checks that
  // no tag is made up or taken from a track.
  struct Case {
    const char* file;
    const char* title = nullptr;
    const char* artist = nullptr;
    const char* album = nullptr;
    const char* genre = nullptr;
  };
  const Case cases[] = {
      {"mkv/mkv_h264_aac.mkv"},
      {"mkv/mkv_mpeg4_mp3.mkv"},
      {"mkv/mkv_msmpeg4v3_adpcm.mkv"},
      {"mkv/mkv_wmv2_wmav2_vfw.mkv"},
      {"mkv/mka_vorbis.mka"},
      {"mkv/mkv_h264_vorbis_srt_mkvmerge.mkv", "Fixture MKV"},
      {"mkv/mka_mp3_mkvmerge.mka"},
      // The GENRE tag targets the audio track.
      {"mkv/mkv_title_tags_mkvmerge.mkv", "Fixture MKV Title", "Fixture Artist", "Fixture Album"},
      {"mkv/mka_flac_tags.mka", "Fixture Title", "Fixture Artist", "Fixture Album", "Rock"},
      {"mkv/mkv_mpeg4_aspect169.mkv"},
      {"mkv/webm_vp8_vorbis.webm"},
      {"mkv/mkv_streamed_unknown_sizes.mkv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string probe = test::ProbeJson(c.file);
    ASSERT_FALSE(probe.empty());
    int32_t rc = 0;
    auto p = ParseMkv(test::ReadFile(test::DataPath(c.file)), &rc);
    ASSERT_EQ(rc, kOk);
    const int64_t duration = ProbeMs(test::ProbeFormat(probe, "duration"));
    if (duration < 0) {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_DURATION));
    } else {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), duration);
    }
    // Whether there is a video stream is taken from ffprobe and not from the table, so the picture
    // checks below skip the audio files by themselves.
    const bool has_video = !test::ProbeStream(probe, "video", "codec_name").empty();
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), has_video ? 1 : 0);
    if (has_video) {
      EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_WIDTH)),
                test::ProbeStream(probe, "video", "width"));
      EXPECT_EQ(std::to_string(test::IntProp(*p, TAV_PROP_HEIGHT)),
                test::ProbeStream(probe, "video", "height"));
      // The files used here all have 10 frames a second. Checking ffprobe's answer first separates
      // a changed file from a wrong result of the parser.
      EXPECT_EQ(test::ProbeStream(probe, "video", "r_frame_rate"), "10/1");
      EXPECT_DOUBLE_EQ(test::DoubleProp(*p, TAV_PROP_FRAME_RATE), 10.0);
      const std::string dar = test::ProbeStream(probe, "video", "display_aspect_ratio");
      const size_t colon = dar.find(':');
      // ffprobe writes the aspect as two numbers with a colon, such as 16:9. Without the colon the
      // substrings below would make no sense, so the test ends here.
      ASSERT_NE(colon, std::string::npos);
      EXPECT_NEAR(test::DoubleProp(*p, TAV_PROP_ASPECT_RATIO),
                  std::stod(dar.substr(0, colon)) / std::stod(dar.substr(colon + 1)), 1e-9);
    }
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_AUDIO), 1);
    const AudioFormatRecord f = test::AudioProp(*p);
    EXPECT_EQ(std::to_string(f.samples_per_sec), test::ProbeStream(probe, "audio", "sample_rate"));
    EXPECT_EQ(std::to_string(f.channels), test::ProbeStream(probe, "audio", "channels"));
    // Pairs each property with the text expected for it; the artist is reported under the author
    // property.
    const std::pair<int32_t, const char*> tags[] = {{TAV_PROP_TITLE, c.title},
                                                    {TAV_PROP_AUTHOR, c.artist},
                                                    {TAV_PROP_ALBUM, c.album},
                                                    {TAV_PROP_GENRE, c.genre}};
    for (const auto& [id, text] : tags) {
      if (text != nullptr) {
        EXPECT_EQ(test::TextProp(*p, id), text);
      } else {
        EXPECT_FALSE(test::HasProp(*p, id));
      }
    }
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
    Reader reader(&source);
    // Goes through OpenParser instead of building MatroskaParser directly, so this also checks
    // that the hint leads to a parser that takes the file. The reader and its source stay alive
    // until the property has been read.
    std::unique_ptr<MediaParser> p = OpenParser(&reader, c.format_code, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), c.reported);
  }
}

}  // namespace
}  // namespace tav

namespace tav {
namespace {

// The identifier searches compare in place; outcome and final position are
// those of a walk one byte at a time: found, passed over, cut by the end of
// the data, from the middle of the data, with counts reaching past the end.
TEST(MatroskaIdSearch, LikeAWalkByteByByte) {
  // A plain reference version to compare with. It tries count + 1 positions, so a count of 0 tries
  // one and a count of -1 tries none and leaves the position where it was. It stops early when
  // fewer than width bytes remain, and then end is the first position that could not be tried.
  const auto walk = [](const std::vector<uint8_t>& d, int64_t from, uint32_t id, uint32_t width,
                       int64_t count, int64_t* end) {
    const auto n = static_cast<int64_t>(d.size());
    int64_t pos = from;
    for (int64_t i = 0; i <= count; ++i) {
      if (pos + width > n) break;
      uint32_t v = 0;
      for (uint32_t k = 0; k < width; ++k) v = (v << 8) | d[pos + k];
      if (v == id) {
        *end = pos + width;
        return kOk;
      }
      ++pos;
    }
    *end = pos;
    return kFail;
  };
  // The filler 0x42 matches no identifier searched for except 0x4242, which is looked for on
  // purpose. The four-byte identifier begins at 700, 0xAE is at 1500, and 16 54 are the last two
  // bytes, so a match can end exactly at the end of the data.
  std::vector<uint8_t> data(3000, 0x42);
  const uint8_t id32[] = {0x1A, 0x45, 0xDF, 0xA3};
  std::copy(id32, id32 + 4, data.begin() + 700);
  data[1500] = 0xAE;
  data[2998] = 0x16;
  data[2999] = 0x54;
  struct Case {
    int64_t from;
    uint32_t id;
    uint32_t width;
    int64_t count;
  };
  // Counts 699 and 700 from offset 0 lie on either side of the match at 700, as do 99 and 100 from
  // 1400 for the one at 1500. From 2990 the four-byte search can try offsets up to 2996 and must
  // stop at 2997. Offset 2999 leaves one byte to try and 3000 leaves none.
  const Case cases[] = {
      {0, 0x1A45DFA3, 4, 1000}, {0, 0x1A45DFA3, 4, 699},    {0, 0x1A45DFA3, 4, 700},
      {701, 0x1A45DFA3, 4, 50}, {1400, 0xAE, 1, 100},       {1400, 0xAE, 1, 99},
      {2900, 0x1654, 2, 200},   {2990, 0x1A45DFA3, 4, 400}, {2999, 0xAE, 1, 5},
      {3000, 0xAE, 1, 5},       {10, 0x4242, 2, 0},         {10, 0xAE, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.from << " " << std::hex << c.id << " " << std::dec << c.count);
    int64_t expected_end = 0;
    const int32_t expected = walk(data, c.from, c.id, c.width, c.count, &expected_end);
    test::VectorSource source(data);
    Reader reader(&source);
    // Seeks before the search, because count is measured from the reader's present position and
    // not from the start of the data.
    reader.Seek(c.from, kSeekSet);
    int32_t result = kFail;
    if (c.width == 1) result = FindId8(reader, static_cast<uint8_t>(c.id), c.count);
    if (c.width == 2) result = FindId16(reader, static_cast<uint16_t>(c.id), c.count);
    if (c.width == 4) result = FindId32(reader, c.id, c.count);
    EXPECT_EQ(result, expected);
    // The position matters as much as the result: callers go on reading from where a search
    // stopped.
    EXPECT_EQ(reader.Tell(), expected_end);
  }
}

}  // namespace
}  // namespace tav

// ---- Stream and chapter lists ------------------------------------------------------

namespace tav {
namespace {

using test::IsText;
using test::Num;
using test::Txt;

// The source and the reader are local and end with this call. The parser returned may be asked for
// properties it has stored, but not for anything that would read the file again. Where OpenParser
// gives null, the callers stop with an ASSERT.
std::unique_ptr<MediaParser> OpenMkv(const std::string& file) {
  test::VectorSource source(test::ReadFile(test::DataPath(file)));
  Reader reader(&source);
  return OpenParser(&reader, TAV_FORMAT_MATROSKA, 0, nullptr);
}

// Every stream and chapter of the real files against ffprobe's view: kinds
// and counts, codecs, track numbers, languages, titles, flags, sizes, rates,
// channels and layouts, field order, colour, rotation, statistics tags,
// chapters; the values ffprobe does not give are in the table.
TEST(MatroskaStreams, RealFilesAgainstFfprobe) {
  // A file, the number of chapters expected in it, and extra property values. Numbers are written
  // as decimal text so that they fit in one list with the texts.
  struct Case {
    const char* file;
    uint32_t chapters;
    // Values ffprobe leaves out: the WebVTT codec it cannot name, the
    // depth, chroma and mastering display of the HEVC track, the Opus
    // codec delay.
    std::vector<std::pair<int32_t, std::string>> more;
  };
  const Case cases[] = {
      {"mkv/mkv_languages_subtitles_chapters.mkv",
       3,
       {{TAV_STREAM_PROP(5, TAV_STREAM_CODEC_ID), "webvtt"},
        {TAV_STREAM_PROP(6, TAV_STREAM_PICTURE_TYPE), "3"},
        {TAV_STREAM_PROP(6, TAV_STREAM_DATA_SIZE), "114"},
        {TAV_STREAM_PROP(0, TAV_STREAM_PROFILE), "High"},
        {TAV_STREAM_PROP(1, TAV_STREAM_PROFILE), "LC"}}},
      {"mkv/mkv_hevc10_pq_rotated.mkv",
       0,
       {{TAV_STREAM_PROP(0, TAV_STREAM_BIT_DEPTH), "10"},
        {TAV_STREAM_PROP(0, TAV_STREAM_CHROMA), "4:2:0"},
        {TAV_STREAM_PROP(0, TAV_STREAM_PROFILE), "Main 10"},
        {TAV_STREAM_PROP(0, TAV_STREAM_MASTERING_DISPLAY),
         "R(0.7080,0.2920) G(0.1700,0.7970) B(0.1310,0.0460) WP(0.3127,0.3290) "
         "L(1000.0000,0.0050)"},
        {TAV_STREAM_PROP(1, TAV_STREAM_START_DELAY), "7"}}},
      {"mkv/mkv_interlaced_surround_ffmpeg.mkv",
       2,
       {{TAV_STREAM_PROP(2, TAV_STREAM_START_DELAY), "7"},
        {TAV_STREAM_PROP(3, TAV_STREAM_MIME_TYPE), "text/plain"}}},
      {"mkv/mkv_h264_aac_aac_srt_uid.mkv", 0, {}},
      {"mkv/mkv_h264_vorbis_srt_mkvmerge.mkv", 0, {}},
      {"mkv/mkv_mpeg4_aspect169.mkv", 0, {}},
      {"mkv/mka_flac_tags.mka", 0, {}},
      {"mkv/webm_vp8_vorbis.webm", 0, {}},
      {"mkv/mkv_wmv2_wmav2_vfw.mkv", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string probe = test::ProbeJson(c.file);
    ASSERT_FALSE(probe.empty());
    std::unique_ptr<MediaParser> p = OpenMkv(c.file);
    ASSERT_NE(p, nullptr);
    test::ExpectStreamsAsProbed(*p, probe, c.chapters);
    for (const auto& [id, text] : c.more) {
      // The property's own type decides how it is compared, so a number expected as "10" is read
      // as an integer and printed before the comparison.
      if (!IsText(*p, id)) {
        EXPECT_EQ(std::to_string(Num(*p, id)), text) << id;
      } else {
        EXPECT_EQ(Txt(*p, id), text) << id;
      }
    }
  }
}

// A Segment of the elements given, a Cluster, then the elements after it,
// which only the SeekHead's entries reach.
Bytes SegmentWith(const std::vector<Bytes>& before,
                  const std::vector<std::pair<uint32_t, Bytes>>& after) {
  const Writer w;
  const Bytes cluster =
      w.El(kCluster, Concat({w.UIntEl(0xE7, 0, 1), Element(0xA3, Bytes().Fill(64))}));
  // One Seek entry for each element behind the Cluster, each position being the previous one plus
  // the previous element's length. Positions take 8 bytes, so the SeekHead's length depends on the
  // number of elements and not on where they are.
  auto seek_head = [&](uint64_t first) {
    Bytes seeks;
    uint64_t at = first;
    for (const auto& [id, element] : after) {
      seeks.Append(w.El(kSeek, Concat({w.El(kSeekId, Id(id)), w.UIntEl(kSeekPosition, at, 8)})));
      at += element.size();
    }
    return w.El(kSeekHead, seeks);
  };
  Bytes body = Concat(before);
  body.Append(cluster);
  // The first element after the Cluster begins behind the SeekHead and the body. The call with 0
  // is there for its length alone. The elements must then be appended in the same order in which
  // seek_head listed them.
  const size_t first = seek_head(0).size() + body.size();
  Bytes segment_data = Concat({seek_head(first), body});
  for (const auto& [id, element] : after) segment_data.Append(element);
  return Concat({EbmlHeader(), Element(kSegment, segment_data, 8)});
}

constexpr uint32_t kChapters = 0x1043A770, kEdition = 0x45B9, kAtom = 0xB6;
constexpr uint32_t kAttachments = 0x1941A469, kAttachedFile = 0x61A7;

// The number is written in 2 bytes because the bounds test goes up to 300, which one byte cannot
// hold.
Bytes SubtitleTrack(const Writer& w, uint64_t number) {
  return w.El(kTrackEntry, Concat({w.UIntEl(kTrackNumber, number, 2), w.UIntEl(kTrackType, 0x11, 1),
                                   w.TextEl(kCodecId, "S_TEXT/UTF8")}));
}

// The UID is the start time plus 1, so it is never 0 for a chapter at the start and differs
// between chapters with different times. Title and language go together in one display element.
Bytes Atom(const Writer& w, uint64_t start_ns, const std::string& title) {
  return w.El(kAtom,
              Concat({w.UIntEl(0x73C4, start_ns + 1, 8), w.UIntEl(0x91, start_ns, 8),
                      w.El(0x80, Concat({w.TextEl(0x85, title), w.TextEl(0x437C, "eng")}))}));
}

// The data are filler; the tests look at the name, the type and the length. All files made here
// share the UID 7, so nothing should tell them apart by it.
Bytes AttachedFileEl(const Writer& w, const std::string& name, size_t data_size) {
  return w.El(kAttachedFile,
              Concat({w.TextEl(0x466E, name), w.TextEl(0x4660, "image/jpeg"),
                      w.El(0x465C, Bytes().Fill(data_size, 0xFF)), w.UIntEl(0x46AE, 7, 1)}));
}

// Lists longer than their bounds keep the file's count and stop at the
// bound; a cover whose FileData claims 1 GB in the last 20 bytes of the file
// is sized by the bytes there are, and none of them is read.
TEST(MatroskaStreams, BoundsOfTheLists) {
  const Writer w;
  Bytes many_tracks;
  for (uint64_t i = 1; i <= 300; ++i) many_tracks.Append(SubtitleTrack(w, i));
  Bytes many_atoms;
  // Chapter i starts at i milliseconds, written in nanoseconds, so a chapter's start also tells
  // its index.
  for (uint64_t i = 0; i < 5000; ++i) many_atoms.Append(Atom(w, i * 1000000, "c"));
  Bytes many_files;
  for (int i = 0; i < 100; ++i) many_files.Append(AttachedFileEl(w, "f" + std::to_string(i), 3));
  const Bytes one_track = w.El(kTracks, SubtitleTrack(w, 1));
  // FileName "cover.jpg", then a FileData header claiming 2^30 bytes.
  const Bytes huge_cover =
      Concat({Id(kAttachments), Size(1 << 30, 5), Id(kAttachedFile), Size(1 << 30, 5),
              w.TextEl(0x466E, "cover.jpg"), Id(0x465C), Size(1 << 30, 5), Bytes().Fill(3, 0xD8)});
  // Columns with the plain name hold the count the parser reports, and the listed ones how many
  // entries are really stored. Where the two differ, a bound has cut the list. In the rows without
  // chapters the count reads -1.
  struct Row {
    const char* what;
    Bytes file;
    int64_t streams, listed_streams, chapters, listed_chapters;
  };
  const Row rows[] = {
      {"300 tracks", SegmentWith({w.El(kTracks, many_tracks)}, {}), 300, TAV_MAX_STREAMS, -1, 0},
      {"5,000 chapters", SegmentWith({one_track, w.El(kChapters, w.El(kEdition, many_atoms))}, {}),
       1, 1, 5000, TAV_MAX_CHAPTERS},
      {"100 attachments after the Cluster",
       SegmentWith({one_track}, {{kAttachments, w.El(kAttachments, many_files)}}), 101,
       1 + TAV_MAX_ATTACHMENTS, -1, 0},
      {"a 1 GB cover declared in 20 bytes",
       Concat({EbmlHeader(), Id(kSegment), Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
               one_track, huge_cover}),
       2, 2, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int32_t rc = 0;
    auto p = ParseMkv(row.file, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(Num(*p, TAV_PROP_STREAM_COUNT), row.streams);
    EXPECT_EQ(ListedStreams(p->store()), row.listed_streams);
    EXPECT_EQ(Num(*p, TAV_PROP_CHAPTER_COUNT), row.chapters);
    EXPECT_EQ(ListedChapters(p->store()), row.listed_chapters);
  }
  // The parsers made in the loop are gone, so three of the files are parsed again to look at
  // single entries.
  int32_t rc = 0;
  auto p = ParseMkv(rows[1].file, &rc);
  // Index 1023 is the chapter that starts at 1023 ms, so the list keeps the first chapters in file
  // order.
  EXPECT_EQ(Num(*p, TAV_CHAPTER_PROP(1023, TAV_CHAPTER_START)), 1023);
  p = ParseMkv(rows[2].file, &rc);
  // The one track is stream 0 and the attachments follow it, so stream 64 is the attachment with
  // index 63, named "f63".
  EXPECT_EQ(Txt(*p, TAV_STREAM_PROP(64, TAV_STREAM_FILE_NAME)), "f63");
  EXPECT_EQ(Num(*p, TAV_STREAM_PROP(64, TAV_STREAM_DATA_SIZE)), 3);
  EXPECT_EQ(Txt(*p, TAV_STREAM_PROP(64, TAV_STREAM_CODEC_ID)), "mjpeg");
  p = ParseMkv(rows[3].file, &rc);
  EXPECT_EQ(Txt(*p, TAV_STREAM_PROP(1, TAV_STREAM_FILE_NAME)), "cover.jpg");
  EXPECT_EQ(Num(*p, TAV_STREAM_PROP(1, TAV_STREAM_PICTURE_TYPE)), 3);
  // The FileData states 2^30 bytes and 3 follow it, so the size reported is 3.
  EXPECT_EQ(Num(*p, TAV_STREAM_PROP(1, TAV_STREAM_DATA_SIZE)), 3);
}

// The fields' defaults and the rules between elements, one case each.
TEST(MatroskaStreams, FieldRules) {
  const Writer w;
  // Wraps the given fields in one entry in a Tracks element, so the track is stream 0 in the rows
  // that look at it.
  const auto track = [&](const std::vector<Bytes>& fields) {
    return w.El(kTracks, w.El(kTrackEntry, Concat(fields)));
  };
  // The UID 77 is what the tag rows aim at: a tag for 77 belongs to this track and one for 78 to
  // no track in the file. Language, FlagDefault and the Audio element are missing, so the rows can
  // add them one at a time.
  const Bytes audio = Concat({w.UIntEl(kTrackNumber, 1, 1), w.UIntEl(kTrackUid, 77, 1),
                              w.UIntEl(kTrackType, 2, 1), w.TextEl(kCodecId, "A_EAC3")});
  // A 64 by 48 picture to which a row adds its own video fields, placed inside the Video element
  // and not beside it.
  const auto video = [&](const Bytes& video_fields) {
    return track(
        {w.UIntEl(kTrackType, 1, 1), w.TextEl(kCodecId, "V_VP9"),
         w.El(0xE0, Concat({w.UIntEl(0xB0, 64, 1), w.UIntEl(0xBA, 48, 1), video_fields}))});
  };
  // One tag with one name and value. The targets decide whose it is: a UID under 0x63C5 makes it a
  // track's, a level under 0x68CA one for the whole file or a part of it.
  const auto tag = [&](const Bytes& targets, const std::string& name, const std::string& text) {
    return w.El(kTags, w.El(kTag, Concat({w.El(kTargets, targets), w.SimpleTag(name, text)})));
  };
  // The plain edition is put first and the one with the default flag second, so the title shows
  // whether the flag or the order decides. With two plain editions the first is taken, and the
  // chapter count is 1 and not 2.
  const Bytes edition_a = w.El(kEdition, Concat({Atom(w, 0, "first edition")}));
  const Bytes edition_b =
      w.El(kEdition, Concat({w.UIntEl(0x45DB, 1, 1), Atom(w, 5000000, "default edition")}));
  // before goes in front of the Cluster and after behind it, as in SegmentWith; id is the one
  // property checked.
  struct Row {
    const char* what;
    std::vector<Bytes> before;
    std::vector<std::pair<uint32_t, Bytes>> after;
    int32_t id;
    std::string expected;  // "" absent
  };
  // Two values need working out. The roll is 90 degrees counter-clockwise and the rotation is
  // reported clockwise, hence 360 - 90 = 270. The date counts nanoseconds from the start of 2001
  // in UTC: 647957130 seconds are 7499 days and 43530 seconds, which is 14 July 2021 at 12:05:30.
  const Row rows[] = {
      {"no Language: the default eng",
       {track({audio})},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_LANGUAGE),
       "eng"},
      {"und: none",
       {track({audio, w.TextEl(0x22B59C, "und")})},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_LANGUAGE),
       ""},
      {"BCP 47 over ISO 639-2",
       {track({audio, w.TextEl(0x22B59C, "por"), w.TextEl(0x22B59D, "pt-BR")})},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_LANGUAGE),
       "pt-BR"},
      {"no FlagDefault: default",
       {track({audio})},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_DEFAULT),
       "1"},
      {"FlagForced",
       {track({audio, w.UIntEl(0x55AA, 1, 1)})},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_FORCED),
       "1"},
      {"E-AC-3 5.1 on the sides",
       {track({audio, w.El(0xE1, w.UIntEl(0x9F, 6, 1))})},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_CHANNEL_LAYOUT),
       "5.1(side)"},
      {"no sample depth for a lossy codec",
       {track({audio, w.El(0xE1, w.UIntEl(0x6264, 32, 1))})},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_BITS_PER_SAMPLE),
       ""},
      {"SBR output rate",
       {track({audio, w.El(0xE1, Concat({Float(0xB5, 24000, 4), Float(0x78B5, 48000, 4)}))})},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_SAMPLE_RATE),
       "48000"},
      {"a track's statistics tags after the Cluster",
       {track({audio})},
       {{kTags, tag(w.UIntEl(0x63C5, 77, 1), "BPS", "128000")}},
       TAV_STREAM_PROP(0, TAV_STREAM_BIT_RATE),
       "128000"},
      {"a track's title tag",
       {track({audio}), tag(w.UIntEl(0x63C5, 77, 1), "TITLE", "Commentary")},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_TITLE),
       "Commentary"},
      {"another track's tag",
       {track({audio}), tag(w.UIntEl(0x63C5, 78, 1), "TITLE", "Other")},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_TITLE),
       ""},
      {"a statistics DURATION that is not a time",
       {track({audio}), tag(w.UIntEl(0x63C5, 77, 1), "DURATION", "1:2")},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_DURATION),
       ""},
      {"a level-50 tag is the file's",
       {track({audio}), tag(w.UIntEl(0x68CA, 50, 1), "COMPOSER", "C")},
       {},
       TAV_PROP_COMPOSER,
       "C"},
      {"a level-30 tag gives no new tag",
       {track({audio}), tag(w.UIntEl(0x68CA, 30, 1), "COMPOSER", "C")},
       {},
       TAV_PROP_COMPOSER,
       ""},
      {"a level-30 tag still gives the title",
       {track({audio}), tag(w.UIntEl(0x68CA, 30, 1), "TITLE", "T")},
       {},
       TAV_PROP_TITLE,
       "T"},
      {"interlaced, bottom field shown first",
       {video(Concat({w.UIntEl(0x9A, 1, 1), w.UIntEl(0x9D, 9, 1)}))},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_FIELD_ORDER),
       std::to_string(TAV_FIELD_BOTTOM_FIRST)},
      {"a field order without FlagInterlaced",
       {video(w.UIntEl(0x9D, 1, 1))},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_FIELD_ORDER),
       ""},
      {"roll 90 counter-clockwise",
       {video(w.El(0x7670, Float(0x7675, 90, 4)))},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_ROTATION),
       "270"},
      {"roll of a spherical picture",
       {video(w.El(0x7670, Concat({w.UIntEl(0x7671, 1, 1), Float(0x7675, 90, 4)})))},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_ROTATION),
       ""},
      {"unspecified primaries",
       {video(w.El(0x55B0, w.UIntEl(0x55BB, 2, 1)))},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_COLOR_PRIMARIES),
       ""},
      {"HLG",
       {video(w.El(0x55B0, w.UIntEl(0x55BA, 18, 1)))},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_COLOR_TRANSFER),
       "18"},
      {"4:2:2 by its subsampling",
       {video(w.El(0x55B0, Concat({w.UIntEl(0x55B3, 1, 1), w.UIntEl(0x55B4, 0, 1)})))},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_CHROMA),
       "4:2:2"},
      {"mastering display without its white point",
       {video(w.El(0x55B0, w.El(0x55D0, Float(0x55D9, 1000, 4))))},
       {},
       TAV_STREAM_PROP(0, TAV_STREAM_MASTERING_DISPLAY),
       ""},
      {"the default edition's chapters",
       {track({audio}), w.El(kChapters, Concat({edition_a, edition_b}))},
       {},
       TAV_CHAPTER_PROP(0, TAV_CHAPTER_TITLE),
       "default edition"},
      {"else the first edition's, after the Cluster",
       {track({audio})},
       {{kChapters, w.El(kChapters, Concat({edition_a, edition_a}))}},
       TAV_PROP_CHAPTER_COUNT,
       "1"},
      {"the segment's date",
       {w.El(kInfo, w.UIntEl(0x4461, 647957130000000000, 8)), track({audio})},
       {},
       TAV_PROP_CREATION_TIME,
       "2021-07-14T12:05:30Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int32_t rc = 0;
    auto p = ParseMkv(SegmentWith(row.before, row.after), &rc);
    // Odd or incomplete fields must not make the parser refuse the file; in the rows that expect
    // nothing, just the one property is left out.
    ASSERT_EQ(rc, kOk);
    // An empty expectation means the property must not exist, so a property stored with an empty
    // text fails here.
    if (row.expected.empty()) {
      EXPECT_FALSE(test::HasProp(*p, row.id));
    } else if (IsText(*p, row.id)) {
      EXPECT_EQ(Txt(*p, row.id), row.expected);
    } else {
      EXPECT_EQ(std::to_string(Num(*p, row.id)), row.expected);
    }
  }
}

}  // namespace
}  // namespace tav
