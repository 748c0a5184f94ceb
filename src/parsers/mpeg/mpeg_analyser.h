// Binding to the optional external MPEG analyser library.  When the library
// is installed and exports all fifteen entry points, it describes MPEG files
// in place of the stream parser's own scan.  The library is looked up by its
// plain file name through the platform's search order.
#pragma once

#include <cstdint>

#include "io/reader.h"
#include "parsers/mpeg/mpeg_stream_state.h"
#include "platform/platform.h"

namespace tav {

// The analyser's handle for one opened file; 0 when none.
using AnalyserHandle = uintptr_t;

// The entry points, in the order they are resolved.  Every output is cleared
// before a call, so an entry point that writes nothing yields 0.
extern "C" {
using CrvCreateFn = AnalyserHandle (*)(const wchar_t* path);
using CrvReleaseFn = int32_t (*)(AnalyserHandle handle);
using CrvGetProgramCountsFn = int32_t (*)(AnalyserHandle handle, int32_t* count, int32_t reserved);
// kind 256: video streams, 512: audio streams.
using CrvGetStreamCountsFn = int32_t (*)(AnalyserHandle handle, int32_t kind, int32_t* count,
                                         int32_t reserved);
using CrvGetFrameRateFn = int32_t (*)(AnalyserHandle handle, double* fps, int32_t, int32_t);
// Bit rates in bit/s, sizes in pixels.
using CrvGetValueFn = int32_t (*)(AnalyserHandle handle, uint32_t* value, int32_t, int32_t);
using CrvGetAspectRatioFn = int32_t (*)(AnalyserHandle handle, uint32_t* x, uint32_t* y, int32_t,
                                        int32_t);
// Fills an 18-byte audio format record.
using CrvGetWaveFormatFn = int32_t (*)(AnalyserHandle handle, uint8_t* record, int32_t, int32_t);
using CrvGetMediaTypeFn = int32_t (*)(AnalyserHandle handle, Guid* subtype, int32_t, int32_t);
// 100-nanosecond units.
using CrvGetDurationFn = int32_t (*)(AnalyserHandle handle, int64_t* duration, int32_t, int32_t,
                                     int32_t);
// Points *data at the query's value, or leaves it null.
using CrvGetPropertyFn = int32_t (*)(AnalyserHandle handle, int32_t query, int32_t* a,
                                     const void** data, int32_t* b, int32_t, int32_t);
}

constexpr int32_t kAnalyserVideoStreams = 256;
constexpr int32_t kAnalyserAudioStreams = 512;
constexpr int32_t kAnalyserQuery16 = 16;
constexpr int32_t kAnalyserQuery32 = 32;
constexpr int32_t kAnalyserEntryPoints = 15;

// The loaded library and its entry points.  Loads nothing by itself; a
// binding that was loaded is unloaded at destruction.
class AnalyserBinding {
 public:
  AnalyserBinding() = default;
  ~AnalyserBinding() { UnloadAnalyser(); }
  AnalyserBinding(const AnalyserBinding&) = delete;
  AnalyserBinding& operator=(const AnalyserBinding&) = delete;

  // Loads the library and resolves the entry points; complete() tells
  // whether all fifteen were found.  An incomplete library stays loaded
  // until UnloadAnalyser but is never called.
  void LoadAnalyser();
  // Releases the analyser handle (also a zero one), unloads the library and
  // clears the binding.
  void UnloadAnalyser();
  bool complete() const { return complete_; }

  // Describes the file named by the source through the analyser: the
  // properties, and the subtype in the context's state.  The context's
  // reader is used for the transport stream recognitions.
  bool ProbeWithAnalyser(Reader* source, MpegScanContext& ctx);

 private:
  void Clear();

  platform::LibraryHandle library_ = nullptr;
  AnalyserHandle handle_ = 0;
  CrvCreateFn create_ = nullptr;
  CrvReleaseFn release_ = nullptr;
  CrvGetProgramCountsFn get_program_counts_ = nullptr;
  CrvGetStreamCountsFn get_stream_counts_ = nullptr;
  CrvGetFrameRateFn get_frame_rate_ = nullptr;
  CrvGetValueFn get_video_bit_rate_ = nullptr;
  CrvGetValueFn get_audio_bit_rate_ = nullptr;
  CrvGetAspectRatioFn get_aspect_ratio_ = nullptr;
  CrvGetValueFn get_width_ = nullptr;
  CrvGetValueFn get_height_ = nullptr;
  CrvGetWaveFormatFn get_wave_format_ = nullptr;
  CrvGetMediaTypeFn get_audio_media_type_ = nullptr;
  CrvGetMediaTypeFn get_video_media_type_ = nullptr;
  CrvGetDurationFn get_duration_ = nullptr;
  CrvGetPropertyFn get_property_ = nullptr;
  bool complete_ = false;
};

// Display names for the analyser's media subtypes ("Unknown" for others);
// the video lookup also gives the subtype code, or 0 to keep the current one.
const char16_t* AnalyserAudioName(const Guid& subtype);
const char16_t* AnalyserVideoName(const Guid& subtype, int32_t* subtype_code);

}  // namespace tav
