// A target pinned to one parser family: the input's first byte picks one of
// the family's format codes (TAV_FUZZ_HINTS) and whether the source reports a
// name; the rest is the content.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"

namespace {
constexpr int32_t kFamilyHints[] = {TAV_FUZZ_HINTS};
constexpr size_t kFamilyHintCount = sizeof(kFamilyHints) / sizeof(kFamilyHints[0]);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t hint = kFamilyHints[data[0] % kFamilyHintCount];
  const bool named = (data[0] / kFamilyHintCount) % 2 == 1;
  tav::fuzz::OpenAndQuery(data + 1, size - 1, hint, named, tav::fuzz::Behaviour{});
  return 0;
}
