// Musepack files.  Stream version 7: "MP+", the version byte, the frame
// count (1152 samples a frame) and the header bits that carry the sample
// rate.  Stream version 8: "MPCK", then packets of a two-letter key and a
// variable-length size; the stream header packet "SH" gives the sample
// count, the leading silence, the rate and the channels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// "MP+" with version 7 or "MPCK" accepts; any other head of four bytes
// rules Musepack out.
Verdict MusepackSignature(const uint8_t* head, size_t size);

class MusepackParser final : public MediaParser {
 public:
  explicit MusepackParser(Reader* reader);
  int32_t Parse() override;

 private:
  int32_t ParseVersion7();
  int32_t ParseVersion8();
};

}  // namespace tav
