/*
 * Reads a local file as a byte source that keeps its own 64-bit position. The constructor opens
 * the path, measures the size once and rewinds; from then on a seek only moves the stored
 * position, and a read brings the C stream to it before taking bytes. When opening fails the
 * object still exists, with size 0 and the reason kept, and its reads return 0. The seek
 * arithmetic is a free function, so other sources can share it.
 */
#include "sources/file_stream.h"

#include <cstdint>
#include <cwchar>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "io/byte_source.h"
#include "output/text.h"

namespace tavinfo {
namespace {

bool SeekTo(std::FILE* file, uint64_t position) {
#if defined(_WIN32)
  return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

// Opens a regular file; anything else is refused with the reason, without
// waiting (a FIFO with no writer would block a plain open for ever).
std::FILE* OpenForReading(const std::u16string& path, FileStream::Refusal* why) {
#if defined(_WIN32)
  const std::wstring wide(path.begin(), path.end());  // wchar_t is UTF-16 here
  std::FILE* file = _wfopen(wide.c_str(), L"rb");
  *why = file == nullptr ? FileStream::Refusal::kCannotOpen : FileStream::Refusal::kNone;
  return file;
#else
  // O_NONBLOCK makes the open of a writerless FIFO return at once; O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  const int fd = ::open(FileNameBytes(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *why = FileStream::Refusal::kCannotOpen;
    return nullptr;
  }
  struct stat st;
  // Judged on the open descriptor, not the path, so the file checked is the one that will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? FileStream::Refusal::kDirectory : FileStream::Refusal::kNotRegular;
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  // After a successful fdopen, fclose closes the descriptor too; only on failure must it be closed
  // here.
  if (file == nullptr) {
    ::close(fd);
    *why = FileStream::Refusal::kCannotOpen;
    return nullptr;
  }
  *why = FileStream::Refusal::kNone;
  return file;
#endif
}

}  // namespace

const char* FileStream::Reason(Refusal why) {
  switch (why) {
    case Refusal::kNone:
      return "";
    case Refusal::kDirectory:
      return "is a directory";
    case Refusal::kNotRegular:
      return "not a regular file (a FIFO, device or socket)";
    case Refusal::kCannotOpen:
      break;
  }
  return "cannot be opened for reading";
}

FileStream::FileStream(const std::u16string& path) : path_(path) {
  file_ = OpenForReading(path, &refusal_);
  if (file_ == nullptr) return;
#if defined(_WIN32)
  const bool at_end = _fseeki64(file_, 0, SEEK_END) == 0;
  const int64_t end = at_end ? _ftelli64(file_) : -1;
#else
  const bool at_end = fseeko(file_, 0, SEEK_END) == 0;
  const int64_t end = at_end ? static_cast<int64_t>(ftello(file_)) : -1;
#endif
  // A failed measurement (-1) and an empty file both give 0, and Read then returns 0.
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
  // Seek leaves the C stream where it was, so it is moved here. With size 10, position 8 and
  // length 4, fread gives 2 bytes, the position becomes 10 and the next call returns 0.
  if (!SeekTo(file_, position_)) return 0;
  const size_t n = std::fread(dst, 1, length, file_);
  position_ += n;
  *got = static_cast<uint32_t>(n);
  return n > 0 ? 1 : 0;
}

int32_t FileStream::Seek(int64_t offset, int32_t origin) {
  return SeekPosition(&position_, size_, offset, origin);
}

int32_t SeekPosition(uint64_t* position, uint64_t size, int64_t offset, int32_t origin) {
  // The library's own rule for files, so that the tool's sources seek as its
  // file source does.
  int64_t target = 0;
  if (!tav::SeekTarget(offset, origin, static_cast<int64_t>(*position), size, &target)) return 0;
  *position = static_cast<uint64_t>(target);
  return 1;
}

}  // namespace tavinfo
