// The binding to the MediaInfo library, loaded at run time through its C
// interface.  The library is looked for in one directory only, by full path:
// for the process-wide binding, the directory of the running program's
// executable.  It counts as loaded only when all 25 entry points of the
// interface resolve; once loaded it is never released.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// The library's calling convention: stdcall on 32-bit x86 Windows.
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define TAV_MEDIAINFO_CALL __stdcall
#else
#define TAV_MEDIAINFO_CALL
#endif

namespace tav {

// The kinds of stream that MediaInfo reports fields for.
enum class MediaInfoStream : int32_t {
  kGeneral = 0,
  kVideo = 1,
  kAudio = 2,
  kText = 3,
  kImage = 5
};

// The C interface, in the order in which its names are resolved.  Text is the
// platform's wide text; the enumerations of the interface are C enums (int).
struct MediaInfoEntryPoints {
  void*(TAV_MEDIAINFO_CALL* New)();
  void*(TAV_MEDIAINFO_CALL* ListNew)();
  void(TAV_MEDIAINFO_CALL* Delete)(void* handle);
  void(TAV_MEDIAINFO_CALL* ListDelete)(void* handle);
  size_t(TAV_MEDIAINFO_CALL* Open)(void* handle, const wchar_t* path);
  size_t(TAV_MEDIAINFO_CALL* ListOpen)(void* handle, const wchar_t* path, int options);
  size_t(TAV_MEDIAINFO_CALL* OpenBufferInit)(void* handle, uint64_t file_size,
                                             uint64_t file_offset);
  size_t(TAV_MEDIAINFO_CALL* OpenBufferContinue)(void* handle, uint8_t* buffer, size_t size);
  uint64_t(TAV_MEDIAINFO_CALL* OpenBufferContinueGoToGet)(void* handle);
  size_t(TAV_MEDIAINFO_CALL* OpenBufferFinalize)(void* handle);
  void(TAV_MEDIAINFO_CALL* Close)(void* handle);
  void(TAV_MEDIAINFO_CALL* ListClose)(void* handle, size_t file);
  const wchar_t*(TAV_MEDIAINFO_CALL* Inform)(void* handle, size_t reserved);
  const wchar_t*(TAV_MEDIAINFO_CALL* ListInform)(void* handle, size_t file, size_t reserved);
  const wchar_t*(TAV_MEDIAINFO_CALL* GetI)(void* handle, int stream_kind, size_t stream_number,
                                           size_t parameter, int info_kind);
  const wchar_t*(TAV_MEDIAINFO_CALL* ListGetI)(void* handle, size_t file, int stream_kind,
                                               size_t stream_number, size_t parameter,
                                               int info_kind);
  const wchar_t*(TAV_MEDIAINFO_CALL* Get)(void* handle, int stream_kind, size_t stream_number,
                                          const wchar_t* parameter, int info_kind, int search_kind);
  const wchar_t*(TAV_MEDIAINFO_CALL* ListGet)(void* handle, size_t file, int stream_kind,
                                              size_t stream_number, const wchar_t* parameter,
                                              int info_kind, int search_kind);
  const wchar_t*(TAV_MEDIAINFO_CALL* Option)(void* handle, const wchar_t* name,
                                             const wchar_t* value);
  const wchar_t*(TAV_MEDIAINFO_CALL* ListOption)(void* handle, const wchar_t* name,
                                                 const wchar_t* value);
  size_t(TAV_MEDIAINFO_CALL* StateGet)(void* handle);
  size_t(TAV_MEDIAINFO_CALL* ListStateGet)(void* handle);
  size_t(TAV_MEDIAINFO_CALL* CountGet)(void* handle, int stream_kind, size_t stream_number);
  size_t(TAV_MEDIAINFO_CALL* ListCountGet)(void* handle, size_t file, int stream_kind,
                                           size_t stream_number);
  size_t(TAV_MEDIAINFO_CALL* ListCountGetFiles)(void* handle);
};

class MediaInfoBinding {
 public:
  // A binding to the library file of the platform's name inside directory
  // (with its trailing separator), or to the file override names when it is
  // not empty.  Nothing is loaded until EnsureLoaded.  The clock dates failed
  // lookups (a test passes its own).
  explicit MediaInfoBinding(std::u16string directory, std::u16string override_path = {},
                            uint64_t (*clock)() = platform::MonotonicMilliseconds);
  MediaInfoBinding(const MediaInfoBinding&) = delete;
  MediaInfoBinding& operator=(const MediaInfoBinding&) = delete;

  // The binding of the whole process: the library beside the executable, or
  // the file that the environment variable TAV_MEDIAINFO_LIBRARY names (read
  // once, when the binding is made).
  static MediaInfoBinding& ForProcess();

  // Loads the library unless it is loaded; true when it is loaded now.  A
  // failed load leaves nothing behind; it is tried afresh by the first call
  // after the memo's hold time (about a second).
  // Safe to call from several threads at once: the library is bound once,
  // and no caller sees a partly filled binding.
  bool EnsureLoaded();
  bool loaded() const { return loaded_.load(std::memory_order_acquire); }
  // How many times the library was bound: 0 or 1.
  int32_t loads() const { return loads_.load(std::memory_order_acquire); }

  // The calls the adapter makes, valid only once loaded.  Text is converted
  // between UTF-16 and the library's wide text here.
  // A new analysis handle with the legacy field names switched on (the
  // "Codec" and "Resolution" fields are empty otherwise), or null.
  void* NewHandle() const;
  void DeleteHandle(void* handle) const;
  // Opens and analyses the file; the path reaches the file system as UTF-8
  // whatever the host's locale.
  bool Open(void* handle, const char16_t* path) const;
  // The text of the named field of the first stream of the kind; empty when
  // there is none.
  std::u16string Get(void* handle, MediaInfoStream kind, const char16_t* name) const;
  // The same of the stream of the kind with that number (0 the first).
  std::u16string Get(void* handle, MediaInfoStream kind, size_t number, const char16_t* name) const;
  std::u16string Option(void* handle, const char16_t* name, const char16_t* value) const;
  void Close(void* handle) const;

 private:
  bool Load();

  const std::u16string directory_;
  const std::u16string override_path_;
  platform::Lock lock_;  // serialises loading
  uint64_t (*const clock_)();
  platform::MissingLibraryMemo missing_;
  MediaInfoEntryPoints api_{};
  platform::LibraryHandle library_ = nullptr;
  std::atomic<bool> loaded_{false};  // set once api_ is complete, never cleared
  std::atomic<int32_t> loads_{0};
};

}  // namespace tav
