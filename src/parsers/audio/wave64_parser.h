// Sony Wave64 files: the RIFF layout with GUIDs for chunk identifiers and
// 64-bit sizes that count the 24-byte chunk header, each chunk aligned to 8
// bytes.  The "riff" GUID and size, the "wave" GUID, then chunks: "fmt "
// (the WAVE format chunk), "fact" (the sample count of compressed audio),
// "data".
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// The "riff" GUID in the first 16 bytes; rules out any other head of 16
// bytes.
Verdict Wave64Signature(const uint8_t* head, size_t size);

class Wave64Parser final : public MediaParser {
 public:
  explicit Wave64Parser(Reader* reader);
  int32_t Parse() override;
};

}  // namespace tav
