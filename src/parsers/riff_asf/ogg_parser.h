// Ogg: the identification headers of the logical streams (Vorbis, Opus, FLAC,
// Speex, Theora and the OGM stream headers), their comment headers, and each
// stream's duration from the granule position of its last page.  The parser
// reads two bounded windows, the head of the file and its tail; it never
// walks the pages in between.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/media_parser.h"

namespace tav {

// "OggS" and version 0, which the first page needs, in the first five bytes;
// cannot tell on fewer.
Verdict OggSignature(const uint8_t* head, size_t size);

class OggParser final : public MediaParser {
 public:
  // format_code 269 (OGM) is reported as given; every other value as 8.
  OggParser(Reader* reader, int32_t format_code);
  int32_t Parse() override;
};

// The checksum of a whole Ogg page: CRC-32 with the polynomial 0x04C11DB7,
// most significant bit first, starting from 0, over the page with its own
// checksum field counted as four zero bytes.
uint32_t OggPageCrc(const uint8_t* page, size_t size);

// True when the pages at the start of the source hold the identification
// header of a stream that OggParser describes: the test by which its Parse
// accepts a file.  The source's position is restored.
bool OggIdentifiesStream(Reader& source);

}  // namespace tav
