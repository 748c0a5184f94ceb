// The width-named reads of the reader and the cursor, written once over the
// Fill of the class that derives from them: bytes that cannot be had read
// as 0 (Fill zeroes what it could not deliver).
#pragma once

#include <cstdint>

#include "io/byte_order.h"

namespace tav {

template <typename Self>
class WidthReads {
 public:
  uint8_t U8() {
    uint8_t b[1];
    self().Fill(b, 1);
    return b[0];
  }
  uint16_t U16LE() {
    uint8_t b[2];
    self().Fill(b, 2);
    return LoadU16LE(b);
  }
  uint16_t U16BE() {
    uint8_t b[2];
    self().Fill(b, 2);
    return LoadU16BE(b);
  }
  uint32_t U24BE() {
    uint8_t b[3];
    self().Fill(b, 3);
    return (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
  }
  uint32_t U32LE() {
    uint8_t b[4];
    self().Fill(b, 4);
    return LoadU32LE(b);
  }
  uint32_t U32BE() {
    uint8_t b[4];
    self().Fill(b, 4);
    return LoadU32BE(b);
  }
  uint64_t U64LE() {
    uint8_t b[8];
    self().Fill(b, 8);
    return LoadU64LE(b);
  }
  uint64_t U64BE() {
    uint8_t b[8];
    self().Fill(b, 8);
    return (uint64_t{LoadU32BE(b)} << 32) | LoadU32BE(b + 4);
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

}  // namespace tav
