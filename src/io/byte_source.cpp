#include "io/byte_source.h"

#include <algorithm>
#include <cstring>

namespace tav {

bool SeekTarget(int64_t offset, int32_t origin, int64_t position, uint64_t size, int64_t* target) {
  int64_t base;
  switch (origin) {
    case kSeekSet:
      base = 0;
      break;
    case kSeekCur:
      base = position;
      break;
    case kSeekEnd:
      // A size beyond the position range is the end of nothing.
      if (size > static_cast<uint64_t>(INT64_MAX)) return false;
      base = static_cast<int64_t>(size);
      break;
    default:
      return false;
  }
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return false;
  *target = base + offset;
  return true;
}

namespace {

bool IsKnownOrigin(int32_t origin) {
  return origin == kSeekSet || origin == kSeekCur || origin == kSeekEnd;
}

}  // namespace

FileSource::FileSource() = default;

FileSource::~FileSource() {
  Close();
}

int32_t FileSource::Open(const char16_t* path) {
  std::fill(std::begin(path_), std::end(path_), u'\0');
  if (path == nullptr) return 0;
  // The path field holds at most 259 units and the terminator.
  for (uint32_t i = 0; i + 1 < kMaxPathUnits && path[i] != 0; ++i) path_[i] = path[i];
  Close();
  // The size comes with the open: no second call to ask for it.
  file_ = platform::OpenFileForReading(path, &size_);
  position_ = 0;
  size_known_ = file_ != platform::kInvalidFile;
  return file_ != platform::kInvalidFile ? 1 : 0;
}

void FileSource::Close() {
  if (file_ != platform::kInvalidFile) {
    platform::CloseFile(file_);
    file_ = platform::kInvalidFile;
  }
}

uint64_t FileSource::GetSize() {
  if (!size_known_) {
    uint64_t size = 0;
    if (!platform::GetFileSize(file_, &size)) return 0;
    size_ = size;
    size_known_ = true;
  }
  return size_;
}

int32_t FileSource::Read(void* dst, uint32_t length, uint32_t* got) {
  uint32_t total = 0;
  auto* out = static_cast<uint8_t*>(dst);
  if (file_ == platform::kInvalidFile || position_ < 0) {
    *got = 0;
    return 0;
  }
  while (total < length) {
    uint32_t n = 0;
    ++platform_reads_;
    if (!platform::ReadFileAt(file_, static_cast<uint64_t>(position_), out + total, length - total,
                              &n) ||
        n == 0)
      break;
    total += n;
    position_ += n;
  }
  *got = total;
  return total > 0 ? 1 : 0;
}

int32_t FileSource::Seek(int64_t offset, int32_t origin) {
  if (file_ == platform::kInvalidFile) return 0;
  // The file pointer cannot move before the start of the file; positions
  // beyond the end are allowed and read nothing.
  const uint64_t size = origin == kSeekEnd ? GetSize() : 0;
  int64_t target = 0;
  if (!SeekTarget(offset, origin, position_, size, &target)) return 0;
  position_ = target;
  return 1;
}

void FileSource::Release(uint32_t flags) {
  Close();
  if (flags & 1) delete this;
}

int32_t MemorySource::Read(void* dst, uint32_t length, uint32_t* got) {
  const uint64_t remaining = size_ - static_cast<uint64_t>(position_);
  if (remaining == 0) return 0;
  const uint32_t n = remaining >= length ? length : static_cast<uint32_t>(remaining);
  if (n > 0) std::memcpy(dst, buffer_.get() + position_, n);
  position_ += n;
  *got = n;
  return 1;
}

int32_t MemorySource::Seek(int64_t offset, int32_t origin) {
  if (!IsKnownOrigin(origin)) return 1;  // an unknown origin changes nothing
  int64_t target = 0;
  if (!SeekTarget(offset, origin, position_, size_, &target)) return 0;
  if (static_cast<uint64_t>(target) > size_) return 0;  // no positions beyond the end
  position_ = target;
  return 1;
}

void MemorySource::Release(uint32_t flags) {
  buffer_.reset();
  size_ = 0;
  position_ = 0;
  if (flags & 1) delete this;
}

}  // namespace tav
