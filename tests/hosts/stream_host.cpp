// A host program that implements the library's byte-source interface the way
// a C++ host does (a class with five virtual members) and describes an
// in-memory FLAC file through TAV_OpenStream.  Exit status 0 on success.
#include <cstdio>
#include <cstring>

#include "flac_bytes.h"
#include "tav/tav.h"

namespace {

// Borrows the byte array without copying or freeing it, so the array must outlive the source. The
// static buffer in main does.
class HostSource : public tav::ByteSource {
 public:
  explicit HostSource(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

  uint64_t TAV_MEMBERCALL GetSize() override { return size_; }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    if (position_ >= size_) return 0;
    const uint64_t left = size_ - position_;
    // The cast is reached only when left is below the 32-bit length, so it cannot cut the value.
    // With 8 bytes left and 16 asked for, n is 8.
    const uint32_t n = left < length ? static_cast<uint32_t>(left) : length;
    std::memcpy(dst, data_ + position_, n);
    position_ += n;
    *got = n;
    return n > 0;
  }
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    const int64_t base = origin == 0   ? 0
                         : origin == 1 ? static_cast<int64_t>(position_)
                                       : static_cast<int64_t>(size_);
    // A target before the start is refused with the position unchanged. A target past the end is
    // accepted, and the next Read then returns 0.
    if (base + offset < 0) return 0;
    position_ = static_cast<uint64_t>(base + offset);
    return 1;
  }
  const char16_t* TAV_MEMBERCALL GetName() override { return nullptr; }
  // Counts calls instead of deleting the object, which lives on the stack of main.
  void TAV_MEMBERCALL Release(uint32_t) override { ++releases; }

  int releases = 0;

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t position_ = 0;
};

}  // namespace

int main() {
  static uint8_t file[TAV_TEST_FLAC_SIZE];
  tav_test_make_flac(file);
  HostSource source(file, sizeof(file));
  TAV_Handle handle = TAV_OpenStream(&source, TAV_FORMAT_FLAC);
  if (handle == nullptr) {
    std::puts("stream_host: TAV_OpenStream refused the FLAC source");
    return 1;
  }
  TAV_FileInfo info;
  std::memset(&info, 0, sizeof(info));
  const int32_t status = TAV_GetFileInfo(handle, &info);
  // Closing before the checks lets releases cover the close too: the library must not release a
  // source that the host owns.
  TAV_Close(handle);
  // The expected duration follows from the STREAMINFO block: 441000 samples at 44100 Hz are 10 s,
  // or 10000 ms.
  if (status != TAV_OK || info.format_code != TAV_FORMAT_FLAC || info.audio_duration_ms != 10000 ||
      info.audio_format.channels != 2 || info.audio_format.samples_per_sec != 44100 ||
      source.releases != 0) {
    std::printf("stream_host: unexpected description (code %u, %u ms, %u ch, %u Hz)\n",
                info.format_code, info.audio_duration_ms, info.audio_format.channels,
                info.audio_format.samples_per_sec);
    return 1;
  }
  std::puts("stream_host: ok");
  return 0;
}
