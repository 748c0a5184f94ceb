// File-name extensions and the format code they name.
#pragma once

#include <cstdint>

namespace tav {

constexpr uint32_t kExtensionUnits = 256;

// The extension of the path's last component without its dot: 1 and the text,
// or 0 when there is none.  A name ending in a dot gives an empty text and 1.
int32_t GetExtension(const char16_t* path, char16_t (&extension)[kExtensionUnits]);

// The format code the extension names (ASCII case-insensitive; 0 when none);
// writes the subtype code for the rows that have one, when subtype is given.
int32_t ClassifyExtension(const char16_t* extension, uint32_t* subtype);

}  // namespace tav
