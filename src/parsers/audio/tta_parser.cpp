/*
 * Describes a TTA stream from its fixed header alone; no audio is read. Parse steps over one
 * leading ID3v2 tag, checks the header fields, and only then hands them to DescribeSampledAudio,
 * which derives duration and bit rate.
 */
#include "parsers/audio/tta_parser.h"

#include <cstring>

#include "io/fourcc.h"
#include "parsers/audio/sampled_audio.h"

namespace tav {
namespace {

constexpr uint32_t kHeaderBytes = 22;
constexpr uint32_t kId3HeaderBytes = 10;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatEncrypted = 2;
constexpr uint16_t kFormatFloat = 3;

// The size of an ID3v2 tag at p (header, syncsafe size, footer), or 0.
uint32_t Id3v2Size(const uint8_t* p) {
  // A size byte with its top bit set is not syncsafe, so the bytes count as no tag.
  if (std::memcmp(p, "ID3", 3) != 0 || ((p[6] | p[7] | p[8] | p[9]) & 0x80) != 0) return 0;
  // Seven bits a byte: 0, 0, 2, 1 give 2 x 128 + 1 = 257, so the tag takes 267 bytes without a
  // footer.
  const uint32_t body =
      (uint32_t{p[6]} << 21) | (uint32_t{p[7]} << 14) | (uint32_t{p[8]} << 7) | p[9];
  const uint32_t footer = (p[5] & 0x10) != 0 ? 10 : 0;
  return kId3HeaderBytes + body + footer;
}

}  // namespace

Verdict TtaSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 4) return Verdict::kCannotTell;
  if (std::memcmp(head, "ID3", 3) == 0) return Verdict::kCannotTell;
  return StrictVerdict(LoadU32BE(head) == Fourcc("TTA1"));
}

TtaParser::TtaParser(Reader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_TTA, 0, 1);
}

int32_t TtaParser::Parse() {
  if (source_ == nullptr) return kFail;
  uint8_t h[kHeaderBytes];
  if (!source_->Seek(0, kSeekSet) || !source_->ReadExact(h, sizeof(h))) return kFail;
  // The 22 bytes already read cover the tag's 10-byte header; the second read replaces them.
  if (const uint32_t tag = Id3v2Size(h)) {
    if (!source_->Seek(tag, kSeekSet) || !source_->ReadExact(h, sizeof(h))) return kFail;
  }
  if (LoadU32BE(h) != Fourcc("TTA1")) return kFail;
  const uint16_t format = LoadU16LE(h + 4);
  const uint16_t channels = LoadU16LE(h + 6);
  const uint16_t bits = LoadU16LE(h + 8);
  const uint32_t rate = LoadU32LE(h + 10);
  const uint32_t samples = LoadU32LE(h + 14);
  if ((format != kFormatPcm && format != kFormatEncrypted && format != kFormatFloat) ||
      channels == 0 || bits == 0 || bits > 32 || rate == 0)
    return kFail;

  SampledAudio audio;
  audio.codec = u"TTA";
  audio.rate = rate;
  audio.channels = channels;
  audio.bits = bits;
  audio.samples = samples;
  // A count of 0 is still known, so a duration of 0 gets stored.
  audio.samples_known = true;
  // With bit_rate left at 0, the rate comes from the whole file's size, tag included.
  DescribeSampledAudio(store_, audio, source_->GetSize());
  return kOk;
}

}  // namespace tav
