#include "parsers/riff_asf/asf_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codecs/codec_names.h"
#include "io/cursor.h"
#include "io/fourcc.h"
#include "model/audio_format.h"
#include "model/stream_list.h"
#include "model/text_tags.h"
#include "platform/platform.h"

namespace tav {
namespace {

// ---- Identifiers ---------------------------------------------------------

// Top-level and header objects.
constexpr Guid kHeaderObject = {
    0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr Guid kFilePropertiesObject = {
    0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kStreamPropertiesObject = {
    0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kHeaderExtensionObject = {
    0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kCodecListObject = {
    0x86D15240, 0x311D, 0x11D0, {0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
constexpr Guid kContentDescriptionObject = {
    0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr Guid kExtendedContentDescriptionObject = {
    0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
constexpr Guid kStreamBitratePropertiesObject = {
    0x7BF875CE, 0x468D, 0x11D1, {0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2}};
// An object whose first data byte is reported as property 202.
constexpr Guid kFlagObject = {
    0xE59EE762, 0xFB84, 0x4B46, {0x95, 0xED, 0xD2, 0xBD, 0x70, 0xE8, 0x0F, 0xDE}};
constexpr Guid kSimpleIndexObject = {
    0x33000890, 0xE5B1, 0x11CF, {0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB}};
constexpr Guid kIndexObject = {
    0xD6E229D3, 0x35DA, 0x11D1, {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE}};
// All zero: the end of the data.
constexpr Guid kNullGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Objects inside the Header Extension.
constexpr Guid kExtendedStreamPropertiesObject = {
    0x14E6A5CB, 0xC672, 0x4332, {0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A}};
constexpr Guid kMetadataObject = {
    0xC5F8CBEA, 0x5BAF, 0x4877, {0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA}};
constexpr Guid kMetadataLibraryObject = {
    0x44231C94, 0x9498, 0x49D1, {0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54}};
constexpr Guid kLanguageListObject = {
    0x7C4346A9, 0xEFE0, 0x4BFC, {0xB2, 0x29, 0x39, 0x3E, 0xDE, 0x41, 0x5C, 0x85}};

// Stream types of a Stream Properties Object.
constexpr Guid kVideoMedia = {
    0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
constexpr Guid kAudioMedia = {
    0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
constexpr Guid kBinaryMedia = {
    0x3AFB65E2, 0x47EF, 0x40F2, {0xAC, 0x2C, 0x70, 0xA9, 0x0D, 0x71, 0xD3, 0x43}};

// Inside the type-specific data of a binary-media stream.
constexpr Guid kAudioMajorType = {
    0x31178C9D, 0x03E1, 0x4528, {0xB5, 0x82, 0x3D, 0xF9, 0xDB, 0x22, 0xF5, 0x03}};
constexpr Guid kAudioSubtype = {
    0xE436EB81, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr Guid kWaveFormatExFormat = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Stream names, languages and picture MIME types are kept to this many units.
constexpr size_t kNameUnits = 256;
// Languages of a Language List kept; an index past them names none.
constexpr size_t kMaxLanguages = 128;
// Pictures whose headers are kept; more are counted.
constexpr size_t kMaxPictures = TAV_MAX_ATTACHMENTS;

// Every object begins with its GUID and a 64-bit size that counts them too.
constexpr int64_t kObjectHeaderBytes = 24;
// Text fields of fixed width, terminator included: longer texts are cut.
constexpr size_t kStreamTextUnits = 128;
constexpr size_t kCodecNameUnits = 129;
// The longest profile text is five characters; a cut text cannot match.
constexpr size_t kProfileTextUnits = 16;
// Descriptor names compared with "WM/AlbumTitle" and the like.
constexpr size_t kDescriptorNameUnits = 64;
// Content Description texts have 16-bit byte lengths.
constexpr size_t kContentTextUnits = 32768;

// A BITMAPINFOHEADER compression field, read as a little-endian 32-bit
// number, holds the code's first character in its low byte.
constexpr uint32_t CompressionCode(const char (&s)[5]) {
  const uint32_t be = Fourcc(s);
  return (be >> 24) | ((be >> 8) & 0xFF00) | ((be << 8) & 0xFF0000) | (be << 24);
}

struct ProfileEntry {
  const char16_t* text;
  uint32_t code;
};

// Metadata texts that name a video profile, compared ignoring case.
constexpr ProfileEntry kProfiles[] = {
    {u"SP", 256},     {u"SP@LL", 512}, {u"SP@ML", 768}, {u"MP@LL", 1024}, {u"MP@ML", 1280},
    {u"MP@HL", 1536}, {u"CP", 1792},   {u"I1", 2048},   {u"I2", 2304},
};

bool FindProfile(const char16_t* text, uint32_t* code) {
  for (const ProfileEntry& e : kProfiles) {
    if (platform::CompareNoCase(text, e.text) == 0) {
      *code = e.code;
      return true;
    }
  }
  return false;
}

// Video codec texts by BITMAPINFOHEADER compression; any other code is "WMV".
struct CompressionText {
  uint32_t code;
  const char16_t* text;
};

constexpr CompressionText kCompressionTexts[] = {
    {CompressionCode("WMV1"), u"WMV1"}, {CompressionCode("WMV2"), u"WMV2"},
    {CompressionCode("WMV3"), u"WMV3"}, {CompressionCode("MPG4"), u"MPG4"},
    {CompressionCode("M4S2"), u"M4S2"}, {CompressionCode("DVR "), u"MPEG2"},
};

const char16_t* VideoTextFor(uint32_t compression) {
  for (const CompressionText& e : kCompressionTexts)
    if (e.code == compression) return e.text;
  return u"WMV";
}

// ---- Collected state -------------------------------------------------------

enum class StreamKind : int32_t { kAudio = 0, kVideo = 1, kOther = 2 };

// One stream number.  A record first seen in a bit-rate list is zero-filled
// and so starts as an audio stream without texts.
struct AsfStream {
  uint32_t number = 0;
  StreamKind kind = StreamKind::kAudio;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bit_count = 0;
  uint32_t bit_rate = 0;
  double frame_rate = 0.0;
  std::optional<AudioFormatRecord> format;
  uint32_t code = 0;  // video compression or audio format tag
  std::optional<std::u16string> video_text;
  std::optional<std::u16string> audio_text;
  // From the Extended Stream Properties: the Language List index and the
  // first stream name.
  uint32_t language_index = UINT32_MAX;
  std::u16string name;
};

// A Stream Properties object as met, for the stream list: its stream number,
// and whether its type is one the parser reads (else the stream is data).
struct DeclaredStream {
  uint32_t number = 0;
  bool known = false;
};

// The header of a WM/Picture value: type, MIME type, size of the picture.
struct AsfPicture {
  uint32_t type = 0;
  std::u16string mime;
  uint32_t size = 0;
};

struct AsfCodecEntry {
  uint16_t type = 0;  // 1 video, 2 audio
  std::u16string name;
  uint32_t code = 0;
};

struct AsfState {
  uint64_t duration_ms = 0;
  bool seekable = false;
  bool recording = false;          // a "DVR " video stream was seen
  std::vector<AsfStream> streams;  // in order of first sight
  std::map<uint32_t, size_t> stream_index;
  std::vector<AsfCodecEntry> codecs;
  std::vector<DeclaredStream> declared;  // in order of the objects
  std::vector<std::u16string> languages;
  std::vector<AsfPicture> pictures;  // the first kMaxPictures
  uint32_t picture_count = 0;

  void Declare(uint32_t number, bool known) {
    for (const DeclaredStream& d : declared)
      if (d.number == number) return;
    declared.push_back({number, known});
  }

  AsfStream& Stream(uint32_t number) {
    auto it = stream_index.find(number);
    if (it != stream_index.end()) return streams[it->second];
    stream_index.emplace(number, streams.size());
    streams.emplace_back();
    streams.back().number = number;
    return streams.back();
  }
};

// A stream text of fixed width: the terminator takes the last unit.
std::u16string FitText(const std::u16string& text, size_t units) {
  const size_t end = std::min(text.find(u'\0'), units - 1);
  return text.substr(0, end);
}

// ---- Reading inside one object ----------------------------------------------

Guid GuidFromBytes(const uint8_t b[16]) {
  Guid g;
  g.data1 = LoadU32LE(b);
  g.data2 = LoadU16LE(b + 4);
  g.data3 = LoadU16LE(b + 6);
  std::memcpy(g.data4, b + 8, 8);
  return g;
}

// The end of an object that starts at start and declares size bytes, never
// beyond the end of the data (limit).  A size too small for the object's own
// header frames nothing: the object's layout alone says where it ends, and
// its reads reach as far as limit.
int64_t ObjectEnd(int64_t start, uint64_t size, int64_t limit) {
  if (size < static_cast<uint64_t>(kObjectHeaderBytes) || start >= limit ||
      size >= static_cast<uint64_t>(limit - start))
    return limit;
  return start + static_cast<int64_t>(size);
}

// A UTF-16 text of byte_length bytes, of which at most keep - 1 units are
// kept; the rest of the field, as far as the object goes, is skipped.  A
// zero unit ends the text.
std::u16string ReadText(Cursor& s, uint64_t byte_length, size_t keep) {
  const uint64_t have = std::min<uint64_t>(byte_length, static_cast<uint64_t>(s.Left()));
  const size_t units = static_cast<size_t>(std::min<uint64_t>(have / 2, keep - 1));
  std::u16string text(units, u'\0');
  // The bytes land where their units go; each unit is read before it is
  // written, so the conversion can go in place.
  auto* bytes = reinterpret_cast<uint8_t*>(&text[0]);
  const uint32_t n = static_cast<uint32_t>(units * 2);
  const uint32_t got = s.Read(bytes, n);
  if (got < n) std::memset(bytes + got, 0, n - got);
  for (size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(LoadU16LE(bytes + 2 * i));
  s.Skip(static_cast<int64_t>(have - units * 2));
  const size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  return text;
}

// Whether what an object's handler decoded is kept: not when a move inside
// it went elsewhere than it meant (the reads would come from elsewhere in
// the file).  Fields of an object cut short by the end of the data read as
// zeros and are kept.
bool Kept(const Cursor& s) {
  return !s.lost();
}

// ---- Object handlers (each starts after the object's GUID and size) ---------

// File Properties: play duration less preroll, and the seekable flag.
void ReadFileProperties(Cursor& s, AsfState& st, PropertyStore& store) {
  Guid file_id;
  file_id = s.ReadGuid();
  s.Skip(24);                                // file size, creation date, data packet count
  const uint64_t play_duration = s.U64LE();  // 100-ns units
  s.U64LE();                                 // send duration
  const uint64_t preroll_ms = s.U32LE();
  s.Skip(4);  // preroll, high half
  const uint32_t flags = s.U32LE();
  st.seekable = (flags & 2) != 0;
  s.Skip(12);  // packet sizes, maximum bit rate
  // A preroll longer than the play time leaves no duration rather than one
  // that wraps around.
  const uint64_t preroll = preroll_ms * 10000;
  st.duration_ms = play_duration > preroll ? (play_duration - preroll) / 10000 : 0;
  store.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(st.duration_ms));
}

// Simple Index: a file is seekable only when the index has entries.
void ReadSimpleIndex(Cursor& s, AsfState& st) {
  Guid file_id;
  file_id = s.ReadGuid();
  s.Skip(12);  // time interval, maximum packet count
  const uint32_t entries = s.U32LE();
  s.Skip(int64_t{entries} * 6);
  st.seekable = st.seekable && entries != 0;
}

void ReadVideoFormat(Cursor& s, AsfStream& stream, AsfState& st, PropertyStore& store) {
  store.SetInt32(TAV_PROP_HAS_VIDEO, 1);
  store.SetInt64(TAV_PROP_VIDEO_DURATION, static_cast<int64_t>(st.duration_ms));
  stream.kind = StreamKind::kVideo;
  s.U32LE();  // encoded width
  s.U32LE();  // encoded height
  s.U8();     // reserved
  const uint16_t format_size = s.U16LE();
  // BITMAPINFOHEADER
  s.U32LE();  // header size
  stream.width = s.U32LE();
  stream.height = s.U32LE();
  s.U16LE();  // planes
  stream.bit_count = s.U16LE();
  stream.code = s.U32LE();
  stream.video_text = VideoTextFor(stream.code);
  if (stream.code == CompressionCode("M4S2")) store.SetUInt32(TAV_PROP_SUBTYPE_CODE, 263);
  if (stream.code == CompressionCode("DVR ")) st.recording = true;
  s.Skip(20);  // image size, resolution, colour counts
  s.Skip(int64_t{format_size} - 40);
}

void ReadAudioFormat(Cursor& s, uint32_t type_specific_length, AsfStream& stream, AsfState& st,
                     PropertyStore& store) {
  store.SetInt32(TAV_PROP_HAS_AUDIO, 1);
  store.SetInt64(TAV_PROP_AUDIO_DURATION, static_cast<int64_t>(st.duration_ms));
  stream.kind = StreamKind::kAudio;
  // WAVEFORMATEX; the record's extra-size field stays 0.
  AudioFormatRecord format;
  format.format_tag = s.U16LE();
  format.channels = s.U16LE();
  format.samples_per_sec = s.U32LE();
  format.avg_bytes_per_sec = s.U32LE();
  format.block_align = s.U16LE();
  format.bits_per_sample = s.U16LE();
  stream.format = format;
  stream.code = format.format_tag;
  const char16_t* name = AudioTagName(format.format_tag);
  stream.audio_text = *name != 0 ? name : u"WMA";
  const uint16_t extra_size = s.U16LE();
  s.Skip(extra_size);
  s.Skip(int64_t{type_specific_length} - extra_size - 18);
}

// Binary media: an audio stream when its major type or subtype says so;
// the format data may be a WAVEFORMATEX.
void ReadBinaryFormat(Cursor& s, AsfStream& stream, AsfState& st, PropertyStore& store) {
  Guid major, subtype, format_type;
  major = s.ReadGuid();
  stream.kind = major == kAudioMajorType ? StreamKind::kAudio : StreamKind::kOther;
  subtype = s.ReadGuid();
  if (subtype == kAudioSubtype) stream.kind = StreamKind::kAudio;
  if (stream.kind == StreamKind::kAudio) {
    store.SetInt32(TAV_PROP_HAS_AUDIO, 1);
    store.SetInt64(TAV_PROP_AUDIO_DURATION, static_cast<int64_t>(st.duration_ms));
  }
  s.U32LE();  // fixed-size samples
  s.U32LE();  // temporal compression
  s.U32LE();  // sample size
  format_type = s.ReadGuid();
  const uint32_t format_size = s.U32LE();
  if (format_type == kWaveFormatExFormat) {
    uint8_t wfx[kAudioFormatRecordSize] = {};
    s.Read(wfx, static_cast<uint32_t>(std::min<int64_t>(sizeof(wfx), s.Left())));
    stream.format = DecodeAudioFormat(wfx);
    s.Skip(int64_t{format_size} - 18);
    const char16_t* name = AudioTagName(stream.format->format_tag);
    stream.audio_text = *name != 0 ? name : u"MPEG1 Audio";
  } else if (stream.kind == StreamKind::kAudio) {
    // Audio without a WAVEFORMATEX: taken as MPEG-1 audio, 48 kHz stereo.
    AudioFormatRecord format;
    format.format_tag = 0x0050;
    format.channels = 2;
    format.samples_per_sec = 48000;
    format.bits_per_sample = 16;
    stream.format = format;
    stream.audio_text = u"MPEG1 Audio";
    s.Skip(format_size);
  } else {
    s.Skip(format_size);
  }
}

// Stream Properties: one stream's type and format.  Also found embedded at
// the end of an Extended Stream Properties Object.
void ReadStreamProperties(Cursor& s, uint64_t size, AsfState& st, PropertyStore& store) {
  Guid type;
  type = s.ReadGuid();
  if (type != kVideoMedia && type != kAudioMedia && type != kBinaryMedia) {
    // Listed as data by its number, after the error-correction type, the
    // time offset and the two lengths.
    if (s.Left() >= 34) {
      const int64_t at = s.Tell();
      s.Skip(32);
      st.Declare(s.U16LE() & 0x7F, false);
      s.MoveTo(at);
    }
    // The rest of the object: its size less the GUID, the size and the type.
    s.Skip(static_cast<int64_t>(std::min<uint64_t>(size, std::numeric_limits<int64_t>::max())) -
           40);
    return;
  }
  s.Skip(24);  // error-correction type, time offset
  const uint32_t type_specific_length = s.U32LE();
  const uint32_t error_correction_length = s.U32LE();
  const uint16_t flags = s.U16LE();
  s.Skip(4);  // reserved
  AsfStream& stream = st.Stream(flags & 0x7F);
  st.Declare(flags & 0x7F, true);
  if (type == kVideoMedia) {
    ReadVideoFormat(s, stream, st, store);
  } else if (type == kAudioMedia) {
    ReadAudioFormat(s, type_specific_length, stream, st, store);
  } else {
    ReadBinaryFormat(s, stream, st, store);
  }
  s.Skip(error_correction_length);
}

// Extended Stream Properties: bit rate and frame rate of a stream, with an
// optional Stream Properties Object embedded at its end.
void ReadExtendedStreamProperties(Cursor& s, uint64_t size, AsfState& st, PropertyStore& store) {
  int64_t left = static_cast<int64_t>(size) - kObjectHeaderBytes;
  s.U64LE();  // start time
  s.U64LE();  // end time
  const uint32_t data_bit_rate = s.U32LE();
  s.U32LE();   // buffer size
  s.Skip(24);  // buffer fullness, alternate rates, maximum object size, flags
  const uint16_t number = s.U16LE();
  const uint16_t language_index = s.U16LE();
  const uint32_t time_per_frame = static_cast<uint32_t>(s.U64LE());  // 100-ns units
  const uint16_t name_count = s.U16LE();
  const uint16_t extension_count = s.U16LE();
  std::u16string name;
  for (uint32_t i = 0; i < name_count && s.More(); ++i) {
    s.U16LE();  // language index
    const uint16_t length = s.U16LE();
    std::u16string text = ReadText(s, length, kNameUnits);
    if (name.empty()) name = std::move(text);
    left -= 4 + int64_t{length};
  }
  AsfStream& stream = st.Stream(number);
  stream.language_index = language_index;
  if (!name.empty()) stream.name = std::move(name);
  stream.bit_rate = data_bit_rate;
  // No time per frame gives no frame rate rather than an infinite one.
  stream.frame_rate = time_per_frame != 0 ? 10000000.0 / time_per_frame : 0.0;
  left -= 64;
  for (uint32_t i = 0; i < extension_count && s.More(); ++i) {
    s.Skip(18);  // extension system GUID, data size
    const uint32_t length = s.U32LE();
    s.Skip(length);
    left -= int64_t{length} + 22;
  }
  if (left > 0 && s.More()) {
    const int64_t embedded_start = s.Tell();
    Guid embedded;  // a Stream Properties Object; not checked
    embedded = s.ReadGuid();
    const uint64_t embedded_size = s.U64LE();
    Cursor inner = s.Window(ObjectEnd(embedded_start, embedded_size, s.limit()));
    ReadStreamProperties(inner, embedded_size, st, store);
  }
}

// Language List: the languages that Extended Stream Properties name by
// index, each a byte length and UTF-16 text.
void ReadLanguageList(Cursor& s, AsfState& st) {
  const uint16_t count = s.U16LE();
  st.languages.clear();
  for (uint32_t i = 0; i < count && s.More(); ++i) {
    const uint8_t length = s.U8();
    std::u16string text = ReadText(s, length, kNameUnits);
    if (st.languages.size() < kMaxLanguages) st.languages.push_back(std::move(text));
  }
}

// The file-level tags of attribute names, as the Extended Content
// Description and the metadata objects carry them.  "WM/Track" counts from
// 0; the others are as written.
struct AsfTagRow {
  const char16_t* name;
  int32_t id;
};
constexpr AsfTagRow kAsfTags[] = {
    {u"WM/Year", TAV_PROP_DATE},
    {u"date", TAV_PROP_DATE},
    {u"WM/TrackNumber", TAV_PROP_TRACK_NUMBER},
    {u"WM/Track", TAV_PROP_TRACK_NUMBER},
    {u"WM/PartOfSet", TAV_PROP_DISC_NUMBER},
    {u"WM/AlbumArtist", TAV_PROP_ALBUM_ARTIST},
    {u"WM/Composer", TAV_PROP_COMPOSER},
    {u"WM/Publisher", TAV_PROP_PUBLISHER},
    {u"WM/EncodedBy", TAV_PROP_ENCODED_BY},
    {u"Description", TAV_PROP_COMMENT},
};

const AsfTagRow* FindAsfTag(const std::u16string& name) {
  for (const AsfTagRow& row : kAsfTags)
    if (platform::CompareNoCase(name.c_str(), row.name) == 0) return &row;
  return nullptr;
}

// Attribute value types.
constexpr uint16_t kValueText = 0;
constexpr uint16_t kValueBytes = 1;
constexpr uint16_t kValueDword = 3;
constexpr uint16_t kValueQword = 4;
constexpr uint16_t kValueWord = 5;

// The header of a WM/Picture value of length bytes: picture type, data
// size, MIME type and description (zero-ended UTF-16); the picture's bytes
// are stepped over with the rest of the value.
void ReadPicture(Cursor& s, uint32_t length, AsfState& st) {
  const int64_t end = std::min(s.Tell() + int64_t{length}, s.limit());
  Cursor v = s.Window(end);
  AsfPicture picture;
  picture.type = v.U8();
  picture.size = v.U32LE();
  bool ended = false;  // the MIME type's terminator lies in the value
  while (!ended && v.More()) {
    const char16_t c = v.U16LE();
    ended = c == 0;
    if (!ended && picture.mime.size() < kNameUnits) picture.mime.push_back(c);
  }
  if (ended && v.ok() && ++st.picture_count <= kMaxPictures)
    st.pictures.push_back(std::move(picture));
  s.MoveTo(end);
}

// An attribute's value as a tag of the file, when its name is one; else the
// value is stepped over.  A picture value is read by its header.
void ReadAttribute(Cursor& s, const std::u16string& name, uint16_t type, uint32_t length,
                   AsfState& st, PropertyStore& store) {
  if (type == kValueBytes && platform::CompareNoCase(name.c_str(), u"WM/Picture") == 0) {
    ReadPicture(s, length, st);
    return;
  }
  const AsfTagRow* row = FindAsfTag(name);
  if (row == nullptr) {
    s.Skip(length);
    return;
  }
  const bool zero_based = platform::CompareNoCase(name.c_str(), u"WM/Track") == 0;
  uint64_t number = 0;
  if (type == kValueText) {
    std::u16string text = ReadText(s, length, kContentTextUnits);
    if (!zero_based) {
      SetTextIfAbsent(store, row->id, std::move(text));
      return;
    }
    for (char16_t c : text) {
      if (c < u'0' || c > u'9' || number > UINT32_MAX) break;
      number = number * 10 + (c - u'0');
    }
    if (text.empty() || text[0] < u'0' || text[0] > u'9') return;
  } else if (type == kValueDword && length == 4) {
    number = s.U32LE();
  } else if (type == kValueWord && length == 2) {
    number = s.U16LE();
  } else if (type == kValueQword && length == 8) {
    number = s.U64LE();
  } else {
    s.Skip(length);
    return;
  }
  if (zero_based) ++number;
  if (number == 0 || number > UINT32_MAX) return;
  if (IsNumberTag(row->id)) {
    SetNumberTagIfAbsent(store, row->id, static_cast<uint32_t>(number), 0);
  } else {
    const std::string digits = std::to_string(number);
    SetTextIfAbsent(store, row->id, std::u16string(digits.begin(), digits.end()));
  }
}

// Metadata and Metadata Library: a Metadata record whose text names a video
// profile sets property 201; the records of the whole file (stream 0) are
// tags.
void ReadMetadata(Cursor& s, bool library, AsfState& st, PropertyStore& store) {
  const uint16_t records = s.U16LE();
  for (uint32_t i = 0; i < records && s.More(); ++i) {
    s.U16LE();  // reserved, or the Language List index
    const uint16_t stream_number = s.U16LE();
    const uint16_t name_length = s.U16LE();
    const uint16_t data_type = s.U16LE();
    const uint32_t data_length = s.U32LE();
    const std::u16string name = ReadText(s, name_length, kDescriptorNameUnits);
    const bool tag =
        stream_number == 0 &&
        (FindAsfTag(name) != nullptr || platform::CompareNoCase(name.c_str(), u"WM/Picture") == 0);
    if (tag && data_type != 0) {
      ReadAttribute(s, name, data_type, data_length, st, store);
    } else if (data_type == 0) {  // UTF-16 text
      const int64_t at = s.Tell();
      const std::u16string text = ReadText(s, data_length, kProfileTextUnits);
      uint32_t code = 0;
      if (!library && FindProfile(text.c_str(), &code))
        store.SetUInt32(TAV_PROP_ASF_VIDEO_PROFILE, code);
      if (tag) {
        // The whole text again (the profile look takes its first units).
        s.MoveTo(at);
        ReadAttribute(s, name, data_type, data_length, st, store);
      }
    } else {
      s.Skip(data_length);
    }
  }
}

// Header Extension: a run of sub-objects inside its declared data size.
void ReadHeaderExtension(Cursor& s, AsfState& st, PropertyStore& store) {
  Guid reserved;
  reserved = s.ReadGuid();
  s.U16LE();  // reserved
  uint64_t remaining = s.U32LE();
  while (remaining > 0 && s.More()) {
    const int64_t start = s.Tell();
    Guid id;
    id = s.ReadGuid();
    const uint64_t size = s.U64LE();
    if (size < static_cast<uint64_t>(kObjectHeaderBytes) || size > remaining) break;
    remaining -= size;
    Cursor sub = s.Window(ObjectEnd(start, size, s.limit()));
    if (id == kExtendedStreamPropertiesObject) {
      ReadExtendedStreamProperties(sub, size, st, store);
    } else if (id == kMetadataObject || id == kMetadataLibraryObject) {
      ReadMetadata(sub, id == kMetadataLibraryObject, st, store);
    } else if (id == kLanguageListObject) {
      ReadLanguageList(sub, st);
    }
    // Continue after the sub-object as its size declares.
    s.MoveTo(ObjectEnd(start, size, s.limit()));
  }
}

// Codec List: names by codec type and code.
void ReadCodecList(Cursor& s, AsfState& st) {
  s.Skip(16);  // reserved GUID
  const uint32_t count = s.U32LE();
  for (uint32_t i = 0; i < count && s.More(); ++i) {
    // An entry takes at least its four length fields; one that took no
    // bytes (the data failed) ends the list rather than repeating.
    const int64_t at = s.Tell();
    AsfCodecEntry entry;
    entry.type = s.U16LE();
    const uint16_t name_units = s.U16LE();
    entry.name = ReadText(s, uint64_t{name_units} * 2, kCodecNameUnits);
    const uint16_t description_units = s.U16LE();
    s.Skip(int64_t{description_units} * 2);
    const uint16_t information_length = s.U16LE();
    if (information_length == 2) {
      entry.code = s.U16LE();
    } else if (information_length == 4) {
      entry.code = s.U32LE();
    } else {
      s.Skip(information_length);
    }
    if (s.Tell() == at) break;
    st.codecs.push_back(std::move(entry));
  }
}

// Content Description: title and author (rights, description and rating are
// read past).
void ReadContentDescription(Cursor& s, PropertyStore& store) {
  uint16_t lengths[5];
  for (uint16_t& length : lengths) length = s.U16LE();
  const std::u16string title = ReadText(s, lengths[0], kContentTextUnits);
  const std::u16string author = ReadText(s, lengths[1], kContentTextUnits);
  s.Skip(lengths[2]);  // copyright
  std::u16string description = ReadText(s, lengths[3], kContentTextUnits);
  s.Skip(lengths[4]);  // rating
  store.SetString(TAV_PROP_TITLE, title.c_str());
  store.SetString(TAV_PROP_AUTHOR, author.c_str());
  SetTextIfAbsent(store, TAV_PROP_COMMENT, std::move(description));
}

// Extended Content Description: genre and album title, the other tags of
// the file and its pictures.
void ReadExtendedContentDescription(Cursor& s, AsfState& st, PropertyStore& store) {
  const uint16_t count = s.U16LE();
  for (uint32_t i = 0; i < count && s.More(); ++i) {
    const uint16_t name_length = s.U16LE();
    const std::u16string name = ReadText(s, name_length, kDescriptorNameUnits);
    const uint16_t value_type = s.U16LE();
    const uint16_t value_length = s.U16LE();
    int32_t id = 0;
    if (value_type == 0 && platform::CompareNoCase(name.c_str(), u"WM/Genre") == 0) {
      id = TAV_PROP_GENRE;
    } else if (value_type == 0 && platform::CompareNoCase(name.c_str(), u"WM/AlbumTitle") == 0) {
      id = TAV_PROP_ALBUM;
    }
    if (id != 0) {
      store.SetString(id, ReadText(s, value_length, kContentTextUnits).c_str());
    } else {
      ReadAttribute(s, name, value_type, value_length, st, store);
    }
  }
}

// Stream Bitrate Properties: the average bit rate of each stream.
void ReadStreamBitrates(Cursor& s, AsfState& st) {
  const uint16_t count = s.U16LE();
  for (uint32_t i = 0; i < count && s.More(); ++i) {
    const uint16_t number = s.U16LE();  // the whole flags field
    const uint32_t bit_rate = s.U32LE();
    st.Stream(number).bit_rate = bit_rate;
  }
}

void ReadFlagObject(Cursor& s, PropertyStore& store) {
  uint8_t flag = 0;
  const uint32_t got = s.Read(&flag, 1);
  store.SetInt32(TAV_PROP_ASF_OBJECT_FLAG, got == 1 && flag == 1 ? 1 : 0);
}

// ---- Final selection ----------------------------------------------------------

const AsfCodecEntry* FindCodec(const AsfState& st, uint16_t type, uint32_t code) {
  for (const AsfCodecEntry& e : st.codecs)
    if (e.type == type && e.code == code) return &e;
  return nullptr;
}

// Frames in the whole seconds of the duration; saturates rather than wraps.
uint32_t FrameCount(uint64_t duration_ms, double frame_rate) {
  const uint64_t seconds = duration_ms / 1000;
  const uint64_t rate = TruncateToUInt32(frame_rate);
  if (rate != 0 && seconds > std::numeric_limits<uint32_t>::max() / rate)
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(seconds * rate);
}

// Chooses the video and the audio stream with the highest bit rate (the first
// on equal rates) and writes their properties.  False when there is neither.
bool SelectStreams(AsfState& st, PropertyStore& store) {
  AsfStream* video = nullptr;
  AsfStream* audio = nullptr;
  for (AsfStream& stream : st.streams) {
    if (stream.kind == StreamKind::kVideo) {
      if (video == nullptr || stream.bit_rate > video->bit_rate) video = &stream;
    } else if (stream.kind == StreamKind::kAudio) {
      if (audio == nullptr || stream.bit_rate > audio->bit_rate) audio = &stream;
    }
  }
  if (video != nullptr) {
    const AsfCodecEntry* codec = FindCodec(st, 1, video->code);
    if (codec != nullptr && video->video_text) video->video_text = codec->name;
    store.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(video->width));
    store.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(video->height));
    store.SetInt16(TAV_PROP_VIDEO_BIT_DEPTH, static_cast<int16_t>(video->bit_count));
    store.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, video->bit_rate);
    store.SetDouble(TAV_PROP_FRAME_RATE, video->frame_rate);
    store.SetUInt32(TAV_PROP_FRAME_COUNT, FrameCount(st.duration_ms, video->frame_rate));
    if (video->video_text)
      store.SetString(TAV_PROP_VIDEO_CODEC, FitText(*video->video_text, kStreamTextUnits).c_str());
  }
  if (audio != nullptr) {
    const AsfCodecEntry* codec = FindCodec(st, 2, audio->code);
    if (codec != nullptr && audio->audio_text) audio->audio_text = codec->name;
    store.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, audio->bit_rate);
    if (audio->audio_text)
      store.SetString(TAV_PROP_AUDIO_CODEC, FitText(*audio->audio_text, kStreamTextUnits).c_str());
    if (audio->format) SetAudioFormat(store, *audio->format);
  }
  if (st.recording) {
    store.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_DVR_MS);
  } else if (video != nullptr) {
    store.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_ASF);
  } else if (audio != nullptr) {
    store.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_WMA);
    store.SetInt32(TAV_PROP_SEEKABLE, 1);
  } else {
    return false;
  }
  return true;
}

// Codec identifiers of the compressions and format tags whose identifier
// the codec texts (often a codec list's long names) do not give.
struct AsfCodecIdRow {
  bool video;
  uint32_t code;  // compression (as read) or format tag
  const char* id;
};
constexpr AsfCodecIdRow kAsfCodecIds[] = {
    {true, CompressionCode("WMV1"), "wmv1"},
    {true, CompressionCode("WMV2"), "wmv2"},
    {true, CompressionCode("WMV3"), "wmv3"},
    {true, CompressionCode("WVC1"), "vc1"},
    {true, CompressionCode("WMVA"), "vc1"},
    {true, CompressionCode("MP43"), "msmpeg4v3"},
    {true, CompressionCode("MP42"), "msmpeg4v2"},
    {true, CompressionCode("MPG4"), "msmpeg4v1"},
    {true, CompressionCode("MP4S"), "mpeg4"},
    {true, CompressionCode("M4S2"), "mpeg4"},
    {true, CompressionCode("H264"), "h264"},
    {true, CompressionCode("MJPG"), "mjpeg"},
    {false, 0x0160, "wmav1"},
    {false, 0x0161, "wmav2"},
    {false, 0x0162, "wmapro"},
    {false, 0x0163, "wmalossless"},
    {false, 0x000A, "wmavoice"},
    {false, 0x0055, "mp3"},
    {false, 0x0050, "mp2"},
    {false, 0x2000, "ac3"},
};

const char* AsfCodecId(bool video, uint32_t code) {
  for (const AsfCodecIdRow& row : kAsfCodecIds)
    if (row.video == video && row.code == code) return row.id;
  return nullptr;
}

// The codec of a picture by its MIME type.
const char* PictureCodecId(const std::u16string& mime) {
  if (platform::CompareNoCase(mime.c_str(), u"image/jpeg") == 0 ||
      platform::CompareNoCase(mime.c_str(), u"image/jpg") == 0)
    return "mjpeg";
  if (platform::CompareNoCase(mime.c_str(), u"image/png") == 0) return "png";
  if (platform::CompareNoCase(mime.c_str(), u"image/gif") == 0) return "gif";
  if (platform::CompareNoCase(mime.c_str(), u"image/bmp") == 0) return "bmp";
  return nullptr;
}

// Every stream as its Stream Properties object declared it, then the
// pictures of the tags.
void ListStreams(const AsfState& st, PropertyStore& store) {
  for (const DeclaredStream& d : st.declared) {
    const auto it = st.stream_index.find(d.number);
    const AsfStream* e = d.known && it != st.stream_index.end() ? &st.streams[it->second] : nullptr;
    const bool video = e != nullptr && e->kind == StreamKind::kVideo;
    const bool audio = e != nullptr && e->kind == StreamKind::kAudio;
    ListEntry s = AddStream(store, video   ? uint32_t{TAV_KIND_VIDEO}
                                   : audio ? uint32_t{TAV_KIND_AUDIO}
                                           : uint32_t{TAV_KIND_DATA});
    s.SetUInt32(TAV_STREAM_TRACK_ID, d.number);
    if (e == nullptr) continue;
    if (e->language_index < st.languages.size())
      s.SetText(TAV_STREAM_LANGUAGE, std::u16string_view(st.languages[e->language_index]));
    if (!e->name.empty()) s.SetText(TAV_STREAM_TITLE, std::u16string_view(e->name));
    if (e->bit_rate > 0) s.SetUInt32(TAV_STREAM_BIT_RATE, e->bit_rate);
    if (st.duration_ms > 0 && (video || audio))
      s.SetInt64(TAV_STREAM_DURATION, static_cast<int64_t>(st.duration_ms));
    if (!video && !audio) continue;
    // The codec text as the first-stream properties take it.
    const AsfCodecEntry* codec = FindCodec(st, video ? 1 : 2, e->code);
    const std::optional<std::u16string>& own = video ? e->video_text : e->audio_text;
    if (own) {
      const std::u16string text = FitText(codec != nullptr ? codec->name : *own, kStreamTextUnits);
      s.SetText(TAV_STREAM_CODEC_NAME, std::u16string_view(text));
    }
    if (const char* id = AsfCodecId(video, e->code))
      s.SetText(TAV_STREAM_CODEC_ID, std::string_view(id));
    if (video) {
      if (e->width > 0 && e->height > 0) {
        s.SetUInt32(TAV_STREAM_WIDTH, e->width);
        s.SetUInt32(TAV_STREAM_HEIGHT, e->height);
      }
      if (e->frame_rate > 0) s.SetDouble(TAV_STREAM_FRAME_RATE, e->frame_rate);
    } else if (e->format) {
      if (e->format->samples_per_sec > 0)
        s.SetUInt32(TAV_STREAM_SAMPLE_RATE, e->format->samples_per_sec);
      if (e->format->channels > 0) s.SetUInt32(TAV_STREAM_CHANNELS, e->format->channels);
      // The sample size of codecs that keep every sample's bits; a lossy
      // codec's record gives only what a decoder would put out.
      const uint16_t tag = e->format->format_tag;
      const bool keeps_bits = tag == 0x0001 || tag == 0x0003 || tag == 0x0163 || tag == 0xFFFE;
      if (keeps_bits && e->format->bits_per_sample > 0)
        s.SetUInt32(TAV_STREAM_BITS_PER_SAMPLE, e->format->bits_per_sample);
    }
  }
  for (uint32_t i = 0; i < st.picture_count; ++i) {
    ListEntry s = AddStream(store, TAV_KIND_ATTACHMENT);
    if (i >= st.pictures.size()) continue;
    const AsfPicture& p = st.pictures[i];
    s.SetUInt32(TAV_STREAM_PICTURE_TYPE, p.type);
    s.SetInt64(TAV_STREAM_DATA_SIZE, p.size);
    s.SetText(TAV_STREAM_MIME_TYPE, std::u16string_view(p.mime));
    if (const char* id = PictureCodecId(p.mime))
      s.SetText(TAV_STREAM_CODEC_ID, std::string_view(id));
  }
}

}  // namespace

AsfParser::AsfParser(Reader* reader, int32_t format_code) : MediaParser(reader) {
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, static_cast<uint32_t>(format_code));
  store_.SetInt32(TAV_PROP_SEEKABLE, 0);
  store_.SetInt32(TAV_PROP_HAS_VIDEO, 0);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 0);
}

Verdict AsfSignature(const uint8_t* head, size_t size) {
  if (head == nullptr || size < 16) return Verdict::kCannotTell;
  return StrictVerdict(GuidFromBytes(head) == kHeaderObject);
}

int32_t AsfParser::Parse() {
  if (source_ == nullptr) return kFail;
  Reader& r = *source_;
  uint8_t raw[16];
  if (!r.ReadExactGuid(raw) || GuidFromBytes(raw) != kHeaderObject) return kFail;
  // The header's size, child count and two reserved bytes: the walk below
  // visits the header's children and then the objects after the header as
  // one flat sequence.
  r.Skip(14);

  const int64_t data_end = DataEnd(r.GetSize());
  AsfState st;
  bool index_reached = false;
  for (;;) {
    const int64_t start = r.Tell();
    if (!r.ReadExactGuid(raw)) break;  // end of data
    const Guid id = GuidFromBytes(raw);
    if (id == kNullGuid) break;
    if (id == kIndexObject) {
      index_reached = true;
      break;
    }
    uint64_t size = 0;
    const bool size_read = r.ReadExactU64LE(&size) != 0;
    Cursor s(r, ObjectEnd(start, size, data_end));
    // Each object is decoded into a value of its own, kept only when every
    // move inside it went where it meant: after a failed seek the reads
    // would come from elsewhere in the file.
    AsfState found = st;
    PropertyStore values;
    if (id == kFilePropertiesObject) {
      ReadFileProperties(s, found, values);
    } else if (id == kStreamPropertiesObject) {
      ReadStreamProperties(s, size, found, values);
    } else if (id == kHeaderExtensionObject) {
      ReadHeaderExtension(s, found, values);
    } else if (id == kCodecListObject) {
      ReadCodecList(s, found);
    } else if (id == kContentDescriptionObject) {
      ReadContentDescription(s, values);
    } else if (id == kExtendedContentDescriptionObject) {
      ReadExtendedContentDescription(s, found, values);
    } else if (id == kStreamBitratePropertiesObject) {
      ReadStreamBitrates(s, found);
    } else if (id == kFlagObject) {
      ReadFlagObject(s, values);
    } else if (id == kSimpleIndexObject) {
      ReadSimpleIndex(s, found);
      if (!Kept(s)) break;
      st = std::move(found);
      index_reached = true;
      break;
    } else {
      // Any other object, the Data Object among them: skipped whole.
      if (!size_read || size < static_cast<uint64_t>(kObjectHeaderBytes) ||
          size - kObjectHeaderBytes > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        break;
      if (!r.Skip(static_cast<int64_t>(size - kObjectHeaderBytes))) break;
      continue;
    }
    if (!Kept(s)) break;
    st = std::move(found);
    store_.Absorb(std::move(values));
    // The walk goes on where the object ends by its size, whatever its
    // handler consumed; an object too short to hold its own header is
    // continued from where its handler stopped.
    if (size >= static_cast<uint64_t>(kObjectHeaderBytes)) {
      const int64_t next = ObjectEnd(start, size, data_end);
      if (next != r.Tell() && !r.Skip(next - r.Tell())) break;
    }
  }
  if (index_reached && st.seekable) store_.SetInt32(TAV_PROP_SEEKABLE, 1);
  if (!SelectStreams(st, store_)) return kFail;
  ListStreams(st, store_);
  return kOk;
}

}  // namespace tav
