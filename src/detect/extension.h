// File-name extensions and the format code they name.
#pragma once

#include <cstdint>

#include "io/source_name.h"

namespace tav {

// The format code the extension names (ASCII case-insensitive; 0 when none);
// writes the subtype code for the rows that have one, when subtype is given.
int32_t ClassifyExtension(const char16_t* extension, uint32_t* subtype);

}  // namespace tav
