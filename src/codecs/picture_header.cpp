/*
 * Recognises a picture by its leading bytes and reads its dimensions from a PNG or JPEG header.
 * The two entry points work independently: one maps signatures, then the MIME type, to an
 * identifier, the other goes straight to the header fields. Each read is preceded by a size check,
 * so truncated pictures give null or false.
 */
#include "codecs/picture_header.h"

#include <cstring>

#include "io/byte_order.h"

namespace tav {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool StartsWith(const uint8_t* bytes, size_t size, const void* prefix, size_t n) {
  return bytes != nullptr && size >= n && std::memcmp(bytes, prefix, n) == 0;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct MimeRow {
  const char* mime;
  const char* id;
};
constexpr MimeRow kMimeRows[] = {
    {"image/jpeg", "mjpeg"}, {"image/jpg", "mjpeg"}, {"image/png", "png"},
    {"image/gif", "gif"},    {"image/bmp", "bmp"},   {"image/webp", "webp"},
};

// A JPEG's segments from the start-of-image marker on, to the first
// start-of-frame (SOF0-SOF15 but DHT, JPG and DAC): height and width follow
// its length and precision.
bool JpegSize(const uint8_t* b, size_t size, uint32_t* width, uint32_t* height) {
  size_t p = 2;
  // Four bytes cover the marker and its length field.
  while (p + 4 <= size) {
    if (b[p] != 0xFF) return false;
    const uint8_t marker = b[p + 1];
    if (marker == 0xFF) {  // fill byte
      // Advances one byte only, as the second 0xFF may itself start the marker.
      ++p;
      continue;
    }
    const bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    const uint32_t length = LoadU16BE(b + p + 2);
    if (sof) {
      // Marker, length, precision, height and width take 2 + 2 + 1 + 2 + 2 = 9 bytes.
      if (p + 9 > size || length < 7) return false;
      *height = LoadU16BE(b + p + 5);
      *width = LoadU16BE(b + p + 7);
      return *width != 0 && *height != 0;
    }
    if (marker == 0xD9 || marker == 0xDA || length < 2) return false;  // end, scan
    // The length counts its own two bytes but not the marker's: from p = 2, length 16 leads to p =
    // 20.
    p += 2 + length;
  }
  return false;
}

}  // namespace

const char* PictureCodecId(const uint8_t* bytes, size_t size, std::string_view mime) {
  if (StartsWith(bytes, size, kPngSignature, sizeof kPngSignature)) return "png";
  if (StartsWith(bytes, size, "\xFF\xD8\xFF", 3)) return "mjpeg";
  if (StartsWith(bytes, size, "GIF8", 4)) return "gif";
  if (StartsWith(bytes, size, "BM", 2) && size >= 14) return "bmp";
  if (StartsWith(bytes, size, "RIFF", 4) && size >= 12 && std::memcmp(bytes + 8, "WEBP", 4) == 0)
    return "webp";
  // Reached whenever no signature matched, even if plenty of bytes were given.
  for (const MimeRow& row : kMimeRows)
    if (SameNoCase(mime, row.mime)) return row.id;
  return nullptr;
}

bool PictureSize(const uint8_t* bytes, size_t size, uint32_t* width, uint32_t* height) {
  // PNG: the signature, then IHDR: length, type, width, height.
  if (StartsWith(bytes, size, kPngSignature, sizeof kPngSignature)) {
    // 8 signature bytes, 4 length, 4 type, 4 width and 4 height make 24.
    if (size < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
    *width = LoadU32BE(bytes + 16);
    *height = LoadU32BE(bytes + 20);
    return *width != 0 && *height != 0;
  }
  if (StartsWith(bytes, size, "\xFF\xD8", 2)) return JpegSize(bytes, size, width, height);
  return false;
}

}  // namespace tav
