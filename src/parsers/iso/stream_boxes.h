// What the boxes of one track say about its stream, decoded from their
// contents in memory: the track header's matrix, the media header's packed
// language, the times of movie headers, the child boxes of visual and sound
// sample entries (codec configurations, colour, pixel aspect, bit rate,
// mastering display, light levels, field order, channel layouts), the codec
// identifier of a sample entry's format, and the Nero chapter list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tav {

// The codec identifier of a sample entry format (Fourcc("avc1") -> "h264",
// Fourcc("tx3g") -> "mov_text"); null when the format is not in the table.
const char* SampleEntryCodecId(uint32_t format);
// The stream kind (TAV_KIND_*) of a sample entry format; 0 when the format
// is not in the table.
uint32_t SampleEntryStreamKind(uint32_t format);
// The stream kind a media handler type names ("vide", "soun", "sbtl",
// "text", "tmcd"); 0 for none.
uint32_t HandlerStreamKind(uint32_t handler);
// Whether the format is uncompressed sound, whose sample size is its bits
// per sample.
bool IsUncompressedSoundFormat(uint32_t format);
// The name of an AAC audio object type ("LC", "HE-AAC"); null for others.
const char* AacProfileName(uint32_t object_type);
// The codec identifier of an elementary stream descriptor's object type
// indication (0x40 "aac", 0x6B "mp3", 0x20 "mpeg4", 0x6C "mjpeg"); null when
// it has none.
const char* ObjectTypeCodecId(uint8_t object_type);

// The clockwise rotation, in degrees, that turns the picture upright, from a
// track header's 3x3 matrix (a, b, u, c, d, v, x, y, w: 16.16 values but u, v
// and w, which are 2.30): 0, 90, 180 or 270 when the matrix is one of those
// turns (mirrored or scaled matrices give -1).
int32_t MatrixRotation(const uint8_t matrix[36]);

// The three lower-case letters of a media header's language: a packed ISO
// 639-2 code (three 5-bit letters, each less 0x60), or below 0x400 an old
// Macintosh language code; empty for 0x7FFF (unspecified) and codes without
// letters.
std::string MediaLanguage(uint16_t code);

// Seconds since 1904-01-01 as ISO 8601 UTC text ("2026-05-01T10:20:30Z");
// empty for 0 and for times past the year 9999.
std::string MovieTimeText(uint64_t seconds_since_1904);

// What the child boxes of a visual sample entry say.  0 or empty: not said.
struct VisualDetails {
  std::string profile;         // "High", "Main 10", "Profile 0"
  uint32_t bit_depth = 0;      // luma bits
  uint32_t chroma_format = 4;  // 0 4:0:0, 1 4:2:0, 2 4:2:2, 3 4:4:4; 4 unknown
  bool colour = false;         // the next four are given
  uint32_t primaries = 0;
  uint32_t transfer = 0;
  uint32_t matrix = 0;
  uint32_t range = 0;                 // 1 limited, 2 full, 0 not said
  uint32_t pixel_h = 0, pixel_v = 0;  // "pasp" spacing
  uint32_t bit_rate = 0;              // "btrt" average
  bool mastering = false;
  double display_xy[8] = {};  // R, G, B, white point as x, y
  double max_luminance = 0, min_luminance = 0;
  uint32_t max_cll = 0, max_fall = 0;
  bool light_level = false;
  uint32_t fields = 0;         // "fiel": 1 progressive, 2 interlaced; 0 not said
  uint32_t field_order = 0;    // TAV_FIELD_*
  bool frame_mbs_only = true;  // H.264: no interlaced coding
  bool sps_read = false;
};

// Decodes one child box of a visual sample entry (type, its content after
// the header).  An unknown type changes nothing.
void DecodeVisualChild(uint32_t type, const uint8_t* content, size_t size, VisualDetails* out);

// What the child boxes of a sound sample entry say beyond the channels and
// rate.  0: not said.
struct SoundLayout {
  uint32_t mask = 0;           // speaker mask
  uint32_t bits = 0;           // bits per sample of a lossless configuration
  uint32_t object_type = 0;    // AAC audio object type (2 LC)
  uint32_t pre_skip = 0;       // Opus, in 48 kHz samples
  uint32_t chan_channels = 0;  // the count a "chan" layout tag gives
  bool chan_given = false;     // a "chan" box gave the mask
};

// The speaker mask of an AAC channel configuration (1 to 7, 11, 12), of an
// AC-3 coding mode and LFE flag, and of an Apple Lossless or Opus (mapping
// family 0 or 1) channel count; 0 when it has none.
uint32_t AacConfigurationMask(uint32_t configuration);
uint32_t Ac3Mask(uint32_t coding_mode, bool lfe);
uint32_t AlacMask(uint32_t channels);
uint32_t OpusMask(uint32_t channels, uint32_t family);

// Decodes one child box of a sound sample entry ("chan", "alac", "dOps",
// "dfLa", "dac3", "dec3"; content after the header).
void DecodeSoundChild(uint32_t type, const uint8_t* content, size_t size, SoundLayout* out);

// One chapter of a Nero chapter list.
struct ListedChapter {
  int64_t start_ms = 0;
  std::string title;  // UTF-8
};

// The chapters of a "chpl" box's content (version and flags, 4 reserved
// bytes in version 1, an 8-bit count, then per chapter a 64-bit start in
// 100 ns units and an 8-bit-counted title), as far as the content holds
// them: at most 255.
std::vector<ListedChapter> DecodeChapterList(const uint8_t* content, size_t size);

}  // namespace tav
