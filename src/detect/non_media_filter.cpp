#include "detect/non_media_filter.h"

#include "io/signatures.h"

namespace tav {

int32_t NonMediaFilter::Parse() {
  uint8_t head[1024] = {};
  if (ReadBytes(head, sizeof(head), *source_) == 0) return kFail;
  if (IsWindowsExecutable(*source_) == 1) return kOk;
  return HasNonMediaSignature(head, sizeof(head)) ? kOk : kFail;
}

}  // namespace tav
