// Four-character codes written as their text: Fourcc("moov") is the number
// whose most significant byte is 'm', the value a big-endian read of the code
// in the file gives.
#pragma once

#include <cstdint>

namespace tav {

constexpr uint32_t Fourcc(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

static_assert(Fourcc("moov") == 0x6D6F6F76u, "big-endian four-character code");

}  // namespace tav
