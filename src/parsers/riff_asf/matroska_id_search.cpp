#include "parsers/riff_asf/matroska_id_search.h"

#include <algorithm>
#include <cstring>

#include "io/byte_search.h"
#include "model/media_parser.h"

namespace tav {
namespace {

// The search of FindId8/16/32: the identifier of width bytes at the reader's
// position or up to count bytes further, compared in place.  Found: the
// reader stands after it.  Not found: where a walk one byte at a time stops,
// after the last place tried or at the first one whose bytes pass the end.
int32_t FindId(Reader& c, uint32_t id, uint32_t width, int64_t count) {
  const int64_t data_end = DataEnd(c.GetSize());
  const int64_t start = c.Tell();
  if (count < 0) return kFail;
  const int64_t last = std::min(start + count, data_end - width);
  uint8_t bytes[4];
  for (uint32_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(id >> (8 * (width - 1 - i)));
  const int64_t at = FindInSpans(c, c.Tell(), last, width, [&](const uint8_t* p, uint32_t n) {
    return FindCandidate(p, n, 0, bytes[0],
                         [&](const uint8_t* g) { return std::memcmp(g, bytes, width) == 0; });
  });
  if (at >= 0) {
    c.MoveTo(at + width);
    return kOk;
  }
  const int64_t stop = start + count <= data_end - width
                           ? start + count + 1
                           : std::max(start, data_end - static_cast<int64_t>(width) + 1);
  c.MoveTo(stop);
  return kFail;
}

}  // namespace

int32_t FindId8(Reader& c, uint8_t id, int64_t count) {
  return FindId(c, id, 1, count);
}
int32_t FindId16(Reader& c, uint16_t id, int64_t count) {
  return FindId(c, id, 2, count);
}
int32_t FindId32(Reader& c, uint32_t id, int64_t count) {
  return FindId(c, id, 4, count);
}

}  // namespace tav
