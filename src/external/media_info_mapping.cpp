/*
 * Maps the text fields of an analysed file to a format code, a subtype, store properties and the
 * InfoRecord. MapMediaInfoFields drives the steps: the container is decided first from the general
 * stream, and its code then steers the subtype. The helpers share no state but the store and the
 * record passed through them, so some steps read what earlier ones left there, such as the encoder
 * text and the frame rate. Numbers go through LeadingInt or LeadingDecimal, which turn missing or
 * unreadable text into 0. The order of the steps matters, because several properties are written
 * more than once.
 */
#include "external/media_info_mapping.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/audio_format.h"
#include "model/media_parser.h"
#include "platform/platform.h"

namespace tav {
namespace {

using Stream = MediaInfoStream;

// Texts that are upper-cased for matching keep their first 259 units.
constexpr size_t kUppercaseUnits = 259;
// Texts stored in the record or as codec names keep their first 127 units.
constexpr size_t kTextUnits = 127;
// SetEncoder cuts by kTextUnits and not by the array's own size, so this check ties the two
// together: a shorter array would otherwise be overrun.
static_assert(sizeof(TAV_InfoRecord::encoder) / sizeof(TAV_Char) == kTextUnits + 1,
              "the encoder text holds 127 units and a terminator");

// The video handler name that recordings of the camera encoder report.
constexpr char16_t kCameraHandlerName[] = u"mbarella avc";
constexpr char16_t kCameraEncoderText[] = u"AMBA";

// Space and the range from tab to carriage return, tested directly so that the result does not
// depend on the locale.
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
  // The scan advances a local index, and *pos is written only on success; this is what leaves the
  // caller's position unchanged on failure.
  size_t i = *pos;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  // One sign at most is consumed and blanks are not skipped after it, so "-5" reads as -5 while "-
  // 5" fails the digit test below.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i == text.size() || !IsDigit(text[i])) return false;
  // The limit is 2147483648, the magnitude of INT32_MIN. Clamping after each digit keeps the next
  // multiplication far inside 64 bits however long the digit run is. "-2147483648" thus comes out
  // exactly, and the same digits without the minus are lowered to INT32_MAX below.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  // Digits beyond saturation are still consumed, so *pos ends up behind the whole number and
  // ReadAspect finds its colon there.
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - u'0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  const int64_t signed_value = negative ? -magnitude : magnitude;
  *value = static_cast<int32_t>(signed_value > INT32_MAX ? INT32_MAX : signed_value);
  *pos = i;
  return true;
}

std::u16string Uppercased(std::u16string text) {
  if (text.size() > kUppercaseUnits) text.resize(kUppercaseUnits);
  // For an empty text &text[0] points at the terminator, so the call receives a valid empty
  // string.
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

template <size_t N>
bool ContainsAny(const std::u16string& text, const char16_t* const (&patterns)[N]) {
  for (const char16_t* pattern : patterns)
    if (Contains(text, pattern)) return true;
  return false;
}

// Tells whether an earlier step has already supplied an encoder text; SetEncoderText relies on it
// to keep the camera rules' text.
bool EncoderEmpty(const TAV_InfoRecord& record) {
  return record.encoder[0] == 0;
}

// Replaces any earlier text. At most 127 units are copied, so the terminator lands at index 127 at
// the latest, the last element of the array.
void SetEncoder(TAV_InfoRecord& record, const std::u16string& text) {
  const size_t n = text.size() < kTextUnits ? text.size() : kTextUnits;
  std::memcpy(record.encoder, text.data(), n * sizeof(char16_t));
  record.encoder[n] = 0;
}

// ---- Container decision ------------------------------------------------------

// Recordings of the camera makers whose QuickTime or MP4 files carry a CASIO
// encoder text or an AMBA field.  Returns whether the camera was recognised.
bool RecognisesCamera(MediaInfoFields& fields, bool* casio) {
  const std::u16string application =
      Uppercased(fields.Get(Stream::kGeneral, u"Encoded_Application"));
  const std::u16string amba = fields.Get(Stream::kGeneral, u"AMBA");
  *casio = Contains(application, u"CASIO");
  // The AMBA field counts by being non-empty, whatever it says; the application text must contain
  // CASIO, in any letter case.
  return *casio || !amba.empty();
}

// Camera rule for QuickTime files: reported as MP4 with the camera encoder's
// handler name and marks.
int32_t ApplyQuickTimeCameraRule(MediaInfoFields& fields, PropertyStore& store,
                                 TAV_InfoRecord& record) {
  bool casio = false;
  const bool camera = RecognisesCamera(fields, &casio);
  if (casio) store.SetInt32(TAV_PROP_CASIO_MARK, 1);
  if (!camera) return TAV_FORMAT_QUICKTIME;
  store.SetInt32(TAV_PROP_AMBARELLA_MARK, 1);
  // With the MP4 code returned below, SetSubtype writes this property again from the file's brand,
  // and a brand not in its table gives TAV_SUBTYPE_MP4 once more.
  store.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_MP4);
  store.SetString(TAV_PROP_VIDEO_HANDLER, kCameraHandlerName);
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

// The tests are substring matches and the first hit wins, so their order is part of the result.
// Both texts are upper-cased first, which is why the patterns are in capitals.
int32_t DecideContainer(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  const std::u16string format = Uppercased(fields.Get(Stream::kGeneral, u"Format"));
  const std::u16string profile = Uppercased(fields.Get(Stream::kGeneral, u"Format_Profile"));
  static const char16_t* const kMp4Family[] = {u"MPEG-4", u"MP4", u"3GS6", u"KDDI"};
  static const char16_t* const kMpegFamily[] = {u"MPEG", u"BDAV", u"BDMV"};

  // The profile is tested as well: a format "MPEG-4" with the profile "QuickTime" is taken here,
  // before the MP4 family below would claim it.
  if (Contains(format, u"QUICKTIME") || Contains(profile, u"QUICKTIME"))
    return ApplyQuickTimeCameraRule(fields, store, record);
  if (Contains(format, u"WINDOWS MEDIA")) return TAV_FORMAT_ASF;
  if (Contains(format, u"AVI")) return TAV_FORMAT_AVI;
  if (Contains(format, u"DIVX")) return TAV_FORMAT_AVI;
  if (Contains(format, u"MATROSKA")) return TAV_FORMAT_MATROSKA;
  // Has to come before the MPEG family, since "MPEG-4" also contains "MPEG" and would be reported
  // as an MPEG stream.
  if (ContainsAny(format, kMp4Family)) {
    ApplyMp4CameraRule(fields, store, record);
    return TAV_FORMAT_MP4;
  }
  if (ContainsAny(format, kMpegFamily)) return TAV_FORMAT_MPEG_STREAM;
  if (Contains(format, u"AVC")) {
    // SetSubtype has no case for this code, so the subtype is set here.
    store.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_H264);
    return TAV_FORMAT_H264;
  }
  return TAV_FORMAT_UNKNOWN;
}

// ---- Subtype -------------------------------------------------------------------

struct CodeByText {
  // Must be in capitals, because LookUp compares it with upper-cased text.
  const char16_t* text;
  uint32_t code;
};

// AVI variants by the upper-cased video codec.
constexpr CodeByText kAviSubtypes[] = {
    {u"DV", 2},   {u"DVSD", 3}, {u"DVHD", 3}, {u"DVLD", 3}, {u"DX50", 5}, {u"DX40", 5},
    {u"DIVX", 5}, {u"DIV3", 5}, {u"XVID", 5}, {u"MPG4", 5}, {u"MP4V", 5}, {u"MP42", 5},
    {u"MPG1", 9}, {u"MPG2", 8}, {u"H264", 6}, {u"MJPG", 4},
};
// The subtype of an AVI file whose video codec is missing or not in the table.
constexpr uint32_t kAviPlain = 1;

// MP4-family variants by the upper-cased general codec identifier (the brand).
constexpr CodeByText kMp4Subtypes[] = {
    {u"ISOM", 200}, {u"MP41", 200}, {u"MP42", 200}, {u"ISO2", 200}, {u"MP7T", 200},
    {u"MP7B", 200}, {u"AVC1", 203}, {u"MMP4", 201}, {u"3GP6", 201}, {u"3GP5", 201},
    {u"3GP4", 201}, {u"3G2A", 202}, {u"M4A", 300},  {u"M4B", 300},  {u"M4P", 300},
};

// Compares whole texts, unlike the container tests: "DVSD" does not match the row "DV". The tables
// must stay separate, as "MP42" means 5 as an AVI video codec and 200 as an MP4 brand.
template <size_t N>
uint32_t LookUp(const CodeByText (&table)[N], const std::u16string& text, uint32_t otherwise) {
  for (const CodeByText& row : table)
    if (text == row.text) return row.code;
  return otherwise;
}

constexpr uint32_t kMpeg1Stream = 100;
constexpr uint32_t kMpeg2Stream = 101;
constexpr uint32_t kWindowsMediaMpeg4 = 263;

// Writes nothing for codes without a case, nor for ASF with a codec other than M4S2, so a subtype
// set by DecideContainer survives there.
void SetSubtype(int32_t code, MediaInfoFields& fields, PropertyStore& store) {
  const std::u16string version = fields.Get(Stream::kVideo, u"Format_Version");
  const std::u16string codec = Uppercased(fields.Get(Stream::kVideo, u"Codec"));
  const std::u16string codec_id = Uppercased(fields.Get(Stream::kGeneral, u"CodecID"));
  switch (code) {
    case TAV_FORMAT_MPEG_STREAM:
      // The version is compared in its original case; any other text, including an empty one,
      // gives kMpeg2Stream.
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
  // Sources in order of precedence: the camera rule's text already in the record, the writing
  // library, then the video title. Each is tried only while the record's text is still empty.
  if (EncoderEmpty(record)) SetEncoder(record, fields.Get(Stream::kGeneral, u"Encoded_Library"));
  if (EncoderEmpty(record) && Contains(fields.Get(Stream::kVideo, u"Title"), u"Ambarella"))
    SetEncoder(record, kCameraEncoderText);
  // Stored from the record, so the property has the same 127-unit cut, and it is written even when
  // the text is empty.
  store.SetString(TAV_PROP_ENCODER, record.encoder);
}

// Reads "%d:%d"; a part that cannot be read leaves its field alone.
void ReadAspect(const std::u16string& text, int32_t* numerator, int32_t* denominator) {
  // "16:9" gives 16, stops at the colon and then gives 9. "2.35:1" gives a numerator of 2 and
  // stops at the period, so the denominator keeps its former value.
  size_t pos = 0;
  if (!ScanInt(text, &pos, numerator)) return;
  if (pos == text.size() || text[pos] != u':') return;
  ++pos;
  ScanInt(text, &pos, denominator);
}

void SetPicture(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  // The casts keep the low 16 bits; the properties below carry those same bits as signed numbers.
  record.width = static_cast<uint16_t>(LeadingInt(fields.Get(Stream::kVideo, u"Width")));
  record.height = static_cast<uint16_t>(LeadingInt(fields.Get(Stream::kVideo, u"Height")));
  store.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(record.width));
  store.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(record.height));

  const std::u16string rate = fields.Get(Stream::kVideo, u"FrameRate");
  // Without a rate the record keeps the value it came with, and SetDurationAndFrames computes with
  // that.
  if (!rate.empty()) {
    record.frame_rate = LeadingDecimal(rate);
    store.SetDouble(TAV_PROP_FRAME_RATE, record.frame_rate);
  }

  const std::u16string aspect = fields.Get(Stream::kVideo, u"DisplayAspectRatio/String");
  if (!aspect.empty()) {
    ReadAspect(aspect, &record.aspect_numerator, &record.aspect_denominator);
    // Guards the division, since the denominator may be zero in the text or may not have been read
    // at all.
    if (record.aspect_denominator != 0) {
      store.SetDouble(TAV_PROP_ASPECT_RATIO,
                      static_cast<double>(record.aspect_numerator) / record.aspect_denominator);
    }
  }
}

constexpr uint32_t kProgressive = 0;
constexpr uint32_t kTopFieldFirst = 1;
constexpr uint32_t kOtherScan = 2;

// A missing ScanType is treated like an interlaced one: the result is then kTopFieldFirst for the
// order "TFF" and kOtherScan for anything else.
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
  // Needs SetPicture to have run, because the frame rate comes from the record. With 29.97 frames
  // per second and 61500 ms, the count is 29 * 61 = 1769.
  const int32_t duration_ms = LeadingInt(fields.Get(Stream::kGeneral, u"Duration"));
  store.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(duration_ms));
  // Whole frames per second times whole seconds, in 64 bits so that no
  // product of two file values can overflow.
  const int64_t frames = int64_t{TruncateToInt32(record.frame_rate)} * (duration_ms / 1000);
  store.SetUInt32(TAV_PROP_FRAME_COUNT, static_cast<uint32_t>(frames));
}

void SetBitRates(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  // LeadingInt stops at the first character that is not a digit, so a list such as "128000 /
  // 64000" yields its first value, 128000.
  record.video_bit_rate = static_cast<uint32_t>(LeadingInt(fields.Get(Stream::kVideo, u"BitRate")));
  record.audio_bit_rate = static_cast<uint32_t>(LeadingInt(fields.Get(Stream::kAudio, u"BitRate")));
  store.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, record.video_bit_rate);
  store.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, record.audio_bit_rate);
}

// Sets the has-video and has-audio marks; an MP4-family file without video is
// an audio file.  Returns the code after that adjustment.
int32_t SetStreamCounts(int32_t code, MediaInfoFields& fields, PropertyStore& store) {
  const int32_t video_count = LeadingInt(fields.Get(Stream::kVideo, u"StreamCount"));
  // The marks are only ever raised here; MediaInfoParser's constructor sets them to 0 beforehand.
  if (video_count > 0) store.SetInt32(TAV_PROP_HAS_VIDEO, 1);
  const int32_t audio_count = LeadingInt(fields.Get(Stream::kAudio, u"StreamCount"));
  if (audio_count > 0) store.SetInt32(TAV_PROP_HAS_AUDIO, 1);
  // Overwrites the format code and the subtype written earlier, so a brand subtype such as 300 for
  // "M4A" gives way to TAV_SUBTYPE_MP4.
  if (video_count == 0 && audio_count > 0 && code == TAV_FORMAT_MP4) {
    code = TAV_FORMAT_RAW_AUDIO;
    store.SetUInt32(TAV_PROP_FORMAT_CODE, static_cast<uint32_t>(code));
    store.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_MP4);
  }
  return code;
}

void SetCodecs(MediaInfoFields& fields, PropertyStore& store) {
  // Codec names are stored in their original case, unlike the upper-cased copy that SetSubtype
  // matches. The temporary string lives until the call has returned.
  store.SetString(TAV_PROP_VIDEO_CODEC,
                  FirstUnits(fields.Get(Stream::kVideo, u"Codec"), kTextUnits).c_str());
  store.SetString(TAV_PROP_AUDIO_CODEC,
                  FirstUnits(fields.Get(Stream::kAudio, u"Codec"), kTextUnits).c_str());
}

// Runs for files without audio too, and the three fields are then 0. "Resolution" is a legacy
// field name that is filled only because NewHandle switches those names on.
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
  // The step through uint32_t prevents sign extension: -1 becomes 4294967295, not a negative
  // 64-bit duration.
  return static_cast<int64_t>(static_cast<uint32_t>(LeadingInt(fields.Get(kind, u"Duration"))));
}

void SetStreamDurations(MediaInfoFields& fields, PropertyStore& store, TAV_InfoRecord& record) {
  record.video_duration_ms = WidenedDuration(fields, Stream::kVideo);
  record.audio_duration_ms = WidenedDuration(fields, Stream::kAudio);
  store.SetInt64(TAV_PROP_VIDEO_DURATION, record.video_duration_ms);
  store.SetInt64(TAV_PROP_AUDIO_DURATION, record.audio_duration_ms);
}

}  // namespace

int32_t LeadingInt(const std::u16string& text) {
  size_t pos = 0;
  int32_t value = 0;
  // The result can be ignored, because a failed scan leaves value at 0.
  ScanInt(text, &pos, &value);
  return value;
}

double LeadingDecimal(const std::u16string& text) {
  const std::string ansi = platform::Utf16ToAnsi(text.c_str());
  const char* first = ansi.data();
  const char* last = ansi.data() + ansi.size();
  while (first != last && (*first == ' ' || (*first >= '\t' && *first <= '\r'))) ++first;
  // std::from_chars skips neither blanks nor a plus sign, so both are passed over by hand; it does
  // accept a minus.
  if (first != last && *first == '+') ++first;
  double value = 0;
  // Parsing stops at the first character that does not fit, so "25.000 FPS" gives 25.
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  // std::from_chars also accepts "inf" and "nan", hence the check for a finite value besides the
  // one for errors.
  if (result.ec != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

// DecideContainer must precede SetEncoderText, which keeps a camera text; SetPicture must precede
// SetDurationAndFrames, which uses the frame rate; and SetStreamCounts must follow SetSubtype,
// whose subtype it may replace.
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
  // The adjusted code goes only to the store and the caller; MediaInfoParser::Parse then skips the
  // user-data scan for an audio-only file.
  const int32_t final_code = SetStreamCounts(code, fields, store);
  SetCodecs(fields, store);
  SetAudioFormatRecord(fields, store);
  store.SetInt16(TAV_PROP_VIDEO_BIT_DEPTH,
                 static_cast<int16_t>(LeadingInt(fields.Get(Stream::kVideo, u"Resolution"))));
  SetStreamDurations(fields, store, record);
  return final_code;
}

}  // namespace tav
