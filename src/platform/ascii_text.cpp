// Text rules that are the same on every platform.
#include "platform/platform.h"

namespace tav::platform {
namespace {

char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c;
}

}  // namespace

// Case-insensitive for ASCII letters only, like the C run time's default
// wide comparison; digits, '-' and other characters must match exactly.
int CompareNoCase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const char16_t ca = AsciiLower(*a);
    const char16_t cb = AsciiLower(*b);
    if (ca != cb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
  }
}

}  // namespace tav::platform
