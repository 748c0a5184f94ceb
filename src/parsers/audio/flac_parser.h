// FLAC audio: the "fLaC" marker within the first 128 KiB and the STREAMINFO
// block that follows it.
#pragma once

#include "model/media_parser.h"

namespace tav {

class FlacParser final : public MediaParser {
 public:
  explicit FlacParser(StreamReader* reader);
  int32_t Parse() override;
};

}  // namespace tav
