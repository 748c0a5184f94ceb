// The box walk shared by the QuickTime and MP4 parsers: box sizes, the level
// and top-level loops, the common headers, sample descriptions, and the
// MPEG-4 profile tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "io/byte_source.h"
#include "parsers/iso/mp4_parser.h"
#include "parsers/iso/mpeg4_profiles.h"
#include "parsers/iso/quicktime_parser.h"
#include "support/box_builder.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::BoxOf;
using test::Bytes;
using test::Concat;
using test::IntProp;
using test::SparseSource;
using test::TextProp;

// A movie with one 320x240 "avc1" track of 250 samples over 10 s.
Bytes VideoMovie() {
  test::TrackLayout video;
  video.handler = "vide";
  video.entries = {test::VideoEntry("avc1", 320, 240)};
  video.samples = 250;
  video.duration = 10000;
  return test::Moov({test::Mvhd(1000, 10000), test::Track(video)});
}

template <typename P, typename... Args>
int32_t ParseSource(ByteSource& source, std::unique_ptr<P>* out, Args... args) {
  Reader reader(&source);
  *out = std::make_unique<P>(&reader, args...);
  return (*out)->Parse();
}

// Both parsers, in their own way of being opened, over the same bytes.
struct Outcome {
  int32_t quicktime;
  int32_t mp4;
};

Outcome ParseWithBoth(const std::vector<uint8_t>& bytes) {
  Outcome o{};
  test::RunParser<QuickTimeParser>(bytes, &o.quicktime);
  test::RunParser<Mp4Parser>(bytes, &o.mp4, 0u, 0u);
  return o;
}

TEST(BoxWalk, SixtyFourBitMediaBoxBeforeTheMovieIsSkippedPastFourGibibytes) {
  const uint64_t mdat_size = (5ull << 30) + 16;
  const Bytes head = Concat({test::Ftyp("isom"), Bytes().U32BE(1).Text("mdat").U64BE(mdat_size)});
  const Bytes movie = VideoMovie();
  SparseSource source(head.size() - 16 + mdat_size + movie.size());
  source.Place(0, head);
  source.Place(head.size() - 16 + mdat_size, movie);

  std::unique_ptr<Mp4Parser> mp4;
  ASSERT_EQ(ParseSource(source, &mp4, 0u, 0u), kOk);
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_WIDTH), 320);
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_DURATION), 10000);
  source.Seek(0, 0);
  std::unique_ptr<QuickTimeParser> qt;
  ASSERT_EQ(ParseSource(source, &qt), kOk);
  EXPECT_EQ(TextProp(*qt, TAV_PROP_VIDEO_CODEC), "H.264");
  EXPECT_DOUBLE_EQ(test::DoubleProp(*qt, TAV_PROP_FRAME_RATE), 25.0);
}

TEST(BoxWalk, SizesZeroAndOne) {
  const Bytes movie = VideoMovie();
  const Bytes movie_content =
      Bytes().Append(std::vector<uint8_t>(movie.data().begin() + 8, movie.data().end()));
  struct Case {
    const char* name;
    Bytes file;
    bool accepted;
  } cases[] = {
      {"64-bit size on a small media box",
       Concat({test::LargeBoxOf("mdat", Bytes().Fill(40), 56), movie}), true},
      {"64-bit size on the movie box", test::LargeBoxOf("moov", movie_content, movie.size() + 8),
       true},
      {"movie box of size 0 runs to the end of the file",
       Concat({BoxOf("free"), Bytes().U32BE(0).Text("moov").Append(movie_content)}), true},
      {"media box of size 0 hides the movie after it",
       Concat({Bytes().U32BE(0).Text("mdat").Fill(32), movie}), false},
      {"top-level size below the header ends the walk",
       Concat({Bytes().U32BE(4).Text("free"), movie}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = ParseWithBoth(c.file);
    EXPECT_EQ(o.quicktime == kOk, c.accepted);
    EXPECT_EQ(o.mp4 == kOk, c.accepted);
  }
}

TEST(BoxWalk, SizeZeroInsideALevelRunsToTheEndOfItsContainer) {
  test::TrackLayout video;
  video.handler = "vide";
  video.entries = {test::VideoEntry("avc1", 320, 240)};
  video.samples = 100;
  Bytes track = test::Track(video);
  track.PatchU32BE(0, 0);  // the last box of the movie
  // A 64-bit child size inside a level reads like a 32-bit one.
  Bytes udta = test::LargeBoxOf("udta", BoxOf("AMBA"), 16 + 8);
  int32_t result = 0;
  auto qt =
      test::RunParser<QuickTimeParser>(test::Moov({test::Mvhd(1000, 4000), udta, track}), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_DOUBLE_EQ(test::DoubleProp(*qt, TAV_PROP_FRAME_RATE), 25.0);
  EXPECT_EQ(IntProp(*qt, TAV_PROP_AMBARELLA_MARK), 1);
}

// A child too small for its own header ends its level, and the walk goes on
// with the box after that level's container, not inside it.
TEST(BoxWalk, BrokenSizeEndsOnlyItsOwnLevel) {
  struct Case {
    const char* name;
    Bytes user_data;
  } cases[] = {
      {"user data ending in a 32-bit zero",
       BoxOf("udta", Concat({BoxOf("AMBA"), Bytes().U32BE(0)}))},
      {"child of size 5", BoxOf("udta", Concat({BoxOf("AMBA"), Bytes().U32BE(5).Text("free")}))},
      {"64-bit size below the header",
       BoxOf("udta", Concat({BoxOf("AMBA"), Bytes().U32BE(1).Text("free").U64BE(12)}))},
  };
  test::TrackLayout video;
  video.handler = "vide";
  video.entries = {test::VideoEntry("avc1", 320, 240)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = test::Moov({test::Mvhd(1000, 10000), c.user_data, test::Track(video)});
    int32_t result = 0;
    auto qt = test::RunParser<QuickTimeParser>(file, &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*qt, TAV_PROP_AMBARELLA_MARK), 1);
    EXPECT_EQ(IntProp(*qt, TAV_PROP_WIDTH), 320);
    auto mp4 = test::RunParser<Mp4Parser>(file, &result, 0u, 0u);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(TextProp(*mp4, TAV_PROP_VIDEO_CODEC), "H.264");
  }
}

TEST(BoxWalk, OnlyTheFirstMovieBoxIsRead) {
  test::TrackLayout sound;
  sound.handler = "soun";
  sound.entries = {test::SoundEntry("twos", 2, 16, 8000)};
  const Bytes second = test::Moov({test::Mvhd(1000, 99000), test::Track(sound)});
  int32_t result = 0;
  auto qt = test::RunParser<QuickTimeParser>(Concat({VideoMovie(), second}), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*qt, TAV_PROP_HAS_AUDIO), 0);
  EXPECT_EQ(IntProp(*qt, TAV_PROP_DURATION), 10000);
}

// A source that refuses to move past its end ends a level whose declared
// content runs past the data: the refused skip is a failed read, so the walk
// stops there instead of spinning or reading on from the old position, and
// the track read before counts, as with a source that allows the skip.
TEST(BoxWalk, RefusedSkipPastTheEndEndsTheWalk) {
  Bytes movie = VideoMovie();
  movie.PatchU32BE(0, static_cast<uint32_t>(movie.size() + 1000));
  auto bytes = std::make_unique<uint8_t[]>(movie.size());
  std::memcpy(bytes.get(), movie.data().data(), movie.size());
  MemorySource memory(std::move(bytes), movie.size());
  std::unique_ptr<QuickTimeParser> qt;
  EXPECT_EQ(ParseSource(memory, &qt), kOk);
  EXPECT_EQ(IntProp(*qt, TAV_PROP_DURATION), 10000);

  int32_t result = 0;
  test::RunParser<QuickTimeParser>(movie, &result);
  EXPECT_EQ(result, kOk);
}

TEST(BoxWalk, ShortHeadersRefuseTheMovie) {
  const Bytes short_mvhd = test::Moov({BoxOf("mvhd", Bytes().Fill(60))});
  const Bytes short_tkhd = test::Moov({BoxOf("trak", BoxOf("tkhd", Bytes().Fill(20)))});
  for (const Bytes& file : {short_mvhd, short_tkhd}) {
    const Outcome o = ParseWithBoth(file);
    EXPECT_EQ(o.quicktime, kFail);
    EXPECT_EQ(o.mp4, kFail);
  }
}

TEST(BoxWalk, DurationIsTheLongestOfMovieAndMediaHeaders) {
  test::TrackLayout video;
  video.handler = "vide";
  video.entries = {test::VideoEntry("avc1", 16, 16)};
  video.samples = 1500;
  video.time_scale = 600;
  video.duration = 30000;  // 50 s: shorter than the movie
  test::TrackLayout sound;
  sound.handler = "soun";
  sound.entries = {test::SoundEntry("sowt", 2, 16, 44100)};
  sound.time_scale = 44100;
  sound.duration = 44100 * 61;  // 61 s: the longest
  const Bytes file = test::Moov({test::Mvhd(600, 36000), test::Track(video), test::Track(sound)});

  int32_t result = 0;
  auto qt = test::RunParser<QuickTimeParser>(file, &result);
  ASSERT_EQ(result, kOk);
  for (int32_t id : {TAV_PROP_DURATION, TAV_PROP_VIDEO_DURATION, TAV_PROP_AUDIO_DURATION})
    EXPECT_EQ(IntProp(*qt, id), 61000);
  // The video track's samples over its own 50 s, whatever the longer tracks.
  EXPECT_DOUBLE_EQ(test::DoubleProp(*qt, TAV_PROP_FRAME_RATE), 30.0);

  auto mp4 = test::RunParser<Mp4Parser>(file, &result, 0u, 0u);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_DURATION), 61000);
  EXPECT_FALSE(test::HasProp(*mp4, TAV_PROP_VIDEO_DURATION));
  EXPECT_FALSE(test::HasProp(*mp4, TAV_PROP_AUDIO_DURATION));
}

// Version 1 headers carry 64-bit times; their time scale and duration are
// read from the version 1 places, and the walk goes on after them.
TEST(BoxWalk, VersionOneHeaders) {
  test::TrackLayout video;
  video.handler = "vide";
  video.entries = {test::VideoEntry("avc1", 16, 16)};
  video.samples = 300;
  Bytes track = test::Track(video);
  // Replace the version 0 media header by a version 1 one of 12 s.
  const Bytes v0 = test::Mdhd(1000, 0), v1 = test::MdhdV1(90000, 90000ull * 12);
  auto& t = track.data();
  const auto at = std::search(t.begin(), t.end(), v0.data().begin(), v0.data().end());
  ASSERT_NE(at, t.end());
  const size_t offset = static_cast<size_t>(at - t.begin());
  t.erase(at, at + static_cast<std::ptrdiff_t>(v0.size()));
  t.insert(t.begin() + static_cast<std::ptrdiff_t>(offset), v1.data().begin(), v1.data().end());
  track.PatchU32BE(0, static_cast<uint32_t>(track.size()));
  const size_t mdia = offset - 8;
  track.PatchU32BE(mdia, LoadU32BE(&t[mdia]) + 12);

  struct Case {
    const char* name;
    Bytes movie_header;
    uint32_t duration_ms;
  } cases[] = {
      {"v1 media header longest", test::MvhdV1(1000, 10000), 12000},
      {"v1 movie header longest, beyond 32-bit time units", test::MvhdV1(1000, 20000), 20000},
      {"v1 movie header with a duration above 2^32 units", test::MvhdV1(1000000, 1ull << 34),
       17179869},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto qt = test::RunParser<QuickTimeParser>(test::Moov({c.movie_header, track}), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*qt, TAV_PROP_DURATION), c.duration_ms);
    EXPECT_EQ(IntProp(*qt, TAV_PROP_WIDTH), 16);
    // 300 samples over the track's own 12 s.
    EXPECT_DOUBLE_EQ(test::DoubleProp(*qt, TAV_PROP_FRAME_RATE), 25.0);
  }
}

// A track's presented duration is its edit list's (empty edits, media time
// -1, included) when it has one, else its media's; a duration of all ones is
// no duration.  The file's duration is the longest of the movie header and
// the tracks.
TEST(BoxWalk, EditListsAndUnknownDurations) {
  struct Case {
    const char* name;
    Bytes movie_header;
    Bytes edits;
    uint8_t media_header_version;
    uint64_t media_duration;  // in 1/1000 s
    uint32_t duration_ms;
  } cases[] = {
      {"no edit list: the media", test::Mvhd(1000, 2000), {}, 0, 4000, 4000},
      {"a cut: the edit's 2.7 s of 4 s of media", test::Mvhd(1000, 2700),
       test::Edts({{2700, 17664}}), 0, 4000, 2700},
      {"an empty edit before the media", test::Mvhd(1000, 0), test::Edts({{1000, -1}, {1500, 0}}),
       0, 1500, 2500},
      {"version 1 edit list", test::Mvhd(1000, 0), test::Edts({{3000, 0}}, 1), 0, 9000, 3000},
      {"an edit of duration 0 stands for no list", test::Mvhd(1000, 0), test::Edts({{0, 0}}), 0,
       1800, 1800},
      {"the movie header longer than the edits", test::Mvhd(1000, 5000), test::Edts({{2000, 0}}), 0,
       4000, 5000},
      {"32-bit all-ones media duration", test::Mvhd(1000, 0), {}, 0, 0xFFFFFFFFu, 0},
      {"64-bit all-ones media duration", test::Mvhd(1000, 1500), {}, 1, ~uint64_t{0}, 1500},
      {"64-bit all-ones movie duration", test::MvhdV1(1000, ~uint64_t{0}), {}, 0, 1200, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TrackLayout video;
    video.handler = "vide";
    video.entries = {test::VideoEntry("avc1", 16, 16)};
    video.samples = 100;
    video.edits = c.edits;
    video.media_header_version = c.media_header_version;
    video.duration = static_cast<uint32_t>(c.media_duration);
    video.duration64 = c.media_duration;
    const Bytes file = test::Moov({c.movie_header, test::Track(video)});
    int32_t result = 0;
    auto qt = test::RunParser<QuickTimeParser>(file, &result);
    ASSERT_EQ(result, kOk);
    for (int32_t id : {TAV_PROP_DURATION, TAV_PROP_VIDEO_DURATION, TAV_PROP_AUDIO_DURATION})
      EXPECT_EQ(IntProp(*qt, id), c.duration_ms);
    auto mp4 = test::RunParser<Mp4Parser>(file, &result, 0u, 0u);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_DURATION), c.duration_ms);
    // The frame rate is the media's, whatever the edits present.
    const bool media_known = c.media_duration != 0xFFFFFFFFu && c.media_duration != ~uint64_t{0};
    if (media_known) {
      EXPECT_DOUBLE_EQ(test::DoubleProp(*mp4, TAV_PROP_FRAME_RATE),
                       100 * 1000.0 / static_cast<double>(c.media_duration));
    }
  }
}

// Edit lists and movie-extends boxes only add to the description: a child
// that claims more than its container leaves the track and movie walks where
// the container ends.
TEST(BoxWalk, BrokenOptionalContainersAreStepped) {
  const Bytes overrun = Bytes().U32BE(255).Text("elst").Fill(20);
  test::TrackLayout video;
  video.handler = "vide";
  video.entries = {test::VideoEntry("avc1", 16, 16)};
  video.samples = 10;
  video.duration = 1000;
  video.edits = BoxOf("edts", overrun);
  const Bytes file = test::Moov(
      {test::Mvhd(1000, 1000), test::Track(video), BoxOf("mvex", overrun), BoxOf("udta")});
  int32_t result = 0;
  auto qt = test::RunParser<QuickTimeParser>(file, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*qt, TAV_PROP_WIDTH), 16);
  EXPECT_EQ(IntProp(*qt, TAV_PROP_DURATION), 1000);
  auto mp4 = test::RunParser<Mp4Parser>(file, &result, 0u, 0u);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_WIDTH), 16);
  EXPECT_DOUBLE_EQ(test::DoubleProp(*mp4, TAV_PROP_FRAME_RATE), 10.0);
}

// Without a movie or media duration the frame rate is unknown: property 9 is
// not set, and the file is still described.
TEST(BoxWalk, FrameRateWithoutAnyDurationIsLeftUnset) {
  test::TrackLayout video;
  video.handler = "vide";
  video.entries = {test::VideoEntry("avc1", 16, 16)};
  video.samples = 100;
  video.time_scale = 0;
  const Bytes file = test::Moov({test::Mvhd(0, 5000), test::Track(video)});
  int32_t result = 0;
  auto qt = test::RunParser<QuickTimeParser>(file, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_FALSE(test::HasProp(*qt, TAV_PROP_FRAME_RATE));
  EXPECT_FALSE(test::HasProp(*qt, TAV_PROP_DURATION));
  EXPECT_FALSE(test::HasProp(*qt, TAV_PROP_VIDEO_BIT_RATE));
  auto mp4 = test::RunParser<Mp4Parser>(file, &result, 0u, 0u);
  ASSERT_EQ(result, kOk);
  EXPECT_FALSE(test::HasProp(*mp4, TAV_PROP_FRAME_RATE));
}

// More entries counted than the box holds: the loop stops at the box's end
// instead of reading the next boxes as entries.
TEST(BoxWalk, SampleDescriptionCountLargerThanTheBox) {
  test::TrackLayout video;
  video.handler = "vide";
  video.entries = {test::VideoEntry("avc1", 640, 480)};
  video.samples = 250;
  video.duration = 10000;
  Bytes track = test::Track(video);
  auto& t = track.data();
  const std::string stsd = "stsd";
  const auto at = std::search(t.begin(), t.end(), stsd.begin(), stsd.end());
  ASSERT_NE(at, t.end());
  track.PatchU32BE(static_cast<size_t>(at - t.begin()) + 8, 0x7FFFFFFF);  // entry count
  int32_t result = 0;
  auto qt = test::RunParser<QuickTimeParser>(test::Moov({test::Mvhd(1000, 10000), track}), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*qt, TAV_PROP_WIDTH), 640);
  EXPECT_DOUBLE_EQ(test::DoubleProp(*qt, TAV_PROP_FRAME_RATE), 25.0);  // "stsz" still read
}

TEST(Mpeg4Profiles, VisualProfileNames) {
  struct Case {
    uint8_t code;
    const char* name;  // null: no name
  } cases[] = {
      {0x01, "MPEG-4 Simple @ L1"},
      {0x08, "MPEG-4 Simple @ L0"},
      {0x51, "MPEG-4  Scalable Texture @ L1"},
      {0x62, "MPEG-4  Simple Face Anim @ L2"},
      {0xB4, "MPEG-4 Adv Coding Efficieny @ L4"},
      {0xF5, "MPEG-4 Adv Simple@L5"},
      {0xF7, "MPEG-4 Adv Simple@L3b"},
      {0xFD, "MPEG-4 FGS @ L5"},
      {0x00, nullptr},
      {0x07, nullptr},
      {0xF6, nullptr},
      {0xFE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const char16_t* name = Mpeg4VisualProfileName(c.code);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(test::U8(name), c.name);
    }
  }
  int named = 0;
  for (int code = 0; code < 256; ++code)
    named += Mpeg4VisualProfileName(static_cast<uint8_t>(code)) != nullptr;
  EXPECT_EQ(named, 58);
}

TEST(Mpeg4Profiles, AudioProfileNames) {
  const uint8_t lc[] = {0x12, 0x10}, escape[] = {0xF8, 0x00}, ld[] = {0xB8, 0x00},
                unknown_18[] = {0x90, 0x00};
  struct Case {
    uint8_t object_type;
    const uint8_t* config;
    uint32_t length;
    const char* name;  // null: the sample entry's name stands
  } cases[] = {
      {0x00, nullptr, 0, "AAC from .mov"},
      {0x40, lc, 2, "MPEG-4 AAC LC"},
      {0x40, lc, 1, "MPEG-4 (no GAConfig)"},
      {0x40, nullptr, 0, "MPEG-4 (no GAConfig)"},
      {0x40, escape, 2, "MPEG-4 Unknown Profile"},
      {0x40, unknown_18, 2, "MPEG-4 Unknown Profile"},
      {0x40, ld, 2, "MPEG-4 ER ACC LD"},
      {0x67, lc, 2, "MPEG-2 AAC LC"},
      {0x6B, nullptr, 0, "MPEG-1 Audio (11172-3)"},
      {0xE6, lc, 2, "PCM16 (big endian)"},
      {0x21, lc, 2, nullptr},
      {0xE2, lc, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object_type);
    const char16_t* name = Mpeg4AudioProfileName(c.object_type, c.config, c.length);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(test::U8(name), c.name);
    }
  }
}

}  // namespace
}  // namespace tav
