// Searches over bytes held in memory, for the scanners that compare in place.
#pragma once

#include <cstdint>
#include <cstring>

namespace tav {

// The highest index i in [from, to] with bytes[i] == value, or -1.  Eight
// bytes at a time where it can (memrchr is not everywhere).
inline int64_t FindLastByte(const uint8_t* bytes, int64_t from, int64_t to, uint8_t value) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t pattern = kOnes * value;
  int64_t i = to;
  while (i - 7 >= from) {
    uint64_t word;
    std::memcpy(&word, bytes + i - 7, sizeof word);
    const uint64_t x = word ^ pattern;
    // A zero byte in x is a byte equal to value.
    if (((x - kOnes) & ~x & kHighs) != 0) break;
    i -= 8;
  }
  for (; i >= from; --i)
    if (bytes[i] == value) return i;
  return -1;
}

}  // namespace tav
