// True Audio files: an optional ID3v2 tag, then the 22-byte "TTA1" header
// (audio format, channels, bits per sample, sample rate, sample count, CRC),
// the seek table and the frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// "TTA1" in the first four bytes accepts; an ID3v2 tag cannot tell (the
// header may follow it); any other head of four bytes rules TTA out.
Verdict TtaSignature(const uint8_t* head, size_t size);

class TtaParser final : public MediaParser {
 public:
  explicit TtaParser(Reader* reader);
  int32_t Parse() override;
};

}  // namespace tav
