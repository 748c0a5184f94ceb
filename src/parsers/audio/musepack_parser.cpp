#include "parsers/audio/musepack_parser.h"

#include <algorithm>
#include <cstring>

#include "io/fourcc.h"
#include "parsers/audio/sampled_audio.h"

namespace tav {
namespace {

constexpr uint32_t kRates[] = {44100, 48000, 37800, 32000};
constexpr uint32_t kVersion7FrameSamples = 1152;
constexpr uint32_t kVersion7HeaderBytes = 12;
// The packets before the stream header, and their bytes, that are walked.
constexpr uint32_t kMaxPackets = 16;
constexpr uint32_t kMaxPacketBytes = 1u << 16;
constexpr uint32_t kMaxVarintBytes = 9;  // 63 bits
// The stream header's fields lie in its first bytes.
constexpr uint32_t kStreamHeaderBytes = 32;

bool IsVersion7(const uint8_t* p) {
  return std::memcmp(p, "MP+", 3) == 0 && (p[3] & 0x0F) == 7;
}

// A size or count of the packet format: 7 bits a byte, most significant
// first, the top bit set on every byte but the last.  False when it runs
// past end or past 63 bits.
bool ReadVarint(const uint8_t* p, uint32_t end, uint32_t* at, uint64_t* value) {
  uint64_t v = 0;
  for (uint32_t n = 0; n < kMaxVarintBytes; ++n) {
    if (*at >= end) return false;
    const uint8_t b = p[(*at)++];
    v = (v << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      *value = v;
      return true;
    }
  }
  return false;
}

}  // namespace

Verdict MusepackSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 4) return Verdict::kCannotTell;
  return StrictVerdict(IsVersion7(head) || LoadU32BE(head) == Fourcc("MPCK"));
}

MusepackParser::MusepackParser(Reader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_MUSEPACK, 0, 1);
}

int32_t MusepackParser::Parse() {
  if (source_ == nullptr) return kFail;
  uint8_t magic[4];
  if (!source_->Seek(0, kSeekSet) || !source_->ReadExact(magic, sizeof(magic))) return kFail;
  if (IsVersion7(magic)) return ParseVersion7();
  if (LoadU32BE(magic) == Fourcc("MPCK")) return ParseVersion8();
  return kFail;
}

int32_t MusepackParser::ParseVersion7() {
  uint8_t h[kVersion7HeaderBytes];
  if (!source_->Seek(0, kSeekSet) || !source_->ReadExact(h, sizeof(h))) return kFail;
  const uint32_t frames = LoadU32LE(h + 4);
  SampledAudio audio;
  audio.codec = u"Musepack SV7";
  audio.rate = kRates[h[10] & 3];
  audio.channels = 2;
  audio.samples = uint64_t{frames} * kVersion7FrameSamples;
  audio.samples_known = frames != 0;
  store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, 7);
  DescribeSampledAudio(store_, audio, source_->GetSize());
  return kOk;
}

int32_t MusepackParser::ParseVersion8() {
  int64_t at = 4;
  for (uint32_t n = 0; n < kMaxPackets; ++n) {
    // Key and size (the size counts the key and itself).
    uint8_t p[2 + kMaxVarintBytes];
    if (!source_->Seek(at, kSeekSet)) return kFail;
    const uint32_t got = source_->Read(p, sizeof(p));
    if (got < 3 || p[0] < 'A' || p[0] > 'Z' || p[1] < 'A' || p[1] > 'Z') return kFail;
    uint32_t i = 2;
    uint64_t size = 0;
    if (!ReadVarint(p, got, &i, &size) || size < i || size > kMaxPacketBytes) return kFail;
    if (p[0] == 'S' && p[1] == 'H') {
      uint8_t body[kStreamHeaderBytes];
      const auto length = static_cast<uint32_t>(std::min<uint64_t>(size - i, kStreamHeaderBytes));
      if (!source_->Seek(at + i, kSeekSet) || !source_->ReadExact(body, length)) return kFail;
      // CRC, version, sample count, leading silence, then the rate and the
      // channels in two bytes.
      uint32_t b = 5;
      uint64_t samples = 0;
      uint64_t silence = 0;
      if (length < 5 || body[4] != 8 || !ReadVarint(body, length, &b, &samples) ||
          !ReadVarint(body, length, &b, &silence) || b + 2 > length)
        return kFail;
      SampledAudio audio;
      audio.codec = u"Musepack SV8";
      if ((body[b] >> 5) > 3) return kFail;
      audio.rate = kRates[body[b] >> 5];
      audio.channels = static_cast<uint16_t>((body[b + 1] >> 4) + 1);
      audio.samples = samples > silence ? samples - silence : 0;
      audio.samples_known = samples != 0;
      store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, 8);
      DescribeSampledAudio(store_, audio, source_->GetSize());
      return kOk;
    }
    at += static_cast<int64_t>(size);
  }
  return kFail;
}

}  // namespace tav
