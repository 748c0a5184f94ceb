#include "parsers/iso/quicktime_parser.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "io/fourcc.h"
#include "model/audio_format.h"
#include "parsers/iso/sample_entries.h"
#include "platform/platform.h"

namespace tav {
namespace {

// Sample description formats whose bytes are "ms" and a WAVE format tag.
constexpr uint32_t MsFormat(uint16_t wave_format_tag) {
  return Fourcc("ms\0\0") | wave_format_tag;
}

struct CodecRow {
  uint32_t format;
  const char16_t* name;
};

constexpr CodecRow kQtCodecs[] = {
    {Fourcc(".mp3"), u"MPEG Layer-3"},
    {MsFormat(0x0055), u"MPEG Layer-3"},
    {MsFormat(0x0002), u"ADPCM"},
    {MsFormat(0x0011), u"ADPCM"},
    {Fourcc("MAC3"), u"MACE 3:1"},
    {Fourcc("MAC6"), u"MACE 6:1"},
    {Fourcc("NONE"), u"UnCompressed"},
    {Fourcc("QDM2"), u"QDesign"},
    {Fourcc("QDMC"), u"QDesign"},
    {Fourcc("Qclp"), u"Qualcomm PV"},
    {Fourcc("SVQ1"), u"Sorenson video"},
    {Fourcc("svqi"), u"Sorenson video"},
    {Fourcc("SVQ3"), u"Sorenson video 3"},
    {Fourcc("alaw"), u"aLaw 2:1"},
    {Fourcc("ulaw"), u".Law 2:1"},
    {Fourcc("avc1"), u"H.264"},
    {Fourcc("cvid"), u"cvid(Cinepak)"},
    {Fourcc("dvca"), u"DV Audio"},
    {Fourcc("fl32"), u"32-bit floating point"},
    {Fourcc("fl64"), u"64-bit floating point"},
    {Fourcc("ima4"), u"IMA 4:1"},
    {Fourcc("in24"), u"24-bit integer"},
    {Fourcc("in32"), u"32-bit integer"},
    {Fourcc("mp4a"), u"MPEG4 AAC"},
    {Fourcc("rle "), u"rle(Animation)"},
    {Fourcc("rpza"), u"rpza(Apple Video)"},
    {Fourcc("smc "), u"smc(Graphics)"},
    {Fourcc("sowt"), u"16-bit little endian"},
    {Fourcc("twos"), u"16-bit big endian"},
};

// Uncompressed sound formats, whose bit rate is bits per sample times the
// rate; every other format's comes from its descriptor or its sample bytes.
constexpr uint32_t kUncompressedSound[] = {
    Fourcc("twos"), Fourcc("sowt"), Fourcc("raw "), Fourcc("NONE"), Fourcc("in24"),
    Fourcc("in32"), Fourcc("fl32"), Fourcc("fl64"), Fourcc("lpcm"),
};

bool IsUncompressedSound(uint32_t format) {
  for (uint32_t f : kUncompressedSound)
    if (f == format) return true;
  return false;
}

// Version 1 sound descriptions add samples per packet, bytes per packet,
// bytes per frame and bytes per sample before their child boxes.
constexpr uint16_t kSoundVersion1 = 1;
constexpr int64_t kSoundVersion1Bytes = 16;

// "hdlr" content before the counted component name: version and flags,
// component type, handler type, manufacturer, flags, flags mask, name length.
constexpr uint64_t kHandlerFixedBytes = 25;
constexpr size_t kHandlerNameUnits = 254;  // 255 with the terminator

// "cmvd" header: size, type, uncompressed size.
constexpr uint32_t kCompressedDataHeader = 12;
// No zlib stream inflates to more than 1032 times its size.
constexpr uint64_t kMaxDeflateRatio = 1032;

}  // namespace

Verdict QuickTimeSignature(const uint8_t* head, size_t size) {
  return LeadingFileTypeBrand(head, size) == Fourcc("qt  ") ? Verdict::kAccepts
                                                            : Verdict::kCannotTell;
}

const char16_t* QtCodecName(uint32_t format, char16_t* buffer) {
  for (const CodecRow& row : kQtCodecs)
    if (row.format == format) return row.name;
  if (const SampleEntryCodec* codec = FindSampleEntryCodec(format)) return codec->name;
  std::fill(buffer, buffer + kCodecTextUnits, u'\0');
  return FourccToText(format, buffer);
}

QuickTimeParser::QuickTimeParser(Reader* reader)
    : MovieBoxParser(reader, DurationTargets::kFileAndTracks) {}

int32_t QuickTimeParser::Parse() {
  if (reader_ == nullptr) return kFail;
  if (!WalkFile()) return kFail;
  return Complete();
}

BoxResult QuickTimeParser::OnBox(BoxLevel level, const Box& box) {
  switch (level) {
    case BoxLevel::kMovie:
      if (box.type == Fourcc("cmov")) return ExpandCompressedMovie(box);
      break;
    case BoxLevel::kMedia:
      if (box.type == Fourcc("hdlr")) return ReadHandler(box);
      break;
    case BoxLevel::kMediaInformation:
      // The media header says which kind of track the sample table belongs to.
      if (box.type == Fourcc("vmhd")) {
        track_kind_ = kTrackVideo;
        return BoxResult::kSkipped;
      }
      if (box.type == Fourcc("smhd")) {
        track_kind_ = kTrackSound;
        return BoxResult::kSkipped;
      }
      break;
    case BoxLevel::kUserData:
      if (box.type == Fourcc("AMBA")) return MarkCamera(TAV_PROP_AMBARELLA_MARK);
      if (box.type == Fourcc("QVMI")) return MarkCamera(TAV_PROP_CASIO_MARK);
      break;
    default:
      break;
  }
  return MovieBoxParser::OnBox(level, box);
}

// "cmov": a "dcom" box naming the compressor, then a "cmvd" box with the
// uncompressed size and the zlib data of a whole movie box, which is inflated
// and walked like a file of its own.  All parser state carries over.
BoxResult QuickTimeParser::ExpandCompressedMovie(const Box& box) {
  if (compressed_depth_ >= kMaxCompressedDepth) return BoxResult::kFailed;
  reader_->U32BE();  // "dcom" size
  if (reader_->U32BE() != Fourcc("dcom") || reader_->U32BE() != Fourcc("zlib"))
    return BoxResult::kFailed;
  const uint32_t data_box_size = reader_->U32BE();
  if (reader_->U32BE() != Fourcc("cmvd")) return BoxResult::kFailed;
  const uint32_t inflated_size = reader_->U32BE();
  if (data_box_size < kCompressedDataHeader) return BoxResult::kFailed;

  // The compressed bytes must lie inside the box and the source.
  const uint64_t packed_size = data_box_size - kCompressedDataHeader;
  if (packed_size > BytesBefore(box.End()) || packed_size > kMaxInflatedBytes)
    return BoxResult::kFailed;
  std::unique_ptr<uint8_t[]> packed = AllocateBytes(packed_size);
  if (!packed || reader_->Read(packed.get(), static_cast<uint32_t>(packed_size)) < packed_size)
    return BoxResult::kFailed;

  // The declared size is a capacity; no more than zlib can produce from the
  // packed bytes, and no more than the movie-box limit, is set aside.
  const uint64_t capacity =
      std::min({uint64_t{inflated_size}, packed_size * kMaxDeflateRatio, kMaxInflatedBytes});
  std::unique_ptr<uint8_t[]> inflated = AllocateBytes(capacity);
  if (!inflated) return BoxResult::kFailed;
  uLongf inflated_length = static_cast<uLongf>(capacity);
  if (uncompress(inflated.get(), &inflated_length, packed.get(), static_cast<uLong>(packed_size)) !=
      Z_OK)
    return BoxResult::kFailed;
  packed.reset();

  MemorySource memory(std::move(inflated), inflated_length);
  Reader inner(&memory);
  Reader* const outer = reader_;
  reader_ = &inner;
  ++compressed_depth_;
  const int32_t result = Parse();
  --compressed_depth_;
  reader_ = outer;
  if (result != kOk) return BoxResult::kFailed;
  GoToEnd(box);
  return BoxResult::kHandled;
}

// "hdlr": version and flags, component type, handler type, 12 reserved bytes,
// then the component name as a counted string.
BoxResult QuickTimeParser::ReadHandler(const Box& box) {
  reader_->Skip(8);
  const uint32_t handler = reader_->U32BE();
  NoteHandler(handler);
  reader_->Skip(12);
  const uint8_t length = reader_->U8();
  // Only name characters inside the box are read.
  const uint64_t room =
      box.ContentSize() > kHandlerFixedBytes ? box.ContentSize() - kHandlerFixedBytes : 0;
  const uint32_t n = length < room ? length : static_cast<uint32_t>(room);
  char bytes[256] = {};
  reader_->Read(bytes, n);
  GoToEnd(box);

  std::u16string name = platform::AnsiToUtf16(bytes, n);
  if (name.size() > kHandlerNameUnits) name.resize(kHandlerNameUnits);
  if (handler == Fourcc("vide")) {
    if (!name.empty() && camera_ == 0) store_.SetString(TAV_PROP_VIDEO_HANDLER, name.c_str());
  } else if (handler == Fourcc("soun")) {
    if (!name.empty()) store_.SetString(TAV_PROP_AUDIO_HANDLER, name.c_str());
  } else if (handler == Fourcc("qtvr")) {
    // A panorama takes its size from the track header's integer width and
    // height; its sample descriptions describe tiles.
    panorama_ = 1;
    const uint16_t width = LoadU16BE(track_header_ + 76);
    const uint16_t height = LoadU16BE(track_header_ + 80);
    if (width != 0 && height != 0) {
      store_.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(width));
      store_.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(height));
    }
  }
  return BoxResult::kHandled;
}

// "AMBA" and "QVMI" in the movie's user data: recordings of camera encoders
// that are reported as MP4.
BoxResult QuickTimeParser::MarkCamera(int32_t marker_property) {
  store_.SetInt32(marker_property, 1);
  camera_format_ = 1;
  store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_MP4);
  store_.SetUInt32(TAV_PROP_SUBTYPE_CODE, TAV_SUBTYPE_MP4);
  store_.SetString(TAV_PROP_VIDEO_HANDLER, kCameraEncoderName);
  camera_ = 1;
  return BoxResult::kSkipped;
}

void QuickTimeParser::OnSampleEntry(const Box& entry) {
  if (track_kind_ == kTrackVideo) {
    ReadVideoEntry(entry);
  } else if (track_kind_ == kTrackSound) {
    ReadSoundEntry(entry);
  }
}

const char16_t* QuickTimeParser::EntryCodecName(uint32_t format, char16_t* buffer) {
  return QtCodecName(format, buffer);
}

void QuickTimeParser::ReadVideoEntry(const Box& entry) {
  entry_named_ = true;
  has_video_ = 1;
  uint16_t width = 0, height = 0;
  ReadVisualSize(&width, &height);
  if (width != 0 && height != 0 && panorama_ == 0) {
    store_.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(width));
    store_.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(height));
  }
  const char16_t* name = QtCodecName(entry.type, code_text_);
  if (name[0] != 0) store_.SetString(TAV_PROP_VIDEO_CODEC, name);
  if (entry.type == Fourcc("mp4v") || entry.type == Fourcc("encv")) ScanVisualProfile(entry);
}

// Sound description: version, revision level, vendor, channels, sample size,
// compression id, packet size, 16.16 sample rate; version 2 descriptions
// carry the real rate and channel count after these.  The child boxes
// (an "esds", also inside a "wave" box, a "dac3" or "dec3") give the bit
// rate of compressed sound.
void QuickTimeParser::ReadSoundEntry(const Box& entry) {
  entry_named_ = true;
  has_audio_ = 1;
  const uint16_t version = reader_->U16BE();
  reader_->Skip(6);  // revision level, vendor
  AudioFormatRecord format;
  format.channels = reader_->U16BE();
  format.bits_per_sample = reader_->U16BE();
  reader_->U16BE();  // compression id
  // Packet size and the integer part of the rate: the rate itself whenever
  // the packet size is 0, as it is in the descriptions writers produce.
  uint32_t rate = reader_->U32BE();
  if (version == kSoundVersion2) {
    reader_->Skip(2);  // the rate's fraction
    ReadSoundVersion2(&format.channels, &format.bits_per_sample, &rate);
  } else {
    reader_->Skip(version == kSoundVersion1 ? 2 + kSoundVersion1Bytes : 2);
  }
  format.samples_per_sec = rate;
  format.block_align =
      static_cast<uint16_t>(uint32_t{format.channels} * format.bits_per_sample / 8);
  format.avg_bytes_per_sec = format.block_align * rate;
  SetAudioFormat(store_, format);
  store_.SetString(TAV_PROP_AUDIO_CODEC, QtCodecName(entry.type, code_text_));
  const SoundDetails details = ReadSoundDetails(entry);
  NoteSoundEntry(format, details);
  SetSoundBitRate(details, IsUncompressedSound(entry.type), format.bits_per_sample * rate);
}

int32_t QuickTimeParser::Complete() {
  if (has_video_ == 0 && has_audio_ == 0) return kFail;
  store_.SetInt32(TAV_PROP_HAS_VIDEO, has_video_);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, has_audio_);
  store_.SetInt32(TAV_PROP_SEEKABLE, 1);
  if (camera_format_ == 0) store_.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_QUICKTIME);
  // An inflated movie box leaves the bit rate to the file around it.
  if (compressed_depth_ == 0) SetWholeFileBitRate();
  return kOk;
}

}  // namespace tav
