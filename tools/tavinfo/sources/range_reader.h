// Reading a remote file by range requests: what the tool keeps of it beyond
// the library's own read cache (which holds the head, the tail and a moving
// window of every open, so that each region is asked for once), and the byte
// source the library reads over it.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/tav.h"

namespace tavinfo {

// Fetches byte ranges of one remote file.
class RangeFetcher {
 public:
  virtual ~RangeFetcher() = default;
  // Fills dst with exactly the length bytes at offset (the range lies inside
  // the file); false when they could not all be had.
  virtual bool Fetch(uint64_t offset, uint32_t length, uint8_t* dst) = 0;
};

// One remote file as the first answer left it: its size, the bytes of that
// answer (the head every format's reading starts with), and whether a fetch
// has failed.  A read the head does not hold asks for exactly the bytes it
// lacks, in one request; once a fetch fails, every later read that needs the
// network fails too, without asking again.
class RangeReader {
 public:
  // size: the file's size in bytes; head: the bytes from 0 that the first
  // answer brought (at most size of them are kept).
  RangeReader(RangeFetcher* fetcher, uint64_t size, std::vector<uint8_t> head);

  // Copies up to length bytes at offset into dst and returns their count,
  // which is short only at the end of the file or after a failed fetch.
  uint32_t Read(uint64_t offset, uint8_t* dst, uint32_t length);

  bool failed() const { return failed_; }
  uint64_t size() const { return size_; }

 private:
  RangeFetcher* fetcher_;
  uint64_t size_;
  std::vector<uint8_t> head_;
  bool failed_ = false;
};

// The byte source that the library reads: positions and seeks like a file,
// reads through the range reader.  It has no name, so nothing tries to open
// it as a local path.
class RangeSource final : public tav::ByteSource {
 public:
  explicit RangeSource(RangeReader* reader) : reader_(reader) {}

  uint64_t TAV_MEMBERCALL GetSize() override { return reader_->size(); }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override;
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override;
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  // The library never releases a caller's source; the tool owns this one.
  void TAV_MEMBERCALL Release(uint32_t) override {}

 private:
  RangeReader* reader_;
  uint64_t position_ = 0;
};

}  // namespace tavinfo
