// How a fuzz input is read: its first byte picks the format-code hint and
// whether the source reports a name; the rest is the source's content.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

namespace tav::fuzz {

// Every format code the cascade knows, plus codes it must treat as unknown.
constexpr int32_t kHints[] = {
    0,   1,   2,   3,    4,    5,    6,    7,    8,    256, 257,  258,       259,       260,
    261, 262, 263, 264,  265,  266,  267,  268,  269,  270, 271,  272,       273,       274,
    275, 9,   255, 1023, 1024, 1025, 1026, 1027, 1028, -1,  -257, INT32_MIN, INT32_MAX,
};
constexpr size_t kHintCount = sizeof(kHints) / sizeof(kHints[0]);

// First-byte values below this reach every hint with and without a name.
constexpr size_t kDistinctFirstBytes = 2 * kHintCount;

inline int32_t HintOf(uint8_t first) {
  return kHints[first % kHintCount];
}
inline bool NamedOf(uint8_t first) {
  return (first / kHintCount) % 2 == 1;
}

}  // namespace tav::fuzz

namespace tav::fuzz {

// How the fuzzed caller's source misbehaves (all off: a truthful file).
struct Behaviour {
  uint32_t fail_read_from = 0;  // 1-based read call from which on reads fail
  uint32_t fail_seek_at = 0;    // 1-based seek call that fails
  bool short_reads = false;     // reads deliver about half of what is asked
  bool overreport = false;      // reads report more bytes than they deliver
  bool lie_size = false;
  uint64_t size = 0;  // the size reported when lie_size
};

// The source-behaviour target's reading of its first four bytes.
inline Behaviour BehaviourOf(const uint8_t b[4], uint64_t real_size) {
  Behaviour v;
  v.fail_read_from = b[0] < 128 ? 0 : b[0] - 127u;
  v.fail_seek_at = b[1] < 192 ? 0 : b[1] - 191u;
  v.short_reads = (b[2] & 1) != 0;
  v.overreport = (b[2] & 2) != 0;
  static constexpr uint64_t kSizes[] = {
      0, 1, 1u << 20, uint64_t{1} << 32, uint64_t{1} << 62, uint64_t{1} << 63, ~uint64_t{0}};
  switch (b[3] >> 5) {
    case 0:
    case 1:
      break;  // truthful
    case 2:
      v.lie_size = true, v.size = real_size / 2;
      break;
    case 3:
      v.lie_size = true, v.size = real_size * 2 + 1;
      break;
    default:
      v.lie_size = true, v.size = kSizes[b[3] % (sizeof(kSizes) / sizeof(kSizes[0]))];
  }
  return v;
}

// Opens the bytes through a caller's source, queries every answer, closes;
// aborts on any inconsistency.
void OpenAndQuery(const uint8_t* data, size_t size, int32_t hint, bool named,
                  const Behaviour& behaviour);

}  // namespace tav::fuzz
