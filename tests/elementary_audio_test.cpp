// Bare elementary audio streams: the real files against ffprobe, the frame
// headers and walk on built bytes (estimates beyond the head, tags larger
// than the head, frames that do not follow), and the cascade reaching them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "detect/cascade.h"
#include "parsers/audio/audio_sync_frames.h"
#include "parsers/audio/elementary_audio_parser.h"
#include "support/probe_json.h"
#include "support/test_support.h"

namespace tav {
namespace {

using test::Bytes;

std::unique_ptr<ElementaryAudioParser> Parse(const std::vector<uint8_t>& bytes, int32_t* rc) {
  return test::RunParser<ElementaryAudioParser>(bytes, rc);
}

std::vector<uint8_t> Fixture(const std::string& name) {
  return test::ReadFile(test::DataPath("elementary/" + name));
}

// ---- Real files -------------------------------------------------------------

// Rate and channels as ffprobe gives them; durations and bit rates as the
// frames say.  ffprobe has no duration for LOAS, TrueHD and MLP, and
// estimates AMR's from a bit rate (1.032 s for 50 frames of 20 ms, where
// MediaInfo says 1.000).
TEST(ElementaryAudio, RealFilesAgainstFfprobe) {
  struct Case {
    const char* file;
    int64_t format_code;
    int64_t subtype_code;  // -1: none
    const char* codec;
    int64_t duration_ms;
    int64_t bit_rate;
    bool ffprobe_rates;  // ffprobe's duration and bit rate agree
  };
  const Case cases[] = {
      {"aac_adts_44k_stereo.aac", 4, 300, "AAC LC", 1044, 94600, true},
      {"aac_adts_48k_51.aac", 4, 300, "AAC LC", 533, 184170, true},
      {"aac_adts_id3v2.aac", 4, 300, "AAC LC", 557, 0, true},
      {"aac_adts_pce_21.aac", 4, 300, "AAC LC", 533, 129300, true},
      {"aac_adts_pce_61.aac", 4, 300, "AAC LC", 533, 127440, true},
      {"aac_loas_48k_stereo.latm", 4, 300, "AAC LC", 1024, 0, false},
      {"ac3_48k_stereo.ac3", 4, 303, "AC-3", 1024, 192000, true},
      {"ac3_44k_51.ac3", 4, 303, "AC-3", 522, 0, true},
      {"eac3_48k_51.eac3", 4, 304, "E-AC-3", 512, 256000, true},
      {"dts_48k_51.dts", 1027, -1, "DTS", 501, 0, true},
      {"dts_48k_stereo.dts", 1027, -1, "DTS", 1002, 768000, true},
      {"truehd_48k_stereo.thd", 4, 305, "TrueHD", 500, 0, false},
      {"mlp_48k_stereo.mlp", 4, 305, "MLP", 500, 0, false},
      {"amr_nb_122.amr", 4, 301, "AMR-NB", 1000, 12800, false},
      {"amr_wb_2385.awb", 4, 301, "AMR-WB", 500, 24400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string probe = test::ProbeJson(std::string("elementary/") + c.file);
    ASSERT_FALSE(probe.empty());
    int32_t rc = 0;
    auto p = Parse(Fixture(c.file), &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_FORMAT_CODE), c.format_code);
    if (c.subtype_code >= 0) {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_SUBTYPE_CODE), c.subtype_code);
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_SUBTYPE_CODE));
    }
    EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.codec);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_HAS_VIDEO), 0);
    const AudioFormatRecord f = test::AudioProp(*p);
    EXPECT_EQ(std::to_string(f.samples_per_sec), test::ProbeStream(probe, "audio", "sample_rate"));
    EXPECT_EQ(std::to_string(f.channels), test::ProbeStream(probe, "audio", "channels"));
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_DURATION), c.duration_ms);
    if (c.ffprobe_rates) {
      const double seconds = std::stod(test::ProbeFormat(probe, "duration"));
      EXPECT_EQ(c.duration_ms, static_cast<int64_t>(std::floor(seconds * 1000)));
    }
    const int64_t bit_rate = test::IntProp(*p, TAV_PROP_AUDIO_BIT_RATE);
    if (c.bit_rate != 0) {
      EXPECT_EQ(bit_rate, c.bit_rate);
    }
    // Within half a percent of ffprobe's stream bit rate (DTS: its nominal
    // 1411.2 kbit/s; the frames hold 1413 kbit/s, as MediaInfo says).  For
    // AMR ffprobe leaves out the frame header bytes (12400 for 12.2 kbit/s
    // frames of 32 bytes; MediaInfo says 12800).
    const std::string probe_rate = test::ProbeStream(probe, "audio", "bit_rate");
    if (c.ffprobe_rates && !probe_rate.empty()) {
      EXPECT_NEAR(static_cast<double>(bit_rate), std::stod(probe_rate),
                  std::stod(probe_rate) / 200);
    }
  }
}

TEST(ElementaryAudio, Id3v2TagInFrontGivesItsTexts) {
  int32_t rc = 0;
  auto p = Parse(Fixture("aac_adts_id3v2.aac"), &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::TextProp(*p, TAV_PROP_TITLE), "Fixture Title");
}

// ---- Built bytes -----------------------------------------------------------

// n copies of the first frame of a fixture.
std::vector<uint8_t> Repeat(const std::vector<uint8_t>& file, uint32_t frame_bytes, uint32_t n) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < n; ++i) out.insert(out.end(), file.begin(), file.begin() + frame_bytes);
  return out;
}

// An ADTS header (no CRC): AAC LC, 48 kHz, stereo, frame_length bytes.
Bytes AdtsFrame(uint32_t frame_length) {
  Bytes b;
  b.U8(0xFF).U8(0xF1).U8(0x4C).U8(0x80 | ((frame_length >> 11) & 3));
  b.U8((frame_length >> 3) & 0xFF).U8(((frame_length & 7) << 5) | 0x1F).U8(0xFC);
  b.Fill(frame_length > 7 ? frame_length - 7 : 0);
  return b;
}

TEST(ElementaryAudio, BuiltStreams) {
  const std::vector<uint8_t> ac3 = Fixture("ac3_48k_stereo.ac3");  // 768-byte frames, 32 ms
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool accepted;
    int64_t duration_ms;  // -1: none
    const char* codec = nullptr;
  };
  Bytes two_adts = AdtsFrame(100).Append(AdtsFrame(120));
  Bytes adts_then_junk = AdtsFrame(100).Fill(200, 0x11);
  Bytes adts_too_long = AdtsFrame(100);
  adts_too_long.data()[4] = 0xFF;  // a length past the end of the file
  // A DTS core frame (1024 bytes, 512 samples) with an extension substream
  // of 256 bytes after it: header size 15, frame size 256 (8 and 16 bits).
  const std::vector<uint8_t> dts = Fixture("dts_48k_stereo.dts");
  Bytes dts_hd =
      Bytes().Append(Repeat(dts, 1024, 1)).U32BE(0x64582025).U8(0).U8(0x01).U8(0xE0).U8(0x1F);
  dts_hd.U8(0xE0).Fill(256 - 9);
  Bytes dts_hd_stream = Bytes(dts_hd).Append(dts_hd);
  // A TrueHD stream whose first unit has no major sync.
  Bytes no_major_sync = Bytes().U16BE(0x0010).U16BE(0).Fill(28).U16BE(0x0010).U16BE(0).Fill(28);
  // LOAS whose first frame reuses a configuration it never had.
  Bytes loas_reuse = Bytes().U8(0x56).U8(0xE0).U8(8).U8(0x80).Fill(7);
  loas_reuse.Append(Bytes(loas_reuse));
  const Case cases[] = {
      {"two ADTS frames", two_adts, true, 42, "AAC LC"},
      {"one ADTS frame, the whole file", AdtsFrame(100), true, 21, "AAC LC"},
      {"an ADTS frame, then bytes that are no frame", adts_then_junk, false, -1},
      {"an ADTS frame longer than the file", adts_too_long, false, -1},
      {"AC-3 beyond the head: the size at the walk's rate", Repeat(ac3, 768, 1500), true, 48000,
       "AC-3"},
      {"AC-3 with its last frame cut", Bytes().Append(Repeat(ac3, 768, 10)).Fill(100), true, 324,
       "AC-3"},
      {"AC-3 frame size code out of the table",
       Bytes().U8(0x0B).U8(0x77).U16BE(0).U8(0x3F).U8(0x40).Fill(2000), false, -1},
      {"DTS core with an extension substream", dts_hd_stream, true, 21, "DTS-HD"},
      {"MLP units without a major sync first", no_major_sync, false, -1},
      {"LOAS frames that reuse an unknown configuration", loas_reuse, false, -1},
      {"AMR magic alone", Bytes().Text("#!AMR\n"), true, 0, "AMR-NB"},
      {"empty", {}, false, -1},
      {"zeros", Bytes().Fill(4096), false, -1},
      {"text", Bytes().Text("#!/bin/sh\necho hello\n"), false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = Parse(c.file, &rc);
    EXPECT_EQ(rc == kOk, c.accepted);
    if (rc != kOk) continue;
    if (c.codec != nullptr) {
      EXPECT_EQ(test::TextProp(*p, TAV_PROP_AUDIO_CODEC), c.codec);
    }
    if (c.duration_ms >= 0) {
      EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
    } else {
      EXPECT_FALSE(test::HasProp(*p, TAV_PROP_DURATION));
    }
  }
}

// An E-AC-3 dependent substream header (48 kHz, six blocks, 2/0, no LFE)
// whose channel map names the given speaker locations; zeros after it.
Bytes Eac3Dependent(uint32_t frame_bytes, uint16_t channel_map) {
  const uint32_t words = frame_bytes / 2 - 1;
  Bytes b;
  b.U8(0x0B).U8(0x77).U8(0x40 | ((words >> 8) & 7)).U8(words & 0xFF);
  b.U8(0x34).U8(0x87);  // fscod 0, numblkscod 3, acmod 2; bsid 16, dialnorm 31
  b.U8(0xD0 | (channel_map >> 12)).U8((channel_map >> 4) & 0xFF).U8((channel_map & 0xF) << 4);
  return b.Fill(frame_bytes - 9);
}

// The bytes of a 16-bit DTS stream in the 14-bit form: each 14 bits in a
// 16-bit word (sign-extended), big- or little-endian.
std::vector<uint8_t> Dts14Bit(const std::vector<uint8_t>& bytes, bool little_endian) {
  std::vector<uint8_t> out;
  uint32_t acc = 0, held = 0;
  auto put = [&](uint32_t word) {
    if (word & 0x2000) word |= 0xC000;
    const auto hi = static_cast<uint8_t>(word >> 8), lo = static_cast<uint8_t>(word);
    out.push_back(little_endian ? lo : hi);
    out.push_back(little_endian ? hi : lo);
  };
  for (uint8_t byte : bytes) {
    acc = (acc << 8) | byte;
    held += 8;
    if (held >= 14) {
      held -= 14;
      put((acc >> held) & 0x3FFF);
    }
  }
  if (held > 0) put((acc << (14 - held)) & 0x3FFF);
  return out;
}

// Built streams whose channels need more than the first header, and DTS
// forms beyond the 16-bit core, against what ffprobe and MediaInfo say of
// the same bytes: E-AC-3 5.1 with a dependent substream after each frame
// (7.1, 10 and 7 channels; the dependent frames add bytes but no time), the
// 14-bit forms of a DTS stream padded to 1029-byte frames (1176 bytes each
// stored; MediaInfo 1003 ms, 882 kbit/s), and DTS-HD extension substreams
// without a core, which tell no rate or channels here: refused.
TEST(ElementaryAudio, ChannelsBeyondTheFirstHeaderAndOtherDtsForms) {
  const std::vector<uint8_t> eac3 = Fixture("eac3_48k_51.eac3");  // 16 frames of 1024 bytes
  auto with_dependents = [&](uint16_t channel_map) {
    Bytes b;
    for (uint32_t i = 0; i < 16; ++i) {
      b.Append(std::vector<uint8_t>(eac3.begin() + i * 1024, eac3.begin() + (i + 1) * 1024));
      b.Append(Eac3Dependent(256, channel_map));
    }
    return b.data();
  };
  // The 16-bit frames of a DTS stream, each padded to 1029 bytes with its
  // frame size saying so (1029 bytes take 588 words of 14 bits).
  const std::vector<uint8_t> dts = Fixture("dts_48k_stereo.dts");  // 94 frames of 1024 bytes
  std::vector<uint8_t> padded;
  for (uint32_t i = 0; i < 94; ++i) {
    std::vector<uint8_t> frame(dts.begin() + i * 1024, dts.begin() + (i + 1) * 1024);
    frame.resize(1029);
    const uint32_t size = 1029 - 1;
    frame[5] = static_cast<uint8_t>((frame[5] & 0xFC) | (size >> 12));
    frame[6] = static_cast<uint8_t>(size >> 4);
    frame[7] = static_cast<uint8_t>((frame[7] & 0x0F) | ((size & 0xF) << 4));
    padded.insert(padded.end(), frame.begin(), frame.end());
  }
  // Extension substreams alone: header 16 bytes, frame 2048 (8 and 16 bits).
  Bytes no_core;
  for (int i = 0; i < 20; ++i)
    no_core.U32BE(0x64582025).U8(0).U8(0x03).U8(0xC7).U8(0xFF).U8(0xE0).Fill(2048 - 9);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool accepted;
    uint32_t channels;
    int64_t duration_ms;
    int64_t bit_rate;
  };
  const Case cases[] = {
      {"E-AC-3 5.1 and back surrounds (7.1)", with_dependents(0x0200), true, 8, 512, 320000},
      {"E-AC-3 5.1 and a map repeating L, C, R", with_dependents(0xE200), true, 8, 512, 320000},
      {"E-AC-3 5.1 and wide and front height pairs", with_dependents(0x0030), true, 10, 512,
       320000},
      {"E-AC-3 5.1 and a second LFE", with_dependents(0x0002), true, 7, 512, 320000},
      {"DTS 14-bit big-endian", Dts14Bit(padded, false), true, 2, 1002, 882000},
      {"DTS 14-bit little-endian", Dts14Bit(padded, true), true, 2, 1002, 882000},
      {"DTS-HD substreams without a core", no_core.data(), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = 0;
    auto p = Parse(c.file, &rc);
    EXPECT_EQ(rc == kOk, c.accepted);
    if (rc != kOk) continue;
    EXPECT_EQ(test::AudioProp(*p).channels, c.channels);
    EXPECT_EQ(test::AudioProp(*p).samples_per_sec, 48000u);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), c.duration_ms);
    EXPECT_EQ(test::IntProp(*p, TAV_PROP_AUDIO_BIT_RATE), c.bit_rate);
  }
  // Through the cascade too: the 14-bit header is longer than the head the
  // signature tests see.
  const std::vector<uint8_t> dts14 = Dts14Bit(padded, false);
  EXPECT_EQ(ElementaryAudioSignature(dts14.data(), 16), Verdict::kCannotTell);
}

// A tag longer than the view of the head: the frames are found after it.
TEST(ElementaryAudio, TagLongerThanTheHead) {
  const std::vector<uint8_t> ac3 = Fixture("ac3_48k_stereo.ac3");
  const uint32_t body = 700 * 1024;
  Bytes file = Bytes().Text("ID3").U8(3).U8(0).U8(0);
  file.U8((body >> 21) & 0x7F).U8((body >> 14) & 0x7F).U8((body >> 7) & 0x7F).U8(body & 0x7F);
  file.Fill(body).Append(ac3);
  int32_t rc = 0;
  auto p = Parse(file, &rc);
  ASSERT_EQ(rc, kOk);
  EXPECT_EQ(test::IntProp(*p, TAV_PROP_DURATION), 1024);
  EXPECT_EQ(test::AudioProp(*p).channels, 2);
}

// A caller's source that does not know its size: the duration only when the
// frames walked end the data.
TEST(ElementaryAudio, SourceOfUnknownSize) {
  class UnsizedSource final : public ByteSource {
   public:
    explicit UnsizedSource(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
    uint64_t TAV_MEMBERCALL GetSize() override { return 0; }
    int32_t TAV_MEMBERCALL Read(void* d, uint32_t n, uint32_t* got) override {
      return inner_.Read(d, n, got);
    }
    int32_t TAV_MEMBERCALL Seek(int64_t o, int32_t w) override { return inner_.Seek(o, w); }
    const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
    void TAV_MEMBERCALL Release(uint32_t) override {}

   private:
    test::VectorSource inner_;
  };
  const std::vector<uint8_t> ac3 = Fixture("ac3_48k_stereo.ac3");
  for (uint32_t frames : {10u, 1500u}) {
    SCOPED_TRACE(frames);
    UnsizedSource source(Repeat(ac3, 768, frames));
    Reader reader(&source);
    ElementaryAudioParser p(&reader);
    ASSERT_EQ(p.Parse(), kOk);
    if (frames == 10) {
      EXPECT_EQ(test::IntProp(p, TAV_PROP_DURATION), 320);
    } else {
      EXPECT_FALSE(test::HasProp(p, TAV_PROP_DURATION));
    }
  }
}

// ---- The cascade --------------------------------------------------------------

// Each file by its own name, under a name that says nothing, and as a
// caller's source without a hint: the content pass tries these streams
// before the MPEG scanners, which took some of them for MPEG audio.
TEST(ElementaryAudio, ReachedByNameAndByContent) {
  const char* files[] = {"aac_adts_44k_stereo.aac",  "aac_adts_id3v2.aac",
                         "aac_loas_48k_stereo.latm", "ac3_44k_51.ac3",
                         "eac3_48k_51.eac3",         "dts_48k_51.dts",
                         "truehd_48k_stereo.thd",    "mlp_48k_stereo.mlp",
                         "amr_nb_122.amr",           "amr_wb_2385.awb"};
  for (const char* file : files) {
    const std::vector<uint8_t> bytes = Fixture(file);
    const int64_t code =
        std::string(file).rfind("dts", 0) == 0 ? TAV_FORMAT_DTS : TAV_FORMAT_RAW_AUDIO;
    const std::string stem = std::string(file).substr(0, std::string(file).rfind('.'));
    for (const std::string& name : {std::string(file), stem + ".bin"}) {
      SCOPED_TRACE(name);
      TAV_Handle h = TAV_OpenFile(test::U16(test::WriteTempFile(name, bytes)).c_str());
      ASSERT_NE(h, nullptr);
      TAV_FileInfo info{};
      TAV_GetFileInfo(h, &info);
      EXPECT_EQ(info.format_code, code);
      TAV_Close(h);
    }
    SCOPED_TRACE(std::string(file) + " as a caller's source");
    test::VectorSource source(bytes);
    TAV_Handle h = TAV_OpenStream(&source, TAV_FORMAT_UNKNOWN);
    ASSERT_NE(h, nullptr);
    TAV_FileInfo info{};
    TAV_GetFileInfo(h, &info);
    EXPECT_EQ(info.format_code, code);
    TAV_Close(h);
  }
}

// The speakers each frame header names, by ffprobe's layout names.
TEST(ElementaryAudioFiles, ChannelLayoutsAsFfprobeNamesThem) {
  struct Row {
    const char* fixture;
    const char16_t* layout;
  };
  const Row rows[] = {
      {"elementary/aac_adts_48k_51.aac", u"5.1"},
      {"elementary/aac_adts_pce_21.aac", u"2.1"},
      {"elementary/ac3_44k_51.ac3", u"5.1(side)"},
      {"elementary/eac3_48k_51.eac3", u"5.1(side)"},
      {"elementary/dts_48k_51.dts", u"5.1(side)"},
      {"elementary/aac_adts_44k_stereo.aac", u"stereo"},
  };
  for (const Row& row : rows) {
    const std::string path = test::DataPath(row.fixture);
    const std::u16string wide(path.begin(), path.end());
    TAV_Handle h = TAV_OpenFile(reinterpret_cast<const TAV_Char*>(wide.c_str()));
    ASSERT_NE(h, nullptr) << row.fixture;
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    ASSERT_EQ(
        TAV_GetProperty(h, TAV_STREAM_PROP(0, TAV_STREAM_CHANNEL_LAYOUT), &type, &data, &size),
        TAV_OK)
        << row.fixture;
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(data), static_cast<size_t>(size)),
              row.layout)
        << row.fixture;
    TAV_Close(h);
  }
}

}  // namespace
}  // namespace tav
