// ID3v2 tags: the 10-byte tag header, the frames of versions 2.3 and 2.4
// that feed the tag properties (the text frames, the comment without a
// description) and the cover pictures (APIC, listed as attachments from
// their headers), and the ID3 genre names.  MPEG audio files carry the tag at their start; AIFF and
// WAV files may carry a whole tag inside an "ID3 " chunk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/reader.h"
#include "model/property_store.h"

namespace tav {

constexpr uint32_t kId3v2HeaderSize = 10;

// "ID3", major version, revision, flags, body size (4 x 7 bits).
struct Id3v2Header {
  uint8_t major_version = 0;
  uint8_t revision = 0;
  uint8_t flags = 0;
  uint32_t body_size = 0;  // bytes after the header, without a footer

  // Version 2.4 may close the tag with a 10-byte footer ("3DI").
  bool has_footer() const { return major_version >= 4 && (flags & 0x10) != 0; }
  // Header, body and footer.
  uint64_t total_size() const {
    return kId3v2HeaderSize + uint64_t{body_size} + (has_footer() ? kId3v2HeaderSize : 0);
  }
};

// Decodes the first kId3v2HeaderSize bytes; false unless they begin with
// "ID3" (or fewer bytes are given).
bool DecodeId3v2Header(const uint8_t* bytes, size_t size, Id3v2Header* header);

// Stores the text frames of a tag body.  Frame sizes are plain big-endian
// numbers in version 2.3 and synchsafe (4 x 7 bits) from version 2.4 on;
// version 2.2 frames (three-character identifiers) are not read.
void ReadId3v2Frames(const Id3v2Header& header, const uint8_t* body, size_t size,
                     PropertyStore& store);
// The same for a body of header.body_size bytes from body_start in the
// reader, within the source's size: only the frames used are read (their
// first bytes for a picture), every other one stepped over by its size, so a
// large cover picture costs nothing.  The reader's position is left anywhere.
void ReadId3v2Frames(const Id3v2Header& header, Reader& reader, int64_t body_start,
                     PropertyStore& store);

// A whole tag in memory, from its header on: the texts of its frames go into
// the store.  False, storing nothing, when the bytes do not begin with an
// ID3v2 header or are too few for the body it declares.
bool ReadId3v2Tag(const uint8_t* tag, size_t size, PropertyStore& store);
// The same for a tag inside another container (an AIFF "ID3 " chunk, a WAV
// "id3 " chunk): its texts fill only the properties still absent, so that
// the container's own tags keep precedence.
bool ReadEmbeddedId3v2Tag(const uint8_t* tag, size_t size, PropertyStore& store);

// Stores the text of one text frame's content (encoding byte first) as the
// property: 0 ISO-8859-1 (read through the ANSI code page), 1 UTF-16 after a
// byte-order mark, 2 UTF-16 big-endian, 3 UTF-8.  A genre "(n)" names genre
// number n.  False, storing nothing, for UTF-16 without the mark it needs.
bool ReadId3Text(const uint8_t* content, uint32_t size, int32_t property, PropertyStore& store);

// The ID3 genre name of a genre number, or null above 147.
const char16_t* GenreName(uint32_t index);

}  // namespace tav
