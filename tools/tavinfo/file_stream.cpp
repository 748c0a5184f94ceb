/*
 * Gives the library a file to read through a stream with a size, a read and a seek. The
 * constructor opens the file and measures it once; after that position_ alone says where the next
 * read starts. Seek only changes that number, and Read moves the real file pointer to it before
 * reading.
 */
#include "file_stream.h"

#include <cstdint>
#include <cwchar>

#include "text.h"

namespace tavinfo {
namespace {

bool SeekTo(std::FILE* file, uint64_t position) {
#if defined(_WIN32)
  return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

std::FILE* OpenForReading(const std::u16string& path) {
#if defined(_WIN32)
  const std::wstring wide(path.begin(), path.end());  // wchar_t is UTF-16 here
  return _wfopen(wide.c_str(), L"rb");
#else
  return std::fopen(Utf16ToUtf8(path).c_str(), "rb");
#endif
}

}  // namespace

FileStream::FileStream(const std::u16string& path) : path_(path) {
  file_ = OpenForReading(path);
  if (file_ == nullptr) return;
#if defined(_WIN32)
  const bool at_end = _fseeki64(file_, 0, SEEK_END) == 0;
  const int64_t end = at_end ? _ftelli64(file_) : -1;
#else
  const bool at_end = fseeko(file_, 0, SEEK_END) == 0;
  const int64_t end = at_end ? static_cast<int64_t>(ftello(file_)) : -1;
#endif
  // Zero stands both for an empty file and for one whose end could not be found; Read then returns
  // 0 at once.
  size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
  SeekTo(file_, 0);
}

FileStream::~FileStream() {
  if (file_ != nullptr) std::fclose(file_);
}

uint64_t FileStream::GetSize() {
  return size_;
}

int32_t FileStream::Read(void* dst, uint32_t length, uint32_t* got) {
  if (file_ == nullptr || position_ >= size_ || length == 0) return 0;
  if (!SeekTo(file_, position_)) return 0;
  const size_t n = std::fread(dst, 1, length, file_);
  position_ += n;
  *got = static_cast<uint32_t>(n);
  return n > 0 ? 1 : 0;
}

int32_t FileStream::Seek(int64_t offset, int32_t origin) {
  return SeekPosition(&position_, size_, offset, origin);
}

// With size 100, origin 2 and offset -10 give 90, while offset -101 would give -1 and is refused,
// leaving the position as it was. An origin other than 0, 1 or 2 is refused too.
int32_t SeekPosition(uint64_t* position, uint64_t size, int64_t offset, int32_t origin) {
  int64_t base;
  switch (origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = static_cast<int64_t>(*position);
      break;
    case 2:
      base = static_cast<int64_t>(size);
      break;
    default:
      return 0;
  }
  // Like a file: any position from 0 on, also beyond the end.
  if (offset < 0 ? base + offset < 0 : base > INT64_MAX - offset) return 0;
  *position = static_cast<uint64_t>(base + offset);
  return 1;
}

}  // namespace tavinfo
