/*
 * Serves reads from bytes already in memory and fetches only the remainder. RangeSource keeps the
 * position and passes reads to a RangeReader, which remembers a failure. Neither owns the pointer
 * it is given, so the fetcher must outlive the reader.
 */
#include "sources/range_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sources/file_stream.h"

namespace tavinfo {

RangeReader::RangeReader(RangeFetcher* fetcher, uint64_t size, std::vector<uint8_t> head)
    : fetcher_(fetcher), size_(size), head_(std::move(head)) {
  if (head_.size() > size_) head_.resize(static_cast<size_t>(size_));
}

uint32_t RangeReader::Read(uint64_t offset, uint8_t* dst, uint32_t length) {
  if (offset >= size_ || length == 0) return 0;
  length = static_cast<uint32_t>(std::min<uint64_t>(length, size_ - offset));
  uint32_t done = 0;
  if (offset < head_.size()) {
    done = static_cast<uint32_t>(std::min<uint64_t>(length, head_.size() - offset));
    std::memcpy(dst, head_.data() + offset, done);
  }
  if (done == length) return done;
  // Head bytes already copied still count on failure: with a 100-byte head, reading 50 at 80
  // returns 20.
  if (failed_ || !fetcher_->Fetch(offset + done, length - done, dst + done)) {
    failed_ = true;
    return done;
  }
  return length;
}

int32_t RangeSource::Read(void* dst, uint32_t length, uint32_t* got) {
  const uint32_t n = reader_->Read(position_, static_cast<uint8_t*>(dst), length);
  position_ += n;
  *got = n;
  return n > 0 ? 1 : 0;
}

int32_t RangeSource::Seek(int64_t offset, int32_t origin) {
  return SeekPosition(&position_, reader_->size(), offset, origin);
}

}  // namespace tavinfo
