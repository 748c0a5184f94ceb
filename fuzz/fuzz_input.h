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
