// The QuickTime parser: sample descriptions and codec names, handlers and
// panoramas, camera marks, compressed movie boxes, and its completion.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>

#include "io/fourcc.h"
#include "parsers/iso/mp4_parser.h"
#include "parsers/iso/quicktime_parser.h"
#include "support/box_builder.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::BoxOf;
using test::Bytes;
using test::Concat;
using test::HasProp;
using test::IntProp;
using test::TextProp;
using test::TrackLayout;

// Samples, handler name and sample entry are set here; time scale, duration and header size keep
// the layout's defaults unless a test changes them.
TrackLayout VideoTrack(const Bytes& entry, uint32_t samples = 0, const std::string& name = "") {
  TrackLayout t;
  t.handler = "vide";
  t.name = name;
  t.entries = {entry};
  t.samples = samples;
  return t;
}

// Leaves the sample count and the times at the layout's defaults; the bit rate test sets them on
// the returned layout, because there they decide the result.
TrackLayout SoundTrack(const Bytes& entry, const std::string& name = "") {
  TrackLayout t;
  t.handler = "soun";
  t.name = name;
  t.entries = {entry};
  return t;
}

// The parser comes back even when the result is a failure, so tests of refused files can drop it
// and look at the code alone.
std::unique_ptr<QuickTimeParser> ParseQt(const std::vector<uint8_t>& bytes, int32_t* result) {
  return test::RunParser<QuickTimeParser>(bytes, result);
}

TEST(QuickTimeParser, VideoAndSoundMovie) {
  // The movie lasts 36000 / 600 = 60 s, and the 1500 video samples spread over it make 25 frames
  // per second.
  const Bytes movie = test::Moov(
      {test::Mvhd(600, 36000),
       test::Track(VideoTrack(test::VideoEntry("avc1", 1920, 1080), 1500, "Video Media Handler")),
       test::Track(SoundTrack(test::SoundEntry("sowt", 2, 16, 44100), "Sound Media Handler"))});
  // A 100,000,000-byte file: the media data after the movie is never read.
  test::SparseSource source(100000000);
  // Only the movie is placed at the start of the large source. The parser refers to the reader and
  // the reader to the source, so they are declared in that order and destroyed in reverse.
  source.Place(0, movie);
  Reader reader(&source);
  QuickTimeParser qt(&reader);
  ASSERT_EQ(qt.Parse(), kOk);

  EXPECT_EQ(IntProp(qt, TAV_PROP_FORMAT_CODE), TAV_FORMAT_QUICKTIME);
  EXPECT_FALSE(HasProp(qt, TAV_PROP_SUBTYPE_CODE));
  EXPECT_EQ(IntProp(qt, TAV_PROP_HAS_VIDEO), 1);
  EXPECT_EQ(IntProp(qt, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(IntProp(qt, TAV_PROP_SEEKABLE), 1);
  EXPECT_EQ(IntProp(qt, TAV_PROP_WIDTH), 1920);
  EXPECT_EQ(IntProp(qt, TAV_PROP_HEIGHT), 1080);
  EXPECT_EQ(TextProp(qt, TAV_PROP_VIDEO_CODEC), "H.264");
  EXPECT_EQ(TextProp(qt, TAV_PROP_AUDIO_CODEC), "16-bit little endian");
  EXPECT_EQ(TextProp(qt, TAV_PROP_VIDEO_HANDLER), "Video Media Handler");
  EXPECT_EQ(TextProp(qt, TAV_PROP_AUDIO_HANDLER), "Sound Media Handler");
  const AudioFormatRecord audio = test::AudioProp(qt);
  EXPECT_EQ(audio.format_tag, 0);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.samples_per_sec, 44100u);
  // Two channels of 16 bits make a block of 4 bytes, and 44100 blocks a second make the 176400
  // bytes per second below.
  EXPECT_EQ(audio.block_align, 4);
  EXPECT_EQ(audio.avg_bytes_per_sec, 176400u);
  EXPECT_EQ(audio.bits_per_sample, 16);
  // 16 bits times 44100. The channels are not multiplied in here, unlike in the average bytes per
  // second above.
  EXPECT_EQ(IntProp(qt, TAV_PROP_AUDIO_BIT_RATE), 705600);
  EXPECT_EQ(IntProp(qt, TAV_PROP_DURATION), 60000);
  EXPECT_DOUBLE_EQ(test::DoubleProp(qt, TAV_PROP_FRAME_RATE), 25.0);
  // Derived from the size of the whole file: 100,000,000 bytes * 8 / 60000 ms = 13333 whole
  // kbit/s, then times 1000. The fraction is lost before the multiplication, hence the three
  // zeros.
  EXPECT_EQ(IntProp(qt, TAV_PROP_VIDEO_BIT_RATE), 13333000);
}

// The audio bit rate: bits per sample times the rate only for uncompressed
// sound; compressed sound takes its descriptor's average (an "esds", also
// inside the "wave" box of a version 1 description), its AC-3 box's nominal
// rate, or else its sample bytes over the media duration.
TEST(QuickTimeParser, AudioBitRates) {
  // Shared by the version 0 and version 1 rows. The 128000 is the average rate both expect, so it
  // must win over the sample bytes: 100 bytes in one second would only give 800.
  const Bytes esds =
      test::Esds(test::DecoderConfig(0x40, 128000, test::Descriptor(5, Bytes().U8(0x11).U8(0x88))));
  // The "esds" sits behind two other boxes, so the search has to walk the children of "wave". The
  // closing eight bytes are the empty terminator box that ends such a list in QuickTime files.
  const Bytes wave =
      BoxOf("wave", Concat({BoxOf("frma", Bytes().Text("mp4a")), BoxOf("mp4a", Bytes().U32BE(0)),
                            esds, Bytes().U32BE(8).U32BE(0)}));
  // Version 1: samples per packet, bytes per packet, bytes per frame and
  // bytes per sample follow the fixed fields.
  const auto version1 = [](const std::string& format, const Bytes& children) {
    // The fixed fields take 20 bytes, and the four 32-bit values of version 1 add 16, so the
    // children start 36 bytes into this body. The rate is 16.16 fixed point; the unsigned suffix
    // matters because 48000 << 16 does not fit a signed 32-bit integer.
    Bytes body = Bytes()
                     .U16BE(1)
                     .Fill(6)
                     .U16BE(1)
                     .U16BE(16)
                     .U16BE(0xFFFE)
                     .U16BE(0)
                     .U32BE(48000u << 16)
                     .U32BE(1024)
                     .U32BE(0)
                     .U32BE(2)
                     .U32BE(2)
                     .Append(children);
    // The head needs the final body size, so it can only be built once the children are appended.
    return test::EntryHead(format, body.size()).Append(body);
  };
  // Worked rates: "twos" gives 16 * 8000 = 128000. IMA gives 11730 * 8 * 22050 / 22080 = 93712.5,
  // cut to 93712. The u-law entry also states 16 bits, but its 8000 bytes in one second give
  // 64000, which shows that the stated bits are not used for it.
  struct Case {
    const char* name;
    Bytes entry;
    uint32_t samples;  // of one byte each
    uint32_t time_scale, duration;
    uint32_t bit_rate;
  } cases[] = {
      {"uncompressed: bits times the rate", test::SoundEntry("twos", 1, 16, 8000), 16000, 8000,
       8000, 128000},
      {"esds in a version 1 description's wave box", version1("mp4a", wave), 100, 48000, 48000,
       128000},
      {"esds after a version 0 description", test::SoundEntry("mp4a", 1, 16, 48000, esds), 100,
       48000, 48000, 128000},
      {"AC-3 box",
       test::SoundEntry("ac-3", 1, 16, 48000, BoxOf("dac3", Bytes().U8(0x10).U8(0x08).U8(0x80))),
       100, 48000, 48000, 64000},
      {"IMA 4:1 by its sample bytes", test::SoundEntry("ima4", 1, 16, 22050), 11730, 22050, 22080,
       93712},
      {"u-law by its sample bytes", test::SoundEntry("ulaw", 1, 16, 8000), 8000, 8000, 8000, 64000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackLayout sound = SoundTrack(c.entry);
    sound.samples = c.samples;
    sound.time_scale = c.time_scale;
    sound.duration = c.duration;
    int32_t result = 0;
    // The movie header says exactly one second for each row, while the IMA track's media lasts
    // 22080 / 22050 s. Dividing by the movie's duration would give 93840 there, so the row tells
    // the two durations apart.
    auto qt = ParseQt(test::Moov({test::Mvhd(1000, 1000), test::Track(sound)}), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*qt, TAV_PROP_AUDIO_BIT_RATE), c.bit_rate);
    // The description's own channels stand.
    EXPECT_EQ(test::AudioProp(*qt).channels, 1);
  }
}

// Asks the naming function directly, without a file. A format that the table does not know comes
// back as its own four characters, trailing space included.
TEST(QuickTimeParser, CodecNames) {
  struct Case {
    uint32_t format;
    const char* name;
  } cases[] = {
      {Fourcc("ulaw"), ".Law 2:1"},
      {Fourcc("twos"), "16-bit big endian"},
      {Fourcc("NONE"), "UnCompressed"},
      {0x6D730055, "MPEG Layer-3"},  // "ms" and WAVE format tag 0x0055
      {0x6D730011, "ADPCM"},
      {Fourcc("rle "), "rle(Animation)"},
      {Fourcc("raw "), "raw "},  // not in the table: its own characters
      {Fourcc("mp4v"), "mp4v"},
      // Formats of today's files, named as in MP4 files.
      {Fourcc("hvc1"), "HEVC"},
      {Fourcc("hev1"), "HEVC"},
      {Fourcc("av01"), "AV1"},
      {Fourcc("vp09"), "VP9"},
      {Fourcc("avc3"), "H.264"},
      {Fourcc("dvh1"), "Dolby Vision"},
      {Fourcc("dvhe"), "Dolby Vision"},
      {Fourcc("ac-3"), "AC-3"},
      {Fourcc("ec-3"), "E-AC-3"},
      {Fourcc("Opus"), "Opus"},
      {Fourcc("fLaC"), "FLAC"},
      {Fourcc("alac"), "ALAC"},
      {Fourcc(".mp3"), "MPEG Layer-3"},
  };
  char16_t buffer[kCodecTextUnits];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is converted and compared before the next round, since each call is handed the same
    // buffer.
    EXPECT_EQ(test::U8(QtCodecName(c.format, buffer)), c.name);
  }
}

TEST(QuickTimeParser, Version2SoundDescriptions) {
  // The real rate, channel count and bits per channel follow the fixed
  // fields; unusable ones leave the fixed values.  Both movie parsers read
  // them (the MP4 parser meets these in the content pass).
  struct Case {
    const char* name;
    Bytes entry;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
  } cases[] = {
      {"ALAC 96 kHz stereo (compressed: no bits per channel)",
       test::SoundEntryV2("alac", 2, 0, 96000.0), 2, 96000, 16},
      {"24-bit PCM 192 kHz, 6 channels", test::SoundEntryV2("lpcm", 6, 24, 192000.0), 6, 192000,
       24},
      {"rate not a number", test::SoundEntryV2("lpcm", 2, 24, std::nan("")), 2, 1, 24},
      {"no channels", test::SoundEntryV2("lpcm", 0, 24, 48000.0), 3, 48000, 24},
  };
  // The fixed fields hold 3 channels, 16 bits and a rate of 1, and each value falls back by
  // itself: the row with a NaN rate keeps its 2 channels and 24 bits, the row without channels
  // keeps its 48000 Hz, and ALAC's zero bits leave the 16.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto qt = ParseQt(test::Moov({test::Track(SoundTrack(c.entry))}), &result);
    ASSERT_EQ(result, kOk);
    const AudioFormatRecord format = test::AudioProp(*qt);
    EXPECT_EQ(format.channels, c.channels);
    EXPECT_EQ(format.samples_per_sec, c.rate);
    EXPECT_EQ(format.bits_per_sample, c.bits);
    // The same entry goes through the MP4 parser, in a track whose handler is left at the layout's
    // default.
    auto mp4 = test::RunParser<Mp4Parser>(test::Moov({test::Track([&] {
                                            test::TrackLayout t;
                                            t.entries = {c.entry};
                                            return t;
                                          }())}),
                                          &result, 264u, 200u);
    // Chosen by the start of the row's name, so renaming that row would silently drop these
    // checks. For the PCM rows the MP4 parser runs, but its result is not judged.
    if (std::string(c.name).find("ALAC") == 0) {
      ASSERT_EQ(result, kOk);
      EXPECT_EQ(test::AudioProp(*mp4).channels, c.channels);
      EXPECT_EQ(test::AudioProp(*mp4).samples_per_sec, c.rate);
    }
  }
}

// The four zero bytes are built with an explicit length, because a plain C string would end at the
// first of them. Both tracks still count, so the movie itself is accepted.
TEST(QuickTimeParser, UnnamedFormats) {
  // A format whose first byte is zero has an empty name: the video codec is
  // then left unset, the sound codec is set to the empty text.
  const std::string zero("\0\0\0\0", 4);
  int32_t result = 0;
  auto qt = ParseQt(test::Moov({test::Track(VideoTrack(test::VideoEntry(zero, 8, 8))),
                                test::Track(SoundTrack(test::SoundEntry(zero, 1, 8, 8000)))}),
                    &result);
  ASSERT_EQ(result, kOk);
  EXPECT_FALSE(HasProp(*qt, TAV_PROP_VIDEO_CODEC));
  EXPECT_EQ(TextProp(*qt, TAV_PROP_AUDIO_CODEC), "");
}

TEST(QuickTimeParser, VisualProfileFromTheElementaryStreamDescriptor) {
  // A visual object sequence start code, 00 00 01 B0, followed by the profile and level byte: 0xF5
  // is the 245 expected below, 0x07 the 7.
  const Bytes vos_f5 = Bytes().U32BE(0x000001B0).U8(0xF5).Fill(3);
  const Bytes vos_07 = Bytes().U32BE(0x000001B0).U8(0x07).Fill(3);
  // An "esds" that claims far more than its entry holds is read only as far
  // as the entry goes.
  Bytes oversized = BoxOf("esds", Bytes().Fill(6).Append(vos_f5));
  // Overwrites the size field at the front of the finished box; the bytes that follow stay as they
  // were.
  oversized.PatchU32BE(0, 0xFFFFFFF0);
  // The start code stands 0, 6 or 10 bytes into the box's content, so it has to be searched for
  // and not read at a fixed offset. A profile with a known name replaces the codec text, for
  // "encv" too; one without a name is still stored as a number, while the codec stays "mp4v".
  struct Case {
    const char* name;
    const char* format;
    Bytes children;
    int64_t profile;  // -1: property 200 absent
    const char* codec;
  } cases[] = {
      {"named profile", "mp4v", BoxOf("esds", Bytes().Fill(10).Append(vos_f5)), 245,
       "MPEG-4 Adv Simple@L5"},
      {"profile without a name", "mp4v", BoxOf("esds", Bytes().Fill(10).Append(vos_07)), 7, "mp4v"},
      {"encrypted entry", "encv", BoxOf("esds", vos_f5), 245, "MPEG-4 Adv Simple@L5"},
      {"no start code", "mp4v", BoxOf("esds", Bytes().Fill(16)), -1, "mp4v"},
      {"first child not esds", "mp4v", BoxOf("btrt", Bytes().Fill(4).Append(vos_f5)), -1, "mp4v"},
      {"other formats are not scanned", "avc1", BoxOf("esds", vos_f5), -1, "H.264"},
      {"oversized esds", "mp4v", oversized, 245, "MPEG-4 Adv Simple@L5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto qt = ParseQt(
        test::Moov({test::Track(VideoTrack(test::VideoEntry(c.format, 176, 144, c.children)))}),
        &result);
    ASSERT_EQ(result, kOk);
    // The "btrt" and "avc1" rows do contain the start code, so a search that ignored the box type
    // or the format would store a profile and fail here.
    if (c.profile < 0) {
      EXPECT_FALSE(HasProp(*qt, TAV_PROP_MPEG4_VISUAL_PROFILE));
    } else {
      EXPECT_EQ(IntProp(*qt, TAV_PROP_MPEG4_VISUAL_PROFILE), c.profile);
    }
    EXPECT_EQ(TextProp(*qt, TAV_PROP_VIDEO_CODEC), c.codec);
  }
}

TEST(QuickTimeParser, CameraMarks) {
  // The track carries a handler name of its own, so the check below would notice if it took the
  // place of the camera's text.
  const Bytes track = test::Track(VideoTrack(test::VideoEntry("avc1", 64, 64), 0, "Handler"));
  struct Case {
    const char* mark;
    int32_t property;
  } cases[] = {{"AMBA", TAV_PROP_AMBARELLA_MARK}, {"QVMI", TAV_PROP_CASIO_MARK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    // User data before the track: the track's handler name does not replace
    // the camera's.
    int32_t result = 0;
    // The order inside the movie matters: the mark is met first and the track afterwards.
    auto qt = ParseQt(test::Moov({BoxOf("udta", BoxOf(c.mark, Bytes().Fill(12))), track}), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*qt, c.property), 1);
    // A mark turns the reported format from QuickTime into MP4 with subtype 200, although the same
    // parser is used. The codec still comes from the track.
    EXPECT_EQ(IntProp(*qt, TAV_PROP_FORMAT_CODE), TAV_FORMAT_MP4);
    EXPECT_EQ(IntProp(*qt, TAV_PROP_SUBTYPE_CODE), 200);
    EXPECT_EQ(TextProp(*qt, TAV_PROP_VIDEO_HANDLER), "mbarella avc");
    EXPECT_EQ(TextProp(*qt, TAV_PROP_VIDEO_CODEC), "H.264");
  }
}

// The panorama track has no sample entry here, only a header of 800 by 600. The video track after
// it supplies the codec, but its 64 by 64 must not replace the size.
TEST(QuickTimeParser, PanoramaTakesItsSizeFromTheTrackHeader) {
  TrackLayout panorama;
  panorama.handler = "qtvr";
  panorama.width = 800;
  panorama.height = 600;
  int32_t result = 0;
  auto qt = ParseQt(test::Moov({test::Track(panorama),
                                test::Track(VideoTrack(test::VideoEntry("cvid", 64, 64)))}),
                    &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*qt, TAV_PROP_WIDTH), 800);
  EXPECT_EQ(IntProp(*qt, TAV_PROP_HEIGHT), 600);
  EXPECT_EQ(TextProp(*qt, TAV_PROP_VIDEO_CODEC), "cvid(Cinepak)");
}

TEST(QuickTimeParser, HandlerNames) {
  struct Case {
    const char* name;
    Bytes handler;
    const char* stored;  // null: property 21 absent
  } cases[] = {
      {"counted name", test::Hdlr("vide", "Apple Video Media Handler"),
       "Apple Video Media Handler"},
      {"empty name", test::Hdlr("vide", ""), nullptr},
      {"count beyond the box", test::Hdlr("vide", "Video").PatchU32BE(0, 33 + 3), "Vid"},
      {"box too short for a name", test::FullBoxOf("hdlr", 0, Bytes().Text("mhlrvide").Fill(8)),
       nullptr},
  };
  // In a handler box the name's count byte is at offset 32, after the 12-byte full box header and
  // 20 bytes of fields, so letters start at 33. A size of 33 + 3 leaves three of the five counted
  // letters: "Vid". The short box is only 28 bytes long and ends before the count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The media box: header, the handler, and the track's media information.
    const Bytes minf =
        BoxOf("minf",
              Concat({test::Vmhd(), BoxOf("stbl", test::Stsd({test::VideoEntry("avc1", 8, 8)}))}));
    Bytes handler = c.handler;
    // Cuts the bytes to the size that the box declares. Without this the leftover "eo" of the
    // shortened box would be taken for the start of the next box's header. For the rows with a
    // true size nothing changes.
    handler.data().resize(LoadU32BE(handler.data().data()));
    // Put together by hand, so that the row's own handler box can stand between the media header
    // and the media information.
    const Bytes trak = BoxOf(
        "trak",
        Concat({test::Tkhd(0, 0), BoxOf("mdia", Concat({test::Mdhd(1000, 0), handler, minf}))}));
    int32_t result = 0;
    auto qt = ParseQt(test::Moov({trak}), &result);
    ASSERT_EQ(result, kOk);  // the walk goes on after the handler box
    if (c.stored == nullptr) {
      EXPECT_FALSE(HasProp(*qt, TAV_PROP_VIDEO_HANDLER));
    } else {
      EXPECT_EQ(TextProp(*qt, TAV_PROP_VIDEO_HANDLER), c.stored);
    }
  }
}

// User-data texts: 16-bit length, 16-bit language, text; and the "meta" box
// without version and flags that QuickTime movies carry.
TEST(QuickTimeParser, UserDataTags) {
  // The type literals that go on with a, A or c are split after \xA9, because those letters are
  // hex digits and would be read as part of the escape. The n of "nam" and the g of "gen" are not,
  // so these can stay whole.
  auto text = [](const std::string& type, uint16_t language, const std::string& value) {
    return BoxOf(type,
                 Bytes().U16BE(static_cast<uint32_t>(value.size())).U16BE(language).Text(value));
  };
  // The handler box follows the "meta" header directly. A reader that skipped four bytes of
  // version and flags here would lose step with the boxes inside. In the "data" box, type 1 marks
  // UTF-8 text and the second value is the locale.
  const Bytes meta = BoxOf(
      "meta",
      Concat({test::Hdlr("mdta", ""),
              BoxOf("ilst", BoxOf("\xA9"
                                  "alb",
                                  BoxOf("data", Bytes().U32BE(1).U32BE(0).Text("Record"))))}));
  Bytes long_text = text(
      "\xA9"
      "ART",
      0x55C4, "Band");
  // Offset 8 is the first byte after the box header, so this sets the length to 0xFFFF and the
  // language to 0. The text must end with its box, which still gives "Band".
  long_text.PatchU32BE(8, 0xFFFF0000);  // a length beyond the box
  // The title appears twice and the first one has to stand. The genre comes after both the
  // overlong text and the "meta" box, so it is found only if the walk continues correctly past
  // them.
  const Bytes udta =
      BoxOf("udta", Concat({text("\xA9nam", 0x55C4, "Caf\xC3\xA9"), long_text, meta,
                            text("\xA9gen", 0, "Jazz"), text("\xA9nam", 0x55C4, "Second"),
                            text("\xA9"
                                 "cmt",
                                 0x55C4, "not a tag")}));
  int32_t result = 0;
  auto qt = ParseQt(test::Moov({test::Mvhd(600, 1200), udta,
                                test::Track(SoundTrack(test::SoundEntry("twos", 1, 16, 8000)))}),
                    &result);
  ASSERT_EQ(result, kOk);
  // Compared as UTF-16, whatever the ANSI code page of the test's own text.
  const PropertyValue* title = qt->store().FindProperty(TAV_PROP_TITLE);
  ASSERT_NE(title, nullptr);
  // The bytes C3 A9 are one UTF-8 character, so the five bytes of the title become four UTF-16
  // units.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(title->payload.block)), u"Caf\u00E9");
  EXPECT_EQ(TextProp(*qt, TAV_PROP_AUTHOR), "Band");
  EXPECT_EQ(TextProp(*qt, TAV_PROP_ALBUM), "Record");
  EXPECT_EQ(TextProp(*qt, TAV_PROP_GENRE), "Jazz");
  EXPECT_EQ(IntProp(*qt, TAV_PROP_HAS_AUDIO), 1);
}

// Three ways to have nothing to describe: a movie whose only track is text, an empty file, and a
// file with media data but no movie box.
TEST(QuickTimeParser, MovieWithoutVideoOrSoundIsRefused) {
  TrackLayout text;
  text.handler = "text";
  text.entries = {BoxOf("text", Bytes().Fill(60))};
  int32_t result = 0;
  ParseQt(test::Moov({test::Mvhd(1000, 5000), test::Track(text)}), &result);
  EXPECT_EQ(result, kFail);
  ParseQt({}, &result);
  EXPECT_EQ(result, kFail);
  ParseQt(BoxOf("mdat", Bytes().Fill(100)), &result);
  EXPECT_EQ(result, kFail);
}

// ---- Compressed movie boxes ---------------------------------------------

// The movie box of a file, header included.
Bytes FindMovieBox(const std::vector<uint8_t>& file) {
  // Walks the top-level boxes by their 32-bit sizes. The condition below guarantees a full 8-byte
  // header before size and type are read.
  size_t at = 0;
  while (at + 8 <= file.size()) {
    const uint32_t size = LoadU32BE(&file[at]);
    // A size below 8 cannot cover its own header, and a zero would never advance the walk. The
    // special sizes 0 (up to the end of the file) and 1 (64-bit size follows) therefore end the
    // search too.
    if (size < 8) break;
    // Copies as many bytes as the box declares, so the box has to lie wholly inside the file.
    if (LoadU32BE(&file[at + 4]) == Fourcc("moov"))
      return Bytes().Append(std::vector<uint8_t>(file.begin() + at, file.begin() + at + size));
    at += size;
  }
  return {};
}

Bytes Deflate(const Bytes& data) {
  // The bound is the worst case for this input. compress() then overwrites length with the bytes
  // really used, and the buffer is cut to that.
  uLongf length = compressBound(data.size());
  std::vector<uint8_t> out(length);
  // An ASSERT would return without a value, which a function that returns Bytes cannot do.
  EXPECT_EQ(compress(out.data(), &length, data.data().data(), data.size()), Z_OK);
  out.resize(length);
  return Bytes().Append(out);
}

// "moov" { "cmov" { "dcom" compressor, "cmvd" { size, zlib data } } }
Bytes CompressedMovie(const Bytes& movie, const std::string& compressor = "zlib",
                      int64_t declared_size = -1) {
  const Bytes packed = Deflate(movie);
  // The parameter is 64 bits wide so that 0xFFFFFFFF can be declared as a size and still differ
  // from -1, which stands for the true size.
  const uint32_t size = declared_size < 0 ? static_cast<uint32_t>(movie.size())
                                          : static_cast<uint32_t>(declared_size);
  // With a four-letter compressor name the "cmvd" box starts at 8 + 8 + 12 = 28, and its zlib data
  // at 40 after the header and the declared size. The broken-file test depends on these offsets.
  return BoxOf("moov", BoxOf("cmov", Concat({BoxOf("dcom", Bytes().Text(compressor)),
                                             BoxOf("cmvd", Bytes().U32BE(size).Append(packed))})));
}

// Takes a real movie box from a file and sets it, plain or compressed, into a small file built
// around it, so that tests vary the movie box alone.
class CompressedMovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = test::ReadFile(test::DataPath("iso/mov_mjpeg_pcm_faststart.mov"));
    movie_ = FindMovieBox(file_);
    // A fatal failure in SetUp keeps the test body from running, so no test works on an empty
    // movie.
    ASSERT_GT(movie_.size(), 0u);
  }
  // The file with its movie box replaced.
  std::vector<uint8_t> WithMovie(const Bytes& replacement) const {
    Bytes out = test::Ftyp("qt  ");
    out.Append(replacement);
    // The media data is filler. It counts in the file size, and so in the video bit rate, and it
    // also follows directly on whatever replaces the movie box.
    out.Append(BoxOf("mdat", Bytes().Fill(4000)));
    return out.data();
  }
  std::vector<uint8_t> file_;
  Bytes movie_;
};

TEST_F(CompressedMovieTest, InflatedMovieIsDescribedLikeAPlainOne) {
  int32_t result = 0;
  auto plain = ParseQt(WithMovie(movie_), &result);
  ASSERT_EQ(result, kOk);
  // Kept in a variable because its size is needed for the expected bit rate below.
  const std::vector<uint8_t> packed_file = WithMovie(CompressedMovie(movie_));
  auto packed = ParseQt(packed_file, &result);
  ASSERT_EQ(result, kOk);

  // The video bit rate is not in this list: it depends on the file size, and the packed file
  // differs from the plain one.
  for (int32_t id : {TAV_PROP_FORMAT_CODE, TAV_PROP_WIDTH, TAV_PROP_HEIGHT, TAV_PROP_DURATION,
                     TAV_PROP_VIDEO_DURATION, TAV_PROP_AUDIO_DURATION, TAV_PROP_AUDIO_BIT_RATE,
                     TAV_PROP_HAS_VIDEO, TAV_PROP_HAS_AUDIO, TAV_PROP_SEEKABLE}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(IntProp(*packed, id), IntProp(*plain, id));
  }
  for (int32_t id :
       {TAV_PROP_VIDEO_CODEC, TAV_PROP_AUDIO_CODEC, TAV_PROP_VIDEO_HANDLER, TAV_PROP_AUDIO_HANDLER})
    EXPECT_EQ(TextProp(*packed, id), TextProp(*plain, id));
  EXPECT_DOUBLE_EQ(test::DoubleProp(*packed, TAV_PROP_FRAME_RATE),
                   test::DoubleProp(*plain, TAV_PROP_FRAME_RATE));
  // The bit rate is that of the whole file, not of the inflated movie box.
  const uint32_t duration = static_cast<uint32_t>(IntProp(*packed, TAV_PROP_DURATION));
  // Bytes * 8 / milliseconds gives whole kbit/s, and the fraction is dropped before multiplying by
  // 1000. A file of 5000 bytes lasting 3000 ms would give 40000 / 3000 = 13, reported as 13000.
  EXPECT_EQ(IntProp(*packed, TAV_PROP_VIDEO_BIT_RATE),
            static_cast<uint32_t>(packed_file.size() * 8 / duration) * 1000);
}

TEST_F(CompressedMovieTest, DeclaredSizeIsOnlyACapacity) {
  // Far larger than the movie: only what zlib can produce is set aside.
  int32_t result = 0;
  // The largest 32-bit size, near 4 GiB, must neither be allocated as declared nor make the movie
  // fail.
  ParseQt(WithMovie(CompressedMovie(movie_, "zlib", 0xFFFFFFFF)), &result);
  EXPECT_EQ(result, kOk);
  // Smaller than the movie: the inflation fails.
  ParseQt(WithMovie(CompressedMovie(movie_, "zlib", movie_.size() / 2)), &result);
  EXPECT_EQ(result, kFail);
}

TEST_F(CompressedMovieTest, BrokenCompressedMoviesAreRefused) {
  Bytes corrupt = CompressedMovie(movie_);
  // Flips a byte in the middle of the box. The headers end at byte 40, so in a movie of this kind
  // the middle lies within the zlib data and the box structure stays intact.
  corrupt.data()[corrupt.size() / 2] ^= 0xFF;
  Bytes truncated = CompressedMovie(movie_);
  // Removes the 4-byte checksum that ends a zlib stream and 6 bytes before it. The box sizes are
  // left as they were and so reach past the end of the file.
  truncated.data().resize(truncated.size() - 10);
  Bytes beyond_box = CompressedMovie(movie_);
  // Overwrites the size field at offset 28, as laid out by CompressedMovie with the "zlib" name.
  beyond_box.PatchU32BE(8 + 8 + 12, 0x7FFFFFFF);  // "cmvd" size
  // The truncated movie is the last box of its file; in WithMovie the media data behind it would
  // fill the missing bytes. The "zlb2" row holds valid zlib data, so only the compressor's name
  // can cause its refusal. The last row inflates correctly but yields a movie with a header and no
  // track.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"other compressor", WithMovie(CompressedMovie(movie_, "zlb2"))},
      {"corrupt zlib data", WithMovie(corrupt)},
      {"truncated zlib data", Concat({test::Ftyp("qt  "), truncated}).data()},
      {"data box larger than the file", WithMovie(beyond_box)},
      {"inflated data without tracks",
       WithMovie(CompressedMovie(test::Moov({test::Mvhd(1000, 1000)})))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    ParseQt(c.file, &result);
    EXPECT_EQ(result, kFail);
  }
}

TEST_F(CompressedMovieTest, NestingIsLimited) {
  // Starts as the plain movie and gains one compressed layer a round, so in round n the parser has
  // to inflate n times before it reaches the tracks.
  Bytes nested = movie_;
  for (uint32_t depth = 1; depth <= QuickTimeParser::kMaxCompressedDepth + 1; ++depth) {
    nested = CompressedMovie(nested);
    SCOPED_TRACE(depth);
    int32_t result = 0;
    ParseQt(WithMovie(nested), &result);
    // Checks both sides of the limit: each depth up to the maximum must be accepted, and the
    // single round beyond it must not.
    EXPECT_EQ(result == kOk, depth <= QuickTimeParser::kMaxCompressedDepth);
  }
}

}  // namespace
}  // namespace tav
