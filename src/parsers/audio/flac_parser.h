// FLAC audio: the "fLaC" marker within the first 128 KiB, the STREAMINFO
// block that follows it, and the tags of the VORBIS_COMMENT block among the
// metadata blocks after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// Accepts a file that begins with the "fLaC" marker; cannot tell on any
// other, whose marker may follow a tag.
Verdict FlacSignature(const uint8_t* head, size_t size);

class FlacParser final : public MediaParser {
 public:
  explicit FlacParser(Reader* reader);
  int32_t Parse() override;
};

}  // namespace tav
