// WavPack files: a chain of "wvpk" blocks, each with a 32-byte header
// (version, the stream's total samples, the block's own samples, flags for
// sample size, mono, float data and the rate) and metadata sub-blocks (the
// channel count of multichannel streams, a rate outside the flags' table).
// The first block's header and sub-blocks describe the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// "wvpk" in the first four bytes; rules out any other head of four bytes.
Verdict WavPackSignature(const uint8_t* head, size_t size);

class WavPackParser final : public MediaParser {
 public:
  explicit WavPackParser(Reader* reader);
  int32_t Parse() override;
};

}  // namespace tav
