// The searches of the Matroska codec-name pass: an element identifier of 1,
// 2 or 4 bytes looked for from the reader's position, compared in place in
// the bytes the reader holds.
#pragma once

#include <cstdint>

#include "io/reader.h"

namespace tav {

// Search from the reader's position for an identifier of 1, 2 or 4 bytes,
// moving one byte per try and examining at most count + 1 positions (never
// past the end of the data).  kOk with the reader just after the
// identifier, or kFail with the reader where a walk one byte at a time
// stops.
int32_t FindId8(Reader& reader, uint8_t id, int64_t count);
int32_t FindId16(Reader& reader, uint16_t id, int64_t count);
int32_t FindId32(Reader& reader, uint32_t id, int64_t count);

}  // namespace tav
