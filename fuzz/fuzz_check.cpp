// The checks every fuzz target runs on one input; see fuzz_input.h.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "tav/tav.h"

namespace {

// A caller's source over the input bytes, with the semantics of a file
// (positions from 0 on, also beyond the end, where reads return nothing),
// bent as the behaviour says.
class InputSource final : public tav::ByteSource {
 public:
  InputSource(const uint8_t* data, size_t size, bool named, const tav::fuzz::Behaviour& b)
      : data_(data), size_(size), named_(named), b_(b) {}

  // A false size changes only what is reported and where end-relative seeks land; Read still stops
  // at the real size_, so the lie never makes this source read past its buffer.
  uint64_t TAV_MEMBERCALL GetSize() override { return b_.lie_size ? b_.size : size_; }
  int32_t TAV_MEMBERCALL Read(void* dst, uint32_t length, uint32_t* got) override {
    ++reads_;
    if (reads_ > kMaxReads) std::abort();  // a walk without end
    // Since reads_ is already incremented, fail_read_from = 1 fails the very first read, and every
    // later one fails too. A failed read leaves position_ and *got untouched.
    if (b_.fail_read_from != 0 && reads_ >= b_.fail_read_from) return 0;
    if (position_ >= size_ || length == 0) return 0;
    const uint64_t left = size_ - position_;
    uint32_t n = left < length ? static_cast<uint32_t>(left) : length;
    // Stays between 1 and n, so a short read still makes progress: 10 becomes 6, 3 becomes 2, and
    // 2 stays 2.
    if (b_.short_reads && n > 1) n = 1 + n / 2;
    std::memcpy(dst, data_ + position_, n);
    // Advances by the bytes really copied, even when *got is about to claim 7 more.
    position_ += n;
    *got = b_.overreport ? n + 7 : n;
    return 1;
  }
  int32_t TAV_MEMBERCALL Seek(int64_t offset, int32_t origin) override {
    ++seeks_;
    // Unlike failing reads, this hits a single call; the next seek works again.
    if (b_.fail_seek_at != 0 && seeks_ == b_.fail_seek_at) return 0;
    int64_t base;
    switch (origin) {
      case 0:
        base = 0;
        break;
      case 1:
        base = static_cast<int64_t>(position_);
        break;
      case 2:
        // Clamped because a reported size above INT64_MAX, such as ~0, would turn negative in the
        // cast.
        base = static_cast<int64_t>(GetSize() > INT64_MAX ? INT64_MAX : GetSize());
        break;
      default:
        return 0;
    }
    // Tests the range without signed overflow: base is never negative, so adding a negative offset
    // cannot wrap, and a positive one is compared with the room left. A refused seek keeps the old
    // position.
    if (offset < 0 ? base + offset < 0 : base > INT64_MAX - offset) return 0;
    position_ = static_cast<uint64_t>(base + offset);
    return 1;
  }
  const char16_t* TAV_MEMBERCALL GetName() override { return named_ ? u"fuzz-input.bin" : nullptr; }
  void TAV_MEMBERCALL Release(uint32_t) override { std::abort(); }  // never the library's to call

 private:
  static constexpr uint32_t kMaxReads = 2000000;
  const uint8_t* data_;
  uint64_t size_;
  uint64_t position_ = 0;
  bool named_;
  tav::fuzz::Behaviour b_;
  uint32_t reads_ = 0;
  uint32_t seeks_ = 0;
};

// Reads every byte an answer points at, so that a wrong size shows up.
uint32_t Touch(const void* data, size_t bytes) {
  // volatile forces each load to happen even though callers drop the sum.
  const auto* p = static_cast<const volatile uint8_t*>(data);
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes; ++i) sum += p[i];
  return sum;
}

void Check(bool condition) {
  // Unlike assert, this still fires when NDEBUG is defined.
  if (!condition) std::abort();
}

void Query(TAV_Handle handle) {
  TAV_FileInfo info;
  std::memset(&info, 0, sizeof(info));
  Check(TAV_GetFileInfo(handle, &info) == TAV_OK);
  Check(info.record_size == sizeof(TAV_FileInfo));
  Check(info.video_codec[127] == 0 && info.audio_codec[127] == 0);
  Check(TAV_GetFileInfo(handle, nullptr) == TAV_OK);

  for (int32_t id = 0; id <= 210; ++id) {
    // Asks for 0 to 30, 100 to 104 and 200 to 210, which includes identifiers that must have no
    // answer, such as 0, 19 and 203.
    if (id > 30 && id < 100) continue;
    if (id > 104 && id < 200) continue;
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (TAV_GetProperty(handle, id, &type, &data, &size) != TAV_OK) continue;
    Check(id != 19 && id >= 1 && id <= 202);  // only catalogued identifiers are set
    Check(data != nullptr && size >= 0);
    switch (type) {
      case TAV_TYPE_INT32:
      case TAV_TYPE_UINT32:
        Check(size == 4);
        Touch(data, 4);
        break;
      case TAV_TYPE_INT16:
        Check(size == 2);
        Touch(data, 2);
        break;
      case TAV_TYPE_DOUBLE:
      case TAV_TYPE_INT64:
        Check(size == 8);
        Touch(data, 8);
        break;
      case TAV_TYPE_RAW16:
        Check(size == 16);
        Touch(data, 16);
        break;
      case TAV_TYPE_WIDE_STRING:
        // size counts units without the terminator, so a size of 3 touches 4 units.
        Touch(data, (static_cast<size_t>(size) + 1) * sizeof(TAV_Char));
        Check(static_cast<const TAV_Char*>(data)[size] == 0);
        break;
      case TAV_TYPE_BLOB:
        Touch(data, static_cast<size_t>(size));
        if (id == TAV_PROP_AUDIO_FORMAT) Check(size >= 18);
        break;
      default:
        Check(false);
    }
  }
}

}  // namespace

namespace tav::fuzz {

void OpenAndQuery(const uint8_t* data, size_t size, int32_t hint, bool named,
                  const Behaviour& behaviour) {
  InputSource source(data, size, named, behaviour);
  TAV_Handle handle = TAV_OpenStream(&source, hint);
  // A null handle is an accepted outcome, not a failure.
  if (handle != nullptr) {
    Query(handle);
    TAV_Close(handle);
    // Once closed, the handle must be refused, and closing it again must do no harm.
    Check(TAV_GetFileInfo(handle, nullptr) == TAV_E_FAIL);
    TAV_Close(handle);
  }
}

}  // namespace tav::fuzz
