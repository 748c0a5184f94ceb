/*
 * Turns audio format tags and four-character codes into display names by scanning constant tables.
 * Compile-time checks walk the tables, so an ambiguous row or an overlong name stops the build.
 * Tag lookups hand out pointers to literals; code lookups write into the caller's buffer and fall
 * back to the code's own characters. For a WAVE_FORMAT_EXTENSIBLE record the real tag is taken
 * from its extension first, and that tag can then be looked up like any other.
 */
#include "codecs/codec_names.h"

#include <cstring>
#include <iterator>
#include <string>

#include "io/fourcc.h"
#include "platform/platform.h"

namespace tav {
namespace {

// ---- Audio format tags -------------------------------------------------------

struct AudioTagRow {
  // Both ends belong to the run; a single tag has first equal to last.
  uint16_t first;  // a run of tags that share one name
  uint16_t last;
  const char16_t* name;
};

// Neighbouring tags can belong to different formats: 0x2002 to 0x2004 are Real Audio, 0x2005 is
// AC3 and 0x2006 to 0x2007 are AAC, so widening a run by one can collide with another row.
constexpr AudioTagRow kAudioTagNames[] = {
    {0x0000, 0x0001, u"PCM"},
    {0x0002, 0x0002, u"ADPCM"},
    {0x0003, 0x0003, u"IEEE float"},
    {0x0011, 0x0011, u"ADPCM"},
    {0x0006, 0x0006, u"aLaw"},
    {0x0007, 0x0007, u"uLaw"},
    {0x0022, 0x0022, u"DSP TrueSpeech"},
    {0x0031, 0x0031, u"GSM610"},
    {0x0050, 0x0050, u"MPEG-1 Audio"},
    {0x0055, 0x0055, u"MPEG-1 Layer-3"},
    {0x00FF, 0x00FF, u"AAC"},
    {0x2006, 0x2007, u"AAC"},
    {0x0130, 0x0130, u"Real Audio"},
    {0x0270, 0x0270, u"Real Audio"},
    {0x2002, 0x2004, u"Real Audio"},
    {0x0160, 0x0161, u"Windows Media Audio"},
    {0x0162, 0x0162, u"Windows Media Audio 9 Professional"},
    {0x0163, 0x0163, u"Windows Media Audio 9 Lossless"},
    {0x0215, 0x0216, u"DV Audio"},
    {0x2000, 0x2000, u"AC3"},
    {0x2005, 0x2005, u"AC3"},
    {0x566F, 0x566F, u"Vorbis"},
    {0x674F, 0x6751, u"Vorbis"},
    {0x676F, 0x6771, u"Vorbis"},
};

// No tag may fall in two runs, so the order of the rows does not matter.
constexpr bool AudioTagRunsAreDisjoint() {
  for (size_t i = 0; i < std::size(kAudioTagNames); ++i) {
    // A reversed run would match no tag in AudioTagName.
    if (kAudioTagNames[i].first > kAudioTagNames[i].last) return false;
    // Two runs overlap when each starts no later than the other ends. 0x2002-0x2004 and 0x2005
    // pass: 0x2002 <= 0x2005 holds, but 0x2005 <= 0x2004 does not.
    for (size_t j = i + 1; j < std::size(kAudioTagNames); ++j)
      if (kAudioTagNames[i].first <= kAudioTagNames[j].last &&
          kAudioTagNames[j].first <= kAudioTagNames[i].last)
        return false;
  }
  return true;
}
static_assert(AudioTagRunsAreDisjoint(), "an audio tag stands in two rows");

// ---- WAVE_FORMAT_EXTENSIBLE ----------------------------------------------------

// The sub-format GUID of a format tag after its first four bytes (the tag,
// little-endian, and two zero bytes), as the bytes stand in the record.
constexpr uint8_t kTagGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                      0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// ---- Four-character codes ----------------------------------------------------

struct FourccRow {
  uint32_t code;  // big-endian reading of the four bytes
  const char16_t* name;
};

// Codes match by exact value, so case counts: "avc1" gives H.264, while "AVC1" has no row and
// comes out as its own characters. Another spelling needs a row of its own, as DVSD and dvsd have.
constexpr FourccRow kFourccNames[] = {
    {Fourcc(".mp3"), u"MPEG Layer-3"},
    {0x6D730055, u"MPEG Layer-3"},  // 'm' 's' 00 55: WAVE tag 0x55 in a sample entry
    {Fourcc("DIV3"), u"DivX"},
    {Fourcc("DIV4"), u"DivX"},
    {Fourcc("DIV5"), u"DivX"},
    {Fourcc("DIVX"), u"DivX"},
    {Fourcc("DX50"), u"DivX"},
    {Fourcc("XVID"), u"XviD"},
    {Fourcc("DVCS"), u"DV"},
    {Fourcc("DVSD"), u"DV"},
    {Fourcc("dvca"), u"DV"},
    {Fourcc("dvhd"), u"DV"},
    {Fourcc("dvsd"), u"DV"},
    {Fourcc("dvsl"), u"DV"},
    {Fourcc("dv5n"), u"Apple DV/DVCPRO"},
    {Fourcc("dv5p"), u"Apple DV/DVCPRO"},
    {Fourcc("dvc "), u"Apple DV/DVCPRO"},
    {Fourcc("dvcp"), u"Apple DV/DVCPRO"},
    {Fourcc("dvpp"), u"Apple DV/DVCPRO"},
    {Fourcc("DVR "), u"MPEG-2"},
    {Fourcc("FLV1"), u"FLV1"},
    {Fourcc("H264"), u"H.264"},
    {Fourcc("avc1"), u"H.264"},
    {Fourcc("RV10"), u"H.263"},
    {Fourcc("RV13"), u"H.263"},
    {Fourcc("h263"), u"H.263"},
    {Fourcc("s263"), u"H.263"},
    {Fourcc("RV20"), u"Real"},
    {Fourcc("RV30"), u"Real"},
    {Fourcc("RV40"), u"Real"},
    {Fourcc("IV31"), u"Intel Indeo"},
    {Fourcc("IV32"), u"Intel Indeo"},
    {Fourcc("IV41"), u"Intel Indeo"},
    {Fourcc("IV50"), u"Intel Indeo"},
    {Fourcc("M4S2"), u"MPEG-4"},
    {Fourcc("MP42"), u"MPEG-4"},
    {Fourcc("MP43"), u"MPEG-4"},
    {Fourcc("MP4V"), u"MPEG-4"},
    {Fourcc("MPG4"), u"MPEG-4"},
    {Fourcc("mp4v"), u"MPEG-4"},
    {Fourcc("mp4a"), u"MPEG-4 AAC"},
    {Fourcc("MJPG"), u"Motion JPG"},
    {Fourcc("mJPG"), u"Motion JPG"},
    {Fourcc("jpeg"), u"Motion JPEG"},
    {Fourcc("mjpa"), u"Apple Motion JPEGA"},
    {Fourcc("mjpb"), u"Apple Motion JPEGB"},
    {Fourcc("cvid"), u"Apple Cinepak"},
    {Fourcc("rle "), u"Apple Animation"},
    {Fourcc("rpza"), u"Apple"},
    {Fourcc("smc "), u"Apple Graphics"},
    {Fourcc("SVQ1"), u"Sorenson"},
    {Fourcc("svqi"), u"Sorenson"},
    {Fourcc("SVQ3"), u"Sorenson 3"},
    {Fourcc("WMA1"), u"Windows Media Audio"},
    {Fourcc("WMA2"), u"Windows Media Audio"},
    {Fourcc("WMA3"), u"Windows Media Audio V9"},
    {Fourcc("WMV1"), u"Windows Media Video V7"},
    {Fourcc("WMV2"), u"Windows Media Video V8"},
    {Fourcc("WMV3"), u"Windows Media Video 9"},
    {Fourcc("MAC3"), u"MACE 3:1"},
    {Fourcc("MAC6"), u"MACE 6:1"},
    {Fourcc("QDM2"), u"QDesign Music"},
    {Fourcc("QDMC"), u"QDesign Music"},
    {Fourcc("Qclp"), u"Qualcomm PV"},
    {Fourcc("samr"), u"AMR"},
    {Fourcc("sawb"), u"AMR-WB"},
    {Fourcc("ima4"), u"IMA 4:1"},
    {0x6D730002, u"ADPCM"},  // 'm' 's' 00 02: WAVE tag 0x02
    {0x6D730011, u"ADPCM"},  // 'm' 's' 00 11: WAVE tag 0x11
    {Fourcc("alaw"), u"aLaw 2:1"},
    {Fourcc("ulaw"), u"uLaw 2:1"},
    {Fourcc("NONE"), u"16-bit Big Endian"},
    {Fourcc("twos"), u"16-bit Big Endian"},
    {Fourcc("sowt"), u"16-bit Little Endian"},
    {Fourcc("raw "), u"8-bit Unsigned Integer"},
    {Fourcc("in24"), u"24-bit Integer"},
    {Fourcc("in32"), u"32-bit Integer"},
    {Fourcc("fl32"), u"32-bit Floating point"},
    {Fourcc("fl64"), u"64-bit Floating point"},
};

// FourccName stops at the first match, so a second row with the same code could never be reached.
constexpr bool FourccCodesAreUnique() {
  for (size_t i = 0; i < std::size(kFourccNames); ++i)
    for (size_t j = i + 1; j < std::size(kFourccNames); ++j)
      if (kFourccNames[i].code == kFourccNames[j].code) return false;
  return true;
}
static_assert(FourccCodesAreUnique(), "a four-character code stands in two rows");

// The longest name and its terminator must fit the caller's buffer.
constexpr bool FourccNamesFit() {
  for (const FourccRow& row : kFourccNames) {
    size_t n = 0;
    while (row.name[n] != 0) ++n;
    // With 23 units a name may have 22 characters; "Windows Media Audio V9" has exactly that many.
    if (n + 1 > kCodecTextUnits) return false;
  }
  return true;
}
static_assert(FourccNamesFit(), "a four-character code name is longer than the buffer");

// Copies at most 22 units and then the terminator, so the buffer must hold kCodecTextUnits units.
// Names from the four-character table are checked above and so are never cut.
void CopyText(const char16_t* text, char16_t* buffer) {
  size_t n = 0;
  for (; text[n] != 0 && n + 1 < kCodecTextUnits; ++n) buffer[n] = text[n];
  buffer[n] = 0;
}

}  // namespace

// The result points to a literal, so it stays valid after the call and the caller must not free
// it.
const char16_t* AudioTagName(uint32_t tag) {
  // 0x00010055 is looked up as 0x0055 and gives "MPEG-1 Layer-3".
  const uint32_t low = tag & 0xFFFF;
  for (const AudioTagRow& row : kAudioTagNames)
    if (row.first <= low && low <= row.last) return row.name;
  return u"";
}

uint16_t ExtensibleSubFormatTag(const uint8_t* extension, size_t size) {
  // Checked before the reads below: the GUID starts at offset 6 and its last byte is at offset 21,
  // so 22 bytes are needed.
  if (extension == nullptr || size < kWaveFormatExtensionSize) return kWaveFormatExtensible;
  const uint8_t* guid = extension + 6;  // after valid bits and channel mask
  // The GUID's first field is 32 bits wide and a tag fills its low half, so the upper two bytes
  // must be zero before the low half counts as a tag.
  if (guid[2] != 0 || guid[3] != 0 || std::memcmp(guid + 4, kTagGuidTail, 12) != 0)
    return kWaveFormatExtensible;
  // Bytes 55 00 give 0x0055, which AudioTagName knows as MPEG-1 Layer-3.
  return static_cast<uint16_t>(guid[0] | (guid[1] << 8));
}

char16_t* FourccName(uint32_t code, char16_t* buffer) {
  for (const FourccRow& row : kFourccNames) {
    if (row.code == code) {
      CopyText(row.name, buffer);
      return buffer;
    }
  }
  // A BITMAPINFOHEADER compression field stores these as the little-endian
  // numbers 0 (BI_RGB), 1 (BI_RLE8) and 2 (BI_RLE4): first byte 0, 1 or 2.
  if (code == 0) {
    CopyText(u"Uncompressed RGB", buffer);
  } else if (code == 0x01000000 || code == 0x02000000) {
    // Compression 1 stands in the file as 01 00 00 00, which the big-endian reading turns into
    // 0x01000000.
    CopyText(u"RLE RGB", buffer);
  } else {
    FourccToText(code, buffer);
  }
  return buffer;
}

char16_t* FourccToText(uint32_t code, char16_t* buffer) {
  // The four bytes in file order, then zero bytes, in a 10-byte scratch area.
  char scratch[10] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                      static_cast<char>(code >> 8), static_cast<char>(code)};
  const std::u16string text = platform::AnsiToUtf16(scratch, sizeof(scratch));
  size_t n = 0;
  // Stopping at 9 leaves index 9 for the terminator, so ten units suffice whatever length the
  // conversion returns.
  for (; n < text.size() && n < 9; ++n) buffer[n] = text[n];
  buffer[n] = 0;
  return buffer;
}

}  // namespace tav
