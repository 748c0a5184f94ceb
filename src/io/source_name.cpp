#include "io/source_name.h"

namespace tav {

int32_t GetExtension(const char16_t* path, char16_t (&extension)[kExtensionUnits]) {
  extension[0] = 0;
  if (path == nullptr) return 0;
  // The last component starts after the last '\' or '/'; its extension starts
  // at its last '.'.
  const char16_t* dot = nullptr;
  for (const char16_t* p = path; *p != 0; ++p) {
    if (*p == u'\\' || *p == u'/')
      dot = nullptr;
    else if (*p == u'.')
      dot = p;
  }
  if (dot == nullptr) return 0;
  uint32_t n = 0;
  for (const char16_t* p = dot + 1; *p != 0 && n + 1 < kExtensionUnits; ++p) extension[n++] = *p;
  extension[n] = 0;
  return 1;
}

}  // namespace tav
