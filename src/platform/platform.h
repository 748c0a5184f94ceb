// The services the library takes from the operating system.  Every call into
// the platform (files, text conversion, dynamic libraries, locks) goes through
// this interface; the implementations live in posix/ and win32/.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tav::platform {

// ---- Files -----------------------------------------------------------------

using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

// Opens an existing file read-only, shared with other readers.  The path is
// UTF-16.  Returns kInvalidFile on failure.  When size is given, the file's
// size is stored there (0 when it cannot be told), from what the open learnt
// where it learns it.
FileHandle OpenFileForReading(const char16_t* path, uint64_t* size = nullptr);
void CloseFile(FileHandle file);
// Total size; false when it cannot be determined.
bool GetFileSize(FileHandle file, uint64_t* size);
// One read of up to length bytes at offset; *got may be short only at the end
// of the file or on error.  Returns false on a platform error.
bool ReadFileAt(FileHandle file, uint64_t offset, void* dst, uint32_t length, uint32_t* got);

// ---- Text ------------------------------------------------------------------

// Converts 8-bit text in the system's ANSI code page to UTF-16.  Conversion
// stops at the first zero byte or after length bytes.
std::u16string AnsiToUtf16(const char* text, size_t length);
// Converts UTF-16 to the ANSI code page; characters it cannot hold become '?'.
std::string Utf16ToAnsi(const char16_t* text);
// ASCII case-insensitive comparison: <0, 0, >0.  Case-insensitive for ASCII
// letters only, like the C run time's default wide comparison; digits, '-'
// and other characters must match exactly.  Inline: the extension and codec
// tables compare each name with dozens of rows.
constexpr char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline int CompareNoCase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const char16_t ca = AsciiLower(*a);
    const char16_t cb = AsciiLower(*b);
    if (ca != cb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
  }
}
// Equality of two byte strings, case-insensitive for ASCII letters only.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}
// Upper-cases the text in place.
void UpperCase(char16_t* text);

// The platform's own wide text (32-bit wchar_t on POSIX, 16-bit on Windows).
std::wstring Utf16ToWide(const char16_t* text);
std::u16string WideToUtf16(const wchar_t* text);

// While it lives, the calling thread converts between wide and multibyte text
// (paths included) as UTF-8, whatever the process-wide locale; other threads
// and the process-wide locale are left alone.  Nothing to do where the
// platform's file interface takes wide text.
class ScopedUtf8Locale {
 public:
  ScopedUtf8Locale();
  ~ScopedUtf8Locale();
  ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
  ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

 private:
  void* previous_ = nullptr;  // the thread's locale before
  void* own_ = nullptr;       // the process's UTF-8 locale, or null when there is none
};

// ---- Dynamic libraries ------------------------------------------------------

using LibraryHandle = void*;
// Loads a library by full path.  Null on failure.
LibraryHandle LoadLibraryAt(const char16_t* path);
// Loads a library by file name through the platform's search order, with the
// platform's error dialogs suppressed.  Null on failure.
LibraryHandle LoadLibraryByName(const char16_t* name);
void* FindSymbol(LibraryHandle library, const char* name);
void UnloadLibrary(LibraryHandle library);

// Directory of the running program's executable, with a trailing separator;
// empty when unknown.
std::u16string ExecutableDirectory();

// The value of the environment variable, as UTF-16; empty when it is unset,
// or when the process runs with raised privileges (set-user-ID and the like),
// where the environment is not the caller's to trust.
std::u16string EnvironmentText(const char* name);

// File names of the optional outside libraries on this platform.
const char16_t* MediaInfoLibraryName();
const char16_t* MpegAnalyserLibraryName();

// ---- Clock -----------------------------------------------------------------

// Milliseconds on a clock that only moves forward (not the time of day).
uint64_t MonotonicMilliseconds();

// Remembers that a library was looked for and not found, so that a lookup
// that would fail again is not repeated on every open; after the hold time a
// library installed meanwhile is found by the next lookup.  Safe from several
// threads: each lookup reads and writes one atomic stamp.
class MissingLibraryMemo {
 public:
  static constexpr uint64_t kHoldMilliseconds = 1000;

  // Whether a lookup at now_ms is worth making.
  bool ShouldLookUp(uint64_t now_ms) const;
  // Records a failed lookup at now_ms; a found library clears the record.
  void NoteMissing(uint64_t now_ms);
  void NoteFound();

 private:
  // One past the time of the last failed lookup; 0 when none is remembered.
  std::atomic<uint64_t> missing_since_{0};
};

// ---- Locks -----------------------------------------------------------------

// A non-recursive lock (a critical section).
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void Enter();
  void Leave();

 private:
  alignas(16) unsigned char storage_[64];
};

class LockGuard {
 public:
  explicit LockGuard(Lock& lock) : lock_(lock) { lock_.Enter(); }
  ~LockGuard() { lock_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock& lock_;
};

}  // namespace tav::platform
