// The MP4 and 3GP parser: brands, sample entries and codec names, the
// elementary stream descriptor, maker tags, camera marks and the completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "io/fourcc.h"
#include "parsers/iso/mp4_parser.h"
#include "support/box_builder.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::BoxOf;
using test::Bytes;
using test::Concat;
using test::Descriptor;
using test::HasProp;
using test::IntProp;
using test::SparseSource;
using test::TextProp;
using test::TrackLayout;

template <typename P, typename... Args>
int32_t ParseSource(ByteSource& source, std::unique_ptr<P>* out, Args... args) {
  Reader reader(&source);
  *out = std::make_unique<P>(&reader, args...);
  return (*out)->Parse();
}

// Builds the layout for a track with a single sample entry. In calls such as
// test::Track(Track(entry)) the inner call is this helper, and the outer one from the test library
// turns the layout into box bytes.
TrackLayout Track(const Bytes& entry, uint32_t samples = 0) {
  TrackLayout t;
  t.entries = {entry};
  t.samples = samples;
  return t;
}

// AAC LC, 48000 Hz, two channels (as the entries below say).
Bytes AacConfig(uint8_t object_type = 0x40, uint32_t average_bit_rate = 0) {
  return test::Esds(
      test::DecoderConfig(object_type, average_bit_rate, Descriptor(5, Bytes().U8(0x11).U8(0x90))));
}

Bytes AvcTrack() {
  return test::Track(Track(test::VideoEntry("avc1", 640, 360), 100));
}
// The argument becomes the child box of the sound entry, so a test can pass a damaged or foreign
// box in place of a normal "esds". The entry's own fields stay at 2 channels, 16 bits and 48000 Hz
// whatever is passed.
Bytes AacTrack(const Bytes& esds = AacConfig()) {
  return test::Track(Track(test::SoundEntry("mp4a", 2, 16, 48000, esds)));
}

std::unique_ptr<Mp4Parser> ParseMp4(const std::vector<uint8_t>& bytes, int32_t* result,
                                    uint32_t format_code = 0, uint32_t subtype_code = 0) {
  return test::RunParser<Mp4Parser>(bytes, result, format_code, subtype_code);
}

TEST(Mp4Parser, BrandsAndFormatCodes) {
  const Bytes av = test::Moov({test::Mvhd(1000, 4000), AvcTrack(), AacTrack()});
  const Bytes audio = test::Moov({test::Mvhd(1000, 4000), AacTrack()});
  // The "AMBA" box has no payload here: its presence in "udta" is enough to move a file of brand
  // "qt  " from format code 259 to 264.
  const Bytes camera =
      test::Moov({test::Mvhd(1000, 4000), AvcTrack(), AacTrack(), BoxOf("udta", BoxOf("AMBA"))});
  struct Case {
    const char* name;
    Bytes file;
    // Handed to the parser as the subtype known beforehand. A file type box overrides it: 201
    // becomes 202 for "3g2a", and 300 becomes 200 for the sound-only file. Without that box the
    // given 201 is kept.
    uint32_t subtype_given;
    uint32_t format_code;
    uint32_t subtype;
  } cases[] = {
      {"isom", Concat({test::Ftyp("isom"), av}), 0, 264, 200},
      {"mp42", Concat({test::Ftyp("mp42"), av}), 0, 264, 200},
      {"3gp5", Concat({test::Ftyp("3gp5"), av}), 0, 264, 201},
      {"mmp4", Concat({test::Ftyp("mmp4"), av}), 0, 264, 201},
      {"3g2a", Concat({test::Ftyp("3g2a"), av}), 201, 264, 202},
      {"avc1", Concat({test::Ftyp("avc1"), av}), 0, 264, 203},
      {"M4V with video", Concat({test::Ftyp("M4B "), av}), 0, 264, 300},
      {"qt", Concat({test::Ftyp("qt  "), av}), 0, 259, 200},
      {"qt from a camera", Concat({test::Ftyp("qt  "), camera}), 0, 264, 200},
      {"sound only", Concat({test::Ftyp("M4A "), audio}), 300, 4, 200},
      {"sound only with brand qt", Concat({test::Ftyp("qt  "), audio}), 0, 4, 200},
      {"no file type: the subtype given stands", av, 201, 264, 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    // Each case is opened as 264, so an expected 259 or 4 shows that the parser itself replaced
    // the format code after reading the brand and the tracks.
    auto mp4 = ParseMp4(c.file, &result, 264, c.subtype_given);
    // ASSERT_EQ leaves the whole test function on failure, not just this round of the loop. The
    // properties below are therefore read only after a successful parse, and later cases do not
    // run once one has failed.
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_FORMAT_CODE), c.format_code);
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_SUBTYPE_CODE), c.subtype);
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_SEEKABLE), 1);
  }
}

TEST(Mp4Parser, VideoAndSoundMovie) {
  int32_t result = 0;
  auto mp4 = ParseMp4(Concat({test::Ftyp("isom"), test::Moov({test::Mvhd(1000, 4000), AvcTrack(),
                                                              AacTrack(AacConfig(0x40, 128000))})}),
                      &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_HAS_VIDEO), 1);
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_HAS_AUDIO), 1);
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_WIDTH), 640);
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_HEIGHT), 360);
  EXPECT_EQ(TextProp(*mp4, TAV_PROP_VIDEO_CODEC), "H.264");
  EXPECT_EQ(TextProp(*mp4, TAV_PROP_AUDIO_CODEC), "MPEG-4 AAC LC");
  // Comes from the average bit rate in the decoder configuration. It is independent of
  // avg_bytes_per_sec below, which describes the uncompressed sound.
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_AUDIO_BIT_RATE), 128000);
  // The value equals the 100 samples of AvcTrack divided by the movie length of 4000 / 1000 = 4
  // seconds. Changing the sample count or the movie header calls for a look at this number.
  EXPECT_DOUBLE_EQ(test::DoubleProp(*mp4, TAV_PROP_FRAME_RATE), 25.0);
  const AudioFormatRecord audio = test::AudioProp(*mp4);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.bits_per_sample, 16);
  // This is the sample entry's rate. The AAC configuration bytes spell 44100 Hz, so a parser that
  // took the rate from them would fail here.
  EXPECT_EQ(audio.samples_per_sec, 48000u);
  // Derived from the entry: 2 channels * 16 bits / 8 = 4 bytes per block, and 4 * 48000 = 192000
  // bytes per second on the next line.
  EXPECT_EQ(audio.block_align, 4);
  EXPECT_EQ(audio.avg_bytes_per_sec, 192000u);
  // The handler text is stored only for files with a camera mark, as MakerTagsAndCameraMarks
  // shows; this movie has none.
  EXPECT_FALSE(HasProp(*mp4, TAV_PROP_VIDEO_HANDLER));
  EXPECT_FALSE(HasProp(*mp4, TAV_PROP_VIDEO_DURATION));
}

TEST(Mp4Parser, AudioDescriptor) {
  // The bare audio configuration descriptor (tag 5). One row places it directly in the "esds" box
  // with no decoder configuration around it, which yields the name "AAC from .mov"; another puts
  // it inside a configuration that follows an unknown descriptor.
  const Bytes lc = Descriptor(5, Bytes().U8(0x12).U8(0x10));
  // ffmpeg's way of writing lengths: always four bytes.
  const Bytes long_lengths = test::FullBoxOf("esds", 0,
                                             Bytes()
                                                 .U8(3)
                                                 .U32BE(0x80808000 | 25)
                                                 .U16BE(1)
                                                 .U8(0)
                                                 .U8(4)
                                                 .U32BE(0x80808000 | 17)
                                                 .U8(0x40)
                                                 .U8(0x15)
                                                 .U24BE(0)
                                                 .U32BE(96000)
                                                 .U32BE(96000)
                                                 .U8(5)
                                                 .U32BE(0x80808000 | 2)
                                                 .U8(0x12)
                                                 .U8(0x10));
  Bytes long_config = test::Esds(test::DecoderConfig(0x40, 0, Descriptor(5, Bytes().U8(0x12))));
  long_config.data().back() = 0x10;  // the configuration runs on past the box: one byte of it
  struct Case {
    const char* name;
    // The child box given to the "mp4a" entry. It need not be an "esds" box: the last row wraps
    // one in "wave", and the parser does not look inside it, so the bit rate of the nested box
    // plays no part.
    Bytes esds;
    const char* codec;
    int64_t bit_rate;  // -1: property 18 absent
  } cases[] = {
      {"average bit rate", AacConfig(0x40, 128000), "MPEG-4 AAC LC", 128000},
      {"no average bit rate", AacConfig(0x40, 0), "MPEG-4 AAC LC", -1},
      {"four-byte lengths", long_lengths, "MPEG-4 AAC LC", 96000},
      {"MPEG-1 audio", AacConfig(0x6B, 0), "MPEG-1 Audio (11172-3)", -1},
      {"one configuration byte",
       test::Esds(test::DecoderConfig(0x40, 0, Descriptor(5, Bytes().U8(0x12)))),
       "MPEG-4 (no GAConfig)", -1},
      {"escape object type",
       test::Esds(test::DecoderConfig(0x40, 0, Descriptor(5, Bytes().U8(0xF8).U8(0)))),
       "MPEG-4 Unknown Profile", -1},
      {"object type without a name", AacConfig(0x21, 0), "MPEG4 AAC", -1},
      {"no decoder configuration", test::Esds(lc), "AAC from .mov", -1},
      {"unknown descriptor first",
       test::Esds(Concat({Descriptor(6, Bytes().U8(2)), test::DecoderConfig(0x40, 64000, lc)})),
       "MPEG4 AAC", -1},
      {"configuration longer than the box", long_config, "MPEG-4 (no GAConfig)", -1},
      {"first child not esds", BoxOf("wave", AacConfig()), "MPEG4 AAC", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    // There is no file type or movie header and the format code is 0, so acceptance rests on the
    // sound track alone. Broken descriptors must not make the parse fail; they only change the
    // codec name and the bit rate.
    auto mp4 = ParseMp4(test::Moov({AacTrack(c.esds)}), &result);
    ASSERT_EQ(result, kOk);
    // The name shows how far the descriptors could be read. "MPEG4 AAC" is the fallback for the
    // entry, one configuration byte gives "MPEG-4 (no GAConfig)", and two bytes give the profile.
    // In 0xF8 the first five bits are 11111, or 31, the escape value, which has no profile name
    // here.
    EXPECT_EQ(TextProp(*mp4, TAV_PROP_AUDIO_CODEC), c.codec);
    if (c.bit_rate < 0) {
      // An average bit rate of 0 in the stream means not known, so the property must be absent
      // rather than stored as 0. It is also absent when an unknown descriptor comes first: the
      // 64000 behind it is never reached.
      EXPECT_FALSE(HasProp(*mp4, TAV_PROP_AUDIO_BIT_RATE));
    } else {
      EXPECT_EQ(IntProp(*mp4, TAV_PROP_AUDIO_BIT_RATE), c.bit_rate);
    }
  }
}

TEST(Mp4Parser, SampleEntryFormats) {
  // Four bytes stand for the version and flags, then comes the MPEG-4 visual sequence start code
  // 00 00 01 B0 and the profile byte 0x03, Simple profile at level 3. No descriptors surround
  // them, so the profile has to be found by way of the start code.
  const Bytes vos = BoxOf("esds", Bytes().Fill(4).U32BE(0x000001B0).U8(0x03));
  struct Case {
    const char* name;
    Bytes entry;
    int32_t property;  // the codec name's property
    const char* codec;
    // Each movie holds one track, so a sound entry must give 4 and a video entry 264. This also
    // proves that the entry was recognised as the right kind of track.
    uint32_t format_code;
  } cases[] = {
      {"AMR narrow band", test::SoundEntry("samr", 1, 16, 8000), TAV_PROP_AUDIO_CODEC, "ARM", 4},
      {"AMR wide band", test::SoundEntry("sawb", 1, 16, 16000), TAV_PROP_AUDIO_CODEC, "AMR-WB", 4},
      {"H.263", test::VideoEntry("s263", 176, 144), TAV_PROP_VIDEO_CODEC, "H.263", 264},
      {"Motion JPEG", test::VideoEntry("jpeg", 176, 144), TAV_PROP_VIDEO_CODEC, "Motion JPEG", 264},
      {"encrypted video", test::VideoEntry("encv", 176, 144), TAV_PROP_VIDEO_CODEC, "encv", 264},
      {"encrypted MPEG-4 visual", test::VideoEntry("encv", 176, 144, vos), TAV_PROP_VIDEO_CODEC,
       "MPEG-4 Simple @ L3", 264},
      {"MPEG-4 visual without a profile", test::VideoEntry("mp4v", 176, 144), TAV_PROP_VIDEO_CODEC,
       "MPEG4 Video", 264},
      {"HEVC (hvc1)", test::VideoEntry("hvc1", 176, 144), TAV_PROP_VIDEO_CODEC, "HEVC", 264},
      {"HEVC (hev1)", test::VideoEntry("hev1", 176, 144), TAV_PROP_VIDEO_CODEC, "HEVC", 264},
      {"AV1", test::VideoEntry("av01", 176, 144), TAV_PROP_VIDEO_CODEC, "AV1", 264},
      {"VP9", test::VideoEntry("vp09", 176, 144), TAV_PROP_VIDEO_CODEC, "VP9", 264},
      {"H.264 (avc3)", test::VideoEntry("avc3", 176, 144), TAV_PROP_VIDEO_CODEC, "H.264", 264},
      {"Dolby Vision (dvh1)", test::VideoEntry("dvh1", 176, 144), TAV_PROP_VIDEO_CODEC,
       "Dolby Vision", 264},
      {"Dolby Vision (dvhe)", test::VideoEntry("dvhe", 176, 144), TAV_PROP_VIDEO_CODEC,
       "Dolby Vision", 264},
      {"Dolby Vision (dva1)", test::VideoEntry("dva1", 176, 144), TAV_PROP_VIDEO_CODEC,
       "Dolby Vision", 264},
      {"AC-3", test::SoundEntry("ac-3", 6, 16, 48000), TAV_PROP_AUDIO_CODEC, "AC-3", 4},
      {"E-AC-3", test::SoundEntry("ec-3", 6, 16, 48000), TAV_PROP_AUDIO_CODEC, "E-AC-3", 4},
      {"Opus", test::SoundEntry("Opus", 6, 16, 48000), TAV_PROP_AUDIO_CODEC, "Opus", 4},
      {"FLAC", test::SoundEntry("fLaC", 6, 16, 48000), TAV_PROP_AUDIO_CODEC, "FLAC", 4},
      {"ALAC", test::SoundEntry("alac", 6, 16, 48000), TAV_PROP_AUDIO_CODEC, "ALAC", 4},
      {"MP3", test::SoundEntry(".mp3", 6, 16, 48000), TAV_PROP_AUDIO_CODEC, "MPEG Layer-3", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    // The layout has a sample count of 0, so the codec name, picture size and sound format must
    // come from the sample entry and not depend on samples being present.
    auto mp4 = ParseMp4(test::Moov({test::Track(Track(c.entry))}), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(TextProp(*mp4, c.property), c.codec);
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_FORMAT_CODE), c.format_code);
    // The sound branch leaves out both AMR rows, whose entries have 1 channel and 8000 or 16000
    // Hz. The narrow band row needs its own comparison because its expected name "ARM" does not
    // contain "AMR". The remaining sound rows share 6 channels and 48000 Hz, so one pair of checks
    // serves them.
    if (c.property == TAV_PROP_VIDEO_CODEC) {
      EXPECT_EQ(IntProp(*mp4, TAV_PROP_WIDTH), 176);
      EXPECT_EQ(IntProp(*mp4, TAV_PROP_HEIGHT), 144);
    } else if (c.format_code == 4 && std::string(c.codec).find("AMR") == std::string::npos &&
               std::string(c.codec) != "ARM") {
      // Channels and rate from the sound sample entry.
      EXPECT_EQ(test::AudioProp(*mp4).channels, 6);
      EXPECT_EQ(test::AudioProp(*mp4).samples_per_sec, 48000u);
    }
  }
}

// ffmpeg writes the template count 2 (and the rate) into every ISO sound
// entry: the channels and rate come from the stream's configuration when it
// gives them; AMR is mono; the record's average bytes follow.
TEST(Mp4Parser, ChannelsFromTheStreamConfiguration) {
  const auto aac = [](const Bytes& config, uint8_t object_type = 0x40) {
    return test::Esds(test::DecoderConfig(object_type, 0, Descriptor(5, config)));
  };
  // Channel configuration 0 and a program config element with a front
  // channel pair, a front single channel, a back pair and one LFE: 6.
  const Bytes pce =
      Bytes().U8(0x11).U8(0x80).U8(0x04).U8(0xC8).U8(0x05).U8(0x00).U8(0x20).U8(0x08).U8(0x80);
  struct Case {
    const char* name;
    Bytes entry;
    uint16_t channels;
    uint32_t rate;
    int64_t bit_rate;  // -1: property 18 absent
  } cases[] = {
      {"AAC mono", test::SoundEntry("mp4a", 2, 16, 48000, aac(Bytes().U8(0x11).U8(0x88))), 1, 48000,
       -1},
      {"AAC 5.1", test::SoundEntry("mp4a", 2, 16, 48000, aac(Bytes().U8(0x11).U8(0xB0))), 6, 48000,
       -1},
      {"AAC 7.1 (configuration 7)",
       test::SoundEntry("mp4a", 2, 16, 44100, aac(Bytes().U8(0x12).U8(0x38))), 8, 44100, -1},
      {"AAC rate from the configuration",
       test::SoundEntry("mp4a", 2, 16, 0, aac(Bytes().U8(0x13).U8(0x88))), 1, 22050, -1},
      {"program config element", test::SoundEntry("mp4a", 2, 16, 48000, aac(pce)), 6, 48000, -1},
      {"program config element cut short",
       test::SoundEntry("mp4a", 2, 16, 48000, aac(Bytes().U8(0x11).U8(0x80).U8(0x00))), 2, 48000,
       -1},
      {"MPEG-2 AAC LC",
       test::SoundEntry("mp4a", 2, 16, 32000, aac(Bytes().U8(0x12).U8(0x08), 0x67)), 1, 44100, -1},
      {"MPEG-1 audio: the entry",
       test::SoundEntry("mp4a", 2, 16, 44100, aac(Bytes().U8(0x12).U8(0x88), 0x6B)), 2, 44100, -1},
      {"AC-3 5.1 at 448 kbit/s",
       test::SoundEntry("ac-3", 2, 16, 48000, BoxOf("dac3", Bytes().U8(0x10).U8(0x3D).U8(0xE0))), 6,
       48000, 448000},
      {"AC-3 mono, 44.1 kHz",
       test::SoundEntry("ac-3", 2, 16, 48000, BoxOf("dac3", Bytes().U8(0x50).U8(0x08).U8(0x80))), 1,
       44100, 64000},
      {"E-AC-3 5.1",
       test::SoundEntry("ec-3", 2, 16, 48000,
                        BoxOf("dec3", Bytes().U16BE(0x0600).U8(0x20).U8(0x0F).U8(0x00))),
       6, 48000, 192000},
      {"E-AC-3 7.1 (a dependent substream's back pair)",
       test::SoundEntry("ec-3", 2, 16, 48000,
                        BoxOf("dec3", Bytes().U16BE(0x0C00).U8(0x20).U8(0x0F).U8(0x02).U8(0x80))),
       8, 48000, 384000},
      {"AC-3 without its box: the entry", test::SoundEntry("ac-3", 2, 16, 48000), 2, 48000, -1},
      {"AMR narrow band", test::SoundEntry("samr", 2, 16, 8000), 1, 8000, -1},
      {"AMR wide band", test::SoundEntry("sawb", 2, 16, 16000), 1, 16000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto mp4 = ParseMp4(test::Moov({test::Track(Track(c.entry))}), &result);
    ASSERT_EQ(result, kOk);
    const AudioFormatRecord audio = test::AudioProp(*mp4);
    EXPECT_EQ(audio.channels, c.channels);
    EXPECT_EQ(audio.samples_per_sec, c.rate);
    EXPECT_EQ(audio.block_align, c.channels * 2);
    EXPECT_EQ(audio.avg_bytes_per_sec, c.channels * 2 * c.rate);
    if (c.bit_rate < 0) {
      EXPECT_FALSE(HasProp(*mp4, TAV_PROP_AUDIO_BIT_RATE));
    } else {
      EXPECT_EQ(IntProp(*mp4, TAV_PROP_AUDIO_BIT_RATE), c.bit_rate);
    }
  }
}

// Compressed sound without a bit rate in its entry: the sample bytes over the
// media duration.
TEST(Mp4Parser, AudioBitRateFromTheSampleBytes) {
  const auto sound = [](const Bytes& entry, const Bytes& sizes, uint32_t count) {
    TrackLayout t = Track(entry, count);
    t.time_scale = 48000;
    t.duration = 48000 * 2;
    Bytes track = test::Track(t);
    // Replace the constant-size table by the one given.
    const Bytes stsz = test::Stsz(count);
    auto& d = track.data();
    const auto at = std::search(d.begin(), d.end(), stsz.data().begin(), stsz.data().end());
    const auto offset = at - d.begin();
    d.erase(at, at + static_cast<std::ptrdiff_t>(stsz.size()));
    d.insert(d.begin() + offset, sizes.data().begin(), sizes.data().end());
    track.PatchU32BE(0, static_cast<uint32_t>(track.size()));
    for (const char* type : {"mdia", "minf", "stbl"}) {
      const std::string t4(type);
      const auto box = std::search(d.begin(), d.end(), t4.begin(), t4.end()) - d.begin() - 4;
      track.PatchU32BE(static_cast<size_t>(box),
                       LoadU32BE(&d[static_cast<size_t>(box)]) + sizes.size() - stsz.size());
    }
    return test::Moov({track});
  };
  Bytes table = Bytes().U32BE(0).U32BE(4);  // sizes in the table, 4 samples
  for (uint32_t size : {4000u, 6000u, 8000u, 6000u}) table.U32BE(size);
  const Bytes sizes = test::FullBoxOf("stsz", 0, table);
  const Bytes constant = test::FullBoxOf("stsz", 0, Bytes().U32BE(768).U32BE(250));
  // A table longer than is read: the total is scaled up from its first
  // 262,144 sizes (100 bytes each; those after them, 0, are not read).
  constexpr uint32_t kLong = 393216;
  Bytes long_table = Bytes().U32BE(0).U32BE(kLong);
  for (uint32_t i = 0; i < kLong; ++i) long_table.U32BE(i < 262144 ? 100 : 0);
  const Bytes long_sizes = test::FullBoxOf("stsz", 0, long_table);
  struct Case {
    const char* name;
    Bytes movie;
    int64_t bit_rate;
  } cases[] = {
      {"a table of sizes: 24,000 bytes in 2 s",
       sound(test::SoundEntry("Opus", 1, 16, 48000), sizes, 4), 96000},
      {"a constant size: 192,000 bytes in 2 s",
       sound(test::SoundEntry("ac-3", 1, 16, 48000), constant, 250), 768000},
      {"393,216 sizes, as if of 100 bytes each, in 2 s",
       sound(test::SoundEntry("fLaC", 1, 16, 48000), long_sizes, kLong), 157286400},
      {"the decoder configuration's average first",
       sound(test::SoundEntry("mp4a", 1, 16, 48000, AacConfig(0x40, 128000)), sizes, 4), 128000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto mp4 = ParseMp4(c.movie, &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_AUDIO_BIT_RATE), c.bit_rate);
  }
}

// Fragmented movies: the movie box holds no samples; the duration comes
// from "mehd", else from the track fragments (decode times, run durations,
// the defaults of "tfhd" and "trex"), else from the segment indexes; the
// frame rate from the video track's fragments.
TEST(Mp4Parser, FragmentedMovies) {
  const auto movie = [](const Bytes& extends) {
    TrackLayout video = Track(test::VideoEntry("avc1", 64, 48));
    video.id = 1;
    video.time_scale = 12800;
    TrackLayout sound = Track(test::SoundEntry("mp4a", 1, 16, 48000, AacConfig()));
    sound.id = 2;
    sound.time_scale = 48000;
    return Concat({test::Ftyp("iso5"), test::Moov({test::Mvhd(1000, 0), test::Track(video),
                                                   test::Track(sound), BoxOf("mvex", extends)})});
  };
  const Bytes trex = Concat({test::Trex(1, 512), test::Trex(2, 1024)});
  const Bytes mdat = BoxOf("mdat", Bytes().Fill(64));
  // 25 fps: 512 ticks a frame; 50 frames in two fragments of 25.
  const Bytes timed =
      Concat({test::Moof(1, {test::Tfhd(1), test::Tfdt(0), test::Trun(25)}), mdat,
              test::Moof(2, {test::Tfhd(1), test::Tfdt(12800), test::Trun(25)}), mdat,
              test::Moof(3, {test::Tfhd(2), test::Tfdt(0), test::Trun(96, {1024})}), mdat});
  struct Case {
    const char* name;
    Bytes file;
    uint32_t duration_ms;
    double frame_rate;  // 0: property 9 absent
  } cases[] = {
      {"decode times and runs", Concat({movie(trex), timed}), 2048, 25},
      // The first sample runs long (the stream's start-up delay): the frame
      // rate is the other fragments'.
      {"a first fragment with a long first sample",
       Concat({movie(trex),
               test::Moof(1, {test::Tfhd(1), test::Tfdt(0),
                              test::Trun(25, {869, 512, 512, 512, 512, 512, 512, 512, 512,
                                              512, 512, 512, 512, 512, 512, 512, 512, 512,
                                              512, 512, 512, 512, 512, 512, 512})}),
               test::Moof(2, {test::Tfhd(1), test::Tfdt(13157), test::Trun(25)})}),
       2027, 25},
      {"mehd first", Concat({movie(Concat({test::Mehd(3000), trex})), timed}), 3000, 25},
      {"no decode times: fragments follow each other",
       Concat({movie(trex), test::Moof(1, {test::Tfhd(1), test::Trun(25)}), mdat,
               test::Moof(2, {test::Tfhd(1), test::Trun(25)}), mdat}),
       2000, 25},
      {"the header's default duration over the track's",
       Concat({movie(trex), test::Moof(1, {test::Tfhd(1, 256), test::Tfdt(0), test::Trun(100)})}),
       2000, 50},
      {"durations in the run",
       Concat({movie(trex),
               test::Moof(1, {test::Tfhd(1), test::Tfdt(0), test::Trun(30, {427, 426})})}),
       999, 30 * 12800.0 / (15 * 853)},
      {"a late first decode time: the span counts",
       Concat({movie(trex), test::Moof(1, {test::Tfhd(1), test::Tfdt(1280000), test::Trun(50)})}),
       2000, 25},
      {"Smooth Streaming fragment times",
       Concat({movie(trex), test::Moof(1, {test::Tfhd(1), test::Trun(50), test::Tfxd(0, 25600)})}),
       2000, 25},
      {"segment indexes only",
       Concat({movie(trex), test::Sidx(1000, {1000, 1000, 500}), test::Sidx(48000, {48000})}), 2500,
       0},
      {"fragments of an unknown track",
       Concat({movie(trex), test::Moof(1, {test::Tfhd(9), test::Tfdt(0), test::Trun(50)})}), 0, 0},
      {"not fragmented: boxes after the movie are not read",
       Concat(
           {test::Ftyp("isom"),
            test::Moov({test::Mvhd(1000, 0), test::Track(Track(test::VideoEntry("avc1", 64, 48)))}),
            test::Moof(1, {test::Tfhd(0), test::Tfdt(0), test::Trun(50)})}),
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto mp4 = ParseMp4(c.file, &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_DURATION), c.duration_ms);
    if (c.frame_rate == 0) {
      EXPECT_FALSE(HasProp(*mp4, TAV_PROP_FRAME_RATE));
    } else {
      EXPECT_DOUBLE_EQ(test::DoubleProp(*mp4, TAV_PROP_FRAME_RATE), c.frame_rate);
    }
  }
}

// A long fragmented file is read at its start and at its end only: the
// fragments in between are never visited; the last one's decode time gives
// the duration.  Fragments without a decode time at the end cannot be
// placed and leave the duration to those at the start.  The frame rate
// counts the fragments seen after the first.
TEST(Mp4Parser, LongFragmentedFilesAreReadAtTheirStartAndEnd) {
  TrackLayout video = Track(test::VideoEntry("avc1", 64, 48));
  video.id = 1;
  video.time_scale = 1000;
  const Bytes head = Concat(
      {test::Ftyp("iso5"),
       test::Moov({test::Mvhd(1000, 0), test::Track(video), BoxOf("mvex", test::Trex(1, 40))}),
       test::Moof(1, {test::Tfhd(1), test::Tfdt(0), test::Trun(50)})});
  // Two 2 GiB media boxes with a fragment between them that is not read.
  const uint64_t media = 1ull << 31;
  const Bytes mdat_head = Bytes().U32BE(1).Text("mdat").U64BE(media);
  const Bytes middle = test::Moof(450, {test::Tfhd(1), test::Trun(10, {4000})});
  struct Case {
    const char* name;
    Bytes last;
    uint32_t duration_ms;
    double frame_rate;
  } cases[] = {
      {"timed", test::Moof(900, {test::Tfhd(1), test::Tfdt(3600000), test::Trun(50)}), 3602000, 25},
      {"untimed", test::Moof(900, {test::Tfhd(1), test::Trun(25, {80})}), 2000, 12.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t middle_at = head.size() + media;
    const uint64_t tail_at = middle_at + middle.size() + media;
    SparseSource source(tail_at + c.last.size() + 8);
    source.Place(0, Concat({head, mdat_head}));
    source.Place(middle_at, Concat({middle, mdat_head}));
    source.Place(tail_at, Concat({c.last, BoxOf("free")}));
    std::unique_ptr<Mp4Parser> mp4;
    ASSERT_EQ(ParseSource(source, &mp4, 264u, 0u), kOk);
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_DURATION), c.duration_ms);
    EXPECT_DOUBLE_EQ(test::DoubleProp(*mp4, TAV_PROP_FRAME_RATE), c.frame_rate);
  }
}

// The whole-file bit rate in 64 bits: a rate beyond 32 bits is left unset
// (an audio-only M4A of an impossible size gets none).
TEST(Mp4Parser, WholeFileBitRateInSixtyFourBits) {
  struct Case {
    uint64_t size;
    uint32_t duration_ms;
    int64_t bit_rate;  // -1: absent
  } cases[] = {
      {100000000, 60000, 13333000},
      {1ull << 40, 4000000000u, 2199000},  // 2.2 Mbit/s over 46 days: size × 8 beyond 32 bits
      {1ull << 40, 1000, -1},              // 8.8 Gbit/s
      {(1ull << 62) + 5, 1, -1},           // size × 8 beyond 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes movie =
        Concat({test::Ftyp("M4A "), test::Moov({test::Mvhd(1000, c.duration_ms), AacTrack()})});
    SparseSource source(c.size);
    source.Place(0, movie);
    std::unique_ptr<Mp4Parser> mp4;
    ASSERT_EQ(ParseSource(source, &mp4, 4u, 0u), kOk);
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_FORMAT_CODE), 4);
    if (c.bit_rate < 0) {
      EXPECT_FALSE(HasProp(*mp4, TAV_PROP_VIDEO_BIT_RATE));
    } else {
      EXPECT_EQ(IntProp(*mp4, TAV_PROP_VIDEO_BIT_RATE), c.bit_rate);
    }
  }
}

TEST(Mp4Parser, MpegAudioNamedByItsObjectType) {
  // MP3 in an "mp4a" entry: a decoder configuration and no audio
  // configuration (an SL descriptor follows).
  const Bytes sl = Descriptor(6, Bytes().U8(2));
  struct Case {
    uint8_t object_type;
    const char* codec;
  } cases[] = {
      {0x6B, "MPEG-1 Audio (11172-3)"},
      {0x69, "MPEG-2 Audio (13818-3)"},
      {0x40, "MPEG4 AAC"},  // AAC without its configuration keeps the entry's name
      {0x21, "MPEG4 AAC"},  // no name for the object type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    // The SL descriptor is appended after the finished decoder configuration, so it is a sibling
    // and not a child. The configuration is read first here, unlike the AudioDescriptor row where
    // tag 6 leads and hides what follows.
    const Bytes esds = test::Esds(test::DecoderConfig(c.object_type, 32000, Bytes()).Append(sl));
    int32_t result = 0;
    auto mp4 = ParseMp4(test::Moov({AacTrack(esds)}), &result);
    ASSERT_EQ(result, kOk);
    EXPECT_EQ(TextProp(*mp4, TAV_PROP_AUDIO_CODEC), c.codec);
    // Checked for each object type, since the bit rate must survive even when the type gives no
    // name and the codec falls back to that of the entry.
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_AUDIO_BIT_RATE), 32000);
  }
}

// MPEG-1/2 audio in an "mp4a" entry has no audio configuration: the frame
// header at the track's first chunk gives its channels (the entry says 2).
TEST(Mp4Parser, MpegAudioChannelsFromItsFirstFrame) {
  const Bytes esds =
      test::Esds(test::DecoderConfig(0x6B, 32000, Bytes())).Append(Descriptor(6, Bytes().U8(2)));
  struct Case {
    const char* name;
    uint32_t header;  // at the first chunk
    const char* chunk_box;
    uint16_t channels;
  } cases[] = {
      {"mono (channel mode 3)", 0xFFFB90C4, "stco", 1},
      {"joint stereo", 0xFFFB9044, "stco", 2},
      {"64-bit chunk offsets", 0xFFFB90C4, "co64", 1},
      {"no frame header there: the entry", 0x12345678, "stco", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ftyp, then the media data (4 bytes of header after its box header),
    // then the movie.
    const Bytes ftyp = test::Ftyp("isom");
    const uint32_t offset = static_cast<uint32_t>(ftyp.size() + 8);
    const Bytes offsets = std::string(c.chunk_box) == "co64"
                              ? test::FullBoxOf("co64", 0, Bytes().U32BE(1).U64BE(offset))
                              : test::FullBoxOf("stco", 0, Bytes().U32BE(1).U32BE(offset));
    TrackLayout sound = Track(test::SoundEntry("mp4a", 2, 16, 44100, esds), 1);
    sound.sample_table_extra = offsets;
    const Bytes file =
        Concat({ftyp, BoxOf("mdat", Bytes().U32BE(c.header)), test::Moov({test::Track(sound)})});
    int32_t result = 0;
    auto mp4 = ParseMp4(file, &result);
    ASSERT_EQ(result, kOk);
    const AudioFormatRecord audio = test::AudioProp(*mp4);
    EXPECT_EQ(audio.channels, c.channels);
    EXPECT_EQ(audio.avg_bytes_per_sec, c.channels * 2u * 44100);
    EXPECT_EQ(TextProp(*mp4, TAV_PROP_AUDIO_CODEC), "MPEG-1 Audio (11172-3)");
  }
}

TEST(Mp4Parser, EntriesOfOtherFormatsAreNotRead) {
  // An "mjp2" video track is not read: the file shows sound only.  Its
  // width and height are not stored; a known format stores them even when
  // they are 0.
  int32_t result = 0;
  auto mp4 = ParseMp4(
      test::Moov({test::Track(Track(test::VideoEntry("mjp2", 640, 360))), AacTrack()}), &result);
  ASSERT_EQ(result, kOk);
  // The unread video track does not count as video, so the result is the same code as for a movie
  // with sound alone.
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_FORMAT_CODE), 4);
  EXPECT_FALSE(HasProp(*mp4, TAV_PROP_WIDTH));
  mp4 = ParseMp4(test::Moov({test::Track(Track(test::VideoEntry("avc1", 0, 0)))}), &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(IntProp(*mp4, TAV_PROP_WIDTH), 0);
}

TEST(Mp4Parser, MakerTagsAndCameraMarks) {
  // The text starts two bytes into the payload, so the maker name is found by searching and not at
  // a fixed place.
  Bytes beyond_file = BoxOf("TAGS", Bytes().Text("xxSANYO"));
  // Overwrites the box's size, its first four bytes, which was 8 + 7 = 15. The name must still be
  // found, so the search has to be limited to the bytes that exist instead of giving up on the
  // claimed size.
  beyond_file.PatchU32BE(0, 0x7FFFFFF0);
  struct Case {
    const char* name;
    Bytes user_data;
    // True when the payload of "TAGS" contains the exact text SANYO, at any of the tried
    // positions: after 30 filler bytes, after 2, or filling the whole payload. The row "SANY0"
    // ends in a zero digit and must not match.
    bool sanyo;
    bool camera;
  } cases[] = {
      {"SANYO in the tags", BoxOf("TAGS", Bytes().Fill(30).Text("SANYO DIGITAL").Fill(3)), true,
       false},
      {"SANYO at the very end", BoxOf("TAGS", Bytes().Text("SANYO")), true, false},
      {"other maker", BoxOf("TAGS", Bytes().Text("SANY0 CAMERA")), false, false},
      {"tags claiming more than the file", beyond_file, true, false},
      {"AMBA", BoxOf("AMBA", Bytes().Fill(8)), false, true},
      {"QVMI", BoxOf("QVMI"), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto mp4 =
        ParseMp4(Concat({test::Ftyp("qt  "), test::Moov({AvcTrack(), BoxOf("udta", c.user_data)})}),
                 &result);
    ASSERT_EQ(result, kOk);
    // Comparing presence with the flag checks both directions: the mark must be there for the
    // maker's files and missing for the others, not stored as 0.
    EXPECT_EQ(HasProp(*mp4, TAV_PROP_SANYO_MARK), c.sanyo);
    if (c.sanyo) {
      EXPECT_EQ(IntProp(*mp4, TAV_PROP_SANYO_MARK), 1);
    }
    // The brand is "qt  " with a video track, which gives 259 by itself. Only a camera box raises
    // it to 264; the SANYO text leaves it alone.
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_FORMAT_CODE), c.camera ? 264 : 259);
    EXPECT_EQ(HasProp(*mp4, TAV_PROP_VIDEO_HANDLER), c.camera);
    if (c.camera) {
      EXPECT_EQ(TextProp(*mp4, TAV_PROP_VIDEO_HANDLER), "mbarella avc");
    }
    // These two marks stay absent in every row, including the ones with a camera box, whose effect
    // is limited to the format code and the handler text.
    EXPECT_FALSE(HasProp(*mp4, TAV_PROP_AMBARELLA_MARK));
    EXPECT_FALSE(HasProp(*mp4, TAV_PROP_CASIO_MARK));
  }
}

// A movie without a usable track is accepted only when the file was opened
// as MP4 and showed a file-type or movie box.
TEST(Mp4Parser, TracklessFiles) {
  TrackLayout text;
  // A "tx3g" text entry is neither video nor sound, so the movie has a track but none the parser
  // can use.
  text.entries = {BoxOf("tx3g", Bytes().Fill(30))};
  const Bytes text_movie = test::Moov({test::Mvhd(1000, 3000), test::Track(text)});
  struct Case {
    const char* name;
    Bytes file;
    // The code the file is opened with. The first two rows use the same bytes and differ only
    // here, 264 against 0, and that alone decides between acceptance and failure.
    uint32_t format_code;
    bool accepted;
  } cases[] = {
      {"text track", Concat({test::Ftyp("isom"), text_movie}), 264, true},
      {"text track, format not known", Concat({test::Ftyp("isom"), text_movie}), 0, false},
      {"movie box without a file type", text_movie, 264, true},
      {"file type only, as a cut download", test::Ftyp("mp42"), 264, true},
      {"empty file", Bytes(), 264, false},
      {"media data only", BoxOf("mdat", Bytes().Fill(64)), 264, false},
      {"not a box file", Bytes().Text("RIFF....AVI LIST"), 264, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    auto mp4 = ParseMp4(c.file, &result, c.format_code, 200);
    // Only success or failure is compared, so the test does not fix which error code a rejected
    // file returns.
    EXPECT_EQ(result == kOk, c.accepted);
    if (result != kOk) continue;
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_FORMAT_CODE), 264);
    EXPECT_EQ(IntProp(*mp4, TAV_PROP_SUBTYPE_CODE), 200);
    // An accepted file without a usable track keeps its codes but gets none of these properties.
    // Seekable is absent too, while files with tracks have it set to 1.
    for (int32_t id :
         {TAV_PROP_HAS_VIDEO, TAV_PROP_HAS_AUDIO, TAV_PROP_SEEKABLE, TAV_PROP_VIDEO_BIT_RATE})
      EXPECT_FALSE(HasProp(*mp4, id));
  }
}

TEST(Mp4Parser, DescriptorLengths) {
  struct Case {
    Bytes bytes;
    uint32_t length;
    int64_t consumed;
  } cases[] = {
      {{0x05}, 5, 1},
      {{0x80, 0x80, 0x80, 0x05}, 5, 4},
      {{0x81, 0x01}, 129, 2},
      {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
      {{0x80, 0x80, 0x80, 0x80, 0x05}, 0, 4},  // at most four bytes
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    test::VectorSource source(c.bytes);
    Reader reader(&source);
    EXPECT_EQ(ReadDescriptorLength(reader), c.length);
    EXPECT_EQ(reader.Tell(), c.consumed);
  }
}

// ---- Tags -----------------------------------------------------------------

// An "ilst" item: its box with one "data" box (type indicator, locale, value).
Bytes Item(const std::string& type, uint32_t data_type, const Bytes& value) {
  // The offsets matter to tests that patch an item: the item's header takes bytes 0 to 7, the
  // "data" header 8 to 15, then come the type at 16, the locale at 20 and the value at 24.
  return BoxOf(type, BoxOf("data", Bytes().U32BE(data_type).U32BE(0).Append(value)));
}
Bytes TextItem(const std::string& type, const std::string& text) {
  // Data type 1 marks UTF-8 text. The row with type 21 for the same tag shows that a text item of
  // another type is ignored.
  return Item(type, 1, Bytes().Text(text));
}
Bytes Meta(const Bytes& items) {
  // "meta" is a full box, with four bytes of version and flags before its children. The row "a
  // meta box cut short" builds a plain box with only two bytes, too few even for those.
  return test::FullBoxOf("meta", 0, Concat({test::Hdlr("mdir", ""), BoxOf("ilst", items)}));
}

TEST(Mp4Parser, ItemListTags) {
  // The literals for ART and alb are split after \xA9 because A and a are hex digits, and the
  // compiler would take them into the escape. The n of nam and the g of gen are not, so those can
  // stay whole.
  const Bytes tags = Concat({TextItem("\xA9nam", "Song"),
                             TextItem("\xA9"
                                      "ART",
                                      "Band"),
                             TextItem("\xA9"
                                      "alb",
                                      "Record"),
                             TextItem("\xA9gen", "Jazz")});
  // An item whose size is smaller than its own header ends the list.
  const Bytes small_item = Concat({TextItem("\xA9nam", "Song"),
                                   Bytes().U32BE(4).Text("\xA9"
                                                         "ART"),
                                   TextItem("\xA9"
                                            "alb",
                                            "Record")});
  // A "data" box claiming more than its item holds.
  Bytes long_data = TextItem("\xA9nam", "Song");
  // Offset 8 is the size of the "data" box inside the item. It was 8 + 8 + 4 = 20 and now claims
  // 4096, so the title must be dropped rather than read beyond the item.
  long_data.PatchU32BE(8, 0x1000);
  struct Case {
    const char* name;
    Bytes udta;
    const char* title;  // null: absent
    const char* artist;
    const char* album;
    const char* genre;
  };
  // The number in "gnre" is one more than the ID3 genre index: 9 means index 8, Jazz, while 0 has
  // no index and 149 would be index 148, past the table. In the second row the later text genre
  // does not replace the one already found. Where an undersized item ends the list, the title read
  // before it is kept.
  const Case cases[] = {
      {"ilst texts", BoxOf("udta", Meta(tags)), "Song", "Band", "Record", "Jazz"},
      {"gnre: an ID3 genre number from 1",
       BoxOf("udta",
             Meta(Concat({Item("gnre", 0, Bytes().U16BE(9)), TextItem("\xA9gen", "Later")}))),
       nullptr, nullptr, nullptr, "Jazz"},
      {"gnre 0 and beyond the table name nothing",
       BoxOf("udta", Meta(Concat({Item("gnre", 0, Bytes().U16BE(0)),
                                  Item("gnre", 0, Bytes().U16BE(149))}))),
       nullptr, nullptr, nullptr, nullptr},
      {"an item smaller than its header", BoxOf("udta", Meta(small_item)), "Song", nullptr, nullptr,
       nullptr},
      {"a data box longer than its item", BoxOf("udta", Meta(long_data)), nullptr, nullptr, nullptr,
       nullptr},
      {"a text item of another data type",
       BoxOf("udta", Meta(Item("\xA9nam", 21, Bytes().U32BE(7)))), nullptr, nullptr, nullptr,
       nullptr},
      {"an empty ilst", BoxOf("udta", Meta(Bytes())), nullptr, nullptr, nullptr, nullptr},
      {"a meta box cut short", BoxOf("udta", BoxOf("meta", Bytes().U16BE(0))), nullptr, nullptr,
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = 0;
    // The user data stands between the movie header and the sound track, so a parser that lost its
    // place in damaged tags would miss the track.
    auto mp4 = ParseMp4(
        Concat({test::Ftyp("M4A "), test::Moov({test::Mvhd(1000, 4000), c.udta, AacTrack()})}),
        &result);
    ASSERT_EQ(result, kOk);                             // tags never decide acceptance
    EXPECT_TRUE(HasProp(*mp4, TAV_PROP_AUDIO_FORMAT));  // the track after the tags is read
    // Pairs each property with its expected text; the artist tag is stored as the author. A null
    // text means that the property must be absent, so a tag that leaks into the wrong property is
    // caught as well.
    const std::pair<int32_t, const char*> expected[] = {{TAV_PROP_TITLE, c.title},
                                                        {TAV_PROP_AUTHOR, c.artist},
                                                        {TAV_PROP_ALBUM, c.album},
                                                        {TAV_PROP_GENRE, c.genre}};
    for (const auto& [id, text] : expected) test::ExpectTextOrAbsent(*mp4, id, text);
  }
}

}  // namespace
}  // namespace tav
