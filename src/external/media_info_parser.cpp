#include "external/media_info_parser.h"

#include <cstring>
#include <memory>

#include "external/media_info_mapping.h"
#include "io/fourcc.h"
#include "io/reader.h"

namespace tav {
namespace {

// The fields of the analysis handle, as the mapping asks for them.
class HandleFields final : public MediaInfoFields {
 public:
  HandleFields(const MediaInfoBinding& binding, void* handle)
      : binding_(binding), handle_(handle) {}
  std::u16string Get(MediaInfoStream kind, const char16_t* name) override {
    return binding_.Get(handle_, kind, name);
  }
  std::u16string GetAt(MediaInfoStream kind, size_t number, const char16_t* name) override {
    return binding_.Get(handle_, kind, number, name);
  }

 private:
  const MediaInfoBinding& binding_;
  void* handle_;
};

bool HasName(Reader* source) {
  return source != nullptr && source->GetName() != nullptr && source->GetName()[0] != 0;
}

// ---- User-data scan ------------------------------------------------------------

constexpr char kVideo3dMark[] = "VIDEO_3D";
constexpr char kSanyoMark[] = "SANYO";
constexpr uint32_t kMarkOverlap = sizeof(kVideo3dMark) - 2;  // longest mark less one byte
// User-data boxes are read in pieces of this size, so a box of any declared
// size costs a fixed amount of memory.
constexpr uint32_t kScanPiece = 64 * 1024;

struct Marks {
  bool video_3d = false;
  bool sanyo = false;
};

bool Holds(const uint8_t* bytes, size_t n, const char* mark) {
  const size_t mark_size = std::strlen(mark);
  for (size_t i = 0; i + mark_size <= n; ++i)
    if (std::memcmp(bytes + i, mark, mark_size) == 0) return true;
  return false;
}

// Reads up to payload bytes of a user-data box from the current position and
// looks for the marks.  The last bytes of each piece are kept in front of the
// next, so that a mark split between two reads is still found.  A short read
// scans what arrived.
Marks ScanUserDataBox(Reader& source, uint64_t payload) {
  Marks marks;
  const uint32_t piece = payload < kScanPiece ? static_cast<uint32_t>(payload) : kScanPiece;
  auto buffer = std::make_unique<uint8_t[]>(kMarkOverlap + piece);
  uint32_t kept = 0;
  while (payload > 0) {
    const uint32_t want = payload < piece ? static_cast<uint32_t>(payload) : piece;
    const uint32_t got = source.Read(buffer.get() + kept, want);
    if (got == 0) break;
    payload -= got;
    const size_t n = kept + got;
    marks.video_3d = marks.video_3d || Holds(buffer.get(), n, kVideo3dMark);
    marks.sanyo = marks.sanyo || Holds(buffer.get(), n, kSanyoMark);
    kept = n < kMarkOverlap ? static_cast<uint32_t>(n) : kMarkOverlap;
    std::memmove(buffer.get(), buffer.get() + n - kept, kept);
  }
  return marks;
}

struct BoxHeader {
  uint64_t start;
  uint64_t size;  // the whole box, header included
  uint32_t header;
  uint32_t type;
  uint64_t end() const { return start + size; }
  uint64_t payload() const { return size - header; }
};

// Reads the box header at the current position.  Size 1 announces a 64-bit
// size and size 0 a box that runs to the end of the file.  False at the end
// of the data or for a size smaller than the header, which ends the walk.
bool ReadBoxHeader(Reader& source, uint64_t file_size, BoxHeader* box) {
  const int64_t position = source.Tell();
  if (position < 0 || static_cast<uint64_t>(position) >= file_size) return false;
  box->start = static_cast<uint64_t>(position);
  if (file_size - box->start < 8) return false;
  const uint32_t size = source.U32BE();
  box->type = source.U32BE();
  box->header = 8;
  if (size == 1) {
    if (file_size - box->start < 16) return false;
    const uint64_t high = source.U32BE();
    box->size = (high << 32) | source.U32BE();
    box->header = 16;
  } else if (size == 0) {
    box->size = file_size - box->start;
  } else {
    box->size = size;
  }
  return box->size >= box->header;
}

bool SeekTo(Reader& source, uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return source.Seek(static_cast<int64_t>(position), kSeekSet) != 0;
}

void Merge(Marks& into, const Marks& found) {
  into.video_3d = into.video_3d || found.video_3d;
  into.sanyo = into.sanyo || found.sanyo;
}

// The movie box's children up to its end; the first user-data box is scanned
// and ends the walk of the movie box (the position then lies inside it).
Marks WalkMovieBox(Reader& source, uint64_t file_size, const BoxHeader& moov) {
  Marks marks;
  BoxHeader child;
  while (static_cast<uint64_t>(source.Tell()) < moov.end() &&
         ReadBoxHeader(source, file_size, &child)) {
    if (child.type == Fourcc("udta")) {
      Merge(marks, ScanUserDataBox(source, child.payload()));
      break;
    }
    if (!SeekTo(source, child.end())) break;
  }
  return marks;
}

}  // namespace

void ScanMp4UserData(Reader& source, PropertyStore& store, TAV_InfoRecord& record) {
  const uint64_t file_size = source.GetSize();
  Marks marks;
  BoxHeader box;
  // Every box is at least its header long, so each step moves forward and the
  // walk ends at the end of the data.
  while (ReadBoxHeader(source, file_size, &box)) {
    if (box.type == Fourcc("moov")) {
      Merge(marks, WalkMovieBox(source, file_size, box));
    } else if (box.type == Fourcc("udta")) {
      Merge(marks, ScanUserDataBox(source, box.payload()));
    } else if (!SeekTo(source, box.end())) {
      break;
    }
    if (static_cast<uint64_t>(source.Tell()) <= box.start) break;
  }
  if (marks.video_3d) {
    record.video_3d = 1;
    store.SetInt32(TAV_PROP_VIDEO_3D, 1);
  }
  if (marks.sanyo) store.SetInt32(TAV_PROP_SANYO_MARK, 1);
}

MediaInfoParser::MediaInfoParser(Reader* source)
    : MediaInfoParser(source, MediaInfoBinding::ForProcess()) {}

MediaInfoParser::MediaInfoParser(Reader* source, MediaInfoBinding& binding)
    : MediaParser(source), binding_(binding), record_{} {
  record_.record_size = sizeof(TAV_InfoRecord);
  store_.SetInt32(TAV_PROP_SEEKABLE, 1);
  store_.SetInt32(TAV_PROP_HAS_VIDEO, 0);
  store_.SetInt32(TAV_PROP_HAS_AUDIO, 0);
  store_.SetInt32(TAV_PROP_VIDEO_3D, 0);
  // MediaInfo opens the file by name: a source without one cannot be
  // described, and then the library is not even loaded.
  if (!HasName(source) || !binding_.EnsureLoaded()) return;
  handle_ = binding_.NewHandle();
  available_ = handle_ != nullptr;
}

bool MediaInfoParser::MayDescribe(Reader* source) {
  return HasName(source) && MediaInfoBinding::ForProcess().EnsureLoaded();
}

MediaInfoParser::~MediaInfoParser() {
  if (handle_ != nullptr) binding_.DeleteHandle(handle_);
}

int32_t MediaInfoParser::Parse() {
  if (!available_ || !HasName(source_)) return kFail;
  // Closed whatever the outcome; the handle itself lives until destruction.
  struct CloseOnExit {
    const MediaInfoBinding& binding;
    void* handle;
    ~CloseOnExit() { binding.Close(handle); }
  } close_on_exit{binding_, handle_};
  if (!binding_.Open(handle_, source_->GetName())) return kFail;
  HandleFields fields(binding_, handle_);
  const int32_t code = MapMediaInfoFields(fields, store_, record_);
  MapMediaInfoStreams(fields, store_);
  if (code == TAV_FORMAT_MP4) ScanMp4UserData(*source_, store_, record_);
  return kOk;
}

}  // namespace tav
