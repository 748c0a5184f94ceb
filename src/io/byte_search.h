// Searches over bytes held in memory, for the scanners that compare in place.
#pragma once

#include <cstdint>
#include <cstring>

namespace tav {

// The first index c in [0, n) whose byte at c + offset is value and for
// which match(bytes + c) holds, or -1.  The candidates are found by memchr,
// so a search moves at its speed past the bytes that cannot begin a match;
// bytes must hold n + offset bytes at least.
template <typename Match>
int64_t FindCandidate(const uint8_t* bytes, uint32_t n, uint32_t offset, uint8_t value,
                      Match match) {
  for (uint32_t i = 0; i < n;) {
    const auto* hit = static_cast<const uint8_t*>(std::memchr(bytes + i + offset, value, n - i));
    if (hit == nullptr) return -1;
    const auto c = static_cast<uint32_t>(hit - bytes) - offset;
    if (match(bytes + c)) return c;
    i = c + 1;
  }
  return -1;
}

// The highest index i in [from, to] with bytes[i] == value, or -1: by the C
// library's memrchr where it has one, else eight bytes at a time.
inline int64_t FindLastByte(const uint8_t* bytes, int64_t from, int64_t to, uint8_t value) {
#if defined(__GLIBC__)
  if (from > to || to < 0) return -1;
  if (from < 0) from = 0;
  const void* hit = memrchr(bytes + from, value, static_cast<size_t>(to - from + 1));
  return hit != nullptr ? static_cast<const uint8_t*>(hit) - bytes : -1;
#else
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
#endif
}

}  // namespace tav
