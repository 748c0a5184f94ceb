#include "parsers/iso/mp4_parser.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "io/fourcc.h"
#include "model/audio_format.h"
#include "parsers/iso/mpeg4_profiles.h"
#include "parsers/iso/sample_entries.h"

namespace tav {
namespace {

// Subtype codes by major brand.
constexpr uint32_t kSubtypeIso = TAV_SUBTYPE_MP4;    // "isom", "mp41", "mp42", "qt  " and any other
constexpr uint32_t kSubtype3gpp = 201;               // "3gp4", "3gp5", "3gp6", "mmp4"
constexpr uint32_t kSubtype3gpp2 = 202;              // "3g2a"
constexpr uint32_t kSubtypeAvc = TAV_SUBTYPE_H264;   // "avc1"
constexpr uint32_t kSubtypeAudio = TAV_SUBTYPE_AAC;  // "M4A ", "M4B ", "M4P "

struct BrandRow {
  uint32_t brand;
  uint32_t subtype;
};

constexpr BrandRow kBrands[] = {
    {Fourcc("3g2a"), kSubtype3gpp2}, {Fourcc("3gp4"), kSubtype3gpp},
    {Fourcc("3gp5"), kSubtype3gpp},  {Fourcc("3gp6"), kSubtype3gpp},
    {Fourcc("mmp4"), kSubtype3gpp},  {Fourcc("M4A "), kSubtypeAudio},
    {Fourcc("M4B "), kSubtypeAudio}, {Fourcc("M4P "), kSubtypeAudio},
    {Fourcc("avc1"), kSubtypeAvc},
};

uint32_t SubtypeForBrand(uint32_t brand) {
  for (const BrandRow& row : kBrands)
    if (row.brand == brand) return row.subtype;
  return kSubtypeIso;
}

struct CodecRow {
  uint32_t format;
  const char16_t* name;
};

constexpr CodecRow kMp4Codecs[] = {
    {Fourcc("avc1"), u"H.264"},     {Fourcc("jpeg"), u"Motion JPEG"},
    {Fourcc("mp4a"), u"MPEG4 AAC"}, {Fourcc("mp4v"), u"MPEG4 Video"},
    {Fourcc("s263"), u"H.263"},     {Fourcc("samr"), u"ARM"},
    {Fourcc("sawb"), u"AMR-WB"},
};

constexpr uint8_t kSanyoMark[] = {'S', 'A', 'N', 'Y', 'O'};

// Descriptor tags inside "esds".
constexpr uint8_t kElementaryStreamTag = 3;
constexpr uint8_t kDecoderConfigTag = 4;
constexpr uint8_t kDecoderSpecificTag = 5;
constexpr uint8_t kObjectTypeMpeg4Audio = 0x40;
constexpr uint8_t kObjectTypeMpeg2Audio = 0x69;  // MPEG-2 audio (layers I-III)
constexpr uint8_t kObjectTypeMpeg1Audio = 0x6B;

bool IsVisualFormat(uint32_t format) {
  switch (format) {
    case Fourcc("avc1"):
    case Fourcc("encv"):
    case Fourcc("jpeg"):
    case Fourcc("mp4v"):
    case Fourcc("s263"):
      return true;
  }
  const SampleEntryCodec* codec = FindSampleEntryCodec(format);
  return codec != nullptr && codec->kind == SampleEntryKind::kVisual;
}

bool IsSoundFormat(uint32_t format) {
  if (format == Fourcc("mp4a") || format == Fourcc("samr") || format == Fourcc("sawb")) return true;
  const SampleEntryCodec* codec = FindSampleEntryCodec(format);
  return codec != nullptr && codec->kind == SampleEntryKind::kSound;
}

}  // namespace

Verdict Mp4Signature(const uint8_t* head, size_t size) {
  const uint32_t brand = LeadingFileTypeBrand(head, size);
  return brand != 0 && brand != Fourcc("qt  ") ? Verdict::kAccepts : Verdict::kCannotTell;
}

const char16_t* Mp4CodecName(uint32_t format, char16_t* buffer) {
  for (const CodecRow& row : kMp4Codecs)
    if (row.format == format) return row.name;
  if (const SampleEntryCodec* codec = FindSampleEntryCodec(format)) return codec->name;
  std::fill(buffer, buffer + kCodecTextUnits, u'\0');
  return FourccToText(format, buffer);
}

uint32_t ReadDescriptorLength(Reader& reader) {
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = reader.U8();
    length = (length << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  return length;
}

Mp4Parser::Mp4Parser(Reader* reader, uint32_t format_code, uint32_t subtype_code)
    : MovieBoxParser(reader, DurationTargets::kFileOnly),
      format_code_(format_code),
      subtype_(subtype_code) {}

int32_t Mp4Parser::Parse() {
  if (reader_ == nullptr) return kFail;
  if (!WalkFile()) return kFail;
  return Complete();
}

BoxResult Mp4Parser::OnBox(BoxLevel level, const Box& box) {
  switch (level) {
    case BoxLevel::kFile:
      if (box.type == Fourcc("ftyp")) return ReadFileType(box);
      break;
    case BoxLevel::kUserData:
      if (box.type == Fourcc("AMBA") || box.type == Fourcc("QVMI")) return MarkCamera();
      if (box.type == Fourcc("TAGS")) return CheckMakerTags(box);
      break;
    default:
      break;
  }
  return MovieBoxParser::OnBox(level, box);
}

// "ftyp": major brand, minor version, compatible brands.
BoxResult Mp4Parser::ReadFileType(const Box& box) {
  file_type_read_ = true;
  brand_ = reader_->U32BE();
  subtype_ = SubtypeForBrand(brand_);
  return GoToEnd(box) ? BoxResult::kHandled : BoxResult::kFailed;
}

// "AMBA" and "QVMI": recordings of camera encoders, which stay MP4 whatever
// their brand.
BoxResult Mp4Parser::MarkCamera() {
  store_.SetString(TAV_PROP_VIDEO_HANDLER, kCameraEncoderName);
  camera_format_ = 1;
  return BoxResult::kSkipped;
}

// "TAGS": a camera maker's tag block, searched for the maker's name.
BoxResult Mp4Parser::CheckMakerTags(const Box& box) {
  const uint32_t wanted = BytesToRead(box.ContentSize(), box.End());
  std::unique_ptr<uint8_t[]> bytes = AllocateBytes(wanted);
  if (bytes) {
    const uint32_t got = reader_->Read(bytes.get(), wanted);
    const uint8_t* begin = bytes.get();
    const uint8_t* end = begin + got;
    if (std::search(begin, end, std::begin(kSanyoMark), std::end(kSanyoMark)) != end)
      store_.SetInt32(TAV_PROP_SANYO_MARK, 1);
  }
  GoToEnd(box);
  return BoxResult::kHandled;
}

void Mp4Parser::OnSampleEntry(const Box& entry) {
  if (IsVisualFormat(entry.type)) {
    ReadVideoEntry(entry);
  } else if (IsSoundFormat(entry.type)) {
    ReadSoundEntry(entry);
  }
}

const char16_t* Mp4Parser::EntryCodecName(uint32_t format, char16_t* buffer) {
  return Mp4CodecName(format, buffer);
}

void Mp4Parser::ReadVideoEntry(const Box& entry) {
  entry_named_ = true;
  has_video_ = 1;
  track_kind_ = kTrackVideo;
  uint16_t width = 0, height = 0;
  ReadVisualSize(&width, &height);
  store_.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(width));
  store_.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(height));
  store_.SetString(TAV_PROP_VIDEO_CODEC, Mp4CodecName(entry.type, code_text_));
  if (entry.type == Fourcc("mp4v") || entry.type == Fourcc("encv")) ScanVisualProfile(entry);
}

// Audio sample entry: version, revision, vendor, channels, sample size,
// compression id and packet size, 16.16 sample rate, then child boxes.
// ffmpeg and the tools built on it write the template count 2 into the entry
// whatever the stream has: the audio configuration of AAC and the AC-3 and
// E-AC-3 configurations give the real channels (and rate), the first frame
// header of MPEG-1/2 audio its channels, and AMR is mono.
void Mp4Parser::ReadSoundEntry(const Box& entry) {
  entry_named_ = true;
  has_audio_ = 1;
  track_kind_ = kTrackSound;
  const uint16_t version = reader_->U16BE();  // QuickTime's; 0 in ISO files
  reader_->Skip(6);                           // revision, vendor
  AudioFormatRecord format;
  format.channels = reader_->U16BE();
  format.bits_per_sample = reader_->U16BE();
  reader_->U32BE();
  format.samples_per_sec = reader_->U32BE() >> 16;
  if (version == kSoundVersion2) {
    ReadSoundVersion2(&format.channels, &format.bits_per_sample, &format.samples_per_sec);
  }
  store_.SetString(TAV_PROP_AUDIO_CODEC, Mp4CodecName(entry.type, code_text_));
  const int64_t children = reader_->Tell();
  if (entry.type == Fourcc("mp4a")) ReadAudioDescriptor();
  reader_->Seek(children, kSeekSet);
  const SoundDetails details = ReadSoundDetails(entry);
  if (details.channels != 0) format.channels = details.channels;
  if (details.rate != 0) format.samples_per_sec = details.rate;
  if (entry.type == Fourcc("samr") || entry.type == Fourcc("sawb")) format.channels = 1;
  format.block_align =
      static_cast<uint16_t>(uint32_t{format.channels} * format.bits_per_sample / 8);
  format.avg_bytes_per_sec = format.block_align * format.samples_per_sec;
  SetAudioFormat(store_, format);
  NoteSoundEntry(format, details);
  SetSoundBitRate(details, false, 0);
  if (entry.type == Fourcc("mp4a") && details.channels == 0 &&
      (details.object_type == kObjectTypeMpeg1Audio ||
       details.object_type == kObjectTypeMpeg2Audio))
    AwaitMpegAudioHeader(format);
}

// "esds" as the first child of an "mp4a" entry: version and flags, then the
// elementary stream descriptor with its decoder configuration (object type,
// bit rates) and the decoder-specific audio configuration.
void Mp4Parser::ReadAudioDescriptor() {
  const int64_t start = reader_->Tell();
  const uint32_t size = reader_->U32BE();
  const uint32_t type = reader_->U32BE();
  if (type != Fourcc("esds") || size <= 8) return;
  const int64_t end = start + size;
  reader_->Skip(4);
  uint8_t object_type = 0;
  bool configured = false;  // the decoder-specific information was met
  while (reader_->Tell() < end) {
    const uint8_t tag = reader_->U8();
    const uint32_t length = ReadDescriptorLength(*reader_);
    if (tag == kElementaryStreamTag) {
      reader_->Skip(3);  // stream id, flags; the nested descriptors follow
    } else if (tag == kDecoderConfigTag) {
      object_type = reader_->U8();
      reader_->Skip(8);  // stream type, buffer size, maximum bit rate
      const uint32_t average_bit_rate = reader_->U32BE();
      if (average_bit_rate != 0) store_.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, average_bit_rate);
    } else if (tag == kDecoderSpecificTag) {
      configured = true;
      const uint32_t wanted = BytesToRead(length, end);
      std::unique_ptr<uint8_t[]> config = AllocateBytes(wanted);
      if (!config) return;
      const uint32_t got = reader_->Read(config.get(), wanted);
      if (length != 0 && got == 0) return;
      if (const char16_t* name = Mpeg4AudioProfileName(object_type, config.get(), got))
        store_.SetString(TAV_PROP_AUDIO_CODEC, name);
      return;
    } else {
      break;
    }
  }
  // MPEG-1/2 audio carries no audio configuration: a decoder configuration
  // without one is named by its object type alone (AAC keeps the entry's
  // name).
  if (!configured && object_type != 0 && object_type != kObjectTypeMpeg4Audio) {
    if (const char16_t* name = Mpeg4AudioProfileName(object_type, nullptr, 0))
      store_.SetString(TAV_PROP_AUDIO_CODEC, name);
  }
}

int32_t Mp4Parser::Complete() {
  if (has_video_ == 0 && has_audio_ == 0) {
    // A movie without tracks is accepted only under the format it was opened
    // as, and only when the file showed a file-type or movie box.
    if (format_code_ == 0 || (!file_type_read_ && !movie_read_)) return kFail;
    store_.SetUInt32(TAV_PROP_FORMAT_CODE, format_code_);
    store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, subtype_);
    return kOk;
  }
  SetWholeFileBitRate();
  store_.SetInt32(TAV_PROP_HAS_VIDEO, has_video_);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, has_audio_);
  store_.SetInt32(TAV_PROP_SEEKABLE, 1);
  store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, subtype_);
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_MP4);
  if (brand_ == Fourcc("qt  ") && camera_format_ == 0)
    store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_QUICKTIME);
  if (has_video_ == 0 && has_audio_ != 0) {
    store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_RAW_AUDIO);
    store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, kSubtypeIso);
  }
  return kOk;
}

}  // namespace tav
