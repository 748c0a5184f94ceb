// Cover pictures and attached images, known by their first bytes: the codec
// identifier ffprobe gives them and, when the first bytes hold it, their
// size (a PNG's IHDR chunk, a JPEG's start-of-frame segment).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tav {

// "png", "mjpeg", "gif", "bmp", "webp", or null, from the picture's first
// bytes; a MIME type ("image/jpeg") decides when the bytes are too few.
const char* PictureCodecId(const uint8_t* bytes, size_t size, std::string_view mime);

// Width and height from the first size bytes of a PNG or JPEG picture; false
// when they do not reach the header that gives them.
bool PictureSize(const uint8_t* bytes, size_t size, uint32_t* width, uint32_t* height);

}  // namespace tav
