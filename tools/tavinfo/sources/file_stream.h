// The tool's own byte source over a file, for --stream: the library reads it
// through TAV_OpenStream the way any host's source is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tav/tav.h"

namespace tavinfo {

// Moves *position as a file's Seek does (origin 0 start, 1 current position,
// 2 end): any position from 0 on, also beyond the end.  1 on success, else 0
// and the position stays.
int32_t SeekPosition(uint64_t* position, uint64_t size, int64_t offset, int32_t origin);

class FileStream final : public tav::ByteSource {
 public:
  // Why a file was not opened.
  enum class Refusal { kNone, kCannotOpen, kDirectory, kNotRegular };
  static const char* Reason(Refusal why);

  // Opens a regular file for reading, without waiting on a FIFO or device;
  // check is_open() and refusal().  The name reported to the library is the
  // UTF-16 path.
  explicit FileStream(const std::u16string& path);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  bool is_open() const { return file_ != nullptr; }
  Refusal refusal() const { return refusal_; }

  uint64_t TAV_MEMBERCALL GetSize() override;
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override;
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override;
  const char16_t* TAV_MEMBERCALL GetName() override { return path_.c_str(); }
  // The library never releases a caller's source; the tool owns this one.
  void TAV_MEMBERCALL Release(uint32_t) override {}

 private:
  std::u16string path_;
  std::FILE* file_ = nullptr;
  Refusal refusal_ = Refusal::kNone;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace tavinfo
