// Byte-order loads from memory, and the GUID of the ASF objects and wave
// format extensions.
#pragma once

#include <cstdint>
#include <cstring>

namespace tav {

inline uint32_t LoadU32BE(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint16_t LoadU16BE(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t LoadU32LE(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t LoadU16LE(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint64_t LoadU64LE(const uint8_t* p) {
  return uint64_t{LoadU32LE(p)} | uint64_t{LoadU32LE(p + 4)} << 32;
}

// A GUID in its standard binary layout: three little-endian integers and 8
// bytes as stored.
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

inline uint64_t LoadU64BE(const uint8_t* p) {
  return (uint64_t{LoadU32BE(p)} << 32) | LoadU32BE(p + 4);
}
inline Guid LoadGuid(const uint8_t* p) {
  Guid g;
  g.data1 = LoadU32LE(p);
  g.data2 = LoadU16LE(p + 4);
  g.data3 = LoadU16LE(p + 6);
  std::memcpy(g.data4, p + 8, 8);
  return g;
}

inline bool operator==(const Guid& a, const Guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}
inline bool operator!=(const Guid& a, const Guid& b) {
  return !(a == b);
}

}  // namespace tav
