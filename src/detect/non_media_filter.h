// Recognises files that are certainly not media (executables, images,
// archives) or Ogg streams that the Ogg parser cannot describe, so the
// cascade stops early.
#pragma once

#include "io/signatures.h"
#include "model/media_parser.h"

namespace tav {

class NonMediaFilter final : public MediaParser {
 public:
  NonMediaFilter(Reader* reader, int32_t /*unused*/, uint32_t /*subtype*/) : MediaParser(reader) {}
  // 0 when the file is recognised as non-media.
  int32_t Parse() override;
};

}  // namespace tav
