// The extension of a source's name, as parsers and the format classification
// both read it.
#pragma once

#include <cstdint>

namespace tav {

constexpr uint32_t kExtensionUnits = 256;

// The extension of the path's last component without its dot: 1 and the text,
// or 0 when there is none.  A name ending in a dot gives an empty text and 1.
int32_t GetExtension(const char16_t* path, char16_t (&extension)[kExtensionUnits]);

}  // namespace tav
