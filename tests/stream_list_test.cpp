// The stream and chapter lists: their bounds, and the list every description
// gets from its first-stream properties when its parser lists none.
#include "model/stream_list.h"

#include <gtest/gtest.h>

#include <string>

#include "codecs/channel_layout.h"
#include "detect/stream_summary.h"
#include "model/text_tags.h"
#include "support/test_support.h"

namespace tav {
namespace {

// Gives 0 for a missing property as well as for a stored 0, and reads the payload without checking
// its type, so it suits just properties known to be 32-bit.
uint32_t U32(const PropertyStore& store, int32_t id) {
  const PropertyValue* v = store.FindProperty(id);
  return v != nullptr ? v->payload.u32 : 0;
}

// The size of a string property counts UTF-16 units, not bytes, and goes straight into the string
// constructor. A missing property or one of another type gives an empty text.
std::u16string Text(const PropertyStore& store, int32_t id) {
  const PropertyValue* v = store.FindProperty(id);
  if (v == nullptr || v->type != PropertyType::kWideString) return u"";
  return std::u16string(static_cast<const char16_t*>(v->payload.block), v->size);
}

// A file may declare more than the lists hold: the count is the file's, the
// list stops at its bound, and nothing is stored past it.
TEST(StreamList, CountsBeyondTheBoundsAreKeptAndTheListsCut) {
  struct Row {
    const char* what;
    uint32_t kind;  // 0: chapters
    int added;
    uint32_t counted;
    // Also the first index that must stay empty, as entries are numbered from 0.
    int32_t listed;
  };
  const Row rows[] = {
      {"300 streams", TAV_KIND_AUDIO, 300, 300, TAV_MAX_STREAMS},
      {"100 covers", TAV_KIND_ATTACHMENT, 100, 100, TAV_MAX_ATTACHMENTS},
      {"5,000 chapters", 0, 5000, 5000, TAV_MAX_CHAPTERS},
  };
  for (const Row& row : rows) {
    PropertyStore store;
    for (int i = 0; i < row.added; ++i) {
      ListEntry e = row.kind != 0 ? AddStream(store, row.kind) : AddChapter(store);
      // Written to unlisted entries too, so a write past the bound has to be harmless.
      e.SetUInt32(TAV_STREAM_TRACK_ID, static_cast<uint32_t>(i));
      EXPECT_EQ(e.listed(), i < row.listed) << row.what << " " << i;
    }
    if (row.kind != 0) {
      EXPECT_EQ(StreamCount(store), row.counted) << row.what;
      EXPECT_EQ(ListedStreams(store), row.listed) << row.what;
      EXPECT_FALSE(store.Has(TAV_STREAM_PROP(row.listed, TAV_STREAM_KIND))) << row.what;
    } else {
      EXPECT_EQ(ChapterCount(store), row.counted);
      EXPECT_EQ(ListedChapters(store), row.listed);
      // Looks for the field the loop wrote to each chapter; it would be here if the write to the
      // first unlisted one had been stored.
      EXPECT_FALSE(store.Has(TAV_CHAPTER_PROP(row.listed, TAV_STREAM_TRACK_ID)));
    }
  }
}

// Covers cut from the list leave room for the streams after them.
TEST(StreamList, StreamsAfterCutCoversAreListedInOrder) {
  PropertyStore store;
  for (int i = 0; i < 70; ++i) AddStream(store, TAV_KIND_ATTACHMENT);
  ListEntry audio = AddStream(store, TAV_KIND_AUDIO);
  ASSERT_TRUE(audio.listed());
  // An index counts listed entries, not added ones: the audio stream is the 71st added but takes
  // the first slot after the kept covers.
  EXPECT_EQ(audio.index(), TAV_MAX_ATTACHMENTS);
  EXPECT_EQ(StreamCount(store), 71u);
  EXPECT_EQ(FirstStreamOf(store, TAV_KIND_AUDIO).index(), TAV_MAX_ATTACHMENTS);
}

TEST(StreamList, TextsAreCutAndEmptyTextsNotStored) {
  PropertyStore store;
  ListEntry s = AddStream(store, TAV_KIND_SUBTITLE);
  // Each ASCII letter becomes one UTF-16 unit, so 40000 of them pass the limit and the stored text
  // ends at exactly kTagTextUnits.
  s.SetText(TAV_STREAM_TITLE, std::string(40000, 'a'));
  // The explicit length keeps the leading NUL and the letters after it in the view. The text
  // counts as ending at the NUL, so nothing is left to store.
  s.SetText(TAV_STREAM_LANGUAGE, std::string_view("\0eng", 4));
  s.SetText(TAV_STREAM_CODEC_ID, std::string_view("subrip"));
  EXPECT_EQ(Text(store, TAV_STREAM_PROP(0, TAV_STREAM_TITLE)).size(), kTagTextUnits);
  EXPECT_FALSE(s.Has(TAV_STREAM_LANGUAGE));
  EXPECT_EQ(Text(store, TAV_STREAM_PROP(0, TAV_STREAM_CODEC_ID)), u"subrip");
}

// Every described file has a stream list: what the first-stream properties
// say, with the codec identifiers the catalogue uses.
TEST(StreamList, FilesWhoseParserListsNoStreamGetOneFromTheirSummary) {
  struct Row {
    const char* fixture;
    uint32_t count;
    uint32_t kind0;
    const char16_t* codec0;
  };
  const Row rows[] = {
      {"audio/aiff_s16_stereo.aiff", 1, TAV_KIND_AUDIO, u"pcm_s16be"},
      {"audio/flac_44k_stereo.flac", 1, TAV_KIND_AUDIO, u"flac"},
      {"audio/mp2_layer2_48k_stereo.mp2", 1, TAV_KIND_AUDIO, u"mp2"},
  };
  for (const Row& row : rows) {
    const std::string path = test::DataPath(row.fixture);
    // Widens byte by byte, which gives the right path only if it is ASCII.
    const std::u16string wide(path.begin(), path.end());
    TAV_Handle h = TAV_OpenFile(reinterpret_cast<const TAV_Char*>(wide.c_str()));
    ASSERT_NE(h, nullptr) << row.fixture;
    int32_t type = 0;
    const void* data = nullptr;
    int32_t size = 0;
    // The call hands out a pointer to the value, so each value is read before the next call
    // overwrites data and before the handle is closed.
    ASSERT_EQ(TAV_GetProperty(h, TAV_PROP_STREAM_COUNT, &type, &data, &size), TAV_OK);
    EXPECT_EQ(*static_cast<const uint32_t*>(data), row.count) << row.fixture;
    ASSERT_EQ(TAV_GetProperty(h, TAV_STREAM_PROP(0, TAV_STREAM_KIND), &type, &data, &size), TAV_OK);
    EXPECT_EQ(*static_cast<const uint32_t*>(data), row.kind0) << row.fixture;
    ASSERT_EQ(TAV_GetProperty(h, TAV_STREAM_PROP(0, TAV_STREAM_CODEC_ID), &type, &data, &size),
              TAV_OK)
        << row.fixture;
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(data), size), row.codec0) << row.fixture;
    ASSERT_EQ(TAV_GetProperty(h, TAV_PROP_FILE_SIZE, &type, &data, &size), TAV_OK);
    // The file size is a signed 64-bit value, unlike the 32-bit count and kind above.
    EXPECT_EQ(*static_cast<const int64_t*>(data),
              static_cast<int64_t>(test::ReadFile(path).size()));
    TAV_Close(h);
  }
}

// A parser's own list is kept; only missing codec identifiers are added.
TEST(StreamList, AParsersOwnListIsCompletedNotReplaced) {
  PropertyStore store;
  // The summary claims a video stream that the parser's list lacks. It must not be added: the
  // count below stays 1.
  store.SetInt32(TAV_PROP_HAS_VIDEO, 1);
  store.SetString(TAV_PROP_VIDEO_CODEC, u"H.264");
  ListEntry a = AddStream(store, TAV_KIND_AUDIO);
  a.SetText(TAV_STREAM_CODEC_NAME, std::string_view("AC-3"));
  // With 0 as the second argument no file size is stored, as the last check of this test shows.
  CompleteStreamList(store, 0);
  EXPECT_EQ(StreamCount(store), 1u);
  EXPECT_EQ(U32(store, TAV_STREAM_PROP(0, TAV_STREAM_KIND)), uint32_t{TAV_KIND_AUDIO});
  EXPECT_EQ(Text(store, TAV_STREAM_PROP(0, TAV_STREAM_CODEC_ID)), u"ac3");
  EXPECT_FALSE(store.Has(TAV_PROP_FILE_SIZE));
}

TEST(ChannelLayout, NamesAndDefaultsAsFfprobeGivesThem) {
  struct Row {
    uint32_t channels;
    uint32_t mask;
    const char* name;
  };
  // Each mask has one bit per channel: 0x70F has 3 + 4 = 7 bits, 0x63F has 2 + 6 = 8.
  const Row defaults[] = {{1, 0x4, "mono"}, {2, 0x3, "stereo"}, {3, 0xB, "2.1"},
                          {6, 0x3F, "5.1"}, {7, 0x70F, "6.1"},  {8, 0x63F, "7.1"}};
  for (const Row& row : defaults) {
    EXPECT_EQ(DefaultChannelMask(row.channels), row.mask) << row.channels;
    EXPECT_STREQ(ChannelLayoutName(row.mask), row.name);
  }
  // Six channels again, but with the bits 0x600 in place of the 0x30 in 0x3F, so the name has to
  // follow the mask and not the number of channels.
  EXPECT_STREQ(ChannelLayoutName(0x60F), "5.1(side)");
  // A mask without a name gives null, so callers have to check before using the text.
  EXPECT_EQ(ChannelLayoutName(0x80000), nullptr);
  EXPECT_EQ(DefaultChannelMask(0), 0u);
}

TEST(StreamList, MasteringDisplayText) {
  PropertyStore store;
  ListEntry v = AddStream(store, TAV_KIND_VIDEO);
  // Pairs of x and y for red, green, blue and the white point, in that order. The text gives each
  // number four decimals, so 0.708 becomes 0.7080, and puts the luminance 1000 before 0.005.
  const double xy[8] = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
  SetMasteringDisplay(v, xy, 1000, 0.005);
  EXPECT_EQ(Text(store, TAV_STREAM_PROP(0, TAV_STREAM_MASTERING_DISPLAY)),
            u"R(0.7080,0.2920) G(0.1700,0.7970) B(0.1310,0.0460) WP(0.3127,0.3290) "
            u"L(1000.0000,0.0050)");
}

}  // namespace
}  // namespace tav
