// Byte sources: the interface every parser reads through, and the two sources
// that hold data themselves.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "tav/tav.h"

namespace tav {

// Seek origins.
enum SeekOrigin : int32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

// The position a seek asks of a file or of bytes in memory: offset from the
// start, the current position or the end; any position from 0 on, also
// beyond the end.  False for an unknown origin, or a target before the start
// or beyond the 64-bit range.
bool SeekTarget(int64_t offset, int32_t origin, int64_t position, uint64_t size, int64_t* target);

// The end of the data that a walk may reach, as a position: the size the
// source reports.  A source that reports 0 does not know its size (a pipe, a
// stream of a server that gives none): its data is not empty, it ends only
// where reads come back short, and nothing may be derived from a byte count
// it does not have.  Sizes beyond the 64-bit position range end there.
inline int64_t DataEnd(uint64_t size) {
  return size == 0 || size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                              : static_cast<int64_t>(size);
}

// Maximum path length in UTF-16 units, terminator included.
constexpr uint32_t kMaxPathUnits = 260;

// Reads a file opened by path: plain reads at the file position (the reader
// of an open asks for whole blocks).
class FileSource final : public ByteSource {
 public:
  FileSource();
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Copies the path, opens the file read-only; 1 on success, else 0.
  int32_t Open(const char16_t* path);
  // Closes the file; harmless when already closed.
  void Close();

  uint64_t TAV_MEMBERCALL GetSize() override;
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override;
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override;
  const char16_t* TAV_MEMBERCALL GetName() override { return path_; }
  void TAV_MEMBERCALL Release(uint32_t flags) override;

  // Number of platform reads issued so far (for tests and benchmarks).
  uint32_t platform_reads() const { return platform_reads_; }

 private:
  platform::FileHandle file_ = platform::kInvalidFile;
  char16_t path_[kMaxPathUnits] = {};
  int64_t position_ = 0;
  bool size_known_ = false;
  uint64_t size_ = 0;
  uint32_t platform_reads_ = 0;
};

// Reads an owned heap buffer.  Refuses positions beyond its end.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::unique_ptr<uint8_t[]> buffer, uint64_t size)
      : buffer_(std::move(buffer)), size_(size) {}

  uint64_t TAV_MEMBERCALL GetSize() override { return size_; }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override;
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override;
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  void TAV_MEMBERCALL Release(uint32_t flags) override;

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t size_;
  int64_t position_ = 0;
};

}  // namespace tav
