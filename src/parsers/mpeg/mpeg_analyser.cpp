/*
 * Finds the MPEG analyser library at run time and turns its answers about one file into properties
 * in the scan context's store. LoadAnalyser must succeed first: it fills the entry-point pointers
 * and sets the flag that ProbeWithAnalyser tests before calling through them. The probe opens the
 * file, asks for stream counts, then queries audio and video details, mapping media subtype GUIDs
 * to names through two tables. The transport stream checks run last and can replace the subtype
 * taken from the video table. The opened handle stays in the binding after the probe and is
 * released by UnloadAnalyser.
 */
#include "parsers/mpeg/mpeg_analyser.h"

#include <cstring>
#include <string>

#include "model/audio_format.h"
#include "parsers/mpeg/transport_stream.h"
#include "tav/tav.h"

namespace tav {
namespace {

struct AudioSubtype {
  Guid guid;
  const char16_t* name;
};

// Audio media subtypes, tried in this order.
constexpr AudioSubtype kAudioSubtypes[] = {
    {{0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, u"MPEG-1"},
    {{0x00000050, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, u"MPEG-1"},
    {{0xE06D802B, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}, u"MPEG-2"},
    {{0x9A4BA8AE, 0x83A0, 0x4994, {0xA6, 0x70, 0x12, 0xEC, 0x1E, 0x63, 0x6F, 0x6A}}, u"MPEG-4"},
    {{0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}},
     u"Dolby Digital"},
    {{0x71CFA727, 0x37E4, 0x404A, {0xAE, 0xC0, 0x34, 0x84, 0x25, 0x32, 0xEF, 0xF7}},
     u"Dolby Digital"},
    {{0xD3558EA4, 0x34D1, 0x47F3, {0xA3, 0x34, 0x50, 0x6D, 0x82, 0x1F, 0x38, 0x96}}, u"AAC LC"},
    {{0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, u"ADTS AAC"},
    {{0xEFBCEDF6, 0xF9A9, 0x4134, {0xBB, 0xDC, 0xC7, 0xF1, 0x29, 0x86, 0xB6, 0x28}}, u"BSAC"},
    {{0xE06D8032, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}, u"DVD LPCM"},
    {{0x697AD091, 0x7F64, 0x43CC, {0x86, 0xB0, 0x5D, 0x19, 0x0A, 0x37, 0x2E, 0x2E}}, u"BD LPCM"},
    {{0x0E862B31, 0x1466, 0x4EFD, {0x91, 0xF9, 0x3D, 0x99, 0x3D, 0x3C, 0x04, 0x52}}, u"HDDVD LPCM"},
};

// Several names can share one subtype code: H.264, VC1 and MPEG-4 rows all carry the MPEG-2 code,
// so the code alone does not identify the codec.
struct VideoSubtype {
  Guid guid;
  const char16_t* name;
  int32_t subtype;
};

// Video media subtypes, tried in this order.
constexpr VideoSubtype kVideoSubtypes[] = {
    {{0xE436EB81, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}},
     u"MPEG-1",
     kMpegSubtypeMpeg1},
    {{0xE436EB80, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}},
     u"MPEG-1",
     kMpegSubtypeMpeg1},
    {{0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}},
     u"MPEG-2",
     kMpegSubtypeMpeg2},
    {{0x629B40AD, 0xAD74, 0x4EF4, {0xA9, 0x85, 0xF0, 0xC8, 0xD9, 0x2E, 0x5E, 0xCA}},
     u"VC1",
     kMpegSubtypeMpeg2},
    {{0x6F29D2AD, 0xE130, 0x45AA, {0xB4, 0x2F, 0xF6, 0x23, 0xAD, 0x35, 0x4A, 0x90}},
     u"H.264",
     kMpegSubtypeMpeg2},
    {{0x5634504D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
     u"MPEG-4",
     kMpegSubtypeMpeg2},
};

constexpr int64_t kDurationUnitsPerMs = 10000;  // 100-ns units

// Fn is deduced from the member passed in, and the cast is unchecked, so the exported name must
// match that member's signature. *out is written even on failure, as null.
template <typename Fn>
bool Resolve(platform::LibraryHandle library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(platform::FindSymbol(library, name));
  return *out != nullptr;
}

}  // namespace

// Returns string literals, which the caller may keep without freeing.
const char16_t* AnalyserAudioName(const Guid& subtype) {
  for (const AudioSubtype& s : kAudioSubtypes)
    if (s.guid == subtype) return s.name;
  return u"Unknown";
}

// Writes *subtype_code on both paths, so the caller need not preset it; an unlisted GUID gives
// kMpegSubtypeNone along with the name "Unknown".
const char16_t* AnalyserVideoName(const Guid& subtype, int32_t* subtype_code) {
  for (const VideoSubtype& s : kVideoSubtypes) {
    if (s.guid == subtype) {
      *subtype_code = s.subtype;
      return s.name;
    }
  }
  *subtype_code = kMpegSubtypeNone;
  return u"Unknown";
}

// Only forgets the pointers and the handle; it releases nothing, so the handle and library must be
// let go first. A new entry point has to be reset here too.
void AnalyserBinding::Clear() {
  library_ = nullptr;
  handle_ = 0;
  create_ = nullptr;
  release_ = nullptr;
  get_program_counts_ = nullptr;
  get_stream_counts_ = nullptr;
  get_frame_rate_ = nullptr;
  get_video_bit_rate_ = nullptr;
  get_audio_bit_rate_ = nullptr;
  get_aspect_ratio_ = nullptr;
  get_width_ = nullptr;
  get_height_ = nullptr;
  get_wave_format_ = nullptr;
  get_audio_media_type_ = nullptr;
  get_video_media_type_ = nullptr;
  get_duration_ = nullptr;
  get_property_ = nullptr;
  complete_ = false;
}

void AnalyserBinding::LoadAnalyser() {
  // The library search is the loader's, under its lock: an absent analyser
  // is looked for again only after the memo's hold time.
  static platform::MissingLibraryMemo missing;
  // Drops any earlier library and handle first, so loading twice does not leak them, and every
  // early return below leaves complete_ false.
  UnloadAnalyser();
  if (!missing.ShouldLookUp(platform::MonotonicMilliseconds())) return;
  library_ = platform::LoadLibraryByName(platform::MpegAnalyserLibraryName());
  if (library_ == nullptr) {
    missing.NoteMissing(platform::MonotonicMilliseconds());
    return;
  }
  missing.NoteFound();
  // Every name is looked up, also after one is missing.
  int32_t found = 0;
  // Each bool adds 0 or 1 to the count, so the number of these lines must equal
  // kAnalyserEntryPoints; with 14 of 15 found, complete_ stays false.
  found += Resolve(library_, "CRV_Create", &create_);
  found += Resolve(library_, "CRV_Release", &release_);
  found += Resolve(library_, "CRV_GetProgramCounts", &get_program_counts_);
  found += Resolve(library_, "CRV_GetStreamCounts", &get_stream_counts_);
  found += Resolve(library_, "CRV_GetFrameRate", &get_frame_rate_);
  found += Resolve(library_, "CRV_GetVideoBitRate", &get_video_bit_rate_);
  found += Resolve(library_, "CRV_GetAudioBitRate", &get_audio_bit_rate_);
  found += Resolve(library_, "CRV_GetAspectRatio", &get_aspect_ratio_);
  found += Resolve(library_, "CRV_GetWidth", &get_width_);
  found += Resolve(library_, "CRV_GetHeight", &get_height_);
  found += Resolve(library_, "CRV_GetWaveFormat", &get_wave_format_);
  found += Resolve(library_, "CRV_GetAudioMediaType", &get_audio_media_type_);
  found += Resolve(library_, "CRV_GetVideoMediaType", &get_video_media_type_);
  found += Resolve(library_, "CRV_GetDuration", &get_duration_);
  found += Resolve(library_, "CRV_GetProperty", &get_property_);
  complete_ = found == kAnalyserEntryPoints;
}

// The handle goes first because release_ points into the library's code, which is gone after
// unloading. The final Clear makes a second call, such as the destructor's, do nothing further.
void AnalyserBinding::UnloadAnalyser() {
  if (release_ != nullptr) release_(handle_);
  if (library_ != nullptr) platform::UnloadLibrary(library_);
  Clear();
}

bool AnalyserBinding::ProbeWithAnalyser(Reader* source, MpegScanContext& ctx) {
  if (!complete_ || source == nullptr) return false;
  const std::wstring path = platform::Utf16ToWide(source->GetName());
  handle_ = create_(path.c_str());
  if (handle_ == 0) return false;

  int32_t video_count = 0, audio_count = 0;
  get_stream_counts_(handle_, kAnalyserVideoStreams, &video_count, 0);
  get_stream_counts_(handle_, kAnalyserAudioStreams, &audio_count, 0);
  // Nothing has been written to the store or state up to here, so a false return leaves the
  // context untouched.
  if (video_count == 0 && audio_count == 0) return false;

  PropertyStore& store = ctx.store;
  int64_t duration = 0;
  get_duration_(handle_, &duration, 0, 0, 1);
  // Whole milliseconds, the remainder dropped: 90,005,000 units of 100 ns become 9000 ms.
  store.SetUInt32(TAV_PROP_DURATION, static_cast<uint32_t>(duration / kDurationUnitsPerMs));
  store.SetUInt32(TAV_PROP_FORMAT_CODE, TAV_FORMAT_MPEG_STREAM);

  if (audio_count != 0) {
    uint32_t bit_rate = 0;
    get_audio_bit_rate_(handle_, &bit_rate, 0, 0);
    store.SetUInt32(TAV_PROP_AUDIO_BIT_RATE, bit_rate);
    uint8_t record[kAudioFormatRecordSize] = {};
    get_wave_format_(handle_, record, 0, 0);
    SetAudioFormat(store, DecodeAudioFormat(record));
    store.SetInt32(TAV_PROP_HAS_AUDIO, 1);
    Guid subtype = {};
    get_audio_media_type_(handle_, &subtype, 0, 0);
    store.SetString(TAV_PROP_AUDIO_CODEC, AnalyserAudioName(subtype));
  }

  if (video_count != 0) {
    store.SetInt32(TAV_PROP_HAS_VIDEO, 1);
    uint32_t width = 0, height = 0, bit_rate = 0;
    get_width_(handle_, &width, 0, 0);
    get_height_(handle_, &height, 0, 0);
    // Sizes are kept in 16 bits; a width of 40000 is stored as -25536 and gives 40000 again when
    // read back as unsigned.
    store.SetInt16(TAV_PROP_WIDTH, static_cast<int16_t>(width));
    store.SetInt16(TAV_PROP_HEIGHT, static_cast<int16_t>(height));
    get_video_bit_rate_(handle_, &bit_rate, 0, 0);
    store.SetUInt32(TAV_PROP_VIDEO_BIT_RATE, bit_rate);
    double frame_rate = 0;
    get_frame_rate_(handle_, &frame_rate, 0, 0);
    store.SetDouble(TAV_PROP_FRAME_RATE, frame_rate);
    uint32_t x = 0, y = 0;
    get_aspect_ratio_(handle_, &x, &y, 0, 0);
    // The cast keeps the fraction: 16 and 9 give about 1.78, where integer division would give 1.
    // With y at zero no ratio is stored.
    if (y != 0) store.SetDouble(TAV_PROP_ASPECT_RATIO, static_cast<double>(x) / y);
    Guid subtype = {};
    get_video_media_type_(handle_, &subtype, 0, 0);
    int32_t code = kMpegSubtypeNone;
    store.SetString(TAV_PROP_VIDEO_CODEC, AnalyserVideoName(subtype, &code));
    // An unrecognised video subtype keeps whatever subtype the state already held.
    if (code != kMpegSubtypeNone) ctx.state.subtype = code;

    int32_t a = 0, b = 0;
    const void* data = nullptr;
    get_property_(handle_, kAnalyserQuery16, &a, &data, &b, 0, 0);
    // The value is copied out with memcpy, so the pointer needs no particular alignment. On null
    // the state's earlier value stays and is the one stored below, cut to its low 16 bits.
    if (data != nullptr) {
      int32_t value;
      std::memcpy(&value, data, sizeof(value));
      ctx.state.analyser_value = value;
    }
    store.SetInt16(TAV_PROP_ANALYSER_VALUE_16, static_cast<int16_t>(ctx.state.analyser_value));
    // Reset because a query may leave data null; otherwise the first query's pointer would be read
    // again as the second answer.
    a = 0, b = 0;
    data = nullptr;
    get_property_(handle_, kAnalyserQuery32, &a, &data, &b, 0, 0);
    if (data != nullptr) {
      int16_t value;
      std::memcpy(&value, data, sizeof(value));
      store.SetInt16(TAV_PROP_ANALYSER_VALUE_32, value);
    }
  }

  // The signature check runs only once a packet size was detected. This comes after the video
  // block so that broadcast overrides the table's code, and it also applies to files with audio
  // only.
  if (DetectPacketSize(ctx.reader, ctx.state) && CheckBroadcastSignature(ctx.reader, ctx.state))
    ctx.state.subtype = kMpegSubtypeBroadcast;
  if (ctx.state.subtype != kMpegSubtypeNone)
    store.SetUInt32(TAV_PROP_SUBTYPE_CODE, static_cast<uint32_t>(ctx.state.subtype));
  return true;
}

}  // namespace tav
