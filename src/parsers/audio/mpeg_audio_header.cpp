#include "parsers/audio/mpeg_audio_header.h"

#include "io/byte_search.h"
#include "io/reader.h"

namespace tav {
namespace {

// Bit rates in kbit/s by row and bit-rate index 0-15; index 0 (free format)
// and 15 (forbidden) give 0.
constexpr uint16_t kBitRates[5][16] = {
    // MPEG-1 Layer I
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    // MPEG-1 Layer II
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    // MPEG-1 Layer III
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    // MPEG-2 and MPEG-2.5 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    // MPEG-2 and MPEG-2.5 Layers II and III
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Sample rates in Hz by version field and sample-rate index 0-3.
constexpr uint32_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 0},   // MPEG-2.5
    {0, 0, 0, 0},              // reserved
    {22050, 24000, 16000, 0},  // MPEG-2
    {44100, 48000, 32000, 0},  // MPEG-1
};

// Channels by channel mode: stereo, joint stereo, dual channel, single.
constexpr uint32_t kChannels[4] = {2, 2, 2, 1};

// Texts by version field and by layer field.
constexpr const char16_t* kVersionTexts[4] = {u"MPEG-2.5", u"", u"MPEG-2", u"MPEG-1"};
constexpr const char16_t* kLayerTexts[4] = {u"", u" layer 3", u" layer 2", u" layer 1"};

// Frame-start tests on the second and third header bytes.
bool IsSecondHeaderByte(uint8_t b) {
  return (b & 0xE0) == 0xE0      // the last three sync bits
         && (b & 0x18) != 0x08   // version not reserved
         && (b & 0x06) != 0x00;  // layer not 0
}

bool IsThirdHeaderByte(uint8_t b) {
  return (b & 0xF0) != 0x00      // bit-rate index not free format
         && (b & 0xF0) != 0xF0   // nor forbidden
         && (b & 0x0C) != 0x0C;  // sample-rate index not reserved
}

}  // namespace

uint32_t MpegAudioBitRateKbps(uint32_t h) {
  const uint32_t version = MpegAudioVersion(h);
  const uint32_t layer = MpegAudioLayer(h);
  if (version == kMpegVersionReserved || layer == kMpegLayerReserved) return 0;
  int row;
  if (version == kMpegVersion1) {
    row = layer == kMpegLayer1 ? 0 : layer == kMpegLayer2 ? 1 : 2;
  } else {
    row = layer == kMpegLayer1 ? 3 : 4;
  }
  return kBitRates[row][MpegAudioBitRateIndex(h)];
}

uint32_t MpegAudioSampleRate(uint32_t h) {
  return kSampleRates[MpegAudioVersion(h)][MpegAudioSampleRateIndex(h)];
}

uint32_t MpegAudioChannels(uint32_t h) {
  return kChannels[MpegAudioChannelMode(h)];
}

const char16_t* MpegAudioVersionText(uint32_t h) {
  return kVersionTexts[MpegAudioVersion(h)];
}

const char16_t* MpegAudioLayerText(uint32_t h) {
  return kLayerTexts[MpegAudioLayer(h)];
}

std::u16string MpegAudioCodecName(uint32_t h) {
  return std::u16string(MpegAudioVersionText(h)) + MpegAudioLayerText(h);
}

uint32_t MpegAudioFrameLength(uint32_t h) {
  const uint32_t rate = MpegAudioSampleRate(h);
  uint32_t length = rate == 0 ? 0 : MpegAudioBitRateKbps(h) * 144000 / rate;
  if (MpegAudioPadding(h)) length += MpegAudioLayer(h) == kMpegLayer1 ? 4 : 1;
  return length;
}

bool IsMpegAudioHeader(uint32_t h) {
  return (h >> 24) == 0xFF && IsSecondHeaderByte(static_cast<uint8_t>(h >> 16)) &&
         IsThirdHeaderByte(static_cast<uint8_t>(h >> 8));
}

uint32_t MpegAudioFrameBytes(uint32_t h) {
  const uint32_t rate = MpegAudioSampleRate(h);
  const uint32_t bit_rate = MpegAudioBitRateKbps(h) * 1000;
  if (rate == 0 || bit_rate == 0) return 0;
  const bool padded = MpegAudioPadding(h);
  if (MpegAudioLayer(h) == kMpegLayer1) return (12 * bit_rate / rate + (padded ? 1 : 0)) * 4;
  const uint32_t slots =
      MpegAudioLayer(h) == kMpegLayer3 && MpegAudioVersion(h) != kMpegVersion1 ? 72 : 144;
  return slots * bit_rate / rate + (padded ? 1 : 0);
}

int32_t FindMpegAudioSync(const uint8_t* b, uint32_t count, uint32_t* frame_length) {
  if (b == nullptr || count < 4) return -1;
  // Only a 0xFF byte can begin a header.
  const int64_t found = FindCandidate(b, count - 3, 0, 0xFF, [](const uint8_t* p) {
    return IsSecondHeaderByte(p[1]) && IsThirdHeaderByte(p[2]);
  });
  if (found >= 0) {
    const auto j = static_cast<uint32_t>(found);
    if (frame_length != nullptr) {
      *frame_length = MpegAudioFrameLength(LoadU32BE(b + j));
    }
    // Counts of 2 GiB or more are not expected; an offset that no longer
    // fits the result type reports no frame start.
    return j <= 0x7FFFFFFF ? static_cast<int32_t>(j) : -1;
  }
  return -1;
}

}  // namespace tav
