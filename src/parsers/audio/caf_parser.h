// Core Audio Format files: the "caff" file header, then chunks of a type
// and a 64-bit size.  The "desc" chunk, always first, gives the stream
// (rate, format, frames per packet, channels, bits); "pakt" the packet and
// frame counts of variable-rate formats; "data" the audio bytes, whose size
// gives the duration of constant-rate formats; "kuki" the codec's cookie (the
// bit depth of ALAC).
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// "caff" in the first four bytes; rules out any other head of four bytes.
Verdict CafSignature(const uint8_t* head, size_t size);

class CafParser final : public MediaParser {
 public:
  explicit CafParser(Reader* reader);
  int32_t Parse() override;
};

}  // namespace tav
