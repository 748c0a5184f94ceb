#include "parsers/riff_asf/flv_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "codecs/aac_config.h"
#include "codecs/channel_layout.h"
#include "io/cursor.h"
#include "model/audio_format.h"
#include "model/stream_list.h"

namespace tav {
namespace {

// Tag types.
constexpr uint8_t kAudioTag = 8;
constexpr uint8_t kVideoTag = 9;
constexpr uint8_t kScriptTag = 18;

// Video codec ids (low four bits of a video tag's first byte).
constexpr uint8_t kCodecH263 = 2;
constexpr uint8_t kCodecScreenVideo = 3;
constexpr uint8_t kCodecVp6 = 4;
constexpr uint8_t kCodecVp6Alpha = 5;
constexpr uint8_t kCodecScreenVideo2 = 6;
constexpr uint8_t kCodecAvc = 7;

// Script data value types.
constexpr uint8_t kAmfNumber = 0;
constexpr uint8_t kAmfBoolean = 1;
constexpr uint8_t kAmfString = 2;
constexpr uint8_t kAmfObject = 3;
constexpr uint8_t kAmfNull = 5;
constexpr uint8_t kAmfUndefined = 6;
constexpr uint8_t kAmfReference = 7;
constexpr uint8_t kAmfEcmaArray = 8;
constexpr uint8_t kAmfObjectEnd = 9;
constexpr uint8_t kAmfStrictArray = 10;
constexpr uint8_t kAmfDate = 11;
constexpr uint8_t kAmfLongString = 12;
constexpr uint8_t kAmfUnsupported = 13;
constexpr uint8_t kAmfXmlDocument = 15;
constexpr uint8_t kAmfTypedObject = 16;
// Objects and arrays nested deeper than this end the metadata.
constexpr int kMaxAmfDepth = 16;
// Names and keys longer than this cannot match and are only skipped.
constexpr uint32_t kMaxKeyBytes = 64;
// The length given for a name or key that was not read whole: it matches
// nothing.
constexpr uint32_t kCutText = kMaxKeyBytes + 1;

// The picture-header bytes the video readers look at, after the codec byte.
constexpr uint32_t kVideoHeaderBytes = 16;
// A VP6 picture header, and the alpha offset in front of it for codec 5.
constexpr uint32_t kVp6HeaderBytes = 7;
constexpr uint32_t kVp6AlphaOffsetBytes = 3;

struct FlvState {
  uint32_t duration_ms = 0;  // last tag timestamp, or the metadata duration
  bool video_seen = false;
  bool audio_seen = false;
  bool metadata_read = false;
  bool metadata_duration = false;
  // For the stream list: the AAC object type of the sequence header, the
  // audio tag's channels, the metadata's audio data rate (bit/s).
  uint32_t aac_object_type = 0;
  uint32_t audio_channels = 0;
  uint32_t audio_bit_rate = 0;
  bool audio_first = false;  // the first audio tag came before the first video tag
};

// ---- Audio ------------------------------------------------------------------

struct SoundFormat {
  const char16_t* name;
  uint16_t format_tag;
};

// By the sound format, bits 7-4 of an audio tag's first byte.
constexpr SoundFormat kSoundFormats[16] = {
    {u"PCM", 0x0001},   {u"ADPCM", 0x0002}, {u"MPEG Layer-3", 0x0055}, {u"PCM", 0x0001},
    {u"Nellymoser", 0}, {u"Nellymoser", 0}, {u"Nellymoser", 0},        {u"UnKnown", 0},
    {u"UnKnown", 0},    {u"UnKnown", 0},    {u"AAC", 0x2006},          {u"UnKnown", 0},
    {u"UnKnown", 0},    {u"UnKnown", 0},    {u"UnKnown", 0},           {u"UnKnown", 0},
};

// By the rate index, bits 3-2.
constexpr uint32_t kSoundRates[4] = {5500, 11025, 22050, 44100};

constexpr uint8_t kSoundFormatAac = 10;
constexpr uint8_t kAacSequenceHeader = 0;
// Bytes after the sound byte read for an AAC tag: the packet type and the
// start of the AudioSpecificConfig.
constexpr uint32_t kAacHeadBytes = 8;

// sound: bits 7-4 format, 3-2 rate, 1 sample size (8/16 bits), 0 mono/stereo.
// For AAC the byte always says 44100 Hz stereo; the sequence header (packet
// type 0, then the AudioSpecificConfig) gives the real rate and channels.
void DescribeAudio(uint8_t sound, const uint8_t* aac_head, uint32_t aac_head_size,
                   PropertyStore& store, FlvState& st) {
  const SoundFormat& f = kSoundFormats[sound >> 4];
  AudioFormatRecord format;
  format.format_tag = f.format_tag;
  format.samples_per_sec = kSoundRates[(sound >> 2) & 3];
  format.bits_per_sample = (sound & 2) != 0 ? 16 : 8;
  format.channels = (sound & 1) != 0 ? 2 : 1;
  AacAudioConfig aac;
  if ((sound >> 4) == kSoundFormatAac && aac_head_size > 1 && aac_head[0] == kAacSequenceHeader &&
      DecodeAacAudioConfig(aac_head + 1, aac_head_size - 1, &aac)) {
    format.samples_per_sec = aac.sample_rate;
    if (aac.channels != 0) format.channels = static_cast<uint16_t>(aac.channels);
    st.aac_object_type = aac.object_type;
  }
  st.audio_channels = format.channels;
  // The channel count is not part of this rate.
  format.avg_bytes_per_sec = format.bits_per_sample * format.samples_per_sec / 8;
  store.SetString(TAV_PROP_AUDIO_CODEC, f.name);
  SetAudioFormat(store, format);
}

// ---- Video ------------------------------------------------------------------

struct PictureSize {
  uint32_t width;
  uint32_t height;
};

// Sorenson H.263 picture-size codes 2 to 7 (0 and 1 give the size in the
// header itself).
constexpr PictureSize kH263Sizes[8] = {
    {0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}, {0, 0},
};

void SetPictureSize(PropertyStore& store, uint32_t width, uint32_t height) {
  store.SetUInt32(TAV_PROP_WIDTH, width);
  store.SetUInt32(TAV_PROP_HEIGHT, height);
}

// h: the bytes after the codec byte, zero-filled past the tag's end.
// Header: 17-bit picture start code, 5-bit version, 8-bit temporal
// reference, 3-bit picture size, then for sizes 0 and 1 the width and height
// in 8 or 16 bits each.
bool ReadH263(const uint8_t* h, PropertyStore& store) {
  if ((h[2] & 0x80) == 0) return false;  // the start code's last bit
  uint32_t width, height;
  if ((h[3] & 3) != 0) {
    const uint32_t code = (LoadU16BE(h + 3) >> 7) & 7;
    width = kH263Sizes[code].width;
    height = kH263Sizes[code].height;
  } else if ((h[4] & 0x80) == 0) {
    const uint32_t x = (uint32_t{h[4]} << 16) | (uint32_t{h[5]} << 8) | h[6];
    width = (x >> 15) & 0xFF;
    height = (x >> 7) & 0xFF;
  } else {
    const uint32_t x = (uint32_t{h[4]} << 16) | (uint32_t{h[5]} << 8) | h[6];
    const uint32_t y = (uint32_t{h[6]} << 16) | (uint32_t{h[7]} << 8) | h[8];
    width = (x >> 7) & 0xFFFF;
    height = (y >> 7) & 0xFFFF;
  }
  store.SetString(TAV_PROP_VIDEO_CODEC, u"H263");
  SetPictureSize(store, width, height);
  return true;
}

// 4-bit block width, 12-bit image width, 4-bit block height, 12-bit image
// height.
bool ReadScreenVideo(const uint8_t* h, PropertyStore& store) {
  store.SetString(TAV_PROP_VIDEO_CODEC, u"Screen video");
  SetPictureSize(store, LoadU16BE(h) & 0x0FFF, LoadU16BE(h + 2) & 0x0FFF);
  return true;
}

// After the size-adjustment byte, the VP6 key-frame header holds the height
// and the width in macroblocks at its bytes 2 and 3.  With alpha, a 24-bit
// offset to the alpha data stands before the header.
bool ReadVp6(const uint8_t* h, uint32_t have, bool alpha, PropertyStore& store) {
  const uint32_t offset = alpha ? kVp6AlphaOffsetBytes : 0;
  if (have < offset + kVp6HeaderBytes) return false;
  store.SetUInt32(TAV_PROP_SUBTYPE_CODE, 1);
  store.SetString(TAV_PROP_VIDEO_CODEC, u"FLV4");
  SetPictureSize(store, h[offset + 4] * 16u, h[offset + 3] * 16u);
  return true;
}

// Describes the first video tag with a known codec from the bytes after its
// codec byte (data_left of them belong to the tag).
bool DescribeVideo(Cursor& r, uint8_t codec, uint32_t data_left, PropertyStore& store) {
  uint8_t h[kVideoHeaderBytes] = {};
  const uint32_t have = r.Read(h, std::min(data_left, kVideoHeaderBytes));
  bool known = false;
  switch (codec) {
    case kCodecH263:
      known = ReadH263(h, store);
      break;
    case kCodecScreenVideo:
    case kCodecScreenVideo2:
      known = ReadScreenVideo(h, store);
      break;
    case kCodecVp6:
    case kCodecVp6Alpha:
      known = ReadVp6(h, have, codec == kCodecVp6Alpha, store);
      break;
    case kCodecAvc:
      store.SetString(TAV_PROP_VIDEO_CODEC, u"H264");
      known = true;
      break;
    default:
      break;
  }
  if (known) store.SetInt32(TAV_PROP_HAS_VIDEO, 1);
  return known;
}

// ---- Script data ------------------------------------------------------------

// Script data values are read in a window of one tag (Cursor): nothing is
// read past its end, and nothing more once a read has come back short.

double Number(Cursor& s) {
  const uint64_t bits = s.U64BE();
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// A string of length bytes; the first kMaxKeyBytes are kept in out.  The
// count kept, or kCutText when the string is longer or runs past the tag's
// end.
uint32_t Text(Cursor& s, uint32_t length, char* out) {
  const uint32_t keep = std::min(length, kMaxKeyBytes);
  const uint32_t n =
      s.More() ? s.Read(out, static_cast<uint32_t>(std::min<int64_t>(keep, s.Left()))) : 0;
  s.Skip(length - n);
  return n == length ? n : kCutText;
}

bool SkipValue(Cursor& s, uint8_t type, int depth);

// Name/value pairs up to the end marker (an empty name and type 9).
bool SkipPairs(Cursor& s, int depth) {
  while (s.More()) {
    const uint16_t length = s.U16BE();
    s.Skip(length);
    const uint8_t type = s.U8();
    if (length == 0 && type == kAmfObjectEnd) return true;
    if (!SkipValue(s, type, depth + 1)) return false;
  }
  return true;
}

// Passes over one value of the given type.  False when the type's length
// cannot be known or the nesting is too deep: the rest is then unreadable.
bool SkipValue(Cursor& s, uint8_t type, int depth) {
  if (depth > kMaxAmfDepth) return false;
  switch (type) {
    case kAmfNumber:
      s.Skip(8);
      return true;
    case kAmfBoolean:
      s.Skip(1);
      return true;
    case kAmfString:
      s.Skip(s.U16BE());
      return true;
    case kAmfNull:
    case kAmfUndefined:
    case kAmfUnsupported:
      return true;
    case kAmfReference:
      s.Skip(2);
      return true;
    case kAmfDate:
      s.Skip(10);  // milliseconds as a number, time zone
      return true;
    case kAmfLongString:
    case kAmfXmlDocument:
      s.Skip(s.U32BE());
      return true;
    case kAmfEcmaArray:
      s.Skip(4);  // the entry count; the pairs end with the end marker
      return SkipPairs(s, depth);
    case kAmfObject:
      return SkipPairs(s, depth);
    case kAmfTypedObject:
      s.Skip(s.U16BE());  // class name
      return SkipPairs(s, depth);
    case kAmfStrictArray: {
      const uint32_t count = s.U32BE();
      for (uint32_t i = 0; i < count && s.More(); ++i)
        if (!SkipValue(s, s.U8(), depth + 1)) return false;
      return true;
    }
    default:
      return false;
  }
}

bool KeyIs(const char* key, uint32_t length, const char* wanted) {
  return length == std::strlen(wanted) && std::memcmp(key, wanted, length) == 0;
}

// A script tag: its name, and for "onMetaData" the array of keys and values.
void ReadScriptTag(Cursor& s, FlvState& st, PropertyStore& store) {
  if (s.U8() != kAmfString) return;
  char name[kMaxKeyBytes];
  const uint32_t name_length = Text(s, s.U16BE(), name);
  const bool use_keys = KeyIs(name, name_length, "onMetaData");
  if (use_keys) st.metadata_read = true;
  if (s.U8() != kAmfEcmaArray) return;
  const uint32_t count = s.U32BE();
  for (uint32_t i = 0; i < count && s.More(); ++i) {
    char key[kMaxKeyBytes];
    const uint32_t key_length = Text(s, s.U16BE(), key);
    const uint8_t type = s.U8();
    if (key_length == 0 && type == kAmfObjectEnd) return;
    double value = 0.0;
    if (type == kAmfNumber) {
      value = Number(s);
    } else if (!SkipValue(s, type, 1)) {
      return;
    }
    if (!use_keys) continue;
    if (KeyIs(key, key_length, "duration")) {
      st.duration_ms = TruncateToUInt32(value * 1000.0);
      if (st.duration_ms != 0) st.metadata_duration = true;
    } else if (KeyIs(key, key_length, "width")) {
      store.SetUInt32(TAV_PROP_WIDTH, TruncateToUInt32(value));
    } else if (KeyIs(key, key_length, "height")) {
      store.SetUInt32(TAV_PROP_HEIGHT, TruncateToUInt32(value));
    } else if (KeyIs(key, key_length, "videodatarate")) {
      store.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, TruncateToUInt32(value * 1000.0));
    } else if (KeyIs(key, key_length, "framerate")) {
      store.SetDouble(TAV_PROP_FRAME_RATE, value);
    } else if (KeyIs(key, key_length, "audiodatarate")) {
      st.audio_bit_rate = TruncateToUInt32(value * 1000.0);
    }
  }
}

// Reads exactly three bytes as a big-endian number.
bool ReadU24Exact(Reader& r, uint32_t* value) {
  uint8_t b[3];
  if (!r.ReadExact(b, 3)) return false;
  *value = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
  return true;
}

// Moves to an absolute position by a relative skip; false when the source
// refused the move.
bool SkipTo(Reader& r, int64_t position) {
  return position == r.Tell() || r.Skip(position - r.Tell()) != 0;
}

// The header of a tag at position: its type, its data size and its
// timestamp; false when the header is not all there.
struct TagHeader {
  uint8_t type = 0;
  uint32_t data_size = 0;
  uint32_t timestamp = 0;
};

bool ReadTagHeader(Reader& r, int64_t position, TagHeader* out) {
  uint8_t b[11];
  if (!r.Seek(position, kSeekSet) || !r.ReadExact(b, sizeof(b))) return false;
  out->type = b[0];
  out->data_size = (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  out->timestamp = (uint32_t{b[4]} << 16) | (uint32_t{b[5]} << 8) | b[6];
  return true;
}

bool KnownTagType(uint8_t type) {
  return type == kAudioTag || type == kVideoTag || type == kScriptTag;
}

// Follows one previous-tag size back from end (where the size field ends):
// the start of the tag it points to, when that tag is of a known type and
// its header and data fill exactly the size given.
bool TagBefore(Reader& r, int64_t end, int64_t* start, TagHeader* tag) {
  uint8_t b[4];
  if (end < 4 || !r.Seek(end - 4, kSeekSet) || !r.ReadExact(b, 4)) return false;
  const uint32_t previous = LoadU32BE(b);
  if (previous < 11 || previous > end - 4) return false;
  *start = end - 4 - previous;
  return ReadTagHeader(r, *start, tag) && KnownTagType(tag->type) &&
         tag->data_size + 11 == previous;
}

// The timestamp of the last tag, found from the end of the data by the
// trailing previous-tag sizes: the last size must point to a whole tag at or
// after next_tag (where the walk would read its next tag header), and unless
// that is the next tag itself, so must the size in front of it.  False when
// the chain does not hold; the walk then goes on.
bool LastTagTimestamp(Reader& r, int64_t size, int64_t next_tag, uint32_t* timestamp) {
  int64_t last = 0;
  TagHeader tag;
  if (!TagBefore(r, size, &last, &tag) || last < next_tag) return false;
  if (last != next_tag) {
    int64_t before = 0;
    TagHeader earlier;
    if (!TagBefore(r, last, &before, &earlier) || before < next_tag) return false;
  }
  *timestamp = tag.timestamp;
  return true;
}

// The two streams a file carries: what the first-stream properties hold
// completes them (codec, size, rate, durations); listed here is what only
// the tags say.
// In the order of their first tags.
void ListStreams(const FlvState& st, PropertyStore& store) {
  if (st.video_seen && !st.audio_first) AddStream(store, TAV_KIND_VIDEO);
  if (!st.audio_seen) return;
  ListEntry audio = InsertStream(store, st.audio_first ? 0 : ListedStreams(store), TAV_KIND_AUDIO);
  if (st.video_seen && st.audio_first) AddStream(store, TAV_KIND_VIDEO);
  if (st.audio_bit_rate != 0) audio.SetUInt32(TAV_STREAM_BIT_RATE, st.audio_bit_rate);
  if (st.audio_channels == 1 || st.audio_channels == 2) {
    const uint32_t mask = DefaultChannelMask(st.audio_channels);
    audio.SetUInt32(TAV_STREAM_CHANNEL_MASK, mask);
    audio.SetText(TAV_STREAM_CHANNEL_LAYOUT, std::string_view(ChannelLayoutName(mask)));
  }
  // AAC object types 1 to 4 as ffprobe names the profiles; HE-AAC files
  // signal SBR in the config after the core.
  constexpr const char* kAacProfiles[] = {nullptr, "Main", "LC", "SSR", "LTP"};
  if (st.aac_object_type >= 1 && st.aac_object_type <= 4)
    audio.SetText(TAV_STREAM_PROFILE, std::string_view(kAacProfiles[st.aac_object_type]));
}

}  // namespace

Verdict FlvSignature(const uint8_t* head, size_t size) {
  const bool header = head != nullptr && size >= 4 && std::memcmp(head, "FLV\x01", 4) == 0;
  return header ? Verdict::kAccepts : Verdict::kCannotTell;
}

FlvParser::FlvParser(Reader* reader) : MediaParser(reader) {
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, 0);
  store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, 0);
  store_.SetInt32(TAV_PROP_SEEKABLE, 1);
}

int32_t FlvParser::Parse() {
  if (source_ == nullptr) return kFail;
  Reader& r = *source_;
  r.Seek(0, kSeekSet);
  const int64_t size = DataEnd(r.GetSize());
  // Header: "FLV", version, flags, offset of the first tag.
  if ((r.U32BE() >> 8) != 0x464C56) {
    store_.SetUInt32(TAV_PROP_FORMAT_CODE, 0);
    return kFail;
  }
  r.U8();  // flags
  const uint32_t data_offset = r.U32BE();
  if (!r.Seek(0, kSeekSet) || !r.Skip(data_offset)) return kFail;

  FlvState st;
  bool tried_from_end = false;
  while (r.Tell() <= size) {
    // Tag header: previous tag size, type, data size, timestamp and its
    // extension, stream id.
    r.U32BE();
    const uint8_t type = r.U8();
    uint32_t data_size = 0, timestamp = 0, stream_id = 0;
    if (!ReadU24Exact(r, &data_size) || !ReadU24Exact(r, &timestamp)) break;
    if (!st.metadata_duration) st.duration_ms = timestamp;
    r.U8();
    if (!ReadU24Exact(r, &stream_id)) break;

    const int64_t data_start = r.Tell();
    const int64_t data_end = data_start + data_size;
    // A tag without data has no first byte to describe.  A tag whose reads
    // met a failed seek is not used, and ends the walk.
    const bool describes = (type == kAudioTag && !st.audio_seen && data_size > 0) ||
                           (type == kVideoTag && !st.video_seen && data_size > 0) ||
                           (type == kScriptTag && !st.metadata_read);
    // The tag is decoded into values of its own, kept unless a move inside
    // it went elsewhere than it meant; fields cut short by the end of the
    // data read as zeros.
    FlvState found = st;
    PropertyStore values;
    Cursor tag(r, std::min(data_end, size));
    if (type == kAudioTag && !st.audio_seen && data_size > 0) {
      uint8_t sound = 0;
      if (tag.Read(&sound, 1) == 1) {
        uint8_t aac_head[kAacHeadBytes] = {};
        uint32_t aac_head_size = 0;
        if ((sound >> 4) == kSoundFormatAac)
          aac_head_size = tag.Read(aac_head, std::min(data_size - 1, kAacHeadBytes));
        DescribeAudio(sound, aac_head, aac_head_size, values, found);
        found.audio_seen = true;
        found.audio_first = !st.video_seen;
      }
    } else if (type == kVideoTag && !st.video_seen && data_size > 0) {
      const uint8_t codec = tag.U8() & 0x0F;
      found.video_seen = DescribeVideo(tag, codec, data_size - 1, values);
    } else if (type == kScriptTag && !st.metadata_read) {
      ReadScriptTag(tag, found, values);
    }
    if (tag.lost()) break;
    st = found;
    if (describes) store_.Absorb(std::move(values));
    if (!SkipTo(r, data_end)) break;
    // Once the metadata, the first audio tag and the first known video tag
    // are read, later tags change only the duration, and only when the
    // metadata gave none: it is then the last tag's timestamp.
    if (!st.metadata_read || !st.audio_seen || !st.video_seen) continue;
    if (st.metadata_duration) break;
    if (size == INT64_MAX || tried_from_end) continue;
    tried_from_end = true;
    const int64_t resume = r.Tell();
    uint32_t last_timestamp = 0;
    if (LastTagTimestamp(r, size, resume + 4, &last_timestamp)) {
      st.duration_ms = last_timestamp;
      break;
    }
    if (!r.Seek(resume, kSeekSet)) break;
  }
  if (!st.video_seen && !st.audio_seen) return kFail;

  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_FLV);
  store_.SetInt32(TAV_PROP_HAS_VIDEO, st.video_seen ? 1 : 0);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, st.audio_seen ? 1 : 0);
  if (st.metadata_duration) store_.SetUInt32(TAV_PROP_DURATION, st.duration_ms);
  if (st.video_seen) store_.SetUInt32(TAV_PROP_VIDEO_DURATION, st.duration_ms);
  if (st.audio_seen) store_.SetUInt32(TAV_PROP_AUDIO_DURATION, st.duration_ms);
  ListStreams(st, store_);
  return kOk;
}

}  // namespace tav
