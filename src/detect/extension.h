// The format list: the names of every format code the library knows, and the
// file-name extensions that name a code.  tavinfo's names and the Python
// package's copies (python/tav/_names.py) are checked against it
// (tests/registry_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/source_name.h"

namespace tav {

// The format code the extension names (ASCII case-insensitive; 0 when none);
// writes the subtype code for the rows that have one, when subtype is given.
int32_t ClassifyExtension(const char16_t* extension, uint32_t* subtype);

struct ExtensionRow {
  const char16_t* names[7];  // null-terminated list
  int32_t format_code;
  uint32_t subtype_code;  // 0: none
};

// The extension table's rows in the order they are compared, and their count.
const ExtensionRow* ExtensionRows(size_t* count);

struct FormatName {
  int32_t code;
  const char* short_name;  // stable: the "format" of tavinfo's output and Python's
  const char* name;        // for people
};

// The names of a format code; null when the code is unknown.
const FormatName* FindFormatName(int64_t code);

}  // namespace tav
