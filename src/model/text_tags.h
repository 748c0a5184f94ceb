// Descriptive tags of every format (title, artist, genre, album): one table
// from the keys each format's tag scheme uses to properties 101 to 104, and
// one way of storing a tag's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/property_store.h"

namespace tav {

// The tag schemes, each with its own keys.
enum class TagScheme {
  kVorbisComment,  // "TITLE=..." fields of a Vorbis comment block; case-insensitive
  kMatroska,       // SimpleTag names; case-insensitive
  kMp4Item,        // "ilst" item and QuickTime "udta" atom types ("\xA9nam", "gnre")
  kRiffInfo,       // RIFF "INFO" chunk identifiers ("INAM")
  kAiff,           // AIFF text chunk identifiers ("NAME", "AUTH")
  kAuAnnotation,   // "key=value" lines of an AU annotation; case-insensitive
  kId3v2Frame,     // ID3v2 text frame identifiers ("TIT2")
};

// The properties a tag can feed.  Track and disc numbers and totals are
// numbers (UInt32), the others texts.
constexpr int32_t kTagProperties[] = {
    TAV_PROP_TITLE,       TAV_PROP_AUTHOR,        TAV_PROP_GENRE,      TAV_PROP_ALBUM,
    TAV_PROP_DATE,        TAV_PROP_CREATION_TIME, TAV_PROP_LOCATION,   TAV_PROP_TRACK_NUMBER,
    TAV_PROP_TRACK_TOTAL, TAV_PROP_DISC_NUMBER,   TAV_PROP_DISC_TOTAL, TAV_PROP_ALBUM_ARTIST,
    TAV_PROP_COMPOSER,    TAV_PROP_COMMENT,       TAV_PROP_PUBLISHER,  TAV_PROP_ENCODED_BY};

// Whether a tag property holds a number rather than a text.
bool IsNumberTag(int32_t id);

// How a tag's bytes are coded.
enum class TextEncoding {
  kUtf8,  // ill-formed sequences become U+FFFD
  kAnsi,  // the system's ANSI code page
};

// A stored tag text holds at most this many UTF-16 units; longer texts are
// cut, never inside a surrogate pair.
constexpr size_t kTagTextUnits = 32767;

// The part of text a stored tag text keeps: at most kTagTextUnits units,
// never ending inside a surrogate pair.
inline std::u16string_view KeptTagText(std::u16string_view text) {
  if (text.size() <= kTagTextUnits) return text;
  size_t n = kTagTextUnits;
  if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

// The property (101 title, 102 artist, 103 genre, 104 album) that a key of
// the scheme feeds, or 0 when the key is not one of them.
int32_t TagProperty(TagScheme scheme, std::string_view key);
// The same for a key read from the file as a four-character code, a
// big-endian 32-bit number (Fourcc("INAM")): its four bytes, most
// significant first, are the key.
int32_t TagProperty(TagScheme scheme, uint32_t code);

// Stores text as the property that key feeds, unless that property is
// already present: what a format's own rules (or an earlier tag) set keeps
// precedence.  The text ends at its first zero and is cut to kTagTextUnits;
// an empty text is not stored.  True when the property was set.
bool SetTagIfAbsent(PropertyStore& store, TagScheme scheme, std::string_view key,
                    std::string_view text, TextEncoding encoding);
// The same for a key given as a four-character code.
bool SetTagIfAbsent(PropertyStore& store, TagScheme scheme, uint32_t code, std::string_view text,
                    TextEncoding encoding);
// The same for a property already chosen and a text already in UTF-16 (a
// genre name looked up from a genre number, say).  For a number property the
// text's leading decimal number is stored, and for a track or disc number a
// total after a slash ("3/12") too, each only where absent.
bool SetTextIfAbsent(PropertyStore& store, int32_t id, std::u16string text);
// A track or disc number (id TAV_PROP_TRACK_NUMBER or TAV_PROP_DISC_NUMBER)
// and its total as numbers (MP4 "trkn" and "disk"); 0 means not given.
bool SetNumberTagIfAbsent(PropertyStore& store, int32_t id, uint32_t number, uint32_t total);

// Reads a Vorbis comment block held in data[0..size): a little-endian 32-bit
// vendor length and the vendor string, a 32-bit comment count, then that many
// comments, each a 32-bit length and "KEY=value" in UTF-8.  Every comment
// whose key the table knows fills its property if absent (scheme
// kVorbisComment).  The walk never leaves the block: a length running past it
// ends the walk, and so does a count larger than the block can hold.  True
// when the vendor string and every counted comment lay inside the block;
// METADATA_BLOCK_PICTURE comments (a picture block in base64) are listed as
// attachments from their fields, decoding only the first bytes;
// what was stored before a false return stays.
// A WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment (hexadecimal "0x003F" or
// decimal) goes to *channel_mask when it is given.
bool ReadVorbisComments(PropertyStore& store, const uint8_t* data, size_t size,
                        uint32_t* channel_mask = nullptr);

// A FLAC PICTURE block's fields (also the decoded value of a Vorbis
// comment's METADATA_BLOCK_PICTURE): picture type, MIME type, description,
// width, height, colour depth, colours, picture length, each length-prefixed
// field big-endian.  held bytes of the block are here, of block_size in all
// (0: unknown); the picture itself need not be.  Lists one attachment (MIME
// type, picture type, description as its title, width, height, and the
// picture's size when it fits in block_size); false, listing nothing, when
// the fields do not lie within the held bytes.
bool ListPictureBlock(PropertyStore& store, const uint8_t* block, size_t held, uint64_t block_size);

}  // namespace tav
