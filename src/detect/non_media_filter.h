// Recognises files that are certainly not media (executables, images,
// archives) or that no parser handles (Ogg), so the cascade stops early.
#pragma once

#include "model/media_parser.h"

namespace tav {

class NonMediaFilter final : public MediaParser {
 public:
  NonMediaFilter(StreamReader* reader, int32_t /*unused*/, uint32_t /*subtype*/)
      : MediaParser(reader) {}
  // 0 when the file is recognised as non-media.
  int32_t Parse() override;
};

// 1 when the source holds a Windows executable ("MZ" header whose offset at
// 60 points at "PE\0\0"); the position is restored.
int32_t IsWindowsExecutable(StreamReader& source);

// The signature checks of the filter over the first bytes of a file.
bool HasNonMediaSignature(const uint8_t* head, size_t size);

}  // namespace tav
