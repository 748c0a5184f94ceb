// POSIX implementation of the platform services.  Paths arrive as UTF-16 and
// are handed to the file system as UTF-8, lone surrogates U+DC80-U+DCFF as the
// single bytes they stand for.  "The ANSI code page" is UTF-8 when
// the bytes are valid UTF-8 and Windows-1252 otherwise.
#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "platform/unicode.h"

namespace tav::platform {
namespace {

size_t Length(const char16_t* text) {
  size_t n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return n;
}

std::string Utf16ToUtf8(const char16_t* text) {
  return text == nullptr ? std::string() : unicode::Utf16ToUtf8(text, Length(text));
}

// Windows-1252 code points for the bytes 0x80-0x9F; the rest equal Latin-1.
// Undefined positions map to the C1 control of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t Cp1252ToUtf16(unsigned char b) {
  return (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
}

struct PosixLock {
  pthread_mutex_t mutex;
};

}  // namespace

FileHandle OpenFileForReading(const char16_t* path, uint64_t* size) {
  if (path == nullptr) return kInvalidFile;
  const std::string name = unicode::Utf16ToFileName(path, Length(path));
  // Without O_NONBLOCK, opening a FIFO that has no writer waits for one for
  // ever; with it the open returns at once and the type check below refuses
  // everything but a regular file (directories, FIFOs, devices, sockets).
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidFile;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kInvalidFile;
  }
  // O_NONBLOCK does nothing to reads of a regular file, so it stays.  The
  // reader asks for the blocks it needs wherever they lie: the kernel's
  // read-ahead, which would pull megabytes behind each of them from a cold
  // disk, is turned off for this descriptor.
#ifdef POSIX_FADV_RANDOM
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
#endif
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) ::close(static_cast<int>(file));
}

bool GetFileSize(FileHandle file, uint64_t* size) {
  struct stat st;
  if (file == kInvalidFile || ::fstat(static_cast<int>(file), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool ReadFileAt(FileHandle file, uint64_t offset, void* dst, uint32_t length, uint32_t* got) {
  *got = 0;
  if (file == kInvalidFile || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  ssize_t n;
  do {
    n = ::pread(static_cast<int>(file), dst, length, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  *got = static_cast<uint32_t>(n);
  return true;
}

std::u16string AnsiToUtf16(const char* text, size_t length) {
  std::u16string out;
  if (text == nullptr) return out;
  size_t n = 0;
  while (n < length && text[n] != 0) ++n;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (unicode::DecodeUtf8(bytes, n, &out)) return out;
  out.clear();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(Cp1252ToUtf16(bytes[i]));
  return out;
}

std::string Utf16ToAnsi(const char16_t* text) {
  return Utf16ToUtf8(text);
}

void UpperCase(char16_t* text) {
  if (text == nullptr) return;
  for (; *text != 0; ++text) {
    const char16_t c = *text;
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
      *text = c - 0x20;
    else if (c == 0xFF)
      *text = 0x178;
  }
}

std::wstring Utf16ToWide(const char16_t* text) {
  std::wstring out;
  if (text == nullptr) return out;
  const size_t n = Length(text);
  for (size_t i = 0; i < n;) out.push_back(static_cast<wchar_t>(unicode::NextUtf16(text, n, i)));
  return out;
}

std::u16string WideToUtf16(const wchar_t* text) {
  std::u16string out;
  if (text == nullptr) return out;
  for (; *text != 0; ++text) {
    const auto cp = static_cast<char32_t>(*text);
    unicode::AppendUtf16(out, (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ? 0xFFFD : cp);
  }
  return out;
}

namespace {

// The UTF-8 locale of every conversion, made once for the process and never
// freed: a copy of the process-wide locale at first use with only the
// character type switched, so that number and message conventions stay the
// host's.  Null when the system has no UTF-8 locale.
locale_t Utf8Locale() {
  static const locale_t made = [] {
    locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
    if (base == static_cast<locale_t>(0)) return base;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, name, base);
      if (utf8 != static_cast<locale_t>(0)) return utf8;  // base now belongs to utf8
    }
    ::freelocale(base);
    return static_cast<locale_t>(0);
  }();
  return made;
}

}  // namespace

ScopedUtf8Locale::ScopedUtf8Locale() {
  const locale_t utf8 = Utf8Locale();
  if (utf8 == static_cast<locale_t>(0)) return;
  previous_ = ::uselocale(utf8);
  own_ = utf8;
}

ScopedUtf8Locale::~ScopedUtf8Locale() {
  if (own_ == nullptr) return;
  ::uselocale(static_cast<locale_t>(previous_));
}

LibraryHandle LoadLibraryAt(const char16_t* path) {
  if (path == nullptr) return nullptr;
  const std::string name = unicode::Utf16ToFileName(path, Length(path));
  if (name.empty()) return nullptr;
  return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

LibraryHandle LoadLibraryByName(const char16_t* name) {
  // dlopen searches the library path for a name without a slash.
  return LoadLibraryAt(name);
}

void* FindSymbol(LibraryHandle library, const char* name) {
  return library == nullptr ? nullptr : ::dlsym(library, name);
}

void UnloadLibrary(LibraryHandle library) {
  if (library != nullptr) ::dlclose(library);
}

std::u16string ExecutableDirectory() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return unicode::FileNameToUtf16(path.data(), path.size());
}

std::u16string EnvironmentText(const char* name) {
  const char* value = ::secure_getenv(name);
  if (value == nullptr) return {};
  return AnsiToUtf16(value, std::strlen(value));
}

uint64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

const char16_t* MediaInfoLibraryName() {
  return u"libmediainfo.so.0";
}
const char16_t* MpegAnalyserLibraryName() {
  return u"libcorvid.so";
}

Lock::Lock() {
  static_assert(sizeof(PosixLock) <= sizeof(storage_), "lock storage too small");
  auto* lock = new (storage_) PosixLock;
  pthread_mutex_init(&lock->mutex, nullptr);
}

Lock::~Lock() {
  pthread_mutex_destroy(&reinterpret_cast<PosixLock*>(storage_)->mutex);
}

void Lock::Enter() {
  pthread_mutex_lock(&reinterpret_cast<PosixLock*>(storage_)->mutex);
}

void Lock::Leave() {
  pthread_mutex_unlock(&reinterpret_cast<PosixLock*>(storage_)->mutex);
}

}  // namespace tav::platform
