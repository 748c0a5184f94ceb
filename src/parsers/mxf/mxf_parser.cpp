#include "parsers/mxf/mxf_parser.h"

#include <cstring>
#include <vector>

#include "io/cursor.h"
#include "model/audio_format.h"

namespace tav {
namespace {

// Keys and labels begin with the SMPTE prefix; byte 7 is a version that
// readers pass over.
constexpr uint8_t kPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
// A partition pack: 06 0E 2B 34 02 05 01 01 0D 01 02 01 01 kind status 00,
// kind 02 header, 03 body, 04 footer; status 01/02 open/closed incomplete,
// 03/04 open/closed complete.
constexpr uint8_t kPartitionKey[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                       0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
constexpr uint8_t kHeaderPartition = 0x02;
constexpr uint8_t kFooterPartition = 0x04;
// The primer pack: 06 0E 2B 34 02 05 01 01 0D 01 02 01 01 05 01 00.
constexpr uint8_t kPrimerKey[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                    0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05};
// A metadata set in local-set coding (2-byte tags, 2-byte lengths):
// 06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 type type.
constexpr uint8_t kSetKey[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01,
                                 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01};

// The header metadata walk stops after this many triplets or bytes.
constexpr uint32_t kMaxTriplets = 4096;
constexpr uint64_t kMaxMetadataBytes = 4u << 20;
constexpr uint32_t kMaxPrimerEntries = 2048;
constexpr uint32_t kMaxTracks = 64;
constexpr uint32_t kMaxDescriptors = 64;

// The set types (bytes 13 and 14 of a set's key) read here.
constexpr uint16_t kSequenceSet = 0x010F;
constexpr uint16_t kSourceClipSet = 0x0111;
constexpr uint16_t kTimecodeSet = 0x0114;
constexpr uint16_t kCdciDescriptor = 0x0128;
constexpr uint16_t kRgbaDescriptor = 0x0129;
constexpr uint16_t kTimelineTrack = 0x013B;
constexpr uint16_t kGenericSoundDescriptor = 0x0142;
constexpr uint16_t kAes3Descriptor = 0x0147;
constexpr uint16_t kWaveDescriptor = 0x0148;
constexpr uint16_t kMpegVideoDescriptor = 0x0151;

// The items read, by their label (bytes 8 to 15) and the static local tag
// that stands for them when the primer does not list the tag.
enum class Item : uint8_t {
  kNone,
  kInstanceUid,
  kSampleRate,
  kContainerDuration,
  kEssenceContainer,
  kLinkedTrackId,
  kPictureCoding,
  kStoredHeight,
  kStoredWidth,
  kSampledHeight,
  kSampledWidth,
  kDisplayHeight,
  kDisplayWidth,
  kFrameLayout,
  kAspectRatio,
  kComponentDepth,
  kAudioSamplingRate,
  kChannelCount,
  kQuantizationBits,
  kBitRate,
  kTrackId,
  kEditRate,
  kSequence,
  kDuration,
};

struct ItemRow {
  Item item;
  uint16_t tag;
  uint8_t label[8];
};

constexpr ItemRow kItems[] = {
    {Item::kInstanceUid, 0x3C0A, {0x01, 0x01, 0x15, 0x02, 0, 0, 0, 0}},
    {Item::kSampleRate, 0x3001, {0x04, 0x06, 0x01, 0x01, 0, 0, 0, 0}},
    {Item::kContainerDuration, 0x3002, {0x04, 0x06, 0x01, 0x02, 0, 0, 0, 0}},
    {Item::kEssenceContainer, 0x3004, {0x06, 0x01, 0x01, 0x04, 0x01, 0x02, 0, 0}},
    {Item::kLinkedTrackId, 0x3006, {0x06, 0x01, 0x01, 0x03, 0x05, 0, 0, 0}},
    {Item::kPictureCoding, 0x3201, {0x04, 0x01, 0x06, 0x01, 0, 0, 0, 0}},
    {Item::kStoredHeight, 0x3202, {0x04, 0x01, 0x05, 0x02, 0x01, 0, 0, 0}},
    {Item::kStoredWidth, 0x3203, {0x04, 0x01, 0x05, 0x02, 0x02, 0, 0, 0}},
    {Item::kSampledHeight, 0x3204, {0x04, 0x01, 0x05, 0x01, 0x07, 0, 0, 0}},
    {Item::kSampledWidth, 0x3205, {0x04, 0x01, 0x05, 0x01, 0x08, 0, 0, 0}},
    {Item::kDisplayHeight, 0x3208, {0x04, 0x01, 0x05, 0x01, 0x0B, 0, 0, 0}},
    {Item::kDisplayWidth, 0x3209, {0x04, 0x01, 0x05, 0x01, 0x0C, 0, 0, 0}},
    {Item::kFrameLayout, 0x320C, {0x04, 0x01, 0x03, 0x01, 0x04, 0, 0, 0}},
    {Item::kAspectRatio, 0x320E, {0x04, 0x01, 0x01, 0x01, 0x01, 0, 0, 0}},
    {Item::kComponentDepth, 0x3301, {0x04, 0x01, 0x05, 0x03, 0x0A, 0, 0, 0}},
    {Item::kAudioSamplingRate, 0x3D03, {0x04, 0x02, 0x03, 0x01, 0x01, 0x01, 0, 0}},
    {Item::kChannelCount, 0x3D07, {0x04, 0x02, 0x01, 0x01, 0x04, 0, 0, 0}},
    {Item::kQuantizationBits, 0x3D01, {0x04, 0x02, 0x03, 0x03, 0x04, 0, 0, 0}},
    // The MPEG video descriptor's bit rate has a dynamic tag: the primer
    // alone names it.
    {Item::kBitRate, 0, {0x04, 0x01, 0x06, 0x02, 0x01, 0x0B, 0, 0}},
    {Item::kTrackId, 0x4801, {0x01, 0x07, 0x01, 0x01, 0, 0, 0, 0}},
    {Item::kEditRate, 0x4B01, {0x05, 0x30, 0x04, 0x05, 0, 0, 0, 0}},
    {Item::kSequence, 0x4803, {0x06, 0x01, 0x01, 0x04, 0x02, 0x04, 0, 0}},
    {Item::kDuration, 0x0202, {0x07, 0x02, 0x02, 0x01, 0x01, 0x03, 0, 0}},
};

Item ItemOfLabel(const uint8_t* label) {
  if (std::memcmp(label, kPrefix, 4) != 0 || label[4] != 0x01) return Item::kNone;
  for (const ItemRow& row : kItems)
    if (std::memcmp(label + 8, row.label, 8) == 0) return row.item;
  return Item::kNone;
}

Item ItemOfStaticTag(uint16_t tag) {
  if (tag == 0 || tag >= 0x8000) return Item::kNone;
  for (const ItemRow& row : kItems)
    if (row.tag == tag) return row.item;
  return Item::kNone;
}

// The codec of the essence, by byte 13 of the essence-container label
// (06 0E 2B 34 04 01 01 vv 0D 01 03 01 02 kind ...).
struct ContainerRow {
  uint8_t kind;
  const char16_t* name;
};

constexpr ContainerRow kContainers[] = {
    {0x01, u"MPEG-2"},  // D-10 (MPEG-2 4:2:2 intra)
    {0x02, u"DV"},     {0x04, u"MPEG-2"},    {0x05, u"Uncompressed"},
    {0x06, u"PCM"},    {0x07, u"MPEG-2"},  // MPEG program stream
    {0x08, u"MPEG-2"},                     // MPEG transport stream
    {0x0A, u"A-law"},  {0x0C, u"JPEG 2000"}, {0x10, u"H.264"},
    {0x11, u"VC-3"},  // DNxHD and DNxHR
    {0x1C, u"ProRes"},
};

const char16_t* ContainerName(const uint8_t* label) {
  if (std::memcmp(label, kPrefix, 4) != 0 || label[8] != 0x0D || label[9] != 0x01 ||
      label[10] != 0x03 || label[11] != 0x01 || label[12] != 0x02)
    return nullptr;
  for (const ContainerRow& row : kContainers)
    if (row.kind == label[13]) return row.name;
  return nullptr;
}

// The picture coding label (06 0E 2B 34 04 01 01 vv 04 01 02 02 ...) names
// the codec inside a container of elementary streams: MPEG-2, MPEG-4 visual
// or H.264 in the MPEG container, JPEG 2000 or ProRes among the others.
const char16_t* PictureCodingName(const uint8_t* label) {
  if (std::memcmp(label, kPrefix, 4) != 0 || label[8] != 0x04 || label[9] != 0x01 ||
      label[10] != 0x02 || label[11] != 0x02)
    return nullptr;
  switch (label[12]) {
    case 0x01:
      if (label[13] >= 0x30 && label[13] <= 0x3F) return u"H.264";
      if (label[13] == 0x20) return u"MPEG-4 Visual";
      if (label[13] == 0x10) return u"MPEG-1";
      return u"MPEG-2";
    case 0x02:
      return u"DV";
    case 0x03:
      if (label[13] == 0x01) return u"JPEG 2000";
      if (label[13] == 0x06) return u"ProRes";
      return nullptr;
    case 0x71:
      return u"VC-3";
    default:
      return nullptr;
  }
}

struct Rational {
  uint32_t num = 0;
  uint32_t den = 0;
  bool valid() const { return num != 0 && den != 0; }
  double value() const { return static_cast<double>(num) / den; }
};

struct Uid {
  uint8_t bytes[16] = {};
  bool operator==(const Uid& o) const { return std::memcmp(bytes, o.bytes, 16) == 0; }
};

constexpr uint64_t kUnknownLength = UINT64_MAX;  // -1: not yet known

struct Descriptor {
  uint16_t type = 0;
  uint8_t container[16] = {};
  uint8_t picture_coding[16] = {};
  Rational sample_rate;
  uint64_t container_duration = kUnknownLength;
  uint32_t linked_track = 0;
  uint32_t stored_width = 0, stored_height = 0;
  uint32_t sampled_width = 0, sampled_height = 0;
  uint32_t display_width = 0, display_height = 0;
  uint8_t frame_layout = 0;
  Rational aspect;
  uint32_t depth = 0;
  Rational audio_rate;
  uint32_t channels = 0;
  uint32_t bits = 0;
  uint32_t bit_rate = 0;

  bool is_picture() const {
    return type == kCdciDescriptor || type == kRgbaDescriptor || type == kMpegVideoDescriptor;
  }
  bool is_sound() const {
    return type == kGenericSoundDescriptor || type == kAes3Descriptor || type == kWaveDescriptor;
  }
};

struct Track {
  uint32_t id = 0;
  Rational edit_rate;
  Uid sequence;
};

struct Sequence {
  Uid uid;
  uint64_t duration = kUnknownLength;
};

struct Metadata {
  std::vector<Descriptor> descriptors;
  std::vector<Track> tracks;
  std::vector<Sequence> sequences;
};

struct PrimerEntry {
  uint16_t tag;
  Item item;
};

// A key and BER length; the value runs from value_at for length bytes,
// inside the window.
struct Triplet {
  uint8_t key[16] = {};
  uint64_t length = 0;
  int64_t value_at = 0;
};

// A fill item: 06 0E 2B 34 01 01 01 vv 03 01 02 10 01 00 00 00.
bool IsFill(const uint8_t* key) {
  static constexpr uint8_t kFill[4] = {0x03, 0x01, 0x02, 0x10};
  return std::memcmp(key, kPrefix, 4) == 0 && key[4] == 0x01 && std::memcmp(key + 8, kFill, 4) == 0;
}

bool ReadTriplet(Cursor& c, Triplet* t) {
  if (c.Read(t->key, 16) != 16) return false;
  uint64_t length = c.U8();
  if (length >= 0x80) {
    const uint32_t bytes = static_cast<uint32_t>(length & 0x7F);
    if (bytes == 0 || bytes > 8) return false;
    length = 0;
    for (uint32_t i = 0; i < bytes; ++i) length = length << 8 | c.U8();
  }
  if (!c.ok() || length > static_cast<uint64_t>(c.Left())) return false;
  t->length = length;
  t->value_at = c.Tell();
  return true;
}

struct PartitionPack {
  uint8_t kind = 0;
  uint8_t status = 0;
  uint64_t footer = 0;
  uint64_t header_bytes = 0;
  uint8_t pattern[16] = {};
  int64_t end = 0;  // where the triplet after the pack begins
};

bool ReadPartitionPack(Cursor& c, PartitionPack* p) {
  Triplet t;
  if (!ReadTriplet(c, &t) || std::memcmp(t.key, kPartitionKey, 13) != 0 || t.length < 88)
    return false;
  p->kind = t.key[13];
  p->status = t.key[14];
  c.Skip(2 + 2 + 4 + 8 + 8);  // versions, KAG size, this and the previous partition
  p->footer = c.U64BE();
  p->header_bytes = c.U64BE();
  c.Skip(8 + 4 + 8 + 4);  // index bytes, index SID, body offset, body SID
  c.Read(p->pattern, 16);
  p->end = t.value_at + static_cast<int64_t>(t.length);
  c.MoveTo(p->end);
  return c.ok();
}

Rational ReadRational(Cursor& c) {
  Rational r;
  r.num = c.U32BE();
  r.den = c.U32BE();
  return r;
}

Item ResolveTag(const std::vector<PrimerEntry>& primer, uint16_t tag) {
  for (const PrimerEntry& e : primer)
    if (e.tag == tag) return e.item != Item::kNone ? e.item : ItemOfStaticTag(tag);
  return ItemOfStaticTag(tag);
}

void ReadPrimer(Cursor& c, std::vector<PrimerEntry>* primer) {
  const uint32_t count = c.U32BE();
  const uint32_t size = c.U32BE();
  if (size != 18) return;
  primer->clear();
  for (uint32_t i = 0; i < count && i < kMaxPrimerEntries && c.Left() >= 18; ++i) {
    PrimerEntry e;
    e.tag = c.U16BE();
    uint8_t label[16];
    c.Read(label, 16);
    e.item = ItemOfLabel(label);
    if (!c.ok()) return;
    primer->push_back(e);
  }
}

// One local set: its items, each read in a window of its length.
void ReadSet(Cursor& c, uint16_t type, const std::vector<PrimerEntry>& primer, Metadata* m) {
  Descriptor d;
  d.type = type;
  Track track;
  Sequence sequence;
  while (c.Left() >= 4 && c.ok()) {
    const uint16_t tag = c.U16BE();
    const uint16_t length = c.U16BE();
    const int64_t end = c.Tell() + length;
    if (end > c.limit()) break;
    Cursor v = c.Window(end);
    switch (ResolveTag(primer, tag)) {
      case Item::kInstanceUid:
        v.Read(sequence.uid.bytes, 16);
        break;
      case Item::kSampleRate:
        d.sample_rate = ReadRational(v);
        break;
      case Item::kContainerDuration:
        d.container_duration = v.U64BE();
        break;
      case Item::kEssenceContainer:
        v.Read(d.container, 16);
        break;
      case Item::kLinkedTrackId:
        d.linked_track = v.U32BE();
        break;
      case Item::kPictureCoding:
        v.Read(d.picture_coding, 16);
        break;
      case Item::kStoredHeight:
        d.stored_height = v.U32BE();
        break;
      case Item::kStoredWidth:
        d.stored_width = v.U32BE();
        break;
      case Item::kSampledHeight:
        d.sampled_height = v.U32BE();
        break;
      case Item::kSampledWidth:
        d.sampled_width = v.U32BE();
        break;
      case Item::kDisplayHeight:
        d.display_height = v.U32BE();
        break;
      case Item::kDisplayWidth:
        d.display_width = v.U32BE();
        break;
      case Item::kFrameLayout:
        d.frame_layout = v.U8();
        break;
      case Item::kAspectRatio:
        d.aspect = ReadRational(v);
        break;
      case Item::kComponentDepth:
        d.depth = v.U32BE();
        break;
      case Item::kAudioSamplingRate:
        d.audio_rate = ReadRational(v);
        break;
      case Item::kChannelCount:
        d.channels = v.U32BE();
        break;
      case Item::kQuantizationBits:
        d.bits = v.U32BE();
        break;
      case Item::kBitRate:
        d.bit_rate = v.U32BE();
        break;
      case Item::kTrackId:
        track.id = v.U32BE();
        break;
      case Item::kEditRate:
        track.edit_rate = ReadRational(v);
        break;
      case Item::kSequence:
        v.Read(track.sequence.bytes, 16);
        break;
      case Item::kDuration:
        sequence.duration = v.U64BE();
        break;
      case Item::kNone:
        break;
    }
    if (!v.ok()) return;  // an item shorter than its value: the set is dropped
    c.MoveTo(end);
  }
  if (!c.ok()) return;
  if ((d.is_picture() || d.is_sound()) && m->descriptors.size() < kMaxDescriptors)
    m->descriptors.push_back(d);
  if (type == kTimelineTrack && m->tracks.size() < kMaxTracks) m->tracks.push_back(track);
  // Only a sequence's duration gives a track's; clips and timecode
  // components inside it repeat it.
  if (type == kSequenceSet && m->sequences.size() < kMaxTracks) m->sequences.push_back(sequence);
  (void)kSourceClipSet;
  (void)kTimecodeSet;
}

// The header metadata after a partition pack: the primer, then the sets, up
// to the pack's header byte count.
bool ReadHeaderMetadata(Cursor& file, const PartitionPack& pack, Metadata* m) {
  if (pack.header_bytes == 0) return false;
  const uint64_t bytes = std::min<uint64_t>(pack.header_bytes, kMaxMetadataBytes);
  // Writers count the bytes from the pack's end or from the primer after
  // the fill item that aligns it: the count runs from the first triplet that
  // is not fill.
  file.MoveTo(pack.end);
  int64_t start = pack.end;
  Triplet fill;
  if (ReadTriplet(file, &fill) && IsFill(fill.key))
    start = fill.value_at + static_cast<int64_t>(fill.length);
  Cursor c = file.Window(start + static_cast<int64_t>(bytes));
  c.MoveTo(start);
  std::vector<PrimerEntry> primer;
  bool primer_seen = false;
  for (uint32_t n = 0; n < kMaxTriplets && c.More(); ++n) {
    Triplet t;
    if (!ReadTriplet(c, &t)) break;
    const int64_t end = t.value_at + static_cast<int64_t>(t.length);
    Cursor v = c.Window(end);
    if (std::memcmp(t.key, kPrimerKey, 14) == 0) {
      ReadPrimer(v, &primer);
      primer_seen = true;
    } else if (std::memcmp(t.key, kSetKey, 14) == 0) {
      ReadSet(v, static_cast<uint16_t>(t.key[13] << 8 | t.key[14]), primer, m);
    }
    c.MoveTo(end);
  }
  return primer_seen && !c.lost();
}

// Milliseconds of count edit units at rate; 0 for an unknown length.
uint64_t UnitsToMs(uint64_t count, const Rational& rate) {
  if (count == kUnknownLength || count == 0 || !rate.valid()) return 0;
  const double ms = static_cast<double>(count) * rate.den * 1000.0 / rate.num;
  return ms < 4294967295.0 ? static_cast<uint64_t>(ms + 0.5) : 0;
}

// The duration of the track with this ID (0 for any track: the longest).
uint64_t TrackMs(const Metadata& m, uint32_t id) {
  uint64_t best = 0;
  for (const Track& t : m.tracks) {
    if (id != 0 && t.id != id) continue;
    for (const Sequence& s : m.sequences)
      if (s.uid == t.sequence) best = std::max(best, UnitsToMs(s.duration, t.edit_rate));
  }
  return best;
}

uint64_t DescriptorMs(const Metadata& m, const Descriptor& d, const Rational& rate) {
  const uint64_t ms = UnitsToMs(d.container_duration, rate);
  if (ms != 0) return ms;
  return d.linked_track != 0 ? TrackMs(m, d.linked_track) : 0;
}

constexpr uint8_t kOpAtom = 0x10;

}  // namespace

Verdict MxfSignature(const uint8_t* head, size_t size) {
  if (size < 14) return Verdict::kCannotTell;
  return StrictVerdict(std::memcmp(head, kPartitionKey, 13) == 0 && head[13] == kHeaderPartition);
}

MxfParser::MxfParser(Reader* reader) : MediaParser(reader) {
  SetDefaults(TAV_FORMAT_MXF, /*has_video=*/0, /*has_audio=*/0);
}

int32_t MxfParser::Parse() {
  if (source_ == nullptr) return kFail;
  Reader& reader = *source_;
  const int64_t file_end = DataEnd(reader.GetSize());
  Cursor file(reader, file_end);
  file.MoveTo(0);

  // The header partition pack, then its metadata; an incomplete header
  // gives way to the footer's metadata where the footer carries one.
  PartitionPack header;
  if (!ReadPartitionPack(file, &header) || header.kind != kHeaderPartition) return kFail;
  Metadata m;
  const bool header_read = ReadHeaderMetadata(file, header, &m);
  const bool complete = header.status == 0x03 || header.status == 0x04;
  if (file.lost()) return kFail;
  if ((!header_read || !complete) && header.footer > static_cast<uint64_t>(header.end) &&
      header.footer < static_cast<uint64_t>(file_end)) {
    Cursor footer_cursor(reader, file_end);
    footer_cursor.MoveTo(static_cast<int64_t>(header.footer));
    PartitionPack footer;
    Metadata from_footer;
    if (ReadPartitionPack(footer_cursor, &footer) && footer.kind == kFooterPartition &&
        ReadHeaderMetadata(footer_cursor, footer, &from_footer))
      m = std::move(from_footer);
    if (footer_cursor.lost()) return kFail;
  }
  if (!header_read && m.descriptors.empty()) return kFail;

  // The operational pattern: 06 0E 2B 34 04 01 01 vv 0D 01 02 01 kind ...
  if (std::memcmp(header.pattern, kPrefix, 4) == 0 && header.pattern[8] == 0x0D &&
      header.pattern[12] == kOpAtom)
    store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_MXF_OPATOM);
  else if (header.pattern[12] == 0x01 && header.pattern[13] == 0x01)
    store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_MXF_OP1A);

  const Descriptor* picture = nullptr;
  const Descriptor* sound = nullptr;
  for (const Descriptor& d : m.descriptors) {
    if (picture == nullptr && d.is_picture()) picture = &d;
    if (sound == nullptr && d.is_sound()) sound = &d;
  }

  uint64_t duration_ms = 0;
  if (picture != nullptr) {
    const char16_t* name = PictureCodingName(picture->picture_coding);
    if (name == nullptr) name = ContainerName(picture->container);
    if (name != nullptr) store_.SetString(TAV_PROP_VIDEO_CODEC, name);
    uint32_t width = picture->display_width, height = picture->display_height;
    if (width == 0 || height == 0) width = picture->sampled_width, height = picture->sampled_height;
    if (width == 0 || height == 0) width = picture->stored_width, height = picture->stored_height;
    // Separated or mixed fields: the heights are a field's.
    if (picture->frame_layout == 1 || picture->frame_layout == 3) height *= 2;
    if (width > 0 && width <= 0x7FFF && height > 0 && height <= 0x7FFF) {
      store_.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(width));
      store_.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(height));
    }
    if (picture->sample_rate.valid())
      store_.SetDouble(TAV_PROP_FRAME_RATE, picture->sample_rate.value());
    if (picture->aspect.valid() && picture->aspect.value() < 100)
      store_.SetDouble(TAV_PROP_ASPECT_RATIO, picture->aspect.value());
    if (picture->bit_rate != 0) store_.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, picture->bit_rate);
    const uint64_t ms = DescriptorMs(m, *picture, picture->sample_rate);
    if (ms != 0) {
      store_.SetUInt32(TAV_PROP_VIDEO_DURATION, static_cast<uint32_t>(ms));
      duration_ms = std::max(duration_ms, ms);
    }
    store_.SetInt32(TAV_PROP_HAS_VIDEO, 1);
  }
  if (sound != nullptr) {
    const char16_t* name = ContainerName(sound->container);
    store_.SetString(TAV_PROP_AUDIO_CODEC, name != nullptr ? name : u"PCM");
    AudioFormatRecord format;
    // PCM: the AES3/BWF container (kind 06), or a sound essence of no known
    // container.
    const bool pcm = name == nullptr || sound->container[13] == 0x06;
    format.format_tag = pcm ? 0x0001 : 0;
    if (sound->channels <= 0xFFFF) format.channels = static_cast<uint16_t>(sound->channels);
    if (sound->audio_rate.valid())
      format.samples_per_sec = static_cast<uint32_t>(sound->audio_rate.value() + 0.5);
    if (sound->bits <= 64) format.bits_per_sample = static_cast<uint16_t>(sound->bits);
    if (pcm) {
      format.block_align =
          static_cast<uint16_t>((format.bits_per_sample + 7) / 8 * format.channels);
      format.avg_bytes_per_sec = format.block_align * format.samples_per_sec;
    }
    SetAudioFormat(store_, format);
    if (pcm && format.avg_bytes_per_sec != 0)
      store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, format.avg_bytes_per_sec * 8);
    const uint64_t ms = DescriptorMs(m, *sound, sound->sample_rate);
    if (ms != 0) {
      store_.SetUInt32(TAV_PROP_AUDIO_DURATION, static_cast<uint32_t>(ms));
      duration_ms = std::max(duration_ms, ms);
    }
    store_.SetInt32(TAV_PROP_HAS_AUDIO, 1);
  }
  if (picture == nullptr && sound == nullptr) return kFail;
  if (duration_ms == 0) duration_ms = TrackMs(m, 0);
  if (duration_ms != 0) store_.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(duration_ms));
  return kOk;
}

}  // namespace tav
