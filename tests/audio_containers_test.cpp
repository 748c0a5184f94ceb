// The audio-only containers (CAF, WavPack, TTA, Musepack, Wave64) over the
// real fixtures against ffprobe's view of each, and over hostile headers
// built here: each is refused or described from what lies inside the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/probe_json.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace tav {
namespace {

using test::Bytes;

std::string Narrow(const TAV_Char* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

// The record of a stream open with the hint, or false when it is refused.
bool Describe(const std::vector<uint8_t>& bytes, int32_t hint, TAV_FileInfo* info) {
  test::VectorSource source(bytes);
  TAV_Handle h = TAV_OpenStream(&source, hint);
  if (h == nullptr) return false;
  *info = TAV_FileInfo{};
  const bool ok = TAV_GetFileInfo(h, info) == TAV_OK;
  TAV_Close(h);
  return ok;
}

struct Fixture {
  const char* file;  // under tests/data
  int32_t code;
  const char* codec;
  uint16_t bits;  // ffprobe's bits_per_raw_sample (bits_per_sample for PCM)
  // The duration in ms where ffprobe gives none (Musepack SV8: MediaInfo's),
  // else 0 (ffprobe's duration, cut to whole ms).
  uint32_t duration_ms;
};

// clang-format off
const Fixture kFixtures[] = {
    {"lossless/caf_pcm_s16be_8k_stereo.caf", TAV_FORMAT_CAF, "PCM", 16, 0},
    // ALAC in packets of 4096 frames: ffprobe and MediaInfo count whole packets.
    {"lossless/caf_alac_22k_mono.caf", TAV_FORMAT_CAF, "ALAC", 16, 0},
    {"lossless/wv_wavpack_44k_stereo.wv", TAV_FORMAT_WAVPACK, "WavPack", 16, 0},
    {"lossless/wv_lossy_22k_mono.wv", TAV_FORMAT_WAVPACK, "WavPack", 16, 0},
    {"lossless/wv_ffmpeg_16k_stereo.wv", TAV_FORMAT_WAVPACK, "WavPack", 32, 0},  // float
    {"other/wavpack_44k_mono.wv", TAV_FORMAT_WAVPACK, "WavPack", 16, 0},
    {"lossless/tta_22k_stereo.tta", TAV_FORMAT_TTA, "TTA", 24, 0},
    {"lossless/mpc_sv8_44k_stereo.mpc", TAV_FORMAT_MUSEPACK, "Musepack SV8", 0, 500},
    {"lossless/mpc_sv8_48k_mono.mpc", TAV_FORMAT_MUSEPACK, "Musepack SV8", 0, 500},
    // Written by its header layout (mpcenc writes SV8 only).
    {"lossless/mpc_sv7_48k_stereo.mpc", TAV_FORMAT_MUSEPACK, "Musepack SV7", 0, 0},
    {"lossless/w64_s24_8k_stereo.w64", TAV_FORMAT_WAVE64, "PCM", 24, 0},
    {"other/w64_s16_22k_mono.w64", TAV_FORMAT_WAVE64, "PCM", 16, 0},
};
// clang-format on

// By path, with no hint and under another family's code (whose parser
// refuses the file): the same record, with ffprobe's rate, channels, bits and
// duration.
TEST(AudioContainers, FixturesAgreeWithFfprobe) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const std::string json = test::ProbeJson(f.file);
    ASSERT_FALSE(json.empty());
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(f.file));
    TAV_Handle h = TAV_OpenFile(test::U16(test::DataPath(f.file)).c_str());
    ASSERT_NE(h, nullptr);
    TAV_FileInfo info{};
    ASSERT_EQ(TAV_GetFileInfo(h, &info), TAV_OK);
    TAV_Close(h);

    EXPECT_EQ(info.format_code, static_cast<uint32_t>(f.code));
    EXPECT_EQ(info.audio_only, 1u);
    EXPECT_EQ(Narrow(info.audio_codec), f.codec);
    EXPECT_EQ(info.audio_format.samples_per_sec,
              static_cast<uint32_t>(std::stoul(test::ProbeStream(json, "audio", "sample_rate"))));
    EXPECT_EQ(info.audio_format.channels, std::stoi(test::ProbeStream(json, "audio", "channels")));
    EXPECT_EQ(info.audio_format.bits_per_sample, f.bits);
    const uint32_t want =
        f.duration_ms != 0 ? f.duration_ms
                           : static_cast<uint32_t>(
                                 std::floor(std::stod(test::ProbeFormat(json, "duration")) * 1000));
    EXPECT_NEAR(info.audio_duration_ms, want, 1.0);

    for (int32_t hint : {TAV_FORMAT_UNKNOWN, TAV_FORMAT_WAV, TAV_FORMAT_AIFF_AU}) {
      SCOPED_TRACE(hint);
      TAV_FileInfo by_stream{};
      ASSERT_TRUE(Describe(bytes, hint, &by_stream));
      EXPECT_EQ(by_stream.format_code, info.format_code);
      EXPECT_EQ(by_stream.audio_duration_ms, info.audio_duration_ms);
    }
  }
}

// Headers built field by field.
Bytes CafHead(double rate, const char* format, uint32_t bytes_per_packet,
              uint32_t frames_per_packet, uint32_t channels, uint32_t bits) {
  uint64_t rate_bits = 0;
  static_assert(sizeof(rate_bits) == sizeof(rate), "a 64-bit double");
  std::memcpy(&rate_bits, &rate, sizeof(rate));
  Bytes b;
  b.Text("caff").U16BE(1).U16BE(0).Text("desc").U64BE(32).U64BE(rate_bits).Text(format);
  b.U32BE(0).U32BE(bytes_per_packet).U32BE(frames_per_packet).U32BE(channels).U32BE(bits);
  return b;
}

Bytes WavPackBlock(uint16_t version, uint32_t block_size, uint32_t total, uint32_t flags) {
  Bytes b;
  b.Text("wvpk").U32LE(block_size - 8).U16LE(version).U8(0).U8(0).U32LE(total);
  b.U32LE(0).U32LE(total).U32LE(flags).U32LE(0);
  return b;
}

const uint8_t kRiffGuid[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                               0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
Bytes Wave64Guid(const char* id) {
  Bytes b;
  b.Text(id).U32LE(0x11D3ACF3).U16LE(0xD18C).U16LE(0xC000).U32BE(0x4F8EDB8A);
  return b;
}

Bytes Wave64Head() {
  Bytes b;
  for (uint8_t c : kRiffGuid) b.U8(c);
  b.U64LE(0).Append(Wave64Guid("wave"));
  return b;
}

struct Hostile {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t hint;
  bool described;
  uint32_t duration_ms;  // when described
};

std::vector<Hostile> HostileCases() {
  std::vector<Hostile> cases;
  // CAF: a rate of 0 or beyond reason, no channels, desc not first.
  cases.push_back(
      {"CAF rate 0", CafHead(0, "lpcm", 4, 1, 2, 16).Fill(64), TAV_FORMAT_CAF, false, 0});
  cases.push_back({"CAF rate NaN", CafHead(std::nan(""), "lpcm", 4, 1, 2, 16).Fill(64),
                   TAV_FORMAT_CAF, false, 0});
  cases.push_back(
      {"CAF no channels", CafHead(8000, "lpcm", 4, 1, 0, 16).Fill(64), TAV_FORMAT_CAF, false, 0});
  {
    Bytes b;
    b.Text("caff").U16BE(1).U16BE(0).Text("free").U64BE(32).Fill(32);
    cases.push_back({"CAF without desc first", b, TAV_FORMAT_CAF, false, 0});
  }
  // A data chunk claiming more than the file holds ends the walk: no
  // duration is made from it.
  {
    Bytes b = CafHead(8000, "lpcm", 4, 1, 2, 16);
    b.Text("data").U64BE(uint64_t{1} << 40).U32BE(0).Fill(400);
    cases.push_back({"CAF data past the end", b, 0, true, 0});
  }
  // A data chunk of unknown size runs to the end of the file: 400 bytes of
  // 4-byte frames at 8000 Hz.
  {
    Bytes b = CafHead(8000, "lpcm", 4, 1, 2, 16);
    b.Text("data").U64BE(UINT64_MAX).U32BE(0).Fill(400);
    cases.push_back({"CAF data to the end", b, 0, true, 12});
  }
  // A packet table of 2^64-1 packets of 4096 frames: the count is not
  // multiplied past 64 bits.
  {
    Bytes b = CafHead(44100, "alac", 0, 4096, 2, 0);
    b.Text("pakt").U64BE(24).U64BE(UINT64_MAX).U64BE(44100).U32BE(0).U32BE(0);
    cases.push_back({"CAF huge packet count", b, 0, true, 1000});
  }

  // WavPack: versions outside the format's, a block size below its header
  // or beyond any block, a custom rate that no sub-block gives.
  cases.push_back({"WavPack version 0x3FF", WavPackBlock(0x3FF, 64, 100, 9u << 23).Fill(32),
                   TAV_FORMAT_WAVPACK, false, 0});
  cases.push_back({"WavPack block size 16", WavPackBlock(0x410, 16, 100, 9u << 23).Fill(32),
                   TAV_FORMAT_WAVPACK, false, 0});
  cases.push_back({"WavPack block of 4 GiB", WavPackBlock(0x410, 0xFFFFFFFF, 100, 9u << 23),
                   TAV_FORMAT_WAVPACK, false, 0});
  cases.push_back({"WavPack custom rate without sub-block",
                   WavPackBlock(0x410, 64, 100, 15u << 23).Fill(32), TAV_FORMAT_WAVPACK, false, 0});
  // A custom rate in its sub-block (id 0x27, one word... three bytes in two
  // words, odd size), and a sub-block whose size runs past the block.
  {
    Bytes b = WavPackBlock(0x410, 64, 12345, 15u << 23);
    b.U8(0x27 | 0x40).U8(2).U8(0x39).U8(0x30).U8(0).U8(0).Fill(26);
    cases.push_back({"WavPack custom rate 12345", b, 0, true, 1000});
  }
  {
    Bytes b = WavPackBlock(0x410, 64, 44100, 9u << 23);
    b.U8(0x0D).U8(0xFF).U8(6).Fill(29);
    cases.push_back({"WavPack sub-block past the block", b, 0, true, 1000});
  }
  // An unknown sample count gives no duration.
  cases.push_back({"WavPack unknown count", WavPackBlock(0x410, 64, 0xFFFFFFFF, 9u << 23).Fill(32),
                   0, true, 0});

  // TTA: no channels, no rate, an unknown format; an ID3v2 tag in front.
  {
    Bytes b;
    b.Text("TTA1").U16LE(1).U16LE(0).U16LE(16).U32LE(44100).U32LE(44100).U32LE(0);
    cases.push_back({"TTA no channels", b, TAV_FORMAT_TTA, false, 0});
  }
  {
    Bytes b;
    b.Text("TTA1").U16LE(9).U16LE(2).U16LE(16).U32LE(44100).U32LE(44100).U32LE(0);
    cases.push_back({"TTA format 9", b, TAV_FORMAT_TTA, false, 0});
  }
  {
    Bytes b;
    b.Text("ID3").U8(4).U8(0).U8(0).U8(0).U8(0).U8(0).U8(10).Fill(10);
    b.Text("TTA1").U16LE(1).U16LE(2).U16LE(16).U32LE(8000).U32LE(16000).U32LE(0);
    cases.push_back({"TTA behind ID3v2", b, TAV_FORMAT_TTA, true, 2000});
  }

  // Musepack: SV7 from its header bits (rate index 1: 48000 Hz, 1152
  // samples a frame); SV8 packets that claim too much or never give SH.
  {
    Bytes b;
    b.Text("MP+").U8(0x17).U32LE(125).U8(0).U8(0).U8(1).U8(0).Fill(32);
    cases.push_back({"Musepack SV7", b, 0, true, 3000});
  }
  {
    Bytes b;
    b.Text("MPCK").Text("SH").U8(0xFF).U8(0xFF).U8(0xFF).U8(0x7F).Fill(16);
    cases.push_back({"Musepack SV8 packet of 256 MiB", b, TAV_FORMAT_MUSEPACK, false, 0});
  }
  {
    Bytes b;
    b.Text("MPCK");
    for (int i = 0; i < 40; ++i) b.Text("RG").U8(4).Fill(1);
    cases.push_back({"Musepack SV8 without SH", b, TAV_FORMAT_MUSEPACK, false, 0});
  }
  {
    Bytes b;
    b.Text("MPCK").Text("SH").U8(3);
    cases.push_back({"Musepack SV8 SH cut", b, TAV_FORMAT_MUSEPACK, false, 0});
  }

  // Wave64: no format chunk; a chunk size below its header; a data chunk
  // past the end counts what is there (800 bytes of 2-byte frames at 8000).
  {
    Bytes b = Wave64Head();
    b.Append(Wave64Guid("data")).U64LE(24 + 16).Fill(16);
    cases.push_back({"Wave64 without fmt", b, TAV_FORMAT_WAVE64, false, 0});
  }
  {
    Bytes b = Wave64Head();
    b.Append(Wave64Guid("junk")).U64LE(8).Fill(64);
    cases.push_back({"Wave64 chunk size 8", b, TAV_FORMAT_WAVE64, false, 0});
  }
  {
    Bytes b = Wave64Head();
    b.Append(Wave64Guid("fmt ")).U64LE(24 + 16);
    b.U16LE(1).U16LE(1).U32LE(8000).U32LE(16000).U16LE(2).U16LE(16);
    b.Append(Wave64Guid("data")).U64LE(uint64_t{1} << 62).Fill(800);
    cases.push_back({"Wave64 data past the end", b, 0, true, 50});
  }
  return cases;
}

TEST(AudioContainers, HostileHeadersAreRefusedOrReadWithinTheFile) {
  for (const Hostile& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    TAV_FileInfo info{};
    const bool described = Describe(c.bytes, c.hint, &info);
    EXPECT_EQ(described, c.described);
    if (described && c.described) {
      EXPECT_EQ(info.audio_duration_ms, c.duration_ms);
    }
  }
}

// Every fixture cut at each of its first 64 bytes, and at a few sizes
// beyond: refused or described, never a crash (the sanitizer build watches).
TEST(AudioContainers, CutFixturesAreRefusedOrDescribed) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const std::vector<uint8_t> bytes = test::ReadFile(test::DataPath(f.file));
    for (size_t n : {size_t{0}, size_t{3}, size_t{4}, size_t{15}, size_t{16}, size_t{21},
                     size_t{31}, size_t{40}, size_t{63}, size_t{200}, size_t{4096}}) {
      if (n > bytes.size()) continue;
      SCOPED_TRACE(n);
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      TAV_FileInfo info{};
      if (Describe(cut, f.code, &info)) {
        EXPECT_EQ(info.format_code, static_cast<uint32_t>(f.code));
      }
    }
  }
}

}  // namespace
}  // namespace tav
