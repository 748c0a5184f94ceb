#include "parsers/riff_asf/matroska_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/aac_config.h"
#include "codecs/channel_layout.h"
#include "codecs/codec_names.h"
#include "io/byte_search.h"
#include "io/cursor.h"
#include "model/audio_format.h"
#include "model/stream_list.h"
#include "model/text_tags.h"
#include "parsers/riff_asf/matroska_id_search.h"
#include "platform/civil_time.h"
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
constexpr uint8_t kTrackTypeId8 = 0x83;
constexpr uint8_t kCrc32Id = 0xBF;
constexpr uint8_t kVoidId = 0xEC;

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

// Moves to an absolute position: a seek to the start and a forward skip.
bool MoveTo(Reader& r, int64_t position) {
  return r.Seek(0, kSeekSet) != 0 && (position == 0 || r.Skip(position) != 0);
}

// ---- Numbers in memory ---------------------------------------------------------
//
// The codec names and the element tree below both decode their numbers with
// these.

// The length of an EBML variable-length number from its first byte: the
// position of the first set bit, 1 to 8; 0 for the byte 0.
size_t VintLength(uint8_t first) {
  for (size_t length = 1; length <= 8; ++length)
    if ((first & (0x80u >> (length - 1))) != 0) return length;
  return 0;
}

// A big-endian unsigned integer of n bytes (0 to 8).
uint64_t LoadUIntBE(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// An EBML variable-length number in p[0..n): its length (VintLength of the
// first byte), with the bits after the length marker as its value.  0 when
// the first byte is 0 or the number does not fit in n bytes.
size_t DecodeVint(const uint8_t* p, size_t n, uint64_t* value) {
  if (n == 0) return 0;
  const size_t length = VintLength(p[0]);
  if (length == 0 || length > n) return 0;
  *value = LoadUIntBE(p, length) & ((uint64_t{1} << (7 * length)) - 1);
  return length;
}

// ---- The codec names ------------------------------------------------------------
//
// Read through the open's reader, moving in the bytes it holds.  A number cut by the end of
// the data reads as if zero bytes followed.

// An EBML variable-length number (element sizes) at the reader's position.  False for
// the first byte 0, which starts no valid number.
bool ReadVarSize(Reader& c, uint64_t* value) {
  uint8_t bytes[8] = {};
  bytes[0] = c.U8();
  const size_t length = VintLength(bytes[0]);
  if (length == 0) return false;
  for (size_t i = 1; i < length; ++i) bytes[i] = c.U8();
  return DecodeVint(bytes, length, value) != 0;
}

// An unsigned integer element's data after its identifier: its size (1 to 8
// bytes of value) and the big-endian value.  False when the size is invalid
// or larger than 8 bytes.
bool ReadUIntElement(Reader& c, uint64_t* value) {
  uint64_t length = 0;
  if (!ReadVarSize(c, &length) || length > 8) return false;
  uint8_t bytes[8] = {};
  for (uint64_t i = 0; i < length; ++i) bytes[i] = c.U8();
  *value = LoadUIntBE(bytes, static_cast<size_t>(length));
  return true;
}

// Where the Segment's data begins, which SeekPosition values count from:
// after the EBML header (identifier, size and data) and the Segment's own
// identifier and size.  More lenient than the element tree's walk, which
// finds the same place whenever it finds one: an EBML header of unknown size
// is taken at its value, a Segment size cut by the end of the data still
// gives a place, and anything else unreadable gives kDefaultSegmentData.
int64_t SegmentDataStart(Reader& c, int64_t data_end) {
  uint64_t header_size = 0;
  c.MoveTo(4);
  if (!ReadVarSize(c, &header_size)) return kDefaultSegmentData;
  const int64_t header_end = c.Tell();
  if (header_size > static_cast<uint64_t>(data_end - header_end)) return kDefaultSegmentData;
  c.MoveTo(header_end + static_cast<int64_t>(header_size));
  uint64_t segment_size = 0;
  if (c.U32BE() != kSegmentId || !ReadVarSize(c, &segment_size)) return kDefaultSegmentData;
  return c.Tell();
}

// The codec identifier of a CodecID element, after its identifier byte: the
// size, then that many printable characters that lie inside the entry.  A
// stray 0x86 byte elsewhere in the entry rarely passes these checks.
bool ReadCodecId(Reader& c, int64_t entry_end, char16_t* codec_id) {
  uint64_t length = 0;
  if (!ReadVarSize(c, &length) || length == 0 || length >= kMatroskaTextUnits) return false;
  if (static_cast<int64_t>(length) > entry_end - c.Tell()) return false;
  uint8_t bytes[kMatroskaTextUnits];
  const uint32_t n = static_cast<uint32_t>(length);
  if (c.Read(bytes, n) != n) return false;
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
  TrackEntryReader(Reader& c, int64_t start, int64_t end) : c_(c), start_(start), end_(end) {}

  void Describe(PropertyStore& store) {
    // Texts of up to 1023 units, each written with its terminator.
    char16_t codec_id[kMatroskaTextUnits];
    char16_t name[kMatroskaTextUnits];
    codec_id[0] = name[0] = 0;
    // The entry's children walked by their sizes, so that no identifier is
    // taken from inside another element's data (a TrackUID or CodecPrivate
    // holds any bytes); an entry that does not walk to its end is searched.
    Fields fields;
    const bool walked = WalkFields(&fields);
    if (walked) {
      ReadCodecIdAt(fields.codec_id_at, codec_id, name);
    } else {
      FindCodecId(codec_id, name);
    }
    if (platform::CompareNoCase(codec_id, u"V_MS/VFW/FOURCC") == 0) {
      NameFromBitmapInfo(name, walked ? fields.codec_private_at : kSearchField);
    } else if (platform::CompareNoCase(codec_id, u"A_MS/ACM") == 0) {
      NameFromWaveFormat(name, walked ? fields.codec_private_at : kSearchField);
    }
    uint32_t type = 0;
    if (walked) {
      type = fields.type;
    } else {
      c_.MoveTo(start_);
      if (FindId16(c_, kTrackTypeOneByte, Left()) != kOk) return;
      type = c_.U8();
    }
    if (type == kTrackTypeVideo) store.SetString(TAV_PROP_VIDEO_CODEC, name);
    if (type == kTrackTypeAudio) store.SetString(TAV_PROP_AUDIO_CODEC, name);
  }

 private:
  // Where the walk found the fields: the positions right after the
  // identifiers of CodecID and CodecPrivate (kNoField when absent), and the
  // track type (0 when absent).
  static constexpr int64_t kNoField = -1;
  static constexpr int64_t kSearchField = -2;
  struct Fields {
    int64_t codec_id_at = kNoField;
    int64_t codec_private_at = kNoField;
    uint32_t type = 0;
  };

  // The entry's children, each identifier (1 to 4 bytes) and size followed
  // by its data inside the entry, up to the entry's end.
  bool WalkFields(Fields* f) {
    int64_t at = start_;
    while (at < end_) {
      c_.MoveTo(at);
      const uint8_t first = c_.U8();
      const size_t id_length = VintLength(first);
      if (id_length == 0 || id_length > 4) return false;
      uint32_t id = first;
      for (size_t i = 1; i < id_length; ++i) id = (id << 8) | c_.U8();
      const int64_t after_id = c_.Tell();
      uint64_t size = 0;
      if (!ReadVarSize(c_, &size) || c_.Tell() > end_ ||
          size > static_cast<uint64_t>(end_ - c_.Tell()))
        return false;
      if (id == kCodecIdId && f->codec_id_at < 0) f->codec_id_at = after_id;
      if (id == kCodecPrivateId && f->codec_private_at < 0) f->codec_private_at = after_id;
      const int64_t data = c_.Tell();
      if (id == kTrackTypeId8 && size == 1 && f->type == 0) f->type = c_.U8();
      at = data + static_cast<int64_t>(size);
    }
    return true;
  }

  void ReadCodecIdAt(int64_t at, char16_t* codec_id, char16_t* name) {
    if (at == kNoField) return;
    c_.MoveTo(at);
    if (ReadCodecId(c_, end_, codec_id)) {
      MatroskaCodecName(codec_id, name, kMatroskaTextUnits);
    } else {
      codec_id[0] = 0;
    }
  }

  // Positions left in the entry for an identifier to start at.
  int64_t Left() const { return end_ - c_.Tell(); }

  void FindCodecId(char16_t* codec_id, char16_t* name) {
    c_.MoveTo(start_);
    while (Left() >= 0 && FindId8(c_, kCodecIdId, Left()) == kOk) {
      const int64_t after_id = c_.Tell();
      if (ReadCodecId(c_, end_, codec_id)) {
        MatroskaCodecName(codec_id, name, kMatroskaTextUnits);
        return;
      }
      codec_id[0] = 0;
      c_.MoveTo(after_id);
    }
  }

  // Moves the reader after the next CodecPrivate identifier to try: where
  // the walk found it (private_at, tried once; kNoField when there is none),
  // or the next one the search finds (kSearchField).
  bool NextCodecPrivate(int64_t* private_at) {
    if (*private_at == kSearchField) return FindId16(c_, kCodecPrivateId, Left()) == kOk;
    if (*private_at == kNoField) return false;
    c_.MoveTo(*private_at);
    *private_at = kNoField;
    return true;
  }

  // V_MS/VFW/FOURCC: a BITMAPINFOHEADER whose compression field names the
  // codec.
  void NameFromBitmapInfo(char16_t* name, int64_t private_at) {
    c_.MoveTo(start_);
    while (Left() >= 0 && NextCodecPrivate(&private_at)) {
      const int64_t after_id = c_.Tell();
      uint64_t size = 0;
      if (ReadVarSize(c_, &size) && size != 0) {
        uint8_t bih[kBitmapInfoBytes] = {};
        c_.Read(bih, static_cast<uint32_t>(std::min<uint64_t>(size, sizeof(bih))));
        char16_t text[kCodecTextUnits];
        CopyText(FourccName(LoadU32BE(bih + 16), text), name, kMatroskaTextUnits);
        return;
      }
      c_.MoveTo(after_id);
    }
  }

  // A_MS/ACM: a WAVEFORMATEX whose format tag names the codec.
  void NameFromWaveFormat(char16_t* name, int64_t private_at) {
    c_.MoveTo(start_);
    while (Left() >= 0 && NextCodecPrivate(&private_at)) {
      const int64_t after_id = c_.Tell();
      uint64_t size = 0;
      if (ReadVarSize(c_, &size) && size > kWaveFormatBytes) {
        uint8_t wfx[kWaveFormatBytes] = {};
        c_.Read(wfx, sizeof(wfx));
        CopyText(AudioTagName(LoadU16LE(wfx)), name, kMatroskaTextUnits);
        return;
      }
      c_.MoveTo(after_id);
    }
  }

  Reader& c_;
  int64_t start_;
  int64_t end_;
};

// CRC-32 (4 bytes of data) and Void elements at the reader's position are passed over
// whole: their bytes (a checksum of the entries, anything) are no place to
// look for an identifier.  The reader stays put at anything else.
void SkipCrcAndVoid(Reader& c, int64_t data_end) {
  for (;;) {
    const int64_t at = c.Tell();
    const uint8_t id = c.U8();
    uint64_t size = 0;
    const bool filler = (id == kCrc32Id || id == kVoidId) && ReadVarSize(c, &size) &&
                        (id != kCrc32Id || size == 4) &&
                        size <= static_cast<uint64_t>(std::max<int64_t>(0, data_end - c.Tell()));
    if (!filler) {
      c.MoveTo(at);
      return;
    }
    c.MoveTo(c.Tell() + static_cast<int64_t>(size));
  }
}

// The track entries that follow the Tracks element's size.
void DescribeTracks(Reader& c, int64_t data_end, PropertyStore& store) {
  bool at_child = true;  // the reader stands where one of the Tracks' children begins
  for (;;) {
    if (at_child) SkipCrcAndVoid(c, data_end);
    if (FindId8(c, kTrackEntryId, kTrackEntrySearch) != kOk) return;
    const int64_t candidate = c.Tell() - 1;
    uint64_t size = 0;
    // A track entry begins with its TrackNumber; anything else was a stray
    // 0xAE byte, and the search goes on right after it (not after the bytes
    // read as its size, which may hold the real entry's start).
    if (!ReadVarSize(c, &size) || c.U16BE() != kTrackNumberOneByte) {
      c.MoveTo(candidate + 1);
      at_child = false;
      continue;
    }
    const int64_t start = c.Tell() - 2;
    c.U8();  // track number
    const int64_t end =
        start + static_cast<int64_t>(std::min<uint64_t>(
                    size, static_cast<uint64_t>(std::max<int64_t>(0, data_end - start))));
    TrackEntryReader(c, start, end).Describe(store);
    c.MoveTo(end);
    at_child = true;
  }
}

// The codec names: the first SeekHead, in it the Seek entry whose SeekID is
// Tracks followed by its SeekPosition, and the track entries of the Tracks
// element found there.
void NameTrackCodecs(Reader& c, int64_t data_end, PropertyStore& store) {
  const int64_t segment_data = SegmentDataStart(c, data_end);
  c.MoveTo(0);
  if (FindId32(c, kSeekHeadId, kSeekHeadSearch) != kOk) return;
  if (FindId32(c, kTracksId, kTracksSeekSearch) == kOk && c.U16BE() != kSeekPositionId) return;
  uint64_t seek_position = 0;
  if (!ReadUIntElement(c, &seek_position)) return;
  if (seek_position > static_cast<uint64_t>(data_end - segment_data)) return;

  // The Tracks element; its size is passed over.
  c.MoveTo(segment_data + static_cast<int64_t>(seek_position));
  if (FindId32(c, kTracksId, 1) != kOk) return;
  uint64_t tracks_size = 0;
  if (!ReadVarSize(c, &tracks_size)) return;
  DescribeTracks(c, data_end, store);
}

// ---- The element tree: Info, Tracks and Tags -----------------------------------
//
// Besides the codec names above, the segment's Info, Tracks and Tags
// elements are decoded as a tree: each is found among the segment's first
// children or through the SeekHead, read into memory (up to a cap) and
// walked element by element.

constexpr uint32_t kInfoId = 0x1549A966;
constexpr uint32_t kTagsId = 0x1254C367;
constexpr uint32_t kClusterId = 0x1F43B675;
constexpr uint32_t kSeekId = 0x4DBB;
constexpr uint32_t kSeekIdId = 0x53AB;
constexpr uint32_t kTimecodeScaleId = 0x2AD7B1;
constexpr uint32_t kDurationId = 0x4489;
constexpr uint32_t kTitleId = 0x7BA9;
constexpr uint32_t kTrackTypeId = 0x83;
constexpr uint32_t kDefaultDurationId = 0x23E383;
constexpr uint32_t kVideoId = 0xE0;
constexpr uint32_t kPixelWidthId = 0xB0;
constexpr uint32_t kPixelHeightId = 0xBA;
constexpr uint32_t kPixelCropBottomId = 0x54AA;
constexpr uint32_t kPixelCropTopId = 0x54BB;
constexpr uint32_t kPixelCropLeftId = 0x54CC;
constexpr uint32_t kPixelCropRightId = 0x54DD;
constexpr uint32_t kDisplayWidthId = 0x54B0;
constexpr uint32_t kDisplayHeightId = 0x54BA;
constexpr uint32_t kAudioId = 0xE1;
constexpr uint32_t kSamplingFrequencyId = 0xB5;
constexpr uint32_t kChannelsId = 0x9F;
constexpr uint32_t kBitDepthId = 0x6264;
constexpr uint32_t kTagId = 0x7373;
constexpr uint32_t kTargetsId = 0x63C0;
constexpr uint32_t kSimpleTagId = 0x67C8;
constexpr uint32_t kTagNameId = 0x45A3;
constexpr uint32_t kTagStringId = 0x4487;
// Targets that tie a tag to one track, edition, chapter or attachment
// rather than to the whole file.
constexpr uint32_t kTargetUidIds[] = {0x63C5, 0x63C9, 0x63C4, 0x63C6};
constexpr uint32_t kTagTrackUidId = 0x63C5;
constexpr uint32_t kTargetTypeValueId = 0x68CA;
constexpr uint64_t kAlbumLevel = 50;  // the target level of a whole film or album
constexpr uint32_t kDateUtcId = 0x4461;

// A track entry's own fields.
constexpr uint32_t kTrackNumberId = 0xD7;
constexpr uint32_t kTrackUidId = 0x73C5;
constexpr uint32_t kFlagDefaultId = 0x88;
constexpr uint32_t kFlagForcedId = 0x55AA;
constexpr uint32_t kNameId = 0x536E;
constexpr uint32_t kLanguageId = 0x22B59C;
constexpr uint32_t kLanguageBcp47Id = 0x22B59D;
constexpr uint32_t kCodecDelayId = 0x56AA;
constexpr uint32_t kFlagInterlacedId = 0x9A;
constexpr uint32_t kFieldOrderId = 0x9D;
constexpr uint32_t kColourId = 0x55B0;
constexpr uint32_t kMatrixCoefficientsId = 0x55B1;
constexpr uint32_t kBitsPerChannelId = 0x55B2;
constexpr uint32_t kChromaSubsamplingHorzId = 0x55B3;
constexpr uint32_t kChromaSubsamplingVertId = 0x55B4;
constexpr uint32_t kRangeId = 0x55B9;
constexpr uint32_t kTransferCharacteristicsId = 0x55BA;
constexpr uint32_t kPrimariesId = 0x55BB;
constexpr uint32_t kMaxCllId = 0x55BC;
constexpr uint32_t kMaxFallId = 0x55BD;
constexpr uint32_t kMasteringMetadataId = 0x55D0;
constexpr uint32_t kPrimaryRChromaticityXId = 0x55D1;  // then RY, GX, GY, BX, BY, WX, WY
constexpr uint32_t kWhitePointYId = 0x55D8;
constexpr uint32_t kLuminanceMaxId = 0x55D9;
constexpr uint32_t kLuminanceMinId = 0x55DA;
constexpr uint32_t kProjectionId = 0x7670;
constexpr uint32_t kProjectionTypeId = 0x7671;
constexpr uint32_t kProjectionPoseYawId = 0x7673;
constexpr uint32_t kProjectionPosePitchId = 0x7674;
constexpr uint32_t kProjectionPoseRollId = 0x7675;
constexpr uint32_t kOutputSamplingFrequencyId = 0x78B5;

// Chapters.
constexpr uint32_t kChaptersId = 0x1043A770;
constexpr uint32_t kEditionEntryId = 0x45B9;
constexpr uint32_t kEditionFlagDefaultId = 0x45DB;
constexpr uint32_t kChapterAtomId = 0xB6;
constexpr uint32_t kChapterTimeStartId = 0x91;
constexpr uint32_t kChapterTimeEndId = 0x92;
constexpr uint32_t kChapterDisplayId = 0x80;
constexpr uint32_t kChapStringId = 0x85;
constexpr uint32_t kChapLanguageId = 0x437C;
constexpr uint32_t kChapLanguageBcp47Id = 0x437D;

// Attachments.
constexpr uint32_t kAttachmentsId = 0x1941A469;
constexpr uint32_t kAttachedFileId = 0x61A7;
constexpr uint32_t kFileNameId = 0x466E;
constexpr uint32_t kFileMimeTypeId = 0x4660;
constexpr uint32_t kFileDescriptionId = 0x467E;
constexpr uint32_t kFileDataId = 0x465C;

constexpr uint32_t kTrackTypeSubtitle = 0x11;

// The longest identifier and size: 4 and 8 bytes.
constexpr size_t kMaxElementHeader = 12;
// The segment's children looked at before its first Cluster, and the
// SeekHeads followed (the first may list a second one at the end).
constexpr int kMaxSegmentChildren = 64;
constexpr int kMaxSeekHeads = 2;
constexpr size_t kMaxSeekPositions = 16;
// How much of each element is read into memory.
constexpr uint64_t kSeekHeadBytes = 64 * 1024;
constexpr uint64_t kInfoBytes = 64 * 1024;
constexpr uint64_t kTracksBytes = 1024 * 1024;
constexpr uint64_t kTagsBytes = 1024 * 1024;
constexpr uint64_t kChaptersBytes = 1024 * 1024;
// Track entries kept for the stream list: the ones listed and as many again
// for the count.
constexpr size_t kMaxTrackEntries = 4096;
// The attached files whose headers are read, and the bytes of each of their
// small fields (name, type, description).
constexpr int kMaxAttachedFiles = 1024;
constexpr uint64_t kAttachedFieldBytes = 4096;
constexpr int kNanosecondsPerMs = 1000000;
constexpr double kDefaultSamplingFrequency = 8000.0;
constexpr uint64_t kDefaultTimecodeScale = 1000000;  // ns per timecode unit

// An element's identifier (with its length marker, as it stands in the
// file), the size of its data, and whether that size is unknown (all value
// bits set): then the element runs to the end of its parent.
struct ElementHeader {
  uint32_t id = 0;
  uint64_t size = 0;
  bool unknown_size = false;
  size_t header_bytes = 0;
};

// Decodes an element header from p[0..n): false when the identifier is
// longer than 4 bytes, either number starts with a zero byte, or the bytes
// end inside the header.
bool DecodeElementHeader(const uint8_t* p, size_t n, ElementHeader* h) {
  if (n == 0) return false;
  const size_t id_length = VintLength(p[0]);
  if (id_length == 0 || id_length > 4 || id_length >= n) return false;
  uint64_t size = 0;
  const size_t size_length = DecodeVint(p + id_length, n - id_length, &size);
  if (size_length == 0) return false;
  h->id = static_cast<uint32_t>(LoadUIntBE(p, id_length));
  h->size = size;
  h->unknown_size = size == (uint64_t{1} << (7 * size_length)) - 1;
  h->header_bytes = id_length + size_length;
  return true;
}

// An element inside a block in memory: its identifier and its data, cut to
// what the block holds.
struct Child {
  uint32_t id;
  const uint8_t* data;
  size_t size;
};

// The children of an element whose data is in memory, in order.  A child of
// unknown size, or one that claims more than is left, runs to the end of the
// block; a malformed header ends the walk.
class Children {
 public:
  Children(const uint8_t* data, size_t size) : c_(data, size) {}
  explicit Children(const Child& parent) : Children(parent.data, parent.size) {}

  bool Next(Child* c) {
    ElementHeader h;
    uint64_t left = 0;
    const uint8_t* p = c_.Rest(&left);
    if (p == nullptr || !DecodeElementHeader(p, static_cast<size_t>(left), &h)) return false;
    const size_t room = static_cast<size_t>(left) - h.header_bytes;
    const size_t size = h.unknown_size || h.size > room ? room : static_cast<size_t>(h.size);
    *c = Child{h.id, p + h.header_bytes, size};
    c_.Skip(static_cast<int64_t>(h.header_bytes + size));
    return true;
  }

 private:
  Cursor c_;
};

// An unsigned integer element: its first 8 bytes at most, big-endian.
uint64_t UIntValue(const Child& c) {
  return LoadUIntBE(c.data, std::min<size_t>(c.size, 8));
}

// A float element: 4 or 8 bytes, big-endian IEEE; 0 for other sizes.
double FloatValue(const Child& c) {
  if (c.size == 4) {
    const uint32_t bits = LoadU32BE(c.data);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  }
  if (c.size == 8) {
    const uint64_t bits = LoadUIntBE(c.data, 8);
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    return d;
  }
  return 0;
}

std::string_view TextValue(const Child& c) {
  return {reinterpret_cast<const char*>(c.data), c.size};
}

// ---- Locating the elements -----------------------------------------------------

struct LoadedElement {
  bool present = false;
  std::vector<uint8_t> bytes;  // the data, up to its cap
};

// An attached file's header fields; its data is never read, only its size.
struct AttachedFile {
  std::string name, mime_type, description;
  uint64_t data_size = 0;
  bool has_data = false;
};

struct SegmentElements {
  LoadedElement info, tracks, tags, chapters;
  bool attachments_present = false;
  uint32_t attached_files = 0;  // every AttachedFile walked, listed or not
  std::vector<AttachedFile> attachments;
};

class SegmentReader {
 public:
  SegmentReader(Reader& r, int64_t data_end) : r_(r), data_end_(data_end) {}

  // Finds the Segment after the EBML header, walks its first children up to
  // the first Cluster, then reaches whatever is still missing through the
  // SeekHead's entries.
  void Read(SegmentElements* out) {
    ElementHeader h;
    int64_t at = 0;
    if (!HeaderAt(at, &h) || h.id != kEbmlHeaderId || h.unknown_size) return;
    at = End(at, h);
    if (!HeaderAt(at, &h) || h.id != kSegmentId) return;
    segment_data_ = at + static_cast<int64_t>(h.header_bytes);
    const int64_t segment_end = End(at, h);

    at = segment_data_;
    for (int n = 0; n < kMaxSegmentChildren && at < segment_end; ++n) {
      if (!HeaderAt(at, &h) || h.id == kClusterId) break;
      Take(at, h, out);
      if (h.unknown_size) break;
      at = End(at, h);
    }
    for (size_t i = 0; i < seeks_.size(); ++i) {  // grows when a SeekHead lists another
      const int64_t position = seeks_[i];
      if (HeaderAt(position, &h)) Take(position, h, out);
    }
  }

 private:
  bool HeaderAt(int64_t position, ElementHeader* h) {
    if (position < 0 || position >= data_end_) return false;
    const auto n =
        static_cast<uint32_t>(std::min<int64_t>(kMaxElementHeader, data_end_ - position));
    const uint8_t* b = nullptr;
    return r_.View(position, n, &b) == n && DecodeElementHeader(b, n, h);
  }

  // Where an element that starts at position ends, within the data.
  int64_t End(int64_t position, const ElementHeader& h) const {
    const int64_t data = position + static_cast<int64_t>(h.header_bytes);
    const auto left = static_cast<uint64_t>(std::max<int64_t>(0, data_end_ - data));
    return data + static_cast<int64_t>(h.unknown_size ? left : std::min(h.size, left));
  }

  // The element's data, up to cap bytes.
  std::vector<uint8_t> Load(int64_t position, const ElementHeader& h, uint64_t cap) {
    const int64_t data = position + static_cast<int64_t>(h.header_bytes);
    const auto size = static_cast<uint32_t>(
        std::min<uint64_t>(cap, static_cast<uint64_t>(End(position, h) - data)));
    std::vector<uint8_t> bytes(size);
    if (size == 0 || !MoveTo(r_, data)) return {};
    bytes.resize(r_.Read(bytes.data(), size));
    return bytes;
  }

  void Take(int64_t position, const ElementHeader& h, SegmentElements* out) {
    switch (h.id) {
      case kSeekHeadId:
        if (seek_heads_++ < kMaxSeekHeads) ReadSeekHead(Load(position, h, kSeekHeadBytes));
        break;
      case kInfoId:
        TakeOnce(position, h, kInfoBytes, &out->info);
        break;
      case kTracksId:
        TakeOnce(position, h, kTracksBytes, &out->tracks);
        break;
      case kTagsId:
        TakeOnce(position, h, kTagsBytes, &out->tags);
        break;
      case kChaptersId:
        TakeOnce(position, h, kChaptersBytes, &out->chapters);
        break;
      case kAttachmentsId:
        if (!out->attachments_present) ReadAttachments(position, h, out);
        break;
      default:
        break;
    }
  }

  // The first element of its kind counts (a SeekHead may list one that the
  // walk has read already).
  void TakeOnce(int64_t position, const ElementHeader& h, uint64_t cap, LoadedElement* out) {
    if (out->present) return;
    out->bytes = Load(position, h, cap);
    out->present = true;
  }

  // The attached files by their element headers: each one's small fields
  // are read, its FileData passed over by its size, so that a picture or a
  // font is never read.
  void ReadAttachments(int64_t position, const ElementHeader& h, SegmentElements* out) {
    out->attachments_present = true;
    const int64_t end = End(position, h);
    int64_t at = position + static_cast<int64_t>(h.header_bytes);
    ElementHeader file;
    for (int n = 0; n < kMaxAttachedFiles && at < end && HeaderAt(at, &file); ++n) {
      const int64_t file_end = std::min(End(at, file), end);
      if (file.id == kAttachedFileId) {
        ++out->attached_files;
        if (out->attachments.size() < TAV_MAX_ATTACHMENTS)
          out->attachments.push_back(
              ReadAttachedFile(at + static_cast<int64_t>(file.header_bytes), file_end));
      }
      if (file.unknown_size) break;
      at = file_end;
    }
  }

  AttachedFile ReadAttachedFile(int64_t at, int64_t end) {
    AttachedFile f;
    ElementHeader h;
    for (int n = 0; n < kMaxSegmentChildren && at < end && HeaderAt(at, &h); ++n) {
      const int64_t data = at + static_cast<int64_t>(h.header_bytes);
      const int64_t field_end = std::min(End(at, h), end);
      auto text = [&](std::string* out) {
        const std::vector<uint8_t> bytes = Load(at, h, kAttachedFieldBytes);
        out->assign(bytes.begin(), bytes.end());
      };
      if (h.id == kFileNameId) text(&f.name);
      if (h.id == kFileMimeTypeId) text(&f.mime_type);
      if (h.id == kFileDescriptionId) text(&f.description);
      if (h.id == kFileDataId && !h.unknown_size) {
        // The size its header states, held to the bytes the file has.
        f.data_size = static_cast<uint64_t>(field_end - data);
        f.has_data = true;
      }
      if (h.unknown_size) break;
      at = field_end;
    }
    return f;
  }

  // Seek entries: the identifier of an element and its position from the
  // start of the segment's data.  Only the elements read here are kept.
  void ReadSeekHead(const std::vector<uint8_t>& bytes) {
    Children seeks(bytes.data(), bytes.size());
    for (Child seek; seeks.Next(&seek);) {
      if (seek.id != kSeekId) continue;
      uint32_t id = 0;
      uint64_t position = 0;
      bool has_position = false;
      Children fields(seek);
      for (Child f; fields.Next(&f);) {
        if (f.id == kSeekIdId) id = static_cast<uint32_t>(UIntValue(f));
        if (f.id == kSeekPositionId) {
          position = UIntValue(f);
          has_position = true;
        }
      }
      const bool wanted = id == kInfoId || id == kTracksId || id == kTagsId || id == kSeekHeadId ||
                          id == kChaptersId || id == kAttachmentsId;
      if (!wanted || !has_position || position >= static_cast<uint64_t>(data_end_ - segment_data_))
        continue;
      const int64_t at = segment_data_ + static_cast<int64_t>(position);
      if (seeks_.size() < kMaxSeekPositions &&
          std::find(seeks_.begin(), seeks_.end(), at) == seeks_.end())
        seeks_.push_back(at);
    }
  }

  Reader& r_;
  int64_t data_end_;
  int64_t segment_data_ = 0;
  int seek_heads_ = 0;
  std::vector<int64_t> seeks_;
};

// ---- Decoding them -----------------------------------------------------------

struct TrackValues {
  bool present = false;
  std::string codec_id;
  const uint8_t* codec_private = nullptr;
  size_t codec_private_size = 0;
  uint64_t default_duration_ns = 0;
  // Video.
  uint64_t pixel_width = 0, pixel_height = 0;
  uint64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  uint64_t display_width = 0, display_height = 0;
  // Audio.
  double sampling_frequency = kDefaultSamplingFrequency;
  double output_sampling_frequency = 0;
  uint64_t channels = 1;
  uint64_t bit_depth = 0;

  // What the stream list adds.
  uint64_t type = 0;
  uint64_t number = 0;
  uint64_t uid = 0;
  bool flag_default = true;
  bool flag_forced = false;
  std::string_view name;
  std::string_view language;  // the element's default is "eng"
  bool has_language = false;
  std::string_view language_bcp47;
  uint64_t codec_delay_ns = 0;
  uint64_t interlaced = 0;   // 0 undetermined, 1 interlaced, 2 progressive
  uint64_t field_order = 2;  // 2 undetermined
  // Colour: -1 where the element is absent.
  int64_t matrix = -1, bits_per_channel = -1, chroma_horz = -1, chroma_vert = -1;
  int64_t range = -1, transfer = -1, primaries = -1, max_cll = -1, max_fall = -1;
  double mastering_xy[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  double luminance_max = -1, luminance_min = -1;
  bool has_projection = false;
  uint64_t projection_type = 0;
  double pose_yaw = 0, pose_pitch = 0, pose_roll = 0;
};

void ReadMastering(const Child& mastering, TrackValues* t) {
  Children fields(mastering);
  for (Child f; fields.Next(&f);) {
    if (f.id >= kPrimaryRChromaticityXId && f.id <= kWhitePointYId)
      t->mastering_xy[f.id - kPrimaryRChromaticityXId] = FloatValue(f);
    if (f.id == kLuminanceMaxId) t->luminance_max = FloatValue(f);
    if (f.id == kLuminanceMinId) t->luminance_min = FloatValue(f);
  }
}

int64_t SmallUInt(const Child& f) {
  return static_cast<int64_t>(std::min<uint64_t>(UIntValue(f), 0x7FFFFFFF));
}

void ReadColour(const Child& colour, TrackValues* t) {
  Children fields(colour);
  for (Child f; fields.Next(&f);) {
    switch (f.id) {
      case kMatrixCoefficientsId:
        t->matrix = SmallUInt(f);
        break;
      case kBitsPerChannelId:
        t->bits_per_channel = SmallUInt(f);
        break;
      case kChromaSubsamplingHorzId:
        t->chroma_horz = SmallUInt(f);
        break;
      case kChromaSubsamplingVertId:
        t->chroma_vert = SmallUInt(f);
        break;
      case kRangeId:
        t->range = SmallUInt(f);
        break;
      case kTransferCharacteristicsId:
        t->transfer = SmallUInt(f);
        break;
      case kPrimariesId:
        t->primaries = SmallUInt(f);
        break;
      case kMaxCllId:
        t->max_cll = SmallUInt(f);
        break;
      case kMaxFallId:
        t->max_fall = SmallUInt(f);
        break;
      case kMasteringMetadataId:
        ReadMastering(f, t);
        break;
      default:
        break;
    }
  }
}

void ReadProjection(const Child& projection, TrackValues* t) {
  t->has_projection = true;
  Children fields(projection);
  for (Child f; fields.Next(&f);) {
    if (f.id == kProjectionTypeId) t->projection_type = UIntValue(f);
    if (f.id == kProjectionPoseYawId) t->pose_yaw = FloatValue(f);
    if (f.id == kProjectionPosePitchId) t->pose_pitch = FloatValue(f);
    if (f.id == kProjectionPoseRollId) t->pose_roll = FloatValue(f);
  }
}

void ReadVideo(const Child& video, TrackValues* t) {
  Children fields(video);
  for (Child f; fields.Next(&f);) {
    switch (f.id) {
      case kPixelWidthId:
        t->pixel_width = UIntValue(f);
        break;
      case kPixelHeightId:
        t->pixel_height = UIntValue(f);
        break;
      case kPixelCropLeftId:
        t->crop_left = UIntValue(f);
        break;
      case kPixelCropRightId:
        t->crop_right = UIntValue(f);
        break;
      case kPixelCropTopId:
        t->crop_top = UIntValue(f);
        break;
      case kPixelCropBottomId:
        t->crop_bottom = UIntValue(f);
        break;
      case kDisplayWidthId:
        t->display_width = UIntValue(f);
        break;
      case kDisplayHeightId:
        t->display_height = UIntValue(f);
        break;
      case kFlagInterlacedId:
        t->interlaced = UIntValue(f);
        break;
      case kFieldOrderId:
        t->field_order = UIntValue(f);
        break;
      case kColourId:
        ReadColour(f, t);
        break;
      case kProjectionId:
        ReadProjection(f, t);
        break;
      default:
        break;
    }
  }
}

void ReadAudio(const Child& audio, TrackValues* t) {
  Children fields(audio);
  for (Child f; fields.Next(&f);) {
    if (f.id == kSamplingFrequencyId) t->sampling_frequency = FloatValue(f);
    if (f.id == kChannelsId) t->channels = UIntValue(f);
    if (f.id == kBitDepthId) t->bit_depth = UIntValue(f);
    if (f.id == kOutputSamplingFrequencyId) t->output_sampling_frequency = FloatValue(f);
  }
}

// The last video and the last audio track entry: the tracks whose codec
// names the file reports, so that a name and its values describe one track.
struct Tracks {
  TrackValues video, audio;
  bool any = false;
  std::vector<TrackValues> entries;  // every track entry in order, for the stream list
};

Tracks ReadTracks(const std::vector<uint8_t>& bytes) {
  Tracks tracks;
  Children entries(bytes.data(), bytes.size());
  for (Child entry; entries.Next(&entry);) {
    if (entry.id != kTrackEntryId) continue;
    TrackValues t;
    uint64_t type = 0;
    Children fields(entry);
    for (Child f; fields.Next(&f);) {
      switch (f.id) {
        case kTrackTypeId:
          type = UIntValue(f);
          break;
        case kCodecIdId:
          t.codec_id.assign(TextValue(f));
          break;
        case kCodecPrivateId:
          t.codec_private = f.data;
          t.codec_private_size = f.size;
          break;
        case kDefaultDurationId:
          t.default_duration_ns = UIntValue(f);
          break;
        case kVideoId:
          ReadVideo(f, &t);
          break;
        case kAudioId:
          ReadAudio(f, &t);
          break;
        case kTrackNumberId:
          t.number = UIntValue(f);
          break;
        case kTrackUidId:
          t.uid = UIntValue(f);
          break;
        case kFlagDefaultId:
          t.flag_default = UIntValue(f) != 0;
          break;
        case kFlagForcedId:
          t.flag_forced = UIntValue(f) != 0;
          break;
        case kNameId:
          t.name = TextValue(f);
          break;
        case kLanguageId:
          t.language = TextValue(f);
          t.has_language = true;
          break;
        case kLanguageBcp47Id:
          t.language_bcp47 = TextValue(f);
          break;
        case kCodecDelayId:
          t.codec_delay_ns = UIntValue(f);
          break;
        default:
          break;
      }
    }
    t.present = true;
    t.type = type;
    if (tracks.entries.size() < kMaxTrackEntries) tracks.entries.push_back(t);
    if (type == kTrackTypeVideo || type == kTrackTypeAudio) tracks.any = true;
    if (type == kTrackTypeVideo) tracks.video = t;
    if (type == kTrackTypeAudio) tracks.audio = t;
  }
  return tracks;
}

// DateUTC: nanoseconds from 2001-01-01T00:00:00 UTC, as ISO 8601.
void SetCreationTime(const Child& f, PropertyStore& store) {
  if (f.size != 8) return;
  const auto ns = static_cast<int64_t>(UIntValue(f));
  constexpr int64_t kSecondsTo2001 = 978307200;  // from 1970-01-01
  const int64_t seconds = kSecondsTo2001 + ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0);
  const std::string text = Iso8601Utc(seconds);
  SetTextIfAbsent(store, TAV_PROP_CREATION_TIME, std::u16string(text.begin(), text.end()));
}

// Info: the timecode scale, the segment's duration in its units, and the
// title, which is stored as a TITLE tag would be.
bool ReadInfo(const std::vector<uint8_t>& bytes, PropertyStore& store, uint32_t* duration_ms) {
  uint64_t scale = kDefaultTimecodeScale;
  double duration = -1;
  Children fields(bytes.data(), bytes.size());
  for (Child f; fields.Next(&f);) {
    if (f.id == kTimecodeScaleId) scale = UIntValue(f);
    if (f.id == kDurationId) duration = FloatValue(f);
    if (f.id == kTitleId)
      SetTagIfAbsent(store, TagScheme::kMatroska, "TITLE", TextValue(f), TextEncoding::kUtf8);
    if (f.id == kDateUtcId) SetCreationTime(f, store);
  }
  if (!(duration >= 0) || scale == 0) return false;
  const double ms = duration * static_cast<double>(scale) / kNanosecondsPerMs;
  *duration_ms = ms >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : TruncateToUInt32(ms);
  return true;
}

// What a track's own tags say: the statistics tags mkvmerge and ffmpeg
// write (BPS, DURATION) and a title or language.
struct TrackTags {
  uint64_t uid = 0;
  std::string_view bps, duration, title, language;
};

// A statistics tag's name, also in the older form with a language after a
// hyphen ("BPS-eng").
bool IsTagName(std::string_view name, std::string_view key) {
  return platform::EqualNoCase(name.substr(0, key.size()), key) &&
         (name.size() == key.size() || name[key.size()] == '-');
}

// Tags that apply to the whole file (no track, edition, chapter or
// attachment among their targets): each SimpleTag's name and text.  Those of
// the whole film or album (target level 50, or none given) give every tag
// property; other levels only the title, artist, genre and album as before.
// Tags of one track (a TagTrackUID alone) go to that track's stream.
void ReadTags(const std::vector<uint8_t>& bytes, PropertyStore& store,
              std::vector<TrackTags>* track_tags) {
  Children tags(bytes.data(), bytes.size());
  for (Child tag; tags.Next(&tag);) {
    if (tag.id != kTagId) continue;
    bool whole_file = true;
    uint64_t track_uid = 0;
    bool other_uid = false;
    uint64_t level = 0;
    Children parts(tag);
    for (Child part; parts.Next(&part);) {
      if (part.id != kTargetsId) continue;
      Children targets(part);
      for (Child t; targets.Next(&t);) {
        if (t.id == kTargetTypeValueId) level = UIntValue(t);
        for (uint32_t uid : kTargetUidIds) {
          if (t.id != uid || UIntValue(t) == 0) continue;
          whole_file = false;
          if (uid == kTagTrackUidId && track_uid == 0)
            track_uid = UIntValue(t);
          else
            other_uid = true;
        }
      }
    }
    const bool one_track = !whole_file && !other_uid && track_uid != 0;
    if (!whole_file && !one_track) continue;
    TrackTags own;
    own.uid = track_uid;
    Children simple_tags(tag);
    for (Child simple; simple_tags.Next(&simple);) {
      if (simple.id != kSimpleTagId) continue;
      std::string_view name, text;
      Children fields(simple);
      for (Child f; fields.Next(&f);) {
        if (f.id == kTagNameId) name = TextValue(f);
        if (f.id == kTagStringId) text = TextValue(f);
      }
      if (one_track) {
        if (IsTagName(name, "BPS")) own.bps = text;
        if (IsTagName(name, "DURATION")) own.duration = text;
        if (platform::EqualNoCase(name, "TITLE")) own.title = text;
        if (platform::EqualNoCase(name, "LANGUAGE")) own.language = text;
        continue;
      }
      const int32_t id = TagProperty(TagScheme::kMatroska, name);
      if (level == 0 || level == kAlbumLevel || (id > 0 && id < TAV_PROP_DATE))
        SetTagIfAbsent(store, TagScheme::kMatroska, name, text, TextEncoding::kUtf8);
    }
    if (!one_track) continue;
    // A track may have several Tag elements (an encoder's, the statistics):
    // the first of each value counts.
    auto same = std::find_if(track_tags->begin(), track_tags->end(),
                             [&](const TrackTags& t) { return t.uid == own.uid; });
    if (same == track_tags->end()) {
      if (track_tags->size() < kMaxTrackEntries) track_tags->push_back(own);
      continue;
    }
    for (auto [mine, theirs] : {std::pair{&same->bps, own.bps},
                                {&same->duration, own.duration},
                                {&same->title, own.title},
                                {&same->language, own.language}})
      if (mine->empty()) *mine = theirs;
  }
}

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatIeeeFloat = 3;

// The audio format record of an audio track: channels, rate and bit depth
// from the Audio element; the whole WAVEFORMATEX for A_MS/ACM; the PCM
// format tags with their block alignment and byte rate.
AudioFormatRecord AudioFormatOf(const TrackValues& t) {
  AudioFormatRecord format;
  format.channels = static_cast<uint16_t>(std::min<uint64_t>(t.channels, 0xFFFF));
  format.samples_per_sec = TruncateToUInt32(t.sampling_frequency);
  format.bits_per_sample = static_cast<uint16_t>(std::min<uint64_t>(t.bit_depth, 0xFFFF));
  // Codec identifiers compare ignoring the case of ASCII letters.
  if (platform::EqualNoCase(t.codec_id, "A_MS/ACM") &&
      t.codec_private_size >= kAudioFormatRecordSize - 2) {
    uint8_t wfx[kAudioFormatRecordSize] = {};
    std::memcpy(wfx, t.codec_private, std::min(t.codec_private_size, sizeof(wfx)));
    return DecodeAudioFormat(wfx);
  }
  uint16_t tag = 0;
  if (platform::EqualNoCase(t.codec_id, "A_PCM/INT/LIT")) tag = kWaveFormatPcm;
  if (platform::EqualNoCase(t.codec_id, "A_PCM/FLOAT/IEEE")) tag = kWaveFormatIeeeFloat;
  if (tag != 0) {
    format.format_tag = tag;
    format.block_align =
        static_cast<uint16_t>(uint32_t{format.channels} * format.bits_per_sample / 8);
    format.avg_bytes_per_sec = format.block_align * format.samples_per_sec;
  }
  return format;
}

void DescribeVideo(const TrackValues& t, PropertyStore& store) {
  store.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(t.pixel_width & 0xFFFF));
  store.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(t.pixel_height & 0xFFFF));
  if (t.default_duration_ns != 0)
    store.SetDouble(TAV_PROP_FRAME_RATE, 1e9 / static_cast<double>(t.default_duration_ns));
  // The display size defaults to the picture less its cropped edges.
  const uint64_t crop_w = t.crop_left + t.crop_right, crop_h = t.crop_top + t.crop_bottom;
  const uint64_t w = t.display_width != 0     ? t.display_width
                     : t.pixel_width > crop_w ? t.pixel_width - crop_w
                                              : 0;
  const uint64_t h = t.display_height != 0     ? t.display_height
                     : t.pixel_height > crop_h ? t.pixel_height - crop_h
                                               : 0;
  if (w != 0 && h != 0) store.SetDouble(TAV_PROP_ASPECT_RATIO, static_cast<double>(w) / h);
}

// ---- The stream list -----------------------------------------------------------

// Codec identifiers as the short names of the codecs; a row ending in '/'
// matches every identifier it begins.
struct CodecIdEntry {
  const char* codec_id;
  const char* id;
};

constexpr CodecIdEntry kCodecIds[] = {
    {"V_MPEG4/ISO/AVC", "h264"},
    {"V_MPEGH/ISO/HEVC", "hevc"},
    {"V_AV1", "av1"},
    {"V_VP8", "vp8"},
    {"V_VP9", "vp9"},
    {"V_MPEG1", "mpeg1video"},
    {"V_MPEG2", "mpeg2video"},
    {"V_MPEG4/MS/V3", "msmpeg4v3"},
    {"V_MPEG4/ISO/", "mpeg4"},
    {"V_THEORA", "theora"},
    {"V_PRORES", "prores"},
    {"V_MJPEG", "mjpeg"},
    {"V_FFV1", "ffv1"},
    {"V_DIRAC", "dirac"},
    {"V_UNCOMPRESSED", "rawvideo"},
    {"V_REAL/RV10", "rv10"},
    {"V_REAL/RV20", "rv20"},
    {"V_REAL/RV30", "rv30"},
    {"V_REAL/RV40", "rv40"},
    {"A_AAC", "aac"},
    {"A_AAC/", "aac"},
    {"A_AC3", "ac3"},
    {"A_AC3/", "ac3"},
    {"A_EAC3", "eac3"},
    {"A_DTS", "dts"},
    {"A_DTS/", "dts"},
    {"A_TRUEHD", "truehd"},
    {"A_MLP", "mlp"},
    {"A_MPEG/L3", "mp3"},
    {"A_MPEG/L2", "mp2"},
    {"A_MPEG/L1", "mp1"},
    {"A_OPUS", "opus"},
    {"A_VORBIS", "vorbis"},
    {"A_FLAC", "flac"},
    {"A_ALAC", "alac"},
    {"A_TTA1", "tta"},
    {"A_WAVPACK4", "wavpack"},
    {"A_REAL/14_4", "ra_144"},
    {"A_REAL/28_8", "ra_288"},
    {"A_REAL/COOK", "cook"},
    {"A_REAL/SIPR", "sipr"},
    {"A_REAL/ATRC", "atrac3"},
    {"A_REAL/RALF", "ralf"},
    {"A_QUICKTIME/QDMC", "qdmc"},
    {"A_QUICKTIME/QDM2", "qdm2"},
    {"S_TEXT/UTF8", "subrip"},
    {"S_TEXT/ASS", "ass"},
    {"S_TEXT/SSA", "ass"},
    {"S_ASS", "ass"},
    {"S_SSA", "ass"},
    {"S_TEXT/WEBVTT", "webvtt"},
    {"D_WEBVTT/", "webvtt"},
    {"S_VOBSUB", "dvd_subtitle"},
    {"S_HDMV/PGS", "hdmv_pgs_subtitle"},
    {"S_HDMV/TEXTST", "hdmv_text_subtitle"},
    {"S_DVBSUB", "dvb_subtitle"},
};

// The short name of a track's codec: PCM by its byte order, kind and depth;
// the Windows mappings are left to their codec names.
const char* CodecIdOf(const TrackValues& t) {
  const std::string_view id = t.codec_id;
  const uint64_t bits = t.bit_depth;
  if (platform::EqualNoCase(id, "A_PCM/INT/LIT"))
    return bits == 8 ? "pcm_u8" : bits == 24 ? "pcm_s24le" : bits == 32 ? "pcm_s32le" : "pcm_s16le";
  if (platform::EqualNoCase(id, "A_PCM/INT/BIG"))
    return bits == 8 ? "pcm_s8" : bits == 24 ? "pcm_s24be" : bits == 32 ? "pcm_s32be" : "pcm_s16be";
  if (platform::EqualNoCase(id, "A_PCM/FLOAT/IEEE")) return bits == 64 ? "pcm_f64le" : "pcm_f32le";
  for (const CodecIdEntry& e : kCodecIds) {
    const std::string_view row(e.codec_id);
    if (row.back() == '/'
            ? id.size() > row.size() && platform::EqualNoCase(id.substr(0, row.size()), row)
            : platform::EqualNoCase(id, row))
      return e.id;
  }
  return nullptr;
}

// Codecs whose samples have a depth of their own (ffprobe gives none for
// the others, whatever BitDepth the track states).
bool HasSampleDepth(const TrackValues& t) {
  const std::string_view id = t.codec_id;
  return platform::EqualNoCase(id.substr(0, 6), "A_PCM/") || platform::EqualNoCase(id, "A_FLAC") ||
         platform::EqualNoCase(id, "A_ALAC") || platform::EqualNoCase(id, "A_WAVPACK4") ||
         platform::EqualNoCase(id, "A_TTA1") || platform::EqualNoCase(id, "A_TRUEHD");
}

// Speakers of a channel count: AC-3, E-AC-3, DTS and TrueHD place a 5.1 on
// the sides, the other codecs on the first common layout.
uint32_t ChannelMaskOf(const TrackValues& t, uint32_t channels) {
  const std::string_view id = t.codec_id;
  const bool side =
      platform::EqualNoCase(id.substr(0, 5), "A_AC3") || platform::EqualNoCase(id, "A_EAC3") ||
      platform::EqualNoCase(id.substr(0, 5), "A_DTS") || platform::EqualNoCase(id, "A_TRUEHD");
  constexpr uint32_t kFiveOneSide = 0x60F;
  if (side && channels == 6) return kFiveOneSide;
  return DefaultChannelMask(channels);
}

// Profile names as ffprobe gives them.
struct ProfileName {
  uint32_t profile;
  const char* name;
};
constexpr ProfileName kAvcProfiles[] = {
    {66, "Baseline"},
    {77, "Main"},
    {88, "Extended"},
    {100, "High"},
    {110, "High 10"},
    {122, "High 4:2:2"},
    {244, "High 4:4:4 Predictive"},
    {44, "CAVLC 4:4:4"},
};
constexpr ProfileName kHevcProfiles[] = {
    {1, "Main"}, {2, "Main 10"}, {3, "Main Still Picture"}, {4, "Rext"}, {9, "SCC"},
};
constexpr ProfileName kAacProfiles[] = {
    {1, "Main"},   {2, "LC"},  {3, "SSR"},       {4, "LTP"},
    {5, "HE-AAC"}, {23, "LD"}, {29, "HE-AACv2"}, {39, "ELD"},
};

template <size_t N>
const char* ProfileOf(const ProfileName (&table)[N], uint32_t profile) {
  for (const ProfileName& p : table)
    if (p.profile == profile) return p.name;
  return nullptr;
}

constexpr const char* kChromaNames[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};

// What CodecPrivate says of a video track: an AVC or HEVC decoder
// configuration's profile, chroma format and luma depth.
struct VideoConfig {
  const char* profile = nullptr;
  int32_t chroma_format = -1;
  uint32_t bit_depth = 0;
};

VideoConfig AvcConfig(const uint8_t* p, size_t n) {
  VideoConfig c;
  if (n < 7 || p[0] != 1) return c;
  const uint32_t profile = p[1];
  constexpr uint8_t kConstraintSet1 = 0x40;
  c.profile = profile == 66 && (p[2] & kConstraintSet1) != 0 ? "Constrained Baseline"
                                                             : ProfileOf(kAvcProfiles, profile);
  // The parameter sets, then for the high profiles the chroma format and
  // depths; the others are 4:2:0 at 8 bits.
  size_t at = 5;
  for (int list = 0; list < 2; ++list) {
    if (at >= n) return c;
    const uint32_t count = list == 0 ? p[at] & 0x1F : p[at];
    ++at;
    for (uint32_t i = 0; i < count; ++i) {
      if (at + 2 > n) return c;
      at += 2 + ((size_t{p[at]} << 8) | p[at + 1]);
    }
  }
  const bool high = profile == 100 || profile == 110 || profile == 122 || profile == 244;
  if (!high) {
    if (at <= n) {
      c.chroma_format = 1;
      c.bit_depth = 8;
    }
    return c;
  }
  if (at + 2 <= n) {
    c.chroma_format = p[at] & 0x03;
    c.bit_depth = (p[at + 1] & 0x07) + 8u;
  }
  return c;
}

VideoConfig HevcConfig(const uint8_t* p, size_t n) {
  VideoConfig c;
  if (n < 23 || p[0] != 1) return c;
  c.profile = ProfileOf(kHevcProfiles, p[1] & 0x1F);
  c.chroma_format = p[16] & 0x03;
  c.bit_depth = (p[17] & 0x07) + 8u;
  return c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Text ended at its first zero byte.
std::string_view UpToZero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// "HH:MM:SS.nnnnnnnnn" in milliseconds (the fraction cut); false for any
// other text.
bool StatisticsDurationMs(std::string_view text, int64_t* ms) {
  text = UpToZero(text);
  int64_t parts[3] = {};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t start = at;
    for (; at < text.size() && at - start < 9 && IsDigit(text[at]); ++at)
      parts[i] = parts[i] * 10 + (text[at] - '0');
    if (at == start) return false;
    if (i < 2) {
      if (at >= text.size() || text[at] != ':') return false;
      ++at;
    }
  }
  int64_t fraction = 0;
  int digits = 0;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && IsDigit(text[at]); ++at) {
      if (digits < 3) {
        fraction = fraction * 10 + (text[at] - '0');
        ++digits;
      }
    }
  }
  if (at != text.size() || parts[1] > 59 || parts[2] > 59) return false;
  for (; digits < 3; ++digits) fraction *= 10;
  *ms = (parts[0] * 3600 + parts[1] * 60 + parts[2]) * 1000 + fraction;
  return true;
}

bool DecimalNumber(std::string_view text, uint64_t* value) {
  text = UpToZero(text);
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

const TrackTags* TagsOf(const std::vector<TrackTags>& tags, uint64_t uid) {
  if (uid == 0) return nullptr;
  for (const TrackTags& t : tags)
    if (t.uid == uid) return &t;
  return nullptr;
}

uint32_t ClampUInt32(uint64_t v) {
  return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

// The display name of a track's codec, as the codec names of the file give it.
void SetCodecName(const TrackValues& t, ListEntry& s) {
  char16_t codec_id[kMatroskaTextUnits];
  size_t n = 0;
  for (; n < t.codec_id.size() && n + 1 < kMatroskaTextUnits; ++n)
    codec_id[n] = static_cast<unsigned char>(t.codec_id[n]);
  codec_id[n] = 0;
  if (n == 0) return;
  char16_t name[kMatroskaTextUnits];
  MatroskaCodecName(codec_id, name, kMatroskaTextUnits);
  if (platform::CompareNoCase(codec_id, u"V_MS/VFW/FOURCC") == 0 &&
      t.codec_private_size >= kBitmapInfoBytes) {
    char16_t text[kCodecTextUnits];
    CopyText(FourccName(LoadU32BE(t.codec_private + 16), text), name, kMatroskaTextUnits);
  } else if (platform::CompareNoCase(codec_id, u"A_MS/ACM") == 0 &&
             t.codec_private_size > kWaveFormatBytes) {
    CopyText(AudioTagName(LoadU16LE(t.codec_private)), name, kMatroskaTextUnits);
  }
  s.SetText(TAV_STREAM_CODEC_NAME, std::u16string_view(name));
}

void ListVideoFields(const TrackValues& t, ListEntry& s) {
  if (t.pixel_width != 0) s.SetUInt32(TAV_STREAM_WIDTH, ClampUInt32(t.pixel_width));
  if (t.pixel_height != 0) s.SetUInt32(TAV_STREAM_HEIGHT, ClampUInt32(t.pixel_height));
  if (t.default_duration_ns != 0)
    s.SetDouble(TAV_STREAM_FRAME_RATE, 1e9 / static_cast<double>(t.default_duration_ns));
  const uint64_t crop_w = t.crop_left + t.crop_right, crop_h = t.crop_top + t.crop_bottom;
  const uint64_t shown_w = t.pixel_width > crop_w ? t.pixel_width - crop_w : 0;
  const uint64_t shown_h = t.pixel_height > crop_h ? t.pixel_height - crop_h : 0;
  const uint64_t w = t.display_width != 0 ? t.display_width : shown_w;
  const uint64_t h = t.display_height != 0 ? t.display_height : shown_h;
  if (w != 0 && h != 0) {
    s.SetDouble(TAV_STREAM_DISPLAY_ASPECT, static_cast<double>(w) / static_cast<double>(h));
    if (shown_w != 0 && shown_h != 0)
      s.SetDouble(TAV_STREAM_PIXEL_ASPECT,
                  static_cast<double>(w) * static_cast<double>(shown_h) /
                      (static_cast<double>(h) * static_cast<double>(shown_w)));
  }
  // FlagInterlaced 1 interlaced, 2 progressive; the field order counts only
  // for an interlaced track, by the field shown first.
  if (t.interlaced == 2) s.SetUInt32(TAV_STREAM_SCAN_TYPE, TAV_SCAN_PROGRESSIVE);
  if (t.interlaced == 1) {
    s.SetUInt32(TAV_STREAM_SCAN_TYPE, TAV_SCAN_INTERLACED);
    if (t.field_order == 1 || t.field_order == 14)
      s.SetUInt32(TAV_STREAM_FIELD_ORDER, TAV_FIELD_TOP_FIRST);
    if (t.field_order == 6 || t.field_order == 9)
      s.SetUInt32(TAV_STREAM_FIELD_ORDER, TAV_FIELD_BOTTOM_FIRST);
  }
  VideoConfig config;
  if (platform::EqualNoCase(t.codec_id, "V_MPEG4/ISO/AVC"))
    config = AvcConfig(t.codec_private, t.codec_private_size);
  if (platform::EqualNoCase(t.codec_id, "V_MPEGH/ISO/HEVC"))
    config = HevcConfig(t.codec_private, t.codec_private_size);
  if (config.profile != nullptr) s.SetText(TAV_STREAM_PROFILE, std::string_view(config.profile));
  if (t.bits_per_channel > 0)
    s.SetUInt32(TAV_STREAM_BIT_DEPTH, static_cast<uint32_t>(t.bits_per_channel));
  else if (config.bit_depth != 0)
    s.SetUInt32(TAV_STREAM_BIT_DEPTH, config.bit_depth);
  // Chroma subsampling: the pixels the Cb and Cr planes leave out across and
  // down (1 and 1: 4:2:0).
  int32_t chroma = config.chroma_format;
  if (t.chroma_horz >= 0 && t.chroma_vert >= 0) {
    chroma = t.chroma_horz == 1 && t.chroma_vert == 1   ? 1
             : t.chroma_horz == 1 && t.chroma_vert == 0 ? 2
             : t.chroma_horz == 0 && t.chroma_vert == 0 ? 3
                                                        : -1;
  }
  if (chroma >= 0) s.SetText(TAV_STREAM_CHROMA, std::string_view(kChromaNames[chroma]));
  // Code points 0 (reserved) and 2 (unspecified) say nothing; the matrix's
  // 0 is the identity.
  constexpr int64_t kUnspecified = 2;
  if (t.primaries > 0 && t.primaries != kUnspecified)
    s.SetUInt32(TAV_STREAM_COLOR_PRIMARIES, static_cast<uint32_t>(t.primaries));
  if (t.transfer > 0 && t.transfer != kUnspecified)
    s.SetUInt32(TAV_STREAM_COLOR_TRANSFER, static_cast<uint32_t>(t.transfer));
  if (t.matrix >= 0 && t.matrix != kUnspecified)
    s.SetUInt32(TAV_STREAM_COLOR_MATRIX, static_cast<uint32_t>(t.matrix));
  if (t.range == 1 || t.range == 2)
    s.SetUInt32(TAV_STREAM_COLOR_RANGE, static_cast<uint32_t>(t.range));
  if (t.max_cll > 0) s.SetUInt32(TAV_STREAM_MAX_CLL, static_cast<uint32_t>(t.max_cll));
  if (t.max_fall > 0) s.SetUInt32(TAV_STREAM_MAX_FALL, static_cast<uint32_t>(t.max_fall));
  const bool mastering =
      t.luminance_max > 0 && std::all_of(std::begin(t.mastering_xy), std::end(t.mastering_xy),
                                         [](double v) { return v >= 0 && v <= 1; });
  if (mastering)
    SetMasteringDisplay(s, t.mastering_xy, t.luminance_max, std::max(0.0, t.luminance_min));
  // A flat picture's roll turns it counter-clockwise; the rotation that
  // puts it upright is the turn back, in quarter turns.
  if (t.has_projection && t.projection_type == 0 && t.pose_yaw == 0 && t.pose_pitch == 0 &&
      std::isfinite(t.pose_roll)) {
    const double quarter = std::round(t.pose_roll / 90.0);
    if (std::fabs(t.pose_roll - quarter * 90.0) < 0.5 && std::fabs(quarter) < 1e6) {
      const int32_t turns = ((static_cast<int32_t>(-quarter) % 4) + 4) % 4;
      s.SetInt32(TAV_STREAM_ROTATION, turns * 90);
    }
  }
}

void ListAudioFields(const TrackValues& t, ListEntry& s) {
  const double rate =
      t.output_sampling_frequency > 0 ? t.output_sampling_frequency : t.sampling_frequency;
  if (rate >= 1 && rate < 4294967295.0) s.SetUInt32(TAV_STREAM_SAMPLE_RATE, TruncateToUInt32(rate));
  const uint32_t channels = ClampUInt32(t.channels);
  if (channels != 0) {
    s.SetUInt32(TAV_STREAM_CHANNELS, channels);
    const uint32_t mask = ChannelMaskOf(t, channels);
    if (mask != 0) {
      s.SetUInt32(TAV_STREAM_CHANNEL_MASK, mask);
      if (const char* name = ChannelLayoutName(mask))
        s.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(name));
    }
  }
  if (t.bit_depth != 0 && HasSampleDepth(t))
    s.SetUInt32(TAV_STREAM_BITS_PER_SAMPLE, ClampUInt32(t.bit_depth));
  AacAudioConfig aac;
  if (platform::EqualNoCase(t.codec_id.substr(0, 5), "A_AAC") && t.codec_private_size > 0 &&
      DecodeAacAudioConfig(t.codec_private, t.codec_private_size, &aac)) {
    if (const char* profile = ProfileOf(kAacProfiles, aac.object_type))
      s.SetText(TAV_STREAM_PROFILE, std::string_view(profile));
  }
}

// Every track entry in the order of the Tracks element, as a stream.
void ListTracks(const Tracks& tracks, const std::vector<TrackTags>& track_tags, bool has_duration,
                uint32_t duration_ms, PropertyStore& store) {
  for (const TrackValues& t : tracks.entries) {
    const uint32_t kind = t.type == kTrackTypeVideo      ? TAV_KIND_VIDEO
                          : t.type == kTrackTypeAudio    ? TAV_KIND_AUDIO
                          : t.type == kTrackTypeSubtitle ? TAV_KIND_SUBTITLE
                                                         : TAV_KIND_DATA;
    ListEntry s = AddStream(store, kind);
    if (!s.listed()) continue;
    if (const char* id = CodecIdOf(t)) s.SetText(TAV_STREAM_CODEC_ID, std::string_view(id));
    SetCodecName(t, s);
    if (t.number != 0) s.SetUInt32(TAV_STREAM_TRACK_ID, ClampUInt32(t.number));
    const TrackTags* tags = TagsOf(track_tags, t.uid);
    // The BCP 47 tag overrides the ISO 639-2 code where both are given; an
    // entry without either is in the element's default language.
    std::string_view language = !t.language_bcp47.empty()                    ? t.language_bcp47
                                : t.has_language                             ? t.language
                                : tags != nullptr && !tags->language.empty() ? tags->language
                                                                             : "eng";
    // "und" says no language, as a missing element of other formats does.
    if (!platform::EqualNoCase(language.substr(0, language.find('\0')), "und"))
      s.SetText(TAV_STREAM_LANGUAGE, language);
    s.SetText(TAV_STREAM_TITLE, !t.name.empty() || tags == nullptr ? t.name : tags->title);
    s.SetInt32(TAV_STREAM_DEFAULT, t.flag_default ? 1 : 0);
    s.SetInt32(TAV_STREAM_FORCED, t.flag_forced ? 1 : 0);
    int64_t ms = 0;
    if (tags != nullptr && StatisticsDurationMs(tags->duration, &ms))
      s.SetInt64(TAV_STREAM_DURATION, ms);
    else if (has_duration && (kind == TAV_KIND_VIDEO || kind == TAV_KIND_AUDIO))
      s.SetInt64(TAV_STREAM_DURATION, duration_ms);
    uint64_t bps = 0;
    if (tags != nullptr && DecimalNumber(tags->bps, &bps) && bps != 0)
      s.SetUInt32(TAV_STREAM_BIT_RATE, ClampUInt32(bps));
    if (t.codec_delay_ns != 0)
      s.SetInt64(TAV_STREAM_START_DELAY,
                 static_cast<int64_t>(
                     (std::min<uint64_t>(t.codec_delay_ns, INT64_MAX / 2) + kNanosecondsPerMs / 2) /
                     kNanosecondsPerMs));
    if (kind == TAV_KIND_VIDEO) ListVideoFields(t, s);
    if (kind == TAV_KIND_AUDIO) ListAudioFields(t, s);
    if (kind == TAV_KIND_SUBTITLE) {
      const char* id = CodecIdOf(t);
      const bool bitmap = id != nullptr && (std::strcmp(id, "dvd_subtitle") == 0 ||
                                            std::strcmp(id, "hdmv_pgs_subtitle") == 0 ||
                                            std::strcmp(id, "dvb_subtitle") == 0);
      s.SetUInt32(TAV_STREAM_SUBTITLE_FORMAT, bitmap ? TAV_SUBTITLE_BITMAP : TAV_SUBTITLE_TEXT);
    }
  }
}

// Attachments' types as codec names: pictures and fonts.
struct MimeCodec {
  const char* mime_type;
  const char* id;
};
constexpr MimeCodec kMimeCodecs[] = {
    {"image/jpeg", "mjpeg"},
    {"image/jpg", "mjpeg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/bmp", "bmp"},
    {"image/webp", "webp"},
    {"application/x-truetype-font", "ttf"},
    {"application/x-font-ttf", "ttf"},
    {"font/ttf", "ttf"},
    {"font/sfnt", "ttf"},
    {"application/vnd.ms-opentype", "otf"},
    {"application/x-font-opentype", "otf"},
    {"font/otf", "otf"},
};

void ListAttachments(const SegmentElements& elements, PropertyStore& store) {
  for (uint32_t i = 0; i < elements.attached_files; ++i) {
    ListEntry s = AddStream(store, TAV_KIND_ATTACHMENT);
    if (!s.listed() || i >= elements.attachments.size()) continue;
    const AttachedFile& f = elements.attachments[i];
    s.SetText(TAV_STREAM_FILE_NAME, f.name);
    s.SetText(TAV_STREAM_MIME_TYPE, f.mime_type);
    s.SetText(TAV_STREAM_TITLE, f.description);
    if (f.has_data) s.SetInt64(TAV_STREAM_DATA_SIZE, static_cast<int64_t>(f.data_size));
    for (const MimeCodec& m : kMimeCodecs) {
      if (platform::EqualNoCase(f.mime_type, m.mime_type)) {
        s.SetText(TAV_STREAM_CODEC_ID, std::string_view(m.id));
        break;
      }
    }
    // Covers by the names the format gives them: "cover", "small_cover",
    // "cover_land" and "small_cover_land", each with an image extension.
    const std::string_view name = f.name;
    const std::string_view stem = name.substr(0, name.rfind('.'));
    constexpr uint32_t kCoverFront = 3;
    for (const char* cover : {"cover", "small_cover", "cover_land", "small_cover_land"}) {
      if (platform::EqualNoCase(stem, cover) && stem.size() < name.size()) {
        s.SetUInt32(TAV_STREAM_PICTURE_TYPE, kCoverFront);
        break;
      }
    }
  }
}

// The chapters of the default edition, or of the first: each top-level
// atom's start and end (nanoseconds, whatever the timecode scale) and its
// first display's title and language.
void ListChapters(const std::vector<uint8_t>& bytes, PropertyStore& store) {
  Child edition{0, nullptr, 0};
  bool found = false;
  Children editions(bytes.data(), bytes.size());
  for (Child e; editions.Next(&e);) {
    if (e.id != kEditionEntryId) continue;
    bool is_default = false;
    Children fields(e);
    for (Child f; fields.Next(&f);)
      if (f.id == kEditionFlagDefaultId) is_default = UIntValue(f) != 0;
    if (!found || is_default) edition = e;
    if (is_default) break;
    found = true;
  }
  if (edition.data == nullptr) return;
  Children atoms(edition);
  for (Child atom; atoms.Next(&atom);) {
    if (atom.id != kChapterAtomId) continue;
    ListEntry c = AddChapter(store);
    if (!c.listed()) continue;
    bool has_start = false;
    bool has_display = false;
    Children fields(atom);
    for (Child f; fields.Next(&f);) {
      if (f.id == kChapterTimeStartId) {
        c.SetInt64(
            TAV_CHAPTER_START,
            static_cast<int64_t>(std::min<uint64_t>(UIntValue(f), INT64_MAX) / kNanosecondsPerMs));
        has_start = true;
      }
      if (f.id == kChapterTimeEndId)
        c.SetInt64(
            TAV_CHAPTER_END,
            static_cast<int64_t>(std::min<uint64_t>(UIntValue(f), INT64_MAX) / kNanosecondsPerMs));
      if (f.id != kChapterDisplayId || has_display) continue;
      has_display = true;
      std::string_view language, bcp47;
      Children display(f);
      for (Child d; display.Next(&d);) {
        if (d.id == kChapStringId) c.SetText(TAV_CHAPTER_TITLE, TextValue(d));
        if (d.id == kChapLanguageId && language.empty()) language = TextValue(d);
        if (d.id == kChapLanguageBcp47Id && bcp47.empty()) bcp47 = TextValue(d);
      }
      const std::string_view shown = UpToZero(!bcp47.empty() ? bcp47 : language);
      if (!platform::EqualNoCase(shown, "und")) c.SetText(TAV_CHAPTER_LANGUAGE, shown);
    }
    if (!has_start) c.SetInt64(TAV_CHAPTER_START, 0);  // the element's default
  }
}

void DescribeSegment(Reader& r, int64_t data_end, PropertyStore& store) {
  SegmentElements elements;
  SegmentReader(r, data_end).Read(&elements);
  uint32_t duration_ms = 0;
  const bool has_duration =
      elements.info.present && ReadInfo(elements.info.bytes, store, &duration_ms);
  Tracks tracks;
  if (elements.tracks.present) tracks = ReadTracks(elements.tracks.bytes);
  std::vector<TrackTags> track_tags;
  if (elements.tags.present) ReadTags(elements.tags.bytes, store, &track_tags);
  ListTracks(tracks, track_tags, has_duration, duration_ms, store);
  ListAttachments(elements, store);
  if (elements.chapters.present) ListChapters(elements.chapters.bytes, store);

  if (tracks.any) {
    store.SetInt32(TAV_PROP_HAS_VIDEO, tracks.video.present ? 1 : 0);
    store.SetInt32(TAV_PROP_HAS_AUDIO, tracks.audio.present ? 1 : 0);
  }
  if (tracks.video.present) DescribeVideo(tracks.video, store);
  if (tracks.audio.present) SetAudioFormat(store, AudioFormatOf(tracks.audio));
  if (has_duration) {
    store.SetUInt32(TAV_PROP_DURATION, duration_ms);
    if (tracks.video.present) store.SetUInt32(TAV_PROP_VIDEO_DURATION, duration_ms);
    if (tracks.audio.present) store.SetUInt32(TAV_PROP_AUDIO_DURATION, duration_ms);
  }
}

}  // namespace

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

MatroskaParser::MatroskaParser(Reader* reader) : MediaParser(reader) {
  SetDefaults(0, 1, 1);
}

Verdict MatroskaSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 4) return Verdict::kCannotTell;
  return StrictVerdict(LoadU32BE(head) == kEbmlHeaderId);
}

int32_t MatroskaParser::Parse() {
  if (source_ == nullptr) return kFail;
  Reader& r = *source_;
  if (!MoveTo(r, 0) || r.U32BE() != kEbmlHeaderId) {
    store_.SetUInt32(TAV_PROP_FORMAT_CODE, 0);
    return kFail;
  }
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_MATROSKA);
  const int64_t data_end = DataEnd(r.GetSize());
  // The codec names are looked for from the start; the segment is then read
  // from where the header left off.
  const int64_t after_header = r.Tell();
  NameTrackCodecs(r, data_end, store_);
  r.MoveTo(after_header);
  DescribeSegment(r, data_end, store_);
  return kOk;
}

}  // namespace tav
