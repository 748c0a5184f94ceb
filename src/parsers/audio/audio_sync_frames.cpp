#include "parsers/audio/audio_sync_frames.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "codecs/aac_config.h"
#include "io/bit_reader.h"
#include "io/byte_order.h"

namespace tav {
namespace {

// ---- AAC -------------------------------------------------------------------

constexpr uint32_t kAacFrameSamples = 1024;
constexpr uint32_t kAdtsHeaderBytes = 7;
constexpr uint32_t kLoasSync = 0x2B7;
constexpr uint32_t kLoasHeaderBytes = 3;
// Bytes of a StreamMuxConfig copied out for its AudioSpecificConfig, which
// need not start on a byte boundary.
constexpr uint32_t kAudioConfigBytes = 8;

// Channels by channel_configuration; 0: a program config element says.
uint16_t AacChannels(uint32_t configuration) {
  constexpr uint16_t kChannels[] = {0, 1, 2, 3, 4, 5, 6, 8};
  return configuration < 8 ? kChannels[configuration] : 0;
}

// Speaker masks by channel_configuration 1-7: mono, stereo, 3.0, 4.0, 5.0,
// 5.1 and 7.1 with wide front speakers.
uint32_t AacChannelMask(uint32_t configuration) {
  constexpr uint32_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0xFF};
  return configuration < 8 ? kMasks[configuration] : 0;
}

// Channels of a program config element (syntax element id 5), the first
// element of the raw data when the channel configuration is 0: the front,
// side and back elements (two channels for a channel pair), then the
// low-frequency ones.  0 when the element is not there or cut.
uint16_t PceChannels(const uint8_t* b, size_t n, uint32_t* mask) {
  constexpr uint32_t kPceElement = 5;
  BitReader bits(b, n);
  if (bits.Bits(3) != kPceElement) return 0;
  bits.SkipBits(4 + 2 + 4);  // element_instance_tag, object_type, sampling index
  const uint32_t front = bits.Bits(4), side = bits.Bits(4), back = bits.Bits(4);
  const uint32_t lfe = bits.Bits(2);
  bits.SkipBits(3 + 4);               // assoc data and valid cc element counts
  if (bits.Flag()) bits.SkipBits(4);  // mono mixdown element
  if (bits.Flag()) bits.SkipBits(4);  // stereo mixdown element
  if (bits.Flag()) bits.SkipBits(3);  // matrix mixdown index, pseudo surround
  uint32_t channels = lfe;
  uint32_t group[3] = {};  // channels in front, at the sides, at the back
  for (uint32_t i = 0; i < front + side + back; ++i) {
    const uint32_t n_channels = bits.Flag() ? 2 : 1;  // is_cpe
    channels += n_channels;
    group[i < front ? 0 : i < front + side ? 1 : 2] += n_channels;
    bits.SkipBits(4);  // the element's tag
  }
  bits.SkipBits(4 * lfe);
  if (bits.failed()) return 0;
  // The speakers of the usual arrangements: a centre for an odd front, the
  // pairs outwards; pairs at the sides; a pair and a centre at the back.
  uint32_t m = (group[0] & 1) ? 0x4 : 0;
  if (group[0] >= 2) m |= 0x3;
  if (group[0] >= 4) m |= 0xC0;
  if (group[1] >= 2) m |= 0x600;
  if (group[2] >= 2) m |= 0x30;
  if (group[2] & 1) m |= 0x100;
  if (lfe > 0) m |= 0x8;
  const bool usual = group[0] <= 5 && group[1] <= 2 && group[2] <= 3 && lfe <= 1;
  *mask = usual ? m : 0;
  return static_cast<uint16_t>(channels);
}

// LatmGetValue: bytesForValue (2 bits), then that many bytes plus one.
uint32_t LatmValue(BitReader& bits) {
  const uint32_t bytes = bits.Bits(2) + 1;
  return bits.Bits(8 * bytes);
}

// ---- AMR -------------------------------------------------------------------

constexpr uint32_t kAmrFrameSamplesNb = 160;  // 20 ms at 8000 Hz
constexpr uint32_t kAmrFrameSamplesWb = 320;  // 20 ms at 16000 Hz
// Storage frame bytes (header byte included) by frame type; the comfort
// noise, future and no-data types are the header byte alone or a short SID.
constexpr uint8_t kAmrNbFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
constexpr uint8_t kAmrWbFrameBytes[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 1, 1, 1, 1, 1, 1};

// ---- AC-3 and E-AC-3 -------------------------------------------------------

constexpr uint32_t kAc3SampleRates[] = {48000, 44100, 32000, 0};  // by fscod
// kbit/s by frmsizecod / 2.
constexpr uint32_t kAc3BitRates[kAc3BitRateCodes] = {
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
// Full-band channels by acmod (0 is two independent mono channels).
constexpr uint16_t kAc3Channels[] = {2, 1, 2, 3, 3, 4, 4, 5};
// Speaker locations by acmod, in the bits of an E-AC-3 channel map: L, C, R,
// Ls, Rs, Lc/Rc, Lrs/Rrs, Cs, Ts, Lsd/Rsd, Lw/Rw, Vhl/Vhr, Vhc, Lts/Rts, LFE2,
// LFE from the highest bit down.
constexpr uint16_t kSpeakerL = 0x8000, kSpeakerC = 0x4000, kSpeakerR = 0x2000;
constexpr uint16_t kSpeakerLs = 0x1000, kSpeakerRs = 0x0800, kSpeakerCs = 0x0100;
constexpr uint16_t kSpeakerLfe = 0x0001;
constexpr uint16_t kSpeakerPairs = 0x0400 | 0x0200 | 0x0040 | 0x0020 | 0x0010 | 0x0004;
constexpr uint16_t kAc3Speakers[] = {
    kSpeakerL | kSpeakerR,  // two mono channels
    kSpeakerC,
    kSpeakerL | kSpeakerR,
    kSpeakerL | kSpeakerC | kSpeakerR,
    kSpeakerL | kSpeakerR | kSpeakerCs,
    kSpeakerL | kSpeakerC | kSpeakerR | kSpeakerCs,
    kSpeakerL | kSpeakerR | kSpeakerLs | kSpeakerRs,
    kSpeakerL | kSpeakerC | kSpeakerR | kSpeakerLs | kSpeakerRs,
};
// E-AC-3 rates of fscod2 when fscod is 3, and audio blocks by numblkscod.
constexpr uint32_t kEac3ReducedRates[] = {24000, 22050, 16000, 0};
constexpr uint32_t kEac3Blocks[] = {1, 2, 3, 6};
constexpr uint32_t kAc3BlockSamples = 256;
constexpr uint32_t kAc3FrameSamples = 1536;
constexpr uint32_t kAc3LastBsid = 10;
constexpr uint32_t kEac3LastBsid = 16;

// Bytes of an AC-3 frame: 1536 samples at the bit rate, in 16-bit words; the
// 44.1 kHz sizes round down and odd frmsizecod values add one word.
uint32_t Ac3FrameBytes(uint32_t fscod, uint32_t frmsizecod) {
  const uint32_t kbps = kAc3BitRates[frmsizecod / 2];
  switch (fscod) {
    case 0:
      return kbps * 4;
    case 1:
      return (kbps * 320 / 147 + (frmsizecod & 1)) * 2;
    default:
      return kbps * 6;
  }
}

// ---- DTS -------------------------------------------------------------------

constexpr uint32_t kDtsSync = 0x7FFE8001;
constexpr uint32_t kDtsSyncSwapped = 0xFE7F0180;
constexpr uint32_t kDtsSync14 = 0x1FFFE800;
constexpr uint32_t kDtsSync14Swapped = 0xFF1F00E8;
constexpr uint32_t kDtsExtensionSync = 0x64582025;
constexpr uint32_t kDtsHeaderBytes = 16;
constexpr uint32_t kDtsMinFrameBytes = 96;
constexpr uint32_t kDtsMinBlocks = 6;
// Sampling frequency by SFREQ; 0 for the invalid codes.
constexpr uint32_t kDtsSampleRates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                          44100, 0,    0,     12000, 24000, 48000, 0,     0};
// kbit/s by RATE (22 is 1411.2); 29-31 (open, variable, lossless) name none.
constexpr uint32_t kDtsBitRates[32] = {
    32,  56,   64,   96,   112,  128,  192,  224,  256,  320,  384,  448,  512,  576, 640, 768,
    960, 1024, 1152, 1280, 1344, 1408, 1411, 1472, 1536, 1920, 2048, 3072, 3840, 0,   0,   0};
// Channels by AMODE (above 15: user defined).
constexpr uint16_t kDtsChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};

// ---- MLP and TrueHD --------------------------------------------------------

constexpr uint32_t kMlpUnitHeaderBytes = 4;
constexpr uint32_t kMajorSyncBytes = 21;  // unit header to the substream count
constexpr uint32_t kMajorSyncTrueHd = 0xF8726FBA;
constexpr uint32_t kMajorSyncMlp = 0xF8726FBB;
constexpr uint32_t kMajorSyncSignature = 0xB752;
constexpr uint16_t kMlpQuantisation[16] = {16, 20, 24};
// MLP channels by channel assignment (above 20: reserved).
constexpr uint16_t kMlpChannels[32] = {1, 2, 3, 4, 3, 4, 5, 3, 4, 5, 4, 5, 6, 4, 5, 4,
                                       5, 6, 5, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// TrueHD channels by the bits of a channel assignment: L/R, C, LFE, Ls/Rs,
// Tfl/Tfr, Lsc/Rsc, Lrs/Rrs, Cs, Ts, Lsd/Rsd, Lw/Rw, Tfc, LFE2.
constexpr uint16_t kTrueHdChannelsPerBit[13] = {2, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 1, 1};

uint16_t TrueHdChannels(uint32_t assignment) {
  uint16_t channels = 0;
  for (uint32_t bit = 0; bit < 13; ++bit)
    if (assignment & (1u << bit))
      channels = static_cast<uint16_t>(channels + kTrueHdChannelsPerBit[bit]);
  return channels;
}

// 48 or 44.1 kHz times a power of two; 15 names none.
uint32_t MlpSampleRate(uint32_t code) {
  if (code == 0xF || (code & 7) > 4) return 0;
  return ((code & 8) ? 44100u : 48000u) << (code & 7);
}

// The core header of a DTS frame in its 16-bit form: the bytes as they
// are, their 16-bit words byte-swapped, or the 14 low bits of each 16-bit
// word (big- or little-endian) packed together.  *packed14 tells the
// 14-bit forms.  false when no sync word of the four forms begins b.
bool DtsHeader(const uint8_t* b, size_t n, uint8_t* h, bool* swapped, bool* packed14) {
  if (n < kDtsHeaderBytes) return false;
  const uint32_t sync = LoadU32BE(b);
  *swapped = sync == kDtsSyncSwapped || sync == kDtsSync14Swapped;
  *packed14 = sync == kDtsSync14 || sync == kDtsSync14Swapped;
  if (!*packed14) {
    if (sync != kDtsSync && !*swapped) return false;
    std::memcpy(h, b, kDtsHeaderBytes);
    if (*swapped)
      for (uint32_t i = 0; i + 1 < kDtsHeaderBytes; i += 2) std::swap(h[i], h[i + 1]);
    return true;
  }
  // 16 header bytes take ten 14-bit words.
  constexpr uint32_t kWords = (kDtsHeaderBytes * 8 + 13) / 14;
  if (n < kWords * 2 || !HasDts14BitSync(b, n)) return false;
  uint64_t acc = 0;
  uint32_t held = 0, out = 0;
  for (uint32_t w = 0; w < kWords && out < kDtsHeaderBytes; ++w) {
    const uint32_t word = *swapped ? LoadU16LE(b + 2 * w) : LoadU16BE(b + 2 * w);
    acc = (acc << 14) | (word & 0x3FFF);
    held += 14;
    while (held >= 8 && out < kDtsHeaderBytes) {
      held -= 8;
      h[out++] = static_cast<uint8_t>(acc >> held);
    }
  }
  return out == kDtsHeaderBytes;
}

}  // namespace

SyncKind AmrMagicKind(const uint8_t* b, size_t n) {
  if (b == nullptr) return SyncKind::kNone;
  if (n >= kAmrWbMagicBytes && std::memcmp(b, "#!AMR-WB\n", kAmrWbMagicBytes) == 0)
    return SyncKind::kAmrWb;
  if (n >= kAmrNbMagicBytes && std::memcmp(b, "#!AMR\n", kAmrNbMagicBytes) == 0)
    return SyncKind::kAmrNb;
  return SyncKind::kNone;
}

bool DecodeAdtsFrame(const uint8_t* b, size_t n, SyncFrame* f) {
  if (n < kAdtsHeaderBytes || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return false;
  const uint32_t profile = b[2] >> 6;
  const uint32_t rate = AacSampleRate((b[2] >> 2) & 0xF);
  const uint32_t configuration = ((b[2] & 1) << 2) | (b[3] >> 6);
  const uint32_t length = ((b[3] & 3u) << 11) | (uint32_t{b[4]} << 3) | (b[5] >> 5);
  const uint32_t blocks = (b[6] & 3u) + 1;
  // A CRC, after the positions of the raw data blocks but the first.
  const uint32_t header = (b[1] & 1) ? kAdtsHeaderBytes : kAdtsHeaderBytes + 2 * blocks;
  if (rate == 0 || length <= header) return false;
  *f = SyncFrame{};
  f->kind = SyncKind::kAdts;
  f->length = length;
  f->sample_rate = rate;
  f->samples = kAacFrameSamples * blocks;
  f->channels = AacChannels(configuration);
  f->channel_mask = AacChannelMask(configuration);
  if (configuration == 0 && n > header)
    f->channels = PceChannels(b + header, std::min<size_t>(n, length) - header, &f->channel_mask);
  f->bits_per_sample = 16;
  f->object_type = profile + 1;
  return true;
}

bool DecodeLoasFrame(const uint8_t* b, size_t n, SyncFrame* f) {
  if (n < kLoasHeaderBytes || (LoadU16BE(b) >> 5) != kLoasSync) return false;
  const uint32_t length = kLoasHeaderBytes + (((b[1] & 0x1Fu) << 8) | b[2]);
  *f = SyncFrame{};
  f->kind = SyncKind::kLoas;
  f->length = length;
  f->bits_per_sample = 16;
  // AudioMuxElement: useSameStreamMux, then the StreamMuxConfig.
  BitReader bits(b + kLoasHeaderBytes, n - kLoasHeaderBytes);
  if (bits.Flag()) return true;
  const uint32_t version = bits.Bits(1);
  const uint32_t version_a = version ? bits.Bits(1) : 0;
  if (version_a != 0) return true;    // a later syntax, not read
  if (version == 1) LatmValue(bits);  // taraBufferFullness
  bits.SkipBits(1);                   // allStreamsSameTimeFraming
  const uint32_t sub_frames = bits.Bits(6) + 1;
  bits.SkipBits(4 + 3);               // numProgram, numLayer of the first program
  if (version == 1) LatmValue(bits);  // the config's length in bits
  uint8_t config[kAudioConfigBytes];
  for (uint8_t& byte : config) byte = static_cast<uint8_t>(bits.Bits(8));
  AacAudioConfig audio;
  if (!DecodeAacAudioConfig(config, sizeof(config), &audio)) return true;
  f->sample_rate = audio.sample_rate;
  f->samples = kAacFrameSamples * sub_frames;
  f->channels = static_cast<uint16_t>(audio.channels);
  f->object_type = audio.object_type;
  return true;
}

bool DecodeAmrFrame(SyncKind kind, const uint8_t* b, size_t n, SyncFrame* f) {
  if (n < 1 || (kind != SyncKind::kAmrNb && kind != SyncKind::kAmrWb)) return false;
  const bool wide = kind == SyncKind::kAmrWb;
  const uint32_t type = (b[0] >> 3) & 0xF;
  *f = SyncFrame{};
  f->kind = kind;
  f->length = wide ? kAmrWbFrameBytes[type] : kAmrNbFrameBytes[type];
  f->sample_rate = wide ? 16000 : 8000;
  f->samples = wide ? kAmrFrameSamplesWb : kAmrFrameSamplesNb;
  f->channels = 1;
  f->bits_per_sample = 16;
  return true;
}

uint32_t SpeakerMask(uint16_t speakers) {
  struct Location {
    uint16_t speaker;
    uint32_t mask;
  };
  constexpr Location kLocations[] = {
      {kSpeakerL, 0x1},    {kSpeakerC, 0x4}, {kSpeakerR, 0x2}, {kSpeakerLs, 0x200},
      {kSpeakerRs, 0x400}, {0x0400, 0xC0},   {0x0200, 0x30},   {kSpeakerCs, 0x100},
      {0x0080, 0x800},     {0x0010, 0x5000}, {0x0008, 0x2000}, {kSpeakerLfe, 0x8},
  };
  uint32_t mask = 0;
  for (const Location& l : kLocations)
    if (speakers & l.speaker) mask |= l.mask;
  return mask;
}

uint16_t SpeakerChannels(uint16_t speakers) {
  uint16_t channels = 0;
  for (uint32_t bit = 0; bit < 16; ++bit) {
    const auto location = static_cast<uint16_t>(1u << bit);
    if (speakers & location)
      channels = static_cast<uint16_t>(channels + ((kSpeakerPairs & location) ? 2 : 1));
  }
  return channels;
}

uint32_t Ac3SampleRate(uint32_t fscod) {
  return fscod < 4 ? kAc3SampleRates[fscod] : 0;
}

uint16_t Ac3FullBandChannels(uint32_t acmod) {
  return kAc3Channels[acmod & 7];
}

uint32_t Ac3BitRateKbps(uint32_t rate_index) {
  return rate_index < kAc3BitRateCodes ? kAc3BitRates[rate_index] : 0;
}

bool DecodeAc3Frame(const uint8_t* b, size_t n, SyncFrame* f) {
  if (n < 8 || b[0] != 0x0B || b[1] != 0x77) return false;
  const uint32_t bsid = b[5] >> 3;
  *f = SyncFrame{};
  f->bits_per_sample = 16;
  if (bsid <= kAc3LastBsid) {
    // crc1 (16), fscod (2), frmsizecod (6); bsid (5), bsmod (3), acmod (3),
    // the mix levels acmod implies, lfeon.
    const uint32_t fscod = b[4] >> 6;
    const uint32_t frmsizecod = b[4] & 0x3F;
    if (fscod == 3 || frmsizecod / 2 >= kAc3BitRateCodes) return false;
    BitReader bits(b + 6, n - 6);
    const uint32_t acmod = bits.Bits(3);
    if ((acmod & 1) && acmod != 1) bits.SkipBits(2);  // cmixlev
    if (acmod & 4) bits.SkipBits(2);                  // surmixlev
    if (acmod == 2) bits.SkipBits(2);                 // dsurmod
    const uint32_t lfe = bits.Bits(1);
    // bsid 9 and 10 halve and quarter the rate.
    const uint32_t shift = bsid > 8 ? bsid - 8 : 0;
    f->kind = SyncKind::kAc3;
    f->length = Ac3FrameBytes(fscod, frmsizecod);
    f->sample_rate = kAc3SampleRates[fscod] >> shift;
    f->samples = kAc3FrameSamples;
    f->channels = static_cast<uint16_t>(kAc3Channels[acmod] + lfe);
    f->speakers = static_cast<uint16_t>(kAc3Speakers[acmod] | (lfe ? kSpeakerLfe : 0));
    f->bit_rate = (kAc3BitRates[frmsizecod / 2] * 1000) >> shift;
    return true;
  }
  if (bsid > kEac3LastBsid) return false;
  // strmtyp (2), substreamid (3), frmsiz (11); fscod (2), fscod2 or
  // numblkscod (2), acmod (3), lfeon; bsid.
  const uint32_t words = ((b[2] & 7u) << 8 | b[3]) + 1;
  const uint32_t fscod = b[4] >> 6;
  const uint32_t code2 = (b[4] >> 4) & 3;
  const uint32_t rate = fscod == 3 ? kEac3ReducedRates[code2] : kAc3SampleRates[fscod];
  const uint32_t blocks = fscod == 3 ? 6 : kEac3Blocks[code2];
  const uint32_t acmod = (b[4] >> 1) & 7;
  const uint32_t lfe = b[4] & 1;
  const uint32_t stream_type = b[2] >> 6;
  const uint32_t substream_id = (b[2] >> 3) & 7;
  if (rate == 0 || stream_type == 3) return false;
  f->speakers = static_cast<uint16_t>(kAc3Speakers[acmod] | (lfe ? kSpeakerLfe : 0));
  if (stream_type == 1) {
    // bsid (5), dialnorm (5), compre and compr (8), the same for the second
    // mono channel, then chanmape and the channel map.
    BitReader bits(b + 5, n - 5);
    bits.SkipBits(5 + 5);
    if (bits.Flag()) bits.SkipBits(8);
    if (acmod == 0) {
      bits.SkipBits(5);
      if (bits.Flag()) bits.SkipBits(8);
    }
    if (bits.Flag()) {
      const uint32_t map = bits.Bits(16);
      if (!bits.failed()) f->speakers = static_cast<uint16_t>(map);
    }
  }
  f->dependent = stream_type == 1;
  f->extra_substream = stream_type == 1 || substream_id != 0;
  f->kind = SyncKind::kEac3;
  f->length = words * 2;
  f->sample_rate = rate;
  f->samples = blocks * kAc3BlockSamples;
  f->bit_rate = static_cast<uint32_t>(uint64_t{f->length} * 8 * rate / f->samples);
  f->channels = static_cast<uint16_t>(kAc3Channels[acmod] + lfe);
  return true;
}

bool DecodeDtsFrame(const uint8_t* b, size_t n, SyncFrame* f) {
  uint8_t h[kDtsHeaderBytes];
  bool swapped = false, packed14 = false;
  if (!DtsHeader(b, n, h, &swapped, &packed14)) return false;
  BitReader bits(h + 4, sizeof(h) - 4);
  bits.SkipBits(1 + 5 + 1);  // frame type, deficit sample count, CRC flag
  const uint32_t blocks = bits.Bits(7) + 1;
  const uint32_t core_bytes = bits.Bits(14) + 1;
  const uint32_t amode = bits.Bits(6);
  const uint32_t rate = kDtsSampleRates[bits.Bits(4)];
  const uint32_t kbps = kDtsBitRates[bits.Bits(5)];
  bits.SkipBits(1 + 1 + 1 + 1 + 1 + 3 + 1 + 1);  // through the ASPF flag
  const uint32_t lfe = bits.Bits(2) != 0 ? 1 : 0;
  if (rate == 0 || blocks < kDtsMinBlocks || core_bytes < kDtsMinFrameBytes) return false;
  *f = SyncFrame{};
  f->kind = SyncKind::kDts;
  // A 14-bit stream stores each 14 bits of the frame in 16.
  f->length = packed14 ? core_bytes * 8 / 14 * 2 : core_bytes;
  f->sample_rate = rate;
  f->samples = blocks * 32;
  f->channels = static_cast<uint16_t>(amode < 16 ? kDtsChannels[amode] + lfe : 0);
  f->bits_per_sample = 16;
  f->bit_rate = kbps * 1000;
  // An extension substream: sync, user bits (8), substream index (2), a
  // header size flag, then the header and frame sizes in 8/16 or 12/20 bits.
  if (!swapped && !packed14 && core_bytes <= n && n - core_bytes >= 12 &&
      LoadU32BE(b + core_bytes) == kDtsExtensionSync) {
    BitReader ext(b + core_bytes + 4, n - core_bytes - 4);
    ext.SkipBits(8 + 2);
    const bool wide = ext.Flag();
    ext.SkipBits(wide ? 12 : 8);
    const uint32_t ext_bytes = ext.Bits(wide ? 20 : 16) + 1;
    f->has_extension = true;
    f->length += ext_bytes;
  }
  return true;
}

bool HasDts14BitSync(const uint8_t* b, size_t n) {
  if (b == nullptr || n < 6) return false;
  const uint32_t sync = LoadU32BE(b);
  if (sync == kDtsSync14) return b[4] == 0x07 && (b[5] & 0xF0) == 0xF0;
  return sync == kDtsSync14Swapped && b[5] == 0x07 && (b[4] & 0xF0) == 0xF0;
}

bool DecodeMlpUnit(const uint8_t* b, size_t n, SyncFrame* f) {
  if (n < kMlpUnitHeaderBytes) return false;
  const uint32_t length = (LoadU16BE(b) & 0xFFF) * 2u;
  if (length < kMlpUnitHeaderBytes) return false;
  *f = SyncFrame{};
  f->length = length;
  if (n < kMajorSyncBytes) return true;
  const uint32_t sync = LoadU32BE(b + 4);
  if (sync != kMajorSyncTrueHd && sync != kMajorSyncMlp) return true;
  if (LoadU16BE(b + 12) != kMajorSyncSignature) return false;
  BitReader bits(b + 8, n - 8);
  uint32_t rate_code = 0;
  if (sync == kMajorSyncTrueHd) {
    // rate (4), reserved (4), modifiers (2 + 2), the 5-bit assignment of
    // the 2-channel presentation, a modifier (2), the 13-bit assignment of
    // the full presentation.
    rate_code = bits.Bits(4);
    bits.SkipBits(4 + 2 + 2);
    const uint32_t assignment_6ch = bits.Bits(5);
    bits.SkipBits(2);
    const uint32_t assignment_8ch = bits.Bits(13);
    f->kind = SyncKind::kTrueHd;
    f->channels = TrueHdChannels(assignment_8ch != 0 ? assignment_8ch : assignment_6ch);
    f->bits_per_sample = 24;
  } else {
    // quantisation of both groups (4 + 4), rate of both (4 + 4), 11 bits,
    // the channel assignment (5).
    f->bits_per_sample = kMlpQuantisation[bits.Bits(4)];
    bits.SkipBits(4);
    rate_code = bits.Bits(4);
    bits.SkipBits(4 + 11);
    f->kind = SyncKind::kMlp;
    f->channels = kMlpChannels[bits.Bits(5)];
  }
  f->sample_rate = MlpSampleRate(rate_code);
  if (f->sample_rate == 0) return false;
  f->samples = 40u << (rate_code & 7);
  return true;
}

}  // namespace tav
