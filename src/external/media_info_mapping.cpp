/*
 * Turns the text fields that MediaInfo reports for an opened file into the program's own
 * properties, its fixed record and its stream list. MapMediaInfoFields fills the single properties
 * and the record from the general fields and those of the first video and first audio stream; it
 * settles the container first, and later steps build on what earlier ones left in the record.
 * MapMediaInfoStreams walks the numbered streams of four kinds and fills one entry for each stream
 * the list takes. Numbers pass through LeadingInt and LeadingDecimal, which give 0 for text
 * without a number. The list setters leave a missing number out, whereas the size, bit rate and
 * duration properties are stored as 0.
 */
#include "external/media_info_mapping.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "codecs/channel_layout.h"
#include "model/audio_format.h"
#include "model/media_parser.h"
#include "model/stream_list.h"
#include "platform/platform.h"

namespace tav {
namespace {

using Stream = MediaInfoStream;

// Texts that are upper-cased for matching keep their first 259 units.
constexpr size_t kUppercaseUnits = 259;
// Texts stored in the record or as codec names keep their first 127 units.
constexpr size_t kTextUnits = 127;
// SetEncoder writes its terminator at index 127 at the latest, so the array must have 128 units.
static_assert(sizeof(TAV_InfoRecord::encoder) / sizeof(TAV_Char) == kTextUnits + 1,
              "the encoder text holds 127 units and a terminator");

// The video handler name that recordings of the camera encoder report.
constexpr char16_t kCameraHandlerName[] = u"mbarella avc";
constexpr char16_t kCameraEncoderText[] = u"AMBA";

// The range from tab to carriage return also takes in line feed, vertical tab and form feed, which
// makes this the blank set of the C locale whatever the host's locale is.
bool IsBlank(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Reads an integer from text[*pos] as "%d" does: blanks, a sign, digits, the
// value saturated to the 32-bit range.  False, with nothing changed, when no
// digit follows.
bool ScanInt(const std::u16string& text, size_t* pos, int32_t* value) {
  size_t i = *pos;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i == text.size() || !IsDigit(text[i])) return false;
  // One more than INT32_MAX, so that "-2147483648" keeps its exact magnitude; the same digits
  // without the minus are cut back to 2147483647 below.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - u'0');
    // Clamping after each digit bounds the next step to 2147483648 * 10 + 9, which 64 bits hold
    // easily, so a digit string of any length cannot overflow.
    if (magnitude > kLimit) magnitude = kLimit;
  }
  const int64_t signed_value = negative ? -magnitude : magnitude;
  *value = static_cast<int32_t>(signed_value > INT32_MAX ? INT32_MAX : signed_value);
  *pos = i;
  return true;
}

// The text goes to the platform by address, without a length. An empty text is valid here too: its
// element 0 is the terminator.
std::u16string Uppercased(std::u16string text) {
  if (text.size() > kUppercaseUnits) text.resize(kUppercaseUnits);
  platform::UpperCase(&text[0]);
  return text;
}

std::u16string FirstUnits(std::u16string text, size_t units) {
  if (text.size() > units) text.resize(units);
  return text;
}

bool Contains(const std::u16string& text, const char16_t* pattern) {
  return text.find(pattern) != std::u16string::npos;
}

// The array is taken by reference so that its length is deduced; a table can grow without a count
// to keep in step.
template <size_t N>
bool ContainsAny(const std::u16string& text, const char16_t* const (&patterns)[N]) {
  for (const char16_t* pattern : patterns)
    if (Contains(text, pattern)) return true;
  return false;
}

bool EncoderEmpty(const TAV_InfoRecord& record) {
  return record.encoder[0] == 0;
}

// Takes at most 127 units and always terminates, so a 200-unit text is stored as its first 127. An
// empty text makes the record count as having no encoder again, as EncoderEmpty looks at the first
// unit alone.
void SetEncoder(TAV_InfoRecord& record, const std::u16string& text) {
  const size_t n = text.size() < kTextUnits ? text.size() : kTextUnits;
  std::memcpy(record.encoder, text.data(), n * sizeof(char16_t));
  record.encoder[n] = 0;
}

// ---- Container decision ------------------------------------------------------

// Recordings of the camera makers whose QuickTime or MP4 files carry a CASIO
// encoder text or an AMBA field.  Returns whether the camera was recognised.
bool RecognisesCamera(MediaInfoFields& fields, bool* casio) {
  // Upper-casing makes the search independent of how the application name is written; the second
  // field counts by being present, whatever its text.
  const std::u16string application =
      Uppercased(fields.Get(Stream::kGeneral, u"Encoded_Application"));
  const std::u16string amba = fields.Get(Stream::kGeneral, u"AMBA");
  *casio = Contains(application, u"CASIO");
  return *casio || !amba.empty();
}

// Camera rule for QuickTime files: reported as MP4 with the camera encoder's
// handler name and marks.
int32_t ApplyQuickTimeCameraRule(MediaInfoFields& fields, PropertyStore& store,
                                 TAV_InfoRecord& record) {
  bool casio = false;
  const bool camera = RecognisesCamera(fields, &casio);
  // The mark tells the two signs apart: the application text sets it, the other field alone does
  // not. Either one is enough for the rest of the rule.
  if (casio) store.SetInt32(TAV_PROP_CASIO_MARK, 1);
  if (!camera) return TAV_FORMAT_QUICKTIME;
  store.SetInt32(TAV_PROP_AMBARELLA_MARK, 1);
  // Returning the MP4 code makes SetSubtype write this property again from the brand; a brand
  // outside its table gives this same value.
  store.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_MP4);
  store.SetString(TAV_PROP_VIDEO_HANDLER, kCameraHandlerName);
  // Filling the record now takes precedence over the library name, because SetEncoderText leaves
  // an encoder that is already there alone.
  SetEncoder(record, kCameraEncoderText);
  return TAV_FORMAT_MP4;
}

// Camera rule for MP4 files: the handler name and encoder text only.
void ApplyMp4CameraRule(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  bool casio = false;
  if (!RecognisesCamera(fields, &casio)) return;
  store.SetString(TAV_PROP_VIDEO_HANDLER, kCameraHandlerName);
  SetEncoder(record, kCameraEncoderText);
}

// Tests are substring matches on upper-cased text and the first hit wins, so the patterns must be
// upper case and their order matters. An empty format matches none of its patterns, and the result
// is then unknown unless the profile names QuickTime. Besides returning the code, some branches
// write properties and the encoder text, so this runs before the steps that read them.
int32_t DecideContainer(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  const std::u16string format = Uppercased(fields.Get(Stream::kGeneral, u"Format"));
  const std::u16string profile = Uppercased(fields.Get(Stream::kGeneral, u"Format_Profile"));
  static const char16_t* const kMp4Family[] = {u"MPEG-4", u"MP4", u"3GS6", u"KDDI"};
  static const char16_t* const kMpegFamily[] = {u"MPEG", u"BDAV", u"BDMV"};

  // The profile is looked at before the MP4 family because a file can report the format "MPEG-4"
  // with the profile "QuickTime"; tested later, it would be taken for plain MP4.
  if (Contains(format, u"QUICKTIME") || Contains(profile, u"QUICKTIME"))
    return ApplyQuickTimeCameraRule(fields, store, record);
  if (Contains(format, u"WINDOWS MEDIA")) return TAV_FORMAT_ASF;
  if (Contains(format, u"AVI")) return TAV_FORMAT_AVI;
  if (Contains(format, u"DIVX")) return TAV_FORMAT_AVI;
  if (Contains(format, u"MATROSKA")) return TAV_FORMAT_MATROSKA;
  // Must come before the MPEG family: "MPEG-4" also contains "MPEG" and would otherwise be
  // reported as an MPEG stream.
  if (ContainsAny(format, kMp4Family)) {
    ApplyMp4CameraRule(fields, store, record);
    return TAV_FORMAT_MP4;
  }
  if (ContainsAny(format, kMpegFamily)) return TAV_FORMAT_MPEG_STREAM;
  if (Contains(format, u"AVC")) {
    // SetSubtype has no case for this container, so the value written here is the one that stays.
    store.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_H264);
    return TAV_FORMAT_H264;
  }
  return TAV_FORMAT_UNKNOWN;
}

// ---- Subtype -------------------------------------------------------------------

struct CodeByText {
  // Written in upper case, since it is compared with text that went through Uppercased.
  const char16_t* text;
  uint32_t code;
};

// AVI variants by the upper-cased video codec.
constexpr CodeByText kAviSubtypes[] = {
    {u"DV", 2},   {u"DVSD", 3}, {u"DVHD", 3}, {u"DVLD", 3}, {u"DX50", 5}, {u"DX40", 5},
    {u"DIVX", 5}, {u"DIV3", 5}, {u"XVID", 5}, {u"MPG4", 5}, {u"MP4V", 5}, {u"MP42", 5},
    {u"MPG1", 9}, {u"MPG2", 8}, {u"H264", 6}, {u"MJPG", 4},
};
constexpr uint32_t kAviPlain = 1;

// MP4-family variants by the upper-cased general codec identifier (the brand).
constexpr CodeByText kMp4Subtypes[] = {
    {u"ISOM", 200}, {u"MP41", 200}, {u"MP42", 200}, {u"ISO2", 200}, {u"MP7T", 200},
    {u"MP7B", 200}, {u"AVC1", 203}, {u"MMP4", 201}, {u"3GP6", 201}, {u"3GP5", 201},
    {u"3GP4", 201}, {u"3G2A", 202}, {u"M4A", 300},  {u"M4B", 300},  {u"M4P", 300},
};

// Compares whole texts, unlike the container tests: "DVSD" gives 3 and is not caught by the "DV"
// row, which gives 2. A text without a row, the empty one included, gives the caller's fallback.
template <size_t N>
uint32_t LookUp(const CodeByText (&table)[N], const std::u16string& text, uint32_t otherwise) {
  for (const CodeByText& row : table)
    if (text == row.text) return row.code;
  return otherwise;
}

constexpr uint32_t kMpeg1Stream = 100;
constexpr uint32_t kMpeg2Stream = 101;
constexpr uint32_t kWindowsMediaMpeg4 = 263;

// Expects the container code that DecideContainer returned. For MPEG, AVI and MP4 the subtype is
// written in every case, replacing an earlier one; for ASF it is written for one codec and
// otherwise left as it was.
void SetSubtype(int32_t code, MediaInfoFields& fields, PropertyStore& store) {
  const std::u16string version = fields.Get(Stream::kVideo, u"Format_Version");
  const std::u16string codec = Uppercased(fields.Get(Stream::kVideo, u"Codec"));
  const std::u16string codec_id = Uppercased(fields.Get(Stream::kGeneral, u"CodecID"));
  switch (code) {
    case TAV_FORMAT_MPEG_STREAM:
      // "Version 1" gives 100; every other version text, an empty one included, gives 101.
      store.SetUInt32(TAV_PROP_SUBTYPE_CODE, version == u"Version 1" ? kMpeg1Stream : kMpeg2Stream);
      break;
    case TAV_FORMAT_ASF:
      if (codec == u"M4S2") store.SetUInt32(TAV_PROP_SUBTYPE_CODE, kWindowsMediaMpeg4);
      break;
    case TAV_FORMAT_AVI:
      store.SetUInt32(TAV_PROP_SUBTYPE_CODE, LookUp(kAviSubtypes, codec, kAviPlain));
      break;
    case TAV_FORMAT_MP4:
      store.SetUInt32(TAV_PROP_SUBTYPE_CODE, LookUp(kMp4Subtypes, codec_id, TAV_SUBTYPE_MP4));
      break;
    default:
      break;
  }
}

// ---- Video -----------------------------------------------------------------------

void SetEncoderText(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  // Sources in order of precedence: a text left by the camera rules, the library name, then the
  // video title. The title is matched with its exact case.
  if (EncoderEmpty(record)) SetEncoder(record, fields.Get(Stream::kGeneral, u"Encoded_Library"));
  if (EncoderEmpty(record) && Contains(fields.Get(Stream::kVideo, u"Title"), u"Ambarella"))
    SetEncoder(record, kCameraEncoderText);
  // Stored from the record rather than from the field, so the property has the same cut to 127
  // units, and is empty when no source had a text.
  store.SetString(TAV_PROP_ENCODER, record.encoder);
}

// Reads "%d:%d"; a part that cannot be read leaves its field alone.
void ReadAspect(const std::u16string& text, int32_t* numerator, int32_t* denominator) {
  // "16:9" gives 16 and stops at index 2, the colon is stepped over, and the second scan gives 9.
  size_t pos = 0;
  if (!ScanInt(text, &pos, numerator)) return;
  if (pos == text.size() || text[pos] != u':') return;
  ++pos;
  ScanInt(text, &pos, denominator);
}

void SetPicture(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  // The record keeps the low 16 bits of the number, and the property gets those same bits as a
  // signed value.
  record.width = static_cast<uint16_t>(LeadingInt(fields.Get(Stream::kVideo, u"Width")));
  record.height = static_cast<uint16_t>(LeadingInt(fields.Get(Stream::kVideo, u"Height")));
  store.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(record.width));
  store.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(record.height));

  const std::u16string rate = fields.Get(Stream::kVideo, u"FrameRate");
  // Without a rate text the record keeps the rate it came with, and SetDurationAndFrames computes
  // from that one.
  if (!rate.empty()) {
    record.frame_rate = LeadingDecimal(rate);
    store.SetDouble(TAV_PROP_FRAME_RATE, record.frame_rate);
  }

  const std::u16string aspect = fields.Get(Stream::kVideo, u"DisplayAspectRatio/String");
  if (!aspect.empty()) {
    ReadAspect(aspect, &record.aspect_numerator, &record.aspect_denominator);
    // The record's denominator can still be 0 when the text had no readable second number; the
    // ratio is then not stored, which avoids a division by zero.
    if (record.aspect_denominator != 0) {
      store.SetDouble(TAV_PROP_ASPECT_RATIO,
                      static_cast<double>(record.aspect_numerator) / record.aspect_denominator);
    }
  }
}

constexpr uint32_t kProgressive = 0;
constexpr uint32_t kTopFieldFirst = 1;
constexpr uint32_t kOtherScan = 2;

// The order is asked for only when the type is not "Progressive". A file without video therefore
// ends up as kOtherScan, since both texts are empty, and the property is written in every case.
void SetScanType(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  if (fields.Get(Stream::kVideo, u"ScanType") == u"Progressive") {
    record.scan_type = kProgressive;
  } else {
    record.scan_type =
        fields.Get(Stream::kVideo, u"ScanOrder") == u"TFF" ? kTopFieldFirst : kOtherScan;
  }
  store.SetUInt32(TAV_PROP_SCAN_TYPE, record.scan_type);
}

// ---- Timing and rates ------------------------------------------------------------

void SetDurationAndFrames(MediaInfoFields& fields, PropertyStore& store,
                          const TAV_InfoRecord& record) {
  // Needs the frame rate that SetPicture put into the record, so it must run after it.
  const int32_t duration_ms = LeadingInt(fields.Get(Stream::kGeneral, u"Duration"));
  store.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(duration_ms));
  // Whole frames per second times whole seconds, in 64 bits so that no
  // product of two file values can overflow.
  const int64_t frames = int64_t{TruncateToInt32(record.frame_rate)} * (duration_ms / 1000);
  // At 29.97 frames per second and 61500 ms the count is 29 * 61 = 1769: both factors are cut to
  // whole numbers before the product, so it is an estimate and not a count of frames. The cast
  // keeps the low 32 bits.
  store.SetUInt32(TAV_PROP_FRAME_COUNT, static_cast<uint32_t>(frames));
}

void SetBitRates(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  // A rate beyond the 32-bit signed range is stored as 2147483647, the limit of LeadingInt; a
  // missing one is stored as 0.
  record.video_bit_rate = static_cast<uint32_t>(LeadingInt(fields.Get(Stream::kVideo, u"BitRate")));
  record.audio_bit_rate = static_cast<uint32_t>(LeadingInt(fields.Get(Stream::kAudio, u"BitRate")));
  store.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, record.video_bit_rate);
  store.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, record.audio_bit_rate);
}

// Sets the has-video and has-audio marks; an MP4-family file without video is
// an audio file.  Returns the code after that adjustment.
int32_t SetStreamCounts(int32_t code, MediaInfoFields& fields, PropertyStore& store) {
  const int32_t video_count = LeadingInt(fields.Get(Stream::kVideo, u"StreamCount"));
  // The marks are only ever raised here; without streams of a kind its property is left untouched
  // rather than set to 0.
  if (video_count > 0) store.SetInt32(TAV_PROP_HAS_VIDEO, 1);
  const int32_t audio_count = LeadingInt(fields.Get(Stream::kAudio, u"StreamCount"));
  if (audio_count > 0) store.SetInt32(TAV_PROP_HAS_AUDIO, 1);
  // Overwrites the format code and the brand's subtype, for example 300 for "M4A", that were
  // stored before, so this has to run after both were written.
  if (video_count == 0 && audio_count > 0 && code == TAV_FORMAT_MP4) {
    code = TAV_FORMAT_RAW_AUDIO;
    store.SetUInt32(TAV_PROP_FORMAT_CODE, static_cast<uint32_t>(code));
    store.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_MP4);
  }
  return code;
}

// "Codec" is one of the legacy fields, filled because MediaInfoBinding::NewHandle switches them on
// for the handle.
void SetCodecs(MediaInfoFields& fields, PropertyStore& store) {
  store.SetString(TAV_PROP_VIDEO_CODEC,
                  FirstUnits(fields.Get(Stream::kVideo, u"Codec"), kTextUnits).c_str());
  store.SetString(TAV_PROP_AUDIO_CODEC,
                  FirstUnits(fields.Get(Stream::kAudio, u"Codec"), kTextUnits).c_str());
}

// Fields not set here keep the record's defaults, and a missing text gives 0. "Resolution" is the
// legacy name for the bits of a sample.
void SetAudioFormatRecord(MediaInfoFields& fields, PropertyStore& store) {
  AudioFormatRecord audio;
  audio.bits_per_sample =
      static_cast<uint16_t>(LeadingInt(fields.Get(Stream::kAudio, u"Resolution")));
  audio.samples_per_sec =
      static_cast<uint32_t>(LeadingInt(fields.Get(Stream::kAudio, u"SamplingRate")));
  audio.channels = static_cast<uint16_t>(LeadingInt(fields.Get(Stream::kAudio, u"Channel(s)")));
  SetAudioFormat(store, audio);
}

// A duration read as a 32-bit number becomes the low half of a 64-bit one.
int64_t WidenedDuration(MediaInfoFields& fields, Stream kind) {
  // The step through an unsigned type stops sign extension: -1 becomes 4294967295 and not a
  // negative 64-bit value.
  return static_cast<int64_t>(static_cast<uint32_t>(LeadingInt(fields.Get(kind, u"Duration"))));
}

void SetStreamDurations(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  record.video_duration_ms = WidenedDuration(fields, Stream::kVideo);
  record.audio_duration_ms = WidenedDuration(fields, Stream::kAudio);
  store.SetInt64(TAV_PROP_VIDEO_DURATION, record.video_duration_ms);
  store.SetInt64(TAV_PROP_AUDIO_DURATION, record.audio_duration_ms);
}

// ---- The stream list -------------------------------------------------------------

// Streams of one kind asked for at most: the list's own bounds cut further.
constexpr int32_t kMaxStreamsPerKind = 64;

// The texts are matched whole and with their case, as MediaInfo writes them; nothing is
// upper-cased for these tables.
struct TextCode {
  const char16_t* text;
  uint32_t code;
};

// MediaInfo's colour names as ISO/IEC 23091-2 code points.
constexpr TextCode kPrimaries[] = {{u"BT.709", 1},      {u"BT.470 System M", 4}, {u"BT.601 PAL", 5},
                                   {u"BT.601 NTSC", 6}, {u"SMPTE 240M", 7},      {u"BT.2020", 9},
                                   {u"DCI P3", 11},     {u"Display P3", 12}};
constexpr TextCode kTransfers[] = {{u"BT.709", 1},
                                   {u"BT.470 System M", 4},
                                   {u"BT.470 System B/G", 5},
                                   {u"BT.601", 6},
                                   {u"SMPTE 240M", 7},
                                   {u"Linear", 8},
                                   {u"sRGB/sYCC", 13},
                                   {u"BT.2020 (10-bit)", 14},
                                   {u"BT.2020 (12-bit)", 15},
                                   {u"PQ", 16},
                                   {u"HLG", 18}};
// Identity has the valid code 0, which is why CodeOf reports a match separately from the code.
constexpr TextCode kMatrices[] = {{u"Identity", 0},
                                  {u"BT.709", 1},
                                  {u"FCC 73.682", 4},
                                  {u"BT.470 System B/G", 5},
                                  {u"BT.601", 6},
                                  {u"SMPTE 240M", 7},
                                  {u"YCgCo", 8},
                                  {u"BT.2020 non-constant", 9},
                                  {u"BT.2020 constant", 10},
                                  {u"ICtCp", 14}};

// Subtitle formats: the codec identifier and whether the cues are text.
struct SubtitleFormat {
  const char16_t* text;
  const char* codec_id;
  uint32_t format;
};
// The identifiers are spelled as FFmpeg names its codecs. Several names can share one identifier,
// but no name may appear twice, as SetText does not stop at the first match.
constexpr SubtitleFormat kSubtitleFormats[] = {
    {u"UTF-8", "subrip", TAV_SUBTITLE_TEXT},
    {u"SubRip", "subrip", TAV_SUBTITLE_TEXT},
    {u"ASS", "ass", TAV_SUBTITLE_TEXT},
    {u"SSA", "ass", TAV_SUBTITLE_TEXT},
    {u"WebVTT", "webvtt", TAV_SUBTITLE_TEXT},
    {u"S_TEXT/WEBVTT", "webvtt", TAV_SUBTITLE_TEXT},
    {u"Timed Text", "mov_text", TAV_SUBTITLE_TEXT},
    {u"PGS", "hdmv_pgs_subtitle", TAV_SUBTITLE_BITMAP},
    {u"VobSub", "dvd_subtitle", TAV_SUBTITLE_BITMAP},
    {u"RLE", "dvd_subtitle", TAV_SUBTITLE_BITMAP},
    {u"DVB Subtitle", "dvb_subtitle", TAV_SUBTITLE_BITMAP},
    {u"Teletext", "dvb_teletext", TAV_SUBTITLE_BITMAP},
    {u"Teletext Subtitle", "dvb_teletext", TAV_SUBTITLE_BITMAP},
};

// Picture formats of covers: the codec identifier and the MIME type.
struct PictureFormat {
  const char16_t* text;
  const char* codec_id;
  const char* mime;
};
// JPEG pictures carry the identifier "mjpeg" because FFmpeg uses that one codec for single
// pictures as well.
constexpr PictureFormat kPictureFormats[] = {{u"JPEG", "mjpeg", "image/jpeg"},
                                             {u"PNG", "png", "image/png"},
                                             {u"GIF", "gif", "image/gif"},
                                             {u"BMP", "bmp", "image/bmp"},
                                             {u"WebP", "webp", "image/webp"}};

// MediaInfo's speaker names ("L R C LFE Ls Rs") as speaker bits.
struct Speaker {
  const char16_t* name;
  uint32_t bit;
};
// Alternative names share a bit, such as "Ls" and "Lss" or "C" and "M", so a layout that lists
// both of a pair counts as a repeat in MaskOfLayout and gives 0.
constexpr Speaker kSpeakers[] = {
    {u"L", kSpeakerFrontLeft},          {u"R", kSpeakerFrontRight},
    {u"C", kSpeakerFrontCenter},        {u"M", kSpeakerFrontCenter},
    {u"LFE", kSpeakerLowFrequency},     {u"Ls", kSpeakerSideLeft},
    {u"Rs", kSpeakerSideRight},         {u"Lss", kSpeakerSideLeft},
    {u"Rss", kSpeakerSideRight},        {u"Lb", kSpeakerBackLeft},
    {u"Rb", kSpeakerBackRight},         {u"Lrs", kSpeakerBackLeft},
    {u"Rrs", kSpeakerBackRight},        {u"Cb", kSpeakerBackCenter},
    {u"Cs", kSpeakerBackCenter},        {u"Lc", kSpeakerFrontLeftOfCenter},
    {u"Rc", kSpeakerFrontRightOfCenter}};

// Without a match the code is left as it was, so callers must look at the result before using it.
template <size_t N>
bool CodeOf(const TextCode (&table)[N], const std::u16string& text, uint32_t* code) {
  for (const TextCode& row : table) {
    if (text == row.text) {
      *code = row.code;
      return true;
    }
  }
  return false;
}

// The speaker mask of a layout text; 0 when a name is not a speaker's or one
// repeats.
uint32_t MaskOfLayout(const std::u16string& layout) {
  // "L R C LFE Ls Rs" is cut at its blanks into six names and sets six different bits; an empty
  // layout gives 0.
  uint32_t mask = 0;
  size_t start = 0;
  while (start < layout.size()) {
    size_t end = layout.find(u' ', start);
    if (end == std::u16string::npos) end = layout.size();
    const std::u16string name = layout.substr(start, end - start);
    start = end + 1;
    // Doubled or leading blanks produce empty names, which are skipped instead of spoiling the
    // whole layout.
    if (name.empty()) continue;
    uint32_t bit = 0;
    for (const Speaker& s : kSpeakers)
      if (name == s.name) bit = s.bit;
    // One bad name discards everything: a partial mask would describe fewer speakers than the text
    // lists. SetAudio then falls back on the channel count.
    if (bit == 0 || (mask & bit) != 0) return 0;
    mask |= bit;
  }
  return mask;
}

// The fields every stream kind has.
void SetCommon(MediaInfoFields& f, Stream kind, size_t n, ListEntry& e) {
  // The format becomes the codec name, from which CompleteStreamList derives an identifier for
  // entries that get none here; SetVideo and SetAudio set none and depend on that.
  const std::u16string format = f.GetAt(kind, n, u"Format");
  e.SetText(TAV_STREAM_CODEC_NAME, std::u16string_view(FirstUnits(format, kTextUnits)));
  e.SetText(TAV_STREAM_PROFILE, std::u16string_view(f.GetAt(kind, n, u"Format_Profile")));
  const std::u16string id = f.GetAt(kind, n, u"ID");
  // The emptiness test keeps a real track 0 apart from a missing one. Text after the number is
  // ignored, so "256 (0x100)" gives 256.
  if (!id.empty()) e.SetUInt32(TAV_STREAM_TRACK_ID, static_cast<uint32_t>(LeadingInt(id)));
  e.SetText(TAV_STREAM_LANGUAGE, std::u16string_view(f.GetAt(kind, n, u"Language")));
  e.SetText(TAV_STREAM_TITLE, std::u16string_view(f.GetAt(kind, n, u"Title")));
  const std::u16string is_default = f.GetAt(kind, n, u"Default");
  // With a text present, only the exact "Yes" gives 1; without one the flag stays unset, which is
  // different from a stored 0.
  if (!is_default.empty()) e.SetInt32(TAV_STREAM_DEFAULT, is_default == u"Yes" ? 1 : 0);
  const std::u16string forced = f.GetAt(kind, n, u"Forced");
  if (!forced.empty()) e.SetInt32(TAV_STREAM_FORCED, forced == u"Yes" ? 1 : 0);
  const std::u16string duration = f.GetAt(kind, n, u"Duration");
  // Read as a decimal and rounded to the nearest millisecond: "1234.567" gives 1235.
  if (!duration.empty()) e.SetInt64(TAV_STREAM_DURATION, std::llround(LeadingDecimal(duration)));
  const std::u16string rate = f.GetAt(kind, n, u"BitRate");
  if (LeadingInt(rate) > 0)
    e.SetUInt32(TAV_STREAM_BIT_RATE, static_cast<uint32_t>(LeadingInt(rate)));
  const std::u16string delay = f.GetAt(kind, n, u"Delay");
  // Delays may be negative, and llround rounds halves away from zero: "-21.5" gives -22.
  if (!delay.empty()) e.SetInt64(TAV_STREAM_START_DELAY, std::llround(LeadingDecimal(delay)));
}

// Sizes of 0 or less are left unset, so that CompleteStreamList can fill a gap in the first video
// stream from the single properties.
void SetSize(MediaInfoFields& f, Stream kind, size_t n, ListEntry& e) {
  const int32_t width = LeadingInt(f.GetAt(kind, n, u"Width"));
  const int32_t height = LeadingInt(f.GetAt(kind, n, u"Height"));
  if (width > 0) e.SetUInt32(TAV_STREAM_WIDTH, static_cast<uint32_t>(width));
  if (height > 0) e.SetUInt32(TAV_STREAM_HEIGHT, static_cast<uint32_t>(height));
}

void SetVideo(MediaInfoFields& f, size_t n, ListEntry& e) {
  const Stream v = Stream::kVideo;
  SetSize(f, v, n, e);
  // This field is a plain decimal such as "1.778", unlike the "16:9" text that SetPicture splits.
  // The pixel shape is a value of its own.
  const double display = LeadingDecimal(f.GetAt(v, n, u"DisplayAspectRatio"));
  if (display > 0) e.SetDouble(TAV_STREAM_DISPLAY_ASPECT, display);
  const double pixel = LeadingDecimal(f.GetAt(v, n, u"PixelAspectRatio"));
  if (pixel > 0) e.SetDouble(TAV_STREAM_PIXEL_ASPECT, pixel);
  const double rate = LeadingDecimal(f.GetAt(v, n, u"FrameRate"));
  if (rate > 0) e.SetDouble(TAV_STREAM_FRAME_RATE, rate);
  const std::u16string mode = f.GetAt(v, n, u"FrameRate_Mode");
  if (!mode.empty()) e.SetInt32(TAV_STREAM_VARIABLE_RATE, mode == u"VFR" ? 1 : 0);
  const std::u16string scan = f.GetAt(v, n, u"ScanType");
  if (scan == u"Progressive") {
    e.SetUInt32(TAV_STREAM_SCAN_TYPE, TAV_SCAN_PROGRESSIVE);
  } else if (scan == u"Interlaced" || scan == u"MBAFF") {
    e.SetUInt32(TAV_STREAM_SCAN_TYPE, TAV_SCAN_INTERLACED);
    const std::u16string order = f.GetAt(v, n, u"ScanOrder");
    if (order == u"TFF") e.SetUInt32(TAV_STREAM_FIELD_ORDER, TAV_FIELD_TOP_FIRST);
    if (order == u"BFF") e.SetUInt32(TAV_STREAM_FIELD_ORDER, TAV_FIELD_BOTTOM_FIRST);
  }
  const int32_t depth = LeadingInt(f.GetAt(v, n, u"BitDepth"));
  if (depth > 0) e.SetUInt32(TAV_STREAM_BIT_DEPTH, static_cast<uint32_t>(depth));
  e.SetText(TAV_STREAM_CHROMA, std::u16string_view(f.GetAt(v, n, u"ChromaSubsampling")));
  const std::u16string rotation = f.GetAt(v, n, u"Rotation");
  if (!rotation.empty()) {
    // The remainder keeps the sign of the dividend, so negative angles are lifted into 0 to 359:
    // "-90" stays -90 and becomes 270, while "450" gives 90.
    const int64_t degrees = std::llround(LeadingDecimal(rotation)) % 360;
    e.SetInt32(TAV_STREAM_ROTATION, static_cast<int32_t>(degrees < 0 ? degrees + 360 : degrees));
  }
  // One variable serves all three lookups; each use is guarded by its own match, so a code from an
  // earlier table cannot reach a later property.
  uint32_t code = 0;
  if (CodeOf(kPrimaries, f.GetAt(v, n, u"colour_primaries"), &code))
    e.SetUInt32(TAV_STREAM_COLOR_PRIMARIES, code);
  if (CodeOf(kTransfers, f.GetAt(v, n, u"transfer_characteristics"), &code))
    e.SetUInt32(TAV_STREAM_COLOR_TRANSFER, code);
  if (CodeOf(kMatrices, f.GetAt(v, n, u"matrix_coefficients"), &code))
    e.SetUInt32(TAV_STREAM_COLOR_MATRIX, code);
  const std::u16string range = f.GetAt(v, n, u"colour_range");
  if (range == u"Limited") e.SetUInt32(TAV_STREAM_COLOR_RANGE, 1);
  if (range == u"Full") e.SetUInt32(TAV_STREAM_COLOR_RANGE, 2);
  // The light levels may carry a unit after the number: "1000 cd/m2" gives 1000.
  const int32_t max_cll = LeadingInt(f.GetAt(v, n, u"MaxCLL"));
  if (max_cll > 0) e.SetUInt32(TAV_STREAM_MAX_CLL, static_cast<uint32_t>(max_cll));
  const int32_t max_fall = LeadingInt(f.GetAt(v, n, u"MaxFALL"));
  if (max_fall > 0) e.SetUInt32(TAV_STREAM_MAX_FALL, static_cast<uint32_t>(max_fall));
}

void SetAudio(MediaInfoFields& f, size_t n, ListEntry& e) {
  const Stream a = Stream::kAudio;
  const int32_t rate = LeadingInt(f.GetAt(a, n, u"SamplingRate"));
  if (rate > 0) e.SetUInt32(TAV_STREAM_SAMPLE_RATE, static_cast<uint32_t>(rate));
  const int32_t channels = LeadingInt(f.GetAt(a, n, u"Channel(s)"));
  if (channels > 0) e.SetUInt32(TAV_STREAM_CHANNELS, static_cast<uint32_t>(channels));
  // The layout's speakers when they are as many as the channels, else the
  // count's usual layout.
  uint32_t mask = MaskOfLayout(f.GetAt(a, n, u"ChannelLayout"));
  // Six names with 6 channels keep their own mask; the same names with 8 channels are dropped for
  // the default mask of 8. A rejected layout is 0 and takes the same way, and without a channel
  // count no mask is set.
  if (channels <= 0 || ChannelsInMask(mask) != static_cast<uint32_t>(channels))
    mask = channels > 0 ? DefaultChannelMask(static_cast<uint32_t>(channels)) : 0;
  if (mask != 0) {
    e.SetUInt32(TAV_STREAM_CHANNEL_MASK, mask);
    // Not every mask needs to have a name; the mask is stored even when the lookup gives null.
    if (const char* name = ChannelLayoutName(mask)) e.SetText(TAV_STREAM_CHANNEL_LAYOUT, name);
  }
  const int32_t bits = LeadingInt(f.GetAt(a, n, u"BitDepth"));
  if (bits > 0) e.SetUInt32(TAV_STREAM_BITS_PER_SAMPLE, static_cast<uint32_t>(bits));
}

// A format outside the table gets neither an identifier nor a subtitle format here; its codec name
// from SetCommon remains for CompleteStreamList.
void SetText(MediaInfoFields& f, size_t n, ListEntry& e) {
  const std::u16string format = f.GetAt(Stream::kText, n, u"Format");
  for (const SubtitleFormat& row : kSubtitleFormats) {
    if (format == row.text) {
      e.SetText(TAV_STREAM_CODEC_ID, row.codec_id);
      e.SetUInt32(TAV_STREAM_SUBTITLE_FORMAT, row.format);
    }
  }
}

void SetImage(MediaInfoFields& f, size_t n, ListEntry& e) {
  SetSize(f, Stream::kImage, n, e);
  const std::u16string format = f.GetAt(Stream::kImage, n, u"Format");
  for (const PictureFormat& row : kPictureFormats) {
    if (format == row.text) {
      e.SetText(TAV_STREAM_CODEC_ID, row.codec_id);
      e.SetText(TAV_STREAM_MIME_TYPE, row.mime);
    }
  }
  const std::u16string size = f.GetAt(Stream::kImage, n, u"StreamSize");
  // The size comes from a 32-bit read, so a larger one is stored as 2147483647; a missing or zero
  // size leaves the property unset.
  if (LeadingInt(size) > 0) e.SetInt64(TAV_STREAM_DATA_SIZE, LeadingInt(size));
}

}  // namespace

void MapMediaInfoStreams(MediaInfoFields& fields, PropertyStore& store) {
  struct Kind {
    Stream stream;
    uint32_t kind;
    void (*set)(MediaInfoFields&, size_t, ListEntry&);
  };
  // The order of the rows is the order in which entries are added: video, audio, subtitles, then
  // pictures as attachments.
  const Kind kinds[] = {{Stream::kVideo, TAV_KIND_VIDEO, SetVideo},
                        {Stream::kAudio, TAV_KIND_AUDIO, SetAudio},
                        {Stream::kText, TAV_KIND_SUBTITLE, SetText},
                        {Stream::kImage, TAV_KIND_ATTACHMENT, SetImage}};
  for (const Kind& k : kinds) {
    const int32_t count = LeadingInt(fields.Get(k.stream, u"StreamCount"));
    // Bounds the field queries when a file claims a huge number of streams; a count of 0 or less
    // makes the loop below do nothing.
    const int32_t asked = count < kMaxStreamsPerKind ? count : kMaxStreamsPerKind;
    for (int32_t n = 0; n < asked; ++n) {
      ListEntry e = AddStream(store, k.kind);
      // An entry that the list did not take is skipped before its fields are queried, while the
      // loop still offers the remaining streams.
      if (!e.listed()) continue;
      const size_t number = static_cast<size_t>(n);
      SetCommon(fields, k.stream, number, e);
      k.set(fields, number, e);
    }
    // The streams past those asked about are counted, not listed.
    if (count > asked) {
      // With 70 subtitle streams, 64 are asked about and the other 6 are added to the count. The
      // sum is made in 64 bits and capped, so it cannot wrap to a small number.
      const uint64_t total = uint64_t{StreamCount(store)} + static_cast<uint64_t>(count - asked);
      store.SetUInt32(TAV_PROP_STREAM_COUNT,
                      static_cast<uint32_t>(total < UINT32_MAX ? total : UINT32_MAX));
    }
  }
}

// Stands for 0 when no number leads the text, so callers that must tell a missing field from a
// real 0 test the text for emptiness first. "1920 pixels" gives 1920 and "3000000000" gives
// 2147483647.
int32_t LeadingInt(const std::u16string& text) {
  size_t pos = 0;
  int32_t value = 0;
  ScanInt(text, &pos, &value);
  return value;
}

double LeadingDecimal(const std::u16string& text) {
  const std::string ansi = platform::Utf16ToAnsi(text.c_str());
  const char* first = ansi.data();
  const char* last = ansi.data() + ansi.size();
  while (first != last && (*first == ' ' || (*first >= '\t' && *first <= '\r'))) ++first;
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by
  // hand. It is used because it reads a point as the decimal mark under every locale.
  if (first != last && *first == '+') ++first;
  double value = 0;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  // The finite test is needed because from_chars also reads "inf" and "nan" successfully. A value
  // out of range reports an error and gives 0 as well, and text after the number is ignored.
  if (result.ec != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

// The order of the calls is binding: the container rules may fill the encoder before
// SetEncoderText looks at it, SetPicture supplies the rate for the frame count, and
// SetStreamCounts corrects codes already stored. The returned code includes that correction;
// record.format_code holds the container as first decided.
int32_t MapMediaInfoFields(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  const int32_t code = DecideContainer(fields, store, record);
  store.SetUInt32(TAV_PROP_FORMAT_CODE, static_cast<uint32_t>(code));
  record.format_code = code;
  SetSubtype(code, fields, store);

  SetEncoderText(fields, store, record);
  SetPicture(fields, store, record);
  SetScanType(fields, store, record);

  SetDurationAndFrames(fields, store, record);
  SetBitRates(fields, store, record);
  const int32_t final_code = SetStreamCounts(code, fields, store);
  SetCodecs(fields, store);
  SetAudioFormatRecord(fields, store);
  // The video "Resolution" is the legacy field for the bits of a sample, not the picture size, and
  // like "Codec" it depends on the legacy option.
  store.SetInt16(TAV_PROP_VIDEO_BIT_DEPTH,
                 static_cast<int16_t>(LeadingInt(fields.Get(Stream::kVideo, u"Resolution"))));
  SetStreamDurations(fields, store, record);
  return final_code;
}

}  // namespace tav
