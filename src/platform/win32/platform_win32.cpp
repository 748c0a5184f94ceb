// Win32 implementation of the platform services: files through CreateFileW
// and ReadFile, text through the ANSI code page, libraries through
// LoadLibraryW, locks as critical sections.
#include <windows.h>

#include <new>

#include "platform/platform.h"

namespace tav::platform {
namespace {

// The casts between char16_t and wchar_t pointers throughout this file rely on the two types
// having the same size; text then passes to and from Win32 without conversion.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

const wchar_t* W(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

HANDLE ToHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

}  // namespace

// Sharing is for reading only, so the open fails while another handle holds the file open for
// writing, and later attempts to open it for writing fail until CloseFile.
FileHandle OpenFileForReading(const char16_t* path, uint64_t* size) {
  if (path == nullptr) return kInvalidFile;
  // No sequential-scan flag: the reader asks for scattered blocks.
  HANDLE h =
      ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kInvalidFile;
  // Only files on disk: a pipe or a character device ("NUL", "CON", a serial
  // port) is refused, as on POSIX.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return kInvalidFile;
  }
  // INVALID_HANDLE_VALUE has the value -1, the same as kInvalidFile, so a handle that passed the
  // check above cannot be mistaken for the invalid mark.
  const auto file = reinterpret_cast<FileHandle>(h);
  // A size that cannot be told does not fail the open; the caller sees 0 and still owns the
  // handle.
  if (size != nullptr && !GetFileSize(file, size)) *size = 0;
  return file;
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) ::CloseHandle(ToHandle(file));
}

bool GetFileSize(FileHandle file, uint64_t* size) {
  if (file == kInvalidFile) return false;
  DWORD high = 0;
  const DWORD low = ::GetFileSize(ToHandle(file), &high);
  // 0xFFFFFFFF is also a valid low half, for example of a file one byte short of 4 GiB, so only
  // the last error tells it from a failure.
  if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return false;
  *size = (uint64_t{high} << 32) | low;
  return true;
}

// Seeks, then reads from the handle's single file position. The two steps are not atomic, so calls
// on the same handle must not overlap.
bool ReadFileAt(FileHandle file, uint64_t offset, void* dst, uint32_t length, uint32_t* got) {
  *got = 0;
  if (file == kInvalidFile) return false;
  // The offset travels as two halves: 0x100000010 gives high 1 and low 0x10. An offset of 2^63 or
  // more turns negative here and the seek refuses it.
  LONG high = static_cast<LONG>(offset >> 32);
  const DWORD low =
      ::SetFilePointer(ToHandle(file), static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return false;
  DWORD n = 0;
  // A read that starts at or beyond the end of the file succeeds with no bytes, so the result is
  // true with *got 0.
  if (!::ReadFile(ToHandle(file), dst, length, &n, nullptr)) return false;
  *got = n;
  return true;
}

std::u16string AnsiToUtf16(const char* text, size_t length) {
  std::u16string out;
  if (text == nullptr) return out;
  size_t n = 0;
  while (n < length && text[n] != 0) ++n;
  // MultiByteToWideChar treats a length of zero as an error, so empty text returns before the
  // measuring call.
  if (n == 0) return out;
  const int units = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0);
  if (units <= 0) return out;
  out.resize(static_cast<size_t>(units));
  ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), reinterpret_cast<wchar_t*>(&out[0]),
                        units);
  return out;
}

// Measures first, then converts. The length -1 makes both calls include the terminator: "ab"
// measures 3 bytes, and the last resize leaves 2.
std::string Utf16ToAnsi(const char16_t* text) {
  std::string out;
  if (text == nullptr || text[0] == 0) return out;
  const int bytes = ::WideCharToMultiByte(CP_ACP, 0, W(text), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return out;
  out.resize(static_cast<size_t>(bytes));
  ::WideCharToMultiByte(CP_ACP, 0, W(text), -1, &out[0], bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes - 1));  // drop the terminator
  return out;
}

void UpperCase(char16_t* text) {
  if (text != nullptr) ::CharUpperW(reinterpret_cast<wchar_t*>(text));
}

// Copies the units unchanged, so a surrogate pair stays two wchar_t, where the POSIX version joins
// it into one.
std::wstring Utf16ToWide(const char16_t* text) {
  return text == nullptr ? std::wstring() : std::wstring(W(text));
}

std::u16string WideToUtf16(const wchar_t* text) {
  return text == nullptr ? std::u16string()
                         : std::u16string(reinterpret_cast<const char16_t*>(text));
}

// The file interface takes wide text, so the locale never converts a path.
ScopedUtf8Locale::ScopedUtf8Locale() {}
ScopedUtf8Locale::~ScopedUtf8Locale() {}

LibraryHandle LoadLibraryAt(const char16_t* path) {
  if (path == nullptr || path[0] == 0) return nullptr;
  return reinterpret_cast<LibraryHandle>(::LoadLibraryW(W(path)));
}

LibraryHandle LoadLibraryByName(const char16_t* name) {
  if (name == nullptr || name[0] == 0) return nullptr;
  // No "missing file" dialog boxes while the optional library is looked for.
  const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The module is kept in a variable so that the earlier error mode is restored whether or not the
  // load succeeds.
  HMODULE module = ::LoadLibraryW(W(name));
  ::SetErrorMode(previous);
  return reinterpret_cast<LibraryHandle>(module);
}

void* FindSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadLibrary(LibraryHandle library) {
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

uint64_t MonotonicMilliseconds() {
  // The performance counter is there on every version the DLL runs on and
  // does not wrap (the 32-bit tick count wraps after 49 days).
  LARGE_INTEGER frequency, now;
  if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
      !::QueryPerformanceCounter(&now))
    return 0;
  const auto ticks = static_cast<uint64_t>(now.QuadPart);
  const auto per_second = static_cast<uint64_t>(frequency.QuadPart);
  // Whole seconds and the remainder are scaled apart, because ticks * 1000 could overflow 64 bits
  // on a large count. With 10000000 ticks a second, 25000000 ticks give 2 * 1000 + 5000000 * 1000
  // / 10000000 = 2500.
  return ticks / per_second * 1000 + ticks % per_second * 1000 / per_second;
}

std::u16string ExecutableDirectory() {
  wchar_t buf[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  // A path that does not fit is cut and reported as the full buffer size; it counts as unknown,
  // since its last separator might not be the real one.
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string path(reinterpret_cast<const char16_t*>(buf), n);
  const size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return {};
  path.resize(slash + 1);
  return path;
}

std::u16string EnvironmentText(const char* name) {
  wchar_t wide_name[64] = {};
  for (size_t i = 0; name[i] != 0 && i + 1 < 64; ++i) wide_name[i] = static_cast<wchar_t>(name[i]);
  // With no buffer the call returns the size including the terminator, and 0 for an unset
  // variable.
  const DWORD n = ::GetEnvironmentVariableW(wide_name, nullptr, 0);
  if (n == 0) return {};
  std::u16string value(n, u'\0');
  const DWORD got = ::GetEnvironmentVariableW(wide_name, reinterpret_cast<wchar_t*>(&value[0]), n);
  // On success the second call returns the length without the terminator, so it is below n. A
  // result of n or more means the value grew between the calls; 0 means it is empty or gone.
  if (got == 0 || got >= n) return {};
  value.resize(got);
  return value;
}

const char16_t* MediaInfoLibraryName() {
  return u"MediaInfo.dll";
}
const char16_t* MpegAnalyserLibraryName() {
  return u"Corvid.Dll";
}

// The critical section is built inside storage_, which keeps windows.h out of the shared header.
// It must stay at that address for its whole life.
Lock::Lock() {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(storage_), "lock storage too small");
  ::InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

// No thread may hold the lock or wait for it at this point.
Lock::~Lock() {
  ::DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}

// A critical section lets its owning thread enter again, but callers must not depend on that: the
// interface promises a non-recursive lock.
void Lock::Enter() {
  ::EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}

void Lock::Leave() {
  ::LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}

}  // namespace tav::platform
