// Choosing the parser that describes a source.
#pragma once

#include <cstdint>
#include <memory>

#include "model/media_parser.h"

namespace tav {

// Tries the parser the format code names, then the content pass; returns the
// accepted parser or null.  The reader stays the caller's.
std::unique_ptr<MediaParser> OpenParser(StreamReader* reader, int32_t format_code,
                                        uint32_t subtype_code, const char16_t* path);

}  // namespace tav
