// What music players show, on real files: the file-level tags beyond title
// and artist (date, track and disc numbers with totals, album artist,
// composer, comment, label) and cover pictures listed as attachments after
// the audio stream, each row as ffprobe reads the same file
// (tests/data/probe).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/stream_list.h"
#include "model/text_tags.h"
#include "parsers/audio/id3_tag.h"
#include "platform/unicode.h"
#include "support/flac_builder.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

class Opened {
 public:
  explicit Opened(const std::string& fixture) {
    const std::string path = test::DataPath(fixture);
    const std::u16string wide = unicode::Utf8ToUtf16(path.data(), path.size());
    handle_ = TAV_OpenFile(reinterpret_cast<const TAV_Char*>(wide.c_str()));
  }
  ~Opened() { TAV_Close(handle_); }
  bool ok() const { return handle_ != nullptr; }

  std::string Text(int32_t id) const {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (TAV_GetProperty(handle_, id, &type, &data, &size) != TAV_OK || type != TAV_TYPE_WIDE_STRING)
      return "";
    return unicode::Utf16ToUtf8(static_cast<const char16_t*>(data), static_cast<size_t>(size));
  }
  int64_t Number(int32_t id) const {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (TAV_GetProperty(handle_, id, &type, &data, &size) != TAV_OK) return -1;
    if (type == TAV_TYPE_INT64) return *static_cast<const int64_t*>(data);
    return *static_cast<const uint32_t*>(data);
  }

 private:
  TAV_Handle handle_ = nullptr;
};

TEST(PlayerTags, FileLevelTagsAgreeWithFfprobe) {
  struct Row {
    const char* fixture;
    const char* date;
    int64_t track, track_total, disc, disc_total;  // -1: absent
    const char* album_artist;
    const char* composer;
    const char* comment;
  };
  const Row rows[] = {
      {"audio/mp3_player_tags_v24.mp3", "2021", 3, 12, 1, 2, "Player Band", "Player Composer",
       "Player comment"},
      {"audio/mp3_player_tags_v23.mp3", "2021", 3, 12, 1, 2, "Player Band", "Player Composer",
       "Player comment"},
      {"audio/flac_player_tags.flac", "2021", 3, 12, 1, 2, "Player Band", "Player Composer",
       "Player comment"},
      {"ogg/vorbis_player_tags.ogg", "2021", 3, 12, -1, -1, "Player Band", "", ""},
      // Older fixtures without these tags: nothing is made up.
      {"audio/mp3_id3v24_cover_ffmpeg.mp3", "", -1, -1, -1, -1, "", "", ""},
  };
  for (const Row& row : rows) {
    Opened f(row.fixture);
    ASSERT_TRUE(f.ok()) << row.fixture;
    EXPECT_EQ(f.Text(TAV_PROP_DATE), row.date) << row.fixture;
    EXPECT_EQ(f.Number(TAV_PROP_TRACK_NUMBER), row.track) << row.fixture;
    EXPECT_EQ(f.Number(TAV_PROP_TRACK_TOTAL), row.track_total) << row.fixture;
    EXPECT_EQ(f.Number(TAV_PROP_DISC_NUMBER), row.disc) << row.fixture;
    EXPECT_EQ(f.Number(TAV_PROP_DISC_TOTAL), row.disc_total) << row.fixture;
    EXPECT_EQ(f.Text(TAV_PROP_ALBUM_ARTIST), row.album_artist) << row.fixture;
    EXPECT_EQ(f.Text(TAV_PROP_COMPOSER), row.composer) << row.fixture;
    EXPECT_EQ(f.Text(TAV_PROP_COMMENT), row.comment) << row.fixture;
  }
  // ID3v2.4 TPUB: the label.
  EXPECT_EQ(Opened("audio/mp3_player_tags_v24.mp3").Text(TAV_PROP_PUBLISHER), "Player Label");
}

TEST(PlayerTags, CoversAreListedAfterTheAudioFromTheirHeaders) {
  struct Row {
    const char* fixture;
    uint32_t streams;
    const char* audio_codec;
    const char* cover_codec;  // of stream 1
    uint32_t width, height;
    uint32_t picture_type;
    const char* mime;
  };
  const Row rows[] = {
      {"audio/mp3_player_tags_v24.mp3", 2, "mp3", "mjpeg", 48, 32, 3, "image/jpeg"},
      {"audio/mp3_player_tags_v23.mp3", 2, "mp3", "mjpeg", 48, 32, 3, "image/jpeg"},
      // Pictures of type 0 ("other"): ffprobe shows no cover comment for them.
      {"audio/mp3_id3v24_cover_ffmpeg.mp3", 2, "mp3", "png", 128, 128, 0, "image/png"},
      {"audio/mp3_id3v23_cover_id3v1_lame.mp3", 2, "mp3", "png", 128, 128, 0, "image/png"},
      {"audio/flac_player_tags.flac", 3, "flac", "mjpeg", 48, 32, 3, "image/jpeg"},
      {"audio/flac_picture_padding.flac", 2, "flac", "png", 32, 32, 3, "image/png"},
      {"ogg/vorbis_player_tags.ogg", 2, "vorbis", "mjpeg", 48, 32, 3, "image/jpeg"},
  };
  for (const Row& row : rows) {
    Opened f(row.fixture);
    ASSERT_TRUE(f.ok()) << row.fixture;
    EXPECT_EQ(f.Number(TAV_PROP_STREAM_COUNT), row.streams) << row.fixture;
    EXPECT_EQ(f.Number(TAV_STREAM_PROP(0, TAV_STREAM_KIND)), TAV_KIND_AUDIO) << row.fixture;
    EXPECT_EQ(f.Text(TAV_STREAM_PROP(0, TAV_STREAM_CODEC_ID)), row.audio_codec) << row.fixture;
    EXPECT_EQ(f.Number(TAV_STREAM_PROP(1, TAV_STREAM_KIND)), TAV_KIND_ATTACHMENT) << row.fixture;
    EXPECT_EQ(f.Text(TAV_STREAM_PROP(1, TAV_STREAM_CODEC_ID)), row.cover_codec) << row.fixture;
    EXPECT_EQ(f.Number(TAV_STREAM_PROP(1, TAV_STREAM_WIDTH)), row.width) << row.fixture;
    EXPECT_EQ(f.Number(TAV_STREAM_PROP(1, TAV_STREAM_HEIGHT)), row.height) << row.fixture;
    EXPECT_EQ(f.Number(TAV_STREAM_PROP(1, TAV_STREAM_PICTURE_TYPE)), row.picture_type)
        << row.fixture;
    EXPECT_EQ(f.Text(TAV_STREAM_PROP(1, TAV_STREAM_MIME_TYPE)), row.mime) << row.fixture;
    EXPECT_GT(f.Number(TAV_STREAM_PROP(1, TAV_STREAM_DATA_SIZE)), 100) << row.fixture;
  }
  // The second FLAC picture: the back cover, with its description.
  Opened flac("audio/flac_player_tags.flac");
  EXPECT_EQ(flac.Number(TAV_STREAM_PROP(2, TAV_STREAM_PICTURE_TYPE)), 4);
  EXPECT_EQ(flac.Text(TAV_STREAM_PROP(2, TAV_STREAM_TITLE)), "Back");
}

// A large cover costs no reads: its frame is stepped over by its size, the
// frames after it are still read, and the picture's size and dimensions come
// from its header.
TEST(PlayerTags, ALargeCoverIsSteppedOver) {
  const std::vector<uint8_t> real = test::ReadFile(test::DataPath("audio/mp3_player_tags_v23.mp3"));
  ASSERT_GT(real.size(), 10u);
  const uint32_t real_body = (real[6] << 21) | (real[7] << 14) | (real[8] << 7) | real[9];
  const std::vector<uint8_t> jpeg = test::ReadFile(test::DataPath("audio/mp3_player_tags_v24.mp3"));
  const uint8_t marker[] = {0xFF, 0xD8, 0xFF};
  const auto soi = std::search(jpeg.begin(), jpeg.end(), std::begin(marker), std::end(marker));
  ASSERT_NE(soi, jpeg.end());
  const std::vector<uint8_t> picture_head(soi, soi + 600);

  constexpr uint32_t kPicture = 3u << 20;
  auto frame = [](const char* id, const test::Bytes& content) {
    test::Bytes f;
    f.Text(id).U32BE(static_cast<uint32_t>(content.size())).U16BE(0).Append(content);
    return f;
  };
  test::Bytes apic;
  apic.U8(0).Text("image/jpeg").U8(0).U8(3).U8(0).Append(picture_head);
  apic.Fill(kPicture - picture_head.size());
  test::Bytes body;
  body.Append(frame("TIT2", test::Bytes().U8(0).Text("Big Cover")));
  body.Append(frame("APIC", apic));
  body.Append(frame("TRCK", test::Bytes().U8(0).Text("5/9")));
  const uint32_t n = static_cast<uint32_t>(body.size());
  test::Bytes file;
  file.Text("ID3").U8(3).U8(0).U8(0);
  file.U8((n >> 21) & 0x7F).U8((n >> 14) & 0x7F).U8((n >> 7) & 0x7F).U8(n & 0x7F);
  file.Append(body);
  file.Append(std::vector<uint8_t>(real.begin() + 10 + real_body, real.end()));

  test::VectorSource source(file.data(), u"big_cover.mp3");
  TAV_Handle h = TAV_OpenStream(&source, TAV_FORMAT_MPEG_AUDIO);
  ASSERT_NE(h, nullptr);
  auto number = [&](int32_t id) -> int64_t {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (TAV_GetProperty(h, id, &type, &data, &size) != TAV_OK) return -1;
    return type == TAV_TYPE_INT64 ? *static_cast<const int64_t*>(data)
                                  : *static_cast<const uint32_t*>(data);
  };
  EXPECT_EQ(number(TAV_PROP_TRACK_NUMBER), 5);
  EXPECT_EQ(number(TAV_PROP_TRACK_TOTAL), 9);
  EXPECT_EQ(number(TAV_STREAM_PROP(1, TAV_STREAM_DATA_SIZE)), kPicture);
  EXPECT_EQ(number(TAV_STREAM_PROP(1, TAV_STREAM_WIDTH)), 48);
  EXPECT_EQ(number(TAV_STREAM_PROP(1, TAV_STREAM_HEIGHT)), 32);
  EXPECT_EQ(number(TAV_PROP_DURATION), 365);
  // The head, the frames after the picture with the audio, the ID3v1 end.
  EXPECT_LE(source.reads, 4u);
  TAV_Close(h);
}

// Declared sizes beyond the bytes there: a picture frame longer than its
// tag ends the frame walk; a FLAC picture longer than its block gets no size.
TEST(PlayerTags, DeclaredPictureSizesBeyondTheData) {
  test::Bytes apic;
  apic.Text("APIC").U32BE(1u << 30).U16BE(0).U8(0).Text("image/png").U8(0).U8(3).U8(0);
  test::Bytes tag;
  const uint32_t n = static_cast<uint32_t>(apic.size());
  tag.Text("ID3").U8(3).U8(0).U8(0).U8(0).U8(0).U8((n >> 7) & 0x7F).U8(n & 0x7F).Append(apic);
  PropertyStore store;
  ASSERT_TRUE(ReadId3v2Tag(tag.data().data(), tag.size(), store));
  EXPECT_FALSE(store.Has(TAV_PROP_STREAM_COUNT));

  test::Bytes block;
  block.U32BE(3).U32BE(9).Text("image/png").U32BE(0).U32BE(1).U32BE(1).U32BE(24).U32BE(0);
  block.U32BE(1u << 30);  // a 1 GB picture declared in a 40-byte block
  PropertyStore flac;
  ASSERT_TRUE(ListPictureBlock(flac, block.data().data(), block.size(), block.size()));
  EXPECT_EQ(flac.FindProperty(TAV_STREAM_PROP(0, TAV_STREAM_MIME_TYPE))->size, 9);
  EXPECT_FALSE(flac.Has(TAV_STREAM_PROP(0, TAV_STREAM_DATA_SIZE)));
}

// Encoder priming: the delay of a LAME or ffmpeg Info/Xing header plus the
// decoder's 529 samples, in whole milliseconds of ffprobe's start_time.
TEST(PlayerTags, Mp3StartDelayFromTheEncoderHeader) {
  struct Row {
    const char* fixture;
    int64_t delay_ms;  // -1: none (no encoder header)
  };
  const Row rows[] = {
      {"audio/mp3_cbr128_44k_stereo.mp3", 25},
      {"audio/mp3_vbr_xing_44k_stereo.mp3", 25},
      {"audio/mp3_vbr_xing_mpeg2_22k_stereo.mp3", 50},
      {"audio/mp3_player_tags_v24.mp3", 25},
      {"audio/mp3_id3v2_id3v1.mp3", 25},
      {"audio/mp3_cbr64_noheader.mp3", -1},
      {"audio/mp3_mpeg2_22k_mono.mp3", -1},
  };
  for (const Row& row : rows) {
    Opened f(row.fixture);
    ASSERT_TRUE(f.ok()) << row.fixture;
    EXPECT_EQ(f.Number(TAV_STREAM_PROP(0, TAV_STREAM_START_DELAY)), row.delay_ms) << row.fixture;
    EXPECT_EQ(f.Text(TAV_STREAM_PROP(0, TAV_STREAM_CODEC_ID)), "mp3") << row.fixture;
    EXPECT_GT(f.Number(TAV_STREAM_PROP(0, TAV_STREAM_SAMPLE_RATE)), 0) << row.fixture;
  }
}

// FLAC channel layouts: the encoder's WAVEFORMATEXTENSIBLE_CHANNEL_MASK
// comment when there is one, else FLAC's own order for the count (5.0 and
// 5.1 with side speakers), as ffprobe names them.
TEST(PlayerTags, FlacChannelLayouts) {
  struct Row {
    uint32_t channels;
    const char* mask_comment;  // null: none
    const char* layout;
  };
  const Row rows[] = {
      {1, nullptr, "mono"},      {2, nullptr, "stereo"},     {6, nullptr, "5.1(side)"},
      {5, nullptr, "5.0(side)"}, {8, nullptr, "7.1"},        {6, "0x003F", "5.1"},
      {3, "0x000B", "2.1"},      {6, "0x0003", "5.1(side)"},  // a mask of another count
  };
  for (const Row& row : rows) {
    test::StreamInfo info;
    info.channels = row.channels;
    test::Bytes file = test::FlacMarkerAndStreamInfo(info);
    if (row.mask_comment != nullptr) {
      file.data()[4] = 0x00;  // STREAMINFO is no longer the last block
      const std::string comment =
          std::string("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=") + row.mask_comment;
      test::Bytes block;
      block.U32LE(0).U32LE(1).U32LE(static_cast<uint32_t>(comment.size())).Text(comment);
      file.U8(0x84).U24BE(static_cast<uint32_t>(block.size())).Append(block);
    }
    file.Fill(4096);
    test::VectorSource source(file.data(), u"layout.flac");
    TAV_Handle h = TAV_OpenStream(&source, TAV_FORMAT_FLAC);
    ASSERT_NE(h, nullptr) << row.channels;
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    ASSERT_EQ(
        TAV_GetProperty(h, TAV_STREAM_PROP(0, TAV_STREAM_CHANNEL_LAYOUT), &type, &data, &size),
        TAV_OK)
        << row.channels;
    EXPECT_EQ(unicode::Utf16ToUtf8(static_cast<const char16_t*>(data), static_cast<size_t>(size)),
              row.layout)
        << row.channels << " " << (row.mask_comment ? row.mask_comment : "");
    TAV_Close(h);
  }
}

}  // namespace
}  // namespace tav
