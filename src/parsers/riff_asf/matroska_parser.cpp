#include "parsers/riff_asf/matroska_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "codecs/codec_names.h"
#include "platform/platform.h"

namespace tav {
namespace {

// Element identifiers, as they stand in the file.
constexpr uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr uint32_t kSegmentId = 0x18538067;
constexpr uint32_t kSeekHeadId = 0x114D9B74;
constexpr uint16_t kSeekPositionId = 0x53AC;
constexpr uint32_t kTracksId = 0x1654AE6B;
constexpr uint8_t kTrackEntryId = 0xAE;
constexpr uint16_t kTrackNumberOneByte = 0xD781;  // TrackNumber with a 1-byte size
constexpr uint8_t kCodecIdId = 0x86;
constexpr uint16_t kCodecPrivateId = 0x63A2;
constexpr uint16_t kTrackTypeOneByte = 0x8381;  // TrackType with a 1-byte size

constexpr uint8_t kTrackTypeVideo = 1;
constexpr uint8_t kTrackTypeAudio = 2;

// How far the searches look: for the SeekHead from the file start, for the
// Tracks entry inside the SeekHead, and for the next track entry.
constexpr int64_t kSeekHeadSearch = 400;
constexpr int64_t kTracksSeekSearch = 160;
constexpr int64_t kTrackEntrySearch = 16;
// Where the segment's data was taken to begin when the EBML header and the
// Segment element cannot tell.
constexpr int64_t kDefaultSegmentData = 36;

// The BITMAPINFOHEADER and WAVEFORMATEX bytes looked at in CodecPrivate.
constexpr uint32_t kBitmapInfoBytes = 40;
constexpr uint32_t kWaveFormatBytes = 14;

struct CodecEntry {
  const char16_t* id;
  const char16_t* name;
};

constexpr CodecEntry kCodecNames[] = {
    {u"V_MS/VFW/FOURCC", u"VCM"},
    {u"V_UNCOMPRESSED", u"Uncompressed"},
    {u"V_MPEG4/ISO/SP", u"MPEG-4"},
    {u"V_MPEG4/ISO/ASP", u"MPEG-4"},
    {u"V_MPEG4/ISO/AP", u"MPEG-4"},
    {u"V_MPEG4/MS/V3", u"MPEG-4"},
    {u"V_MPEG4/ISO/AVC", u"H264"},
    {u"V_MPEG1", u"MPEG-1"},
    {u"V_MPEG2", u"MPEG-2"},
    {u"V_REAL/RV10", u"Real"},
    {u"V_REAL/RV20", u"Real"},
    {u"V_REAL/RV30", u"Real"},
    {u"V_REAL/RV40", u"Real"},
    {u"V_QUICKTIME", u"QuickTime"},
    {u"V_THEORA", u"Theora"},
    {u"A_MPEG/L3", u"MPEG Layer-3"},
    {u"A_MPEG/L2", u"MPEG"},
    {u"A_MPEG/L1", u"MPEG"},
    {u"A_PCM/INT/BIG", u"PCM"},
    {u"A_PCM/INT/LIT", u"PCM"},
    {u"A_PCM/FLOAT/IEEE", u"PCM"},
    {u"A_MPC", u"MPC"},
    {u"A_AC3", u"AC3"},
    {u"A_AC3/BSID9", u"AC3"},
    {u"A_AC3/BSID10", u"AC3"},
    {u"A_DTS", u"DTS"},
    {u"A_VORBIS", u"Vorbis"},
    {u"A_FLAC", u"Free Lossless"},
    {u"A_REAL", u"Real"},
    {u"A_REAL/14_4", u"Real"},
    {u"A_REAL/28_8", u"Real"},
    {u"A_REAL/COOK", u"Real"},
    {u"A_REAL/SIPR", u"Real"},
    {u"A_REAL/RALF", u"Real"},
    {u"A_REAL/ATRC", u"Real"},
    {u"A_MS/ACM", u"ACM"},
    {u"A_AAC", u"AAC"},
    {u"A_AAC/MPEG2/LC", u"AAC"},
    {u"A_AAC/MPEG2/LC/SBR", u"AAC"},
    {u"A_AAC/MPEG2/MAIN", u"AAC"},
    {u"A_AAC/MPEG2/SSR", u"AAC"},
    {u"A_AAC/MPEG4/LC", u"AAC"},
    {u"A_AAC/MPEG4/LC/SBR", u"AAC"},
    {u"A_AAC/MPEG4/LTP", u"AAC"},
    {u"A_AAC/MPEG4/MAIN", u"AAC"},
    {u"A_AAC/MPEG4/SSR", u"AAC"},
    {u"A_QUICKTIME/QDMC", u"QDesign Music"},
    {u"A_QUICKTIME/QDM2", u"QDesign Music"},
    {u"A_TTA1", u"TTA"},
    {u"A_WAVPACK4", u"WavPack Lossless"},
};

// Copies text into a buffer of units units, cutting it to fit.
void CopyText(const char16_t* text, char16_t* out, size_t units) {
  size_t n = 0;
  for (; n + 1 < units && text[n] != 0; ++n) out[n] = text[n];
  out[n] = 0;
}

int64_t DataEnd(StreamReader& r) {
  return static_cast<int64_t>(std::min<uint64_t>(r.GetSize(), std::numeric_limits<int64_t>::max()));
}

// Moves to an absolute position: a seek to the start and a forward skip.
bool MoveTo(StreamReader& r, int64_t position) {
  return r.Seek(0, kSeekSet) != 0 && (position == 0 || r.Skip(position) != 0);
}

// An EBML variable-length number (element sizes): the position of the first
// set bit of the first byte gives the count of bytes, 1 to 8, and the bits
// after it are the value.  False for the first byte 0, which starts no valid
// number.
bool ReadVarSize(StreamReader& r, uint64_t* value) {
  const uint8_t first = ReadU8(r);
  if (first == 0) return false;
  int length = 1;
  while ((first & (0x80 >> (length - 1))) == 0) ++length;
  uint64_t v = first & (0xFFu >> length);
  for (int i = 1; i < length; ++i) v = (v << 8) | ReadU8(r);
  *value = v;
  return true;
}

// An unsigned integer element's data after its identifier: its size (1 to 8
// bytes of value) and the big-endian value.  False when the size is invalid
// or larger than 8 bytes.
bool ReadUIntElement(StreamReader& r, uint64_t* value) {
  uint64_t length = 0;
  if (!ReadVarSize(r, &length) || length > 8) return false;
  uint64_t v = 0;
  for (uint64_t i = 0; i < length; ++i) v = (v << 8) | ReadU8(r);
  *value = v;
  return true;
}

// Where the Segment's data begins, which SeekPosition values count from:
// after the EBML header (identifier, size and data) and the Segment's own
// identifier and size.
int64_t SegmentDataStart(StreamReader& r, int64_t data_end) {
  uint64_t header_size = 0;
  if (!MoveTo(r, 4) || !ReadVarSize(r, &header_size)) return kDefaultSegmentData;
  const int64_t header_end = r.Tell();
  if (header_size > static_cast<uint64_t>(data_end - header_end)) return kDefaultSegmentData;
  if (!MoveTo(r, header_end + static_cast<int64_t>(header_size))) return kDefaultSegmentData;
  uint64_t segment_size = 0;
  if (ReadU32BE(r) != kSegmentId || !ReadVarSize(r, &segment_size)) return kDefaultSegmentData;
  return r.Tell();
}

// The codec identifier of a CodecID element, after its identifier byte: the
// size, then that many printable characters that lie inside the entry.  A
// stray 0x86 byte elsewhere in the entry rarely passes these checks.
bool ReadCodecId(StreamReader& r, int64_t entry_end, char16_t* codec_id) {
  uint64_t length = 0;
  if (!ReadVarSize(r, &length) || length == 0 || length >= kMatroskaTextUnits) return false;
  if (static_cast<int64_t>(length) > entry_end - r.Tell()) return false;
  uint8_t bytes[kMatroskaTextUnits];
  const uint32_t n = static_cast<uint32_t>(length);
  if (ReadBytes(bytes, n, r) != n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
    codec_id[i] = bytes[i];
  }
  codec_id[n] = 0;
  return true;
}

// One track entry whose data is [start, end): codec identifier, its name,
// the CodecPrivate data of the two Windows mappings, and the track type.
class TrackEntryReader {
 public:
  TrackEntryReader(StreamReader& r, int64_t start, int64_t end) : r_(r), start_(start), end_(end) {}

  void Describe(PropertyStore& store) {
    char16_t codec_id[kMatroskaTextUnits] = {};
    char16_t name[kMatroskaTextUnits] = {};
    FindCodecId(codec_id, name);
    if (platform::CompareNoCase(codec_id, u"V_MS/VFW/FOURCC") == 0) {
      NameFromBitmapInfo(name);
    } else if (platform::CompareNoCase(codec_id, u"A_MS/ACM") == 0) {
      NameFromWaveFormat(name);
    }
    if (!MoveTo(r_, start_) || MatroskaParser::FindId16(r_, kTrackTypeOneByte, Left()) != kOk)
      return;
    const uint8_t type = ReadU8(r_);
    if (type == kTrackTypeVideo) store.SetString(TAV_PROP_VIDEO_CODEC, name);
    if (type == kTrackTypeAudio) store.SetString(TAV_PROP_AUDIO_CODEC, name);
  }

 private:
  // Positions left in the entry for an identifier to start at.
  int64_t Left() const { return end_ - r_.Tell(); }

  void FindCodecId(char16_t* codec_id, char16_t* name) {
    if (!MoveTo(r_, start_)) return;
    while (Left() >= 0 && MatroskaParser::FindId8(r_, kCodecIdId, Left()) == kOk) {
      const int64_t after_id = r_.Tell();
      if (ReadCodecId(r_, end_, codec_id)) {
        MatroskaCodecName(codec_id, name, kMatroskaTextUnits);
        return;
      }
      codec_id[0] = 0;
      if (!MoveTo(r_, after_id)) return;
    }
  }

  // V_MS/VFW/FOURCC: a BITMAPINFOHEADER whose compression field names the
  // codec.
  void NameFromBitmapInfo(char16_t* name) {
    if (!MoveTo(r_, start_)) return;
    while (Left() >= 0 && MatroskaParser::FindId16(r_, kCodecPrivateId, Left()) == kOk) {
      const int64_t after_id = r_.Tell();
      uint64_t size = 0;
      if (ReadVarSize(r_, &size) && size != 0) {
        uint8_t bih[kBitmapInfoBytes] = {};
        ReadBytes(bih, static_cast<uint32_t>(std::min<uint64_t>(size, sizeof(bih))), r_);
        char16_t text[kCodecTextUnits];
        CopyText(FourccName(LoadU32BE(bih + 16), text), name, kMatroskaTextUnits);
        return;
      }
      if (!MoveTo(r_, after_id)) return;
    }
  }

  // A_MS/ACM: a WAVEFORMATEX whose format tag names the codec.
  void NameFromWaveFormat(char16_t* name) {
    if (!MoveTo(r_, start_)) return;
    while (Left() >= 0 && MatroskaParser::FindId16(r_, kCodecPrivateId, Left()) == kOk) {
      const int64_t after_id = r_.Tell();
      uint64_t size = 0;
      if (ReadVarSize(r_, &size) && size > kWaveFormatBytes) {
        uint8_t wfx[kWaveFormatBytes] = {};
        ReadBytes(wfx, sizeof(wfx), r_);
        CopyText(AudioTagName(LoadU16LE(wfx)), name, kMatroskaTextUnits);
        return;
      }
      if (!MoveTo(r_, after_id)) return;
    }
  }

  StreamReader& r_;
  int64_t start_;
  int64_t end_;
};

// The track entries that follow the Tracks element's size.
void DescribeTracks(StreamReader& r, int64_t data_end, PropertyStore& store) {
  while (MatroskaParser::FindId8(r, kTrackEntryId, kTrackEntrySearch) == kOk) {
    uint64_t size = 0;
    if (!ReadVarSize(r, &size)) continue;
    const int64_t start = r.Tell();
    // A track entry begins with its TrackNumber; anything else was a stray
    // 0xAE byte, and the search goes on from here.
    if (ReadU16BE(r) != kTrackNumberOneByte) continue;
    ReadU8(r);  // track number
    const int64_t end =
        start + static_cast<int64_t>(std::min<uint64_t>(
                    size, static_cast<uint64_t>(std::max<int64_t>(0, data_end - start))));
    TrackEntryReader(r, start, end).Describe(store);
    if (!MoveTo(r, end)) return;
  }
}

}  // namespace

int32_t MatroskaParser::FindId8(StreamReader& r, uint8_t id, int64_t count) {
  const int64_t data_end = DataEnd(r);
  for (int64_t i = 0; i <= count; ++i) {
    if (r.Tell() + 1 > data_end) return kFail;
    if (ReadU8(r) == id) return kOk;
  }
  return kFail;
}

int32_t MatroskaParser::FindId16(StreamReader& r, uint16_t id, int64_t count) {
  const int64_t data_end = DataEnd(r);
  for (int64_t i = 0; i <= count; ++i) {
    if (r.Tell() + 2 > data_end) return kFail;
    if (ReadU16BE(r) == id) return kOk;
    r.Skip(-1);
  }
  return kFail;
}

int32_t MatroskaParser::FindId32(StreamReader& r, uint32_t id, int64_t count) {
  const int64_t data_end = DataEnd(r);
  for (int64_t i = 0; i <= count; ++i) {
    if (r.Tell() + 4 > data_end) return kFail;
    if (ReadU32BE(r) == id) return kOk;
    r.Skip(-3);
  }
  return kFail;
}

bool MatroskaCodecName(const char16_t* codec_id, char16_t* name, size_t name_units) {
  CopyText(codec_id, name, name_units);
  for (const CodecEntry& e : kCodecNames) {
    if (platform::CompareNoCase(codec_id, e.id) == 0) {
      CopyText(e.name, name, name_units);
      return true;
    }
  }
  return false;
}

MatroskaParser::MatroskaParser(StreamReader* reader) : MediaParser(reader) {
  SetDefaults(0, 1, 1);
}

int32_t MatroskaParser::Parse() {
  if (source_ == nullptr) return kFail;
  StreamReader& r = *source_;
  if (!MoveTo(r, 0) || ReadU32BE(r) != kEbmlHeaderId) {
    store_.SetUInt32(TAV_PROP_FORMAT_CODE, 0);
    return kFail;
  }
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_MATROSKA);
  const int64_t data_end = DataEnd(r);
  const int64_t segment_data = SegmentDataStart(r, data_end);

  // The first SeekHead, and in it the Seek entry whose SeekID is Tracks,
  // followed by its SeekPosition.
  if (!MoveTo(r, 0) || FindId32(r, kSeekHeadId, kSeekHeadSearch) != kOk) return kOk;
  if (FindId32(r, kTracksId, kTracksSeekSearch) == kOk && ReadU16BE(r) != kSeekPositionId)
    return kOk;
  uint64_t seek_position = 0;
  if (!ReadUIntElement(r, &seek_position)) return kOk;
  if (seek_position > static_cast<uint64_t>(data_end - segment_data)) return kOk;

  // The Tracks element; its size is passed over.
  if (!MoveTo(r, segment_data + static_cast<int64_t>(seek_position))) return kOk;
  if (FindId32(r, kTracksId, 1) != kOk) return kOk;
  uint64_t tracks_size = 0;
  if (!ReadVarSize(r, &tracks_size)) return kOk;
  DescribeTracks(r, data_end, store_);
  return kOk;
}

}  // namespace tav
