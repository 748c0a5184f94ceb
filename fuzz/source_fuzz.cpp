// The misbehaving-source target: the input's first four bytes say how the
// caller's source behaves (a read that fails from the k-th call on, a seek
// that fails at the k-th call, short reads, counts above the request, a size
// that lies), the rest is the content, opened with no hint.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const tav::fuzz::Behaviour b = tav::fuzz::BehaviourOf(data, size - 4);
  tav::fuzz::OpenAndQuery(data + 4, size - 4, 0, (data[2] & 4) != 0, b);
  return 0;
}
