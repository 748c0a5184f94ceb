// The cascade target: the input's first byte picks the format-code hint (and
// whether the source reports a name) from every code the cascade knows, the
// rest is the content of a caller's byte source handed to TAV_OpenStream.
// An accepted handle is asked for its record and for every property, then
// closed.  Any crash, leak, hang or inconsistent answer is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tav::fuzz::OpenAndQuery(data + 1, size - 1, tav::fuzz::HintOf(data[0]),
                          tav::fuzz::NamedOf(data[0]), tav::fuzz::Behaviour{});
  return 0;
}
