// Many files described in one call for the Python package: each file opened by
// path, the asked properties copied out, the handle closed, and the file's size
// and modification time taken, on a few threads of its own.  ctypes calls it
// without the interpreter lock, so a batch costs the interpreter one call and
// its threads run while Python turns earlier batches into columns.
//
// The library is reached through the functions the package loaded (passed in
// a table), so this helper adds no export to the library and describes with
// whichever library the package chose.  Nothing here throws across the C
// boundary: a batch that cannot be allocated is refused with a null result.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "tav/tav.h"

#if defined(_WIN32)
#define TAVPY_API extern "C" __declspec(dllexport)
#else
#define TAVPY_API extern "C" __attribute__((visibility("default")))
#endif

extern "C" {

// The library's functions, as the package loaded them.
struct TavPyLibrary {
  TAV_Handle(TAV_CALL* open_file)(const TAV_Char* path);
  int32_t(TAV_CALL* get_property)(TAV_Handle handle, int32_t id, int32_t* type, const void** data,
                                  int32_t* size);
  int32_t(TAV_CALL* get_file_info)(TAV_Handle handle, TAV_FileInfo* info);
  void(TAV_CALL* close)(TAV_Handle handle);
};

// What a batch found.  The per-property arrays are by property, then file:
// cell k * count + i is property ids[k] of file i.
struct TavPyBatch {
  uint32_t count;
  uint32_t id_count;
  uint8_t* opened;    // [count] 1 when the path open gave a handle
  int32_t* types;     // [cells] TAV_TYPE_*, 0 when the property is absent
  int64_t* scalars;   // [cells] an integer type widened, or a double's bits
  uint64_t* offsets;  // [cells] where a string's or block's bytes start in heap
  uint32_t* lengths;  // [cells] their length in bytes
  uint8_t* heap;      // the strings (UTF-16LE) and blocks, one after another
  uint64_t heap_size;
  uint8_t* stat_ok;    // [count] 1 when the system gave the size and time
  int64_t* file_size;  // [count]
  int64_t* mtime_ns;   // [count] ns since 1970, UTC
  uint8_t* file_info;  // [count * 608] the records, when asked for; else null
  // Which cells each file has, in property order: file i's are the ids
  // ids[present[j]] for present_starts[i] <= j < present_starts[i + 1].
  uint32_t* present_starts;  // [count + 1]
  uint32_t* present;
  // Every array above lies in this one block, so that a caller can copy the
  // batch out at once.
  uint8_t* block;
  uint64_t block_size;
  void* storage;  // what owns the block
};

}  // extern "C"

namespace {

constexpr uint32_t kWithFileInfo = 1;
constexpr uint32_t kWithStatus = 2;
// Files a thread takes at a time from the batch.
constexpr uint32_t kStep = 8;

// The arrays behind a TavPyBatch, owned by it.
struct Storage {
  TavPyBatch batch{};
  std::vector<uint8_t> opened, stat_ok, file_info, heap, block;
  std::vector<int32_t> types;
  std::vector<int64_t> scalars, file_size, mtime_ns;
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> lengths;
  std::vector<uint32_t> owner;      // [count] the thread that read the file
  std::atomic<bool> failed{false};  // a thread's heap could not grow
};

// A scalar as Python's struct module reads it from the first bytes of the
// value, the missing ones taken as zero (little-endian, as the library lays
// them out).
int64_t Scalar(int32_t type, const void* data, int32_t size) {
  uint8_t raw[8] = {};
  size_t width = type == TAV_TYPE_INT16                                ? 2
                 : (type == TAV_TYPE_INT32 || type == TAV_TYPE_UINT32) ? 4
                                                                       : 8;
  const size_t have = size > 0 ? static_cast<size_t>(size) : 0;
  std::memcpy(raw, data, have < width ? have : width);
  uint64_t u = 0;
  for (size_t b = width; b-- > 0;) u = (u << 8) | raw[b];
  switch (type) {
    case TAV_TYPE_INT16:
      return static_cast<int16_t>(static_cast<uint16_t>(u));
    case TAV_TYPE_INT32:
      return static_cast<int32_t>(static_cast<uint32_t>(u));
    case TAV_TYPE_UINT32:
      return static_cast<int64_t>(static_cast<uint32_t>(u));
    default:  // Int64, or a double's bits
      return static_cast<int64_t>(u);
  }
}

bool IsScalar(int32_t type) {
  return type == TAV_TYPE_INT32 || type == TAV_TYPE_INT16 || type == TAV_TYPE_UINT32 ||
         type == TAV_TYPE_INT64 || type == TAV_TYPE_DOUBLE;
}

// Fields of list entries the handle cannot have, left unasked: a stream
// entry exists only with its kind (entries are listed with it, and moved
// whole), a chapter only below the chapter count.  A handle lists no more
// than that, so the cells stay as the library would answer them: absent.
class ListSkip {
 public:
  bool Absent(const TavPyLibrary& lib, TAV_Handle h, int32_t id) {
    if (id >= kChapterBase) {
      if (!chapters_known_) {
        chapters_known_ = true;
        chapter_count_ = Count(lib, h, TAV_PROP_CHAPTER_COUNT);
      }
      return chapter_count_ >= 0 && (id - kChapterBase) / 0x10 >= chapter_count_;
    }
    if (id >= kStreamBase) {
      const int32_t index = (id - kStreamBase) / 0x100;
      if (index != stream_index_) {
        stream_index_ = index;
        int32_t type = 0, size = 0;
        const void* data = nullptr;
        stream_listed_ = lib.get_property(h, TAV_STREAM_PROP(index, TAV_STREAM_KIND), &type, &data,
                                          &size) == TAV_OK &&
                         data != nullptr;
      }
      return !stream_listed_;
    }
    return false;
  }

 private:
  static constexpr int32_t kStreamBase = TAV_STREAM_PROP(0, 0);
  static constexpr int32_t kChapterBase = TAV_CHAPTER_PROP(0, 0);

  // An integer count, or -1 when there is none (then nothing is skipped).
  static int64_t Count(const TavPyLibrary& lib, TAV_Handle h, int32_t id) {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (lib.get_property(h, id, &type, &data, &size) != TAV_OK || data == nullptr) return -1;
    if (type != TAV_TYPE_UINT32 && type != TAV_TYPE_INT32 && type != TAV_TYPE_INT64 &&
        type != TAV_TYPE_INT16)
      return -1;
    const int64_t n = Scalar(type, data, size);
    return n >= 0 ? n : -1;
  }

  bool chapters_known_ = false;
  int64_t chapter_count_ = -1;
  int32_t stream_index_ = -1;
  bool stream_listed_ = false;
};

struct Job {
  const TavPyLibrary* lib;
  const TAV_Char* const* paths16;
  const char* const* paths8;
  const int32_t* ids;
  uint32_t flags;
  Storage* s;
};

// One file: open, the properties, the record, close, then the status.
void ReadFile(const Job& job, uint32_t i, uint32_t thread, std::vector<uint8_t>* heap) {
  Storage& s = *job.s;
  const uint32_t count = s.batch.count;
  s.owner[i] = thread;
  TAV_Handle h = job.lib->open_file(job.paths16[i]);
  if (h != nullptr) {
    s.opened[i] = 1;
    ListSkip skip;
    for (uint32_t k = 0; k < s.batch.id_count; ++k) {
      if (skip.Absent(*job.lib, h, job.ids[k])) continue;
      int32_t type = 0, size = 0;
      const void* data = nullptr;
      if (job.lib->get_property(h, job.ids[k], &type, &data, &size) != TAV_OK || data == nullptr)
        continue;
      const size_t cell = static_cast<size_t>(k) * count + i;
      s.types[cell] = type;
      const uint64_t n = size > 0 ? static_cast<uint64_t>(size) : 0;
      if (IsScalar(type)) {
        s.scalars[cell] = Scalar(type, data, size);
      } else {
        const uint64_t bytes = type == TAV_TYPE_WIDE_STRING ? 2 * n : n;
        s.offsets[cell] = heap->size();
        s.lengths[cell] = static_cast<uint32_t>(bytes);
        const auto* p = static_cast<const uint8_t*>(data);
        try {
          heap->insert(heap->end(), p, p + bytes);
        } catch (...) {  // out of memory: the batch is refused once the handle is closed
          s.failed = true;
          s.types[cell] = 0;
        }
      }
    }
    if ((job.flags & kWithFileInfo) != 0) {
      auto* record = reinterpret_cast<TAV_FileInfo*>(&s.file_info[static_cast<size_t>(i) * 608]);
      job.lib->get_file_info(h, record);
    }
    job.lib->close(h);
  }
  if ((job.flags & kWithStatus) != 0) {
#if defined(_WIN32)
    struct _stat64 st;
    const bool ok = _wstat64(reinterpret_cast<const wchar_t*>(job.paths16[i]), &st) == 0;
    const int64_t ns = ok ? static_cast<int64_t>(st.st_mtime) * 1000000000 : 0;
#else
    struct stat st;
    const bool ok = stat(job.paths8[i], &st) == 0;
    const int64_t ns =
        ok ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
#endif
    if (ok) {
      s.stat_ok[i] = 1;
      s.file_size[i] = static_cast<int64_t>(st.st_size);
      s.mtime_ns[i] = ns;
    }
  }
}

void Run(const Job& job, uint32_t threads) {
  Storage& s = *job.s;
  const uint32_t count = s.batch.count;
  std::vector<std::vector<uint8_t>> heaps(threads);
  if (threads <= 1) {
    for (uint32_t i = 0; i < count; ++i) ReadFile(job, i, 0, &heaps[0]);
  } else {
    std::atomic<uint32_t> next{0};
    auto work = [&](uint32_t t) {
      for (;;) {
        const uint32_t first = next.fetch_add(kStep);
        if (first >= count) return;
        const uint32_t end = count - first < kStep ? count : first + kStep;
        for (uint32_t i = first; i < end; ++i) ReadFile(job, i, t, &heaps[t]);
      }
    };
    std::vector<std::thread> pool;
    for (uint32_t t = 1; t < threads; ++t) {
      try {
        pool.emplace_back(work, t);
      } catch (...) {  // a thread that cannot start: the others take its share
        break;
      }
    }
    work(0);
    for (std::thread& t : pool) t.join();
  }
  // One heap: each thread's bytes after the threads before it.
  std::vector<uint64_t> base(threads, 0);
  uint64_t total = 0;
  for (uint32_t t = 0; t < threads; ++t) {
    base[t] = total;
    total += heaps[t].size();
  }
  s.heap.reserve(total);
  for (const auto& h : heaps) s.heap.insert(s.heap.end(), h.begin(), h.end());
  for (uint32_t k = 0; k < s.batch.id_count; ++k) {
    for (uint32_t i = 0; i < count; ++i) {
      const size_t cell = static_cast<size_t>(k) * count + i;
      if (s.types[cell] != 0 && !IsScalar(s.types[cell])) s.offsets[cell] += base[s.owner[i]];
    }
  }
}

// Where each array goes in the block: after the one before, at a multiple
// of 8 bytes.
uint64_t Place(uint64_t* at, uint64_t bytes) {
  const uint64_t here = *at;
  *at = (here + bytes + 7) / 8 * 8;
  return here;
}

template <typename T>
T* Put(Storage* s, const std::vector<T>& v, uint64_t offset) {
  if (!v.empty()) std::memcpy(s->block.data() + offset, v.data(), v.size() * sizeof(T));
  return reinterpret_cast<T*>(s->block.data() + offset);
}

template <typename T>
void Drop(std::vector<T>* v) {
  std::vector<T>().swap(*v);
}

// The arrays moved into one block, each at its place.
void Pack(Storage* s) {
  const uint32_t count = s->batch.count, id_count = s->batch.id_count;
  std::vector<uint32_t> starts(static_cast<size_t>(count) + 1, 0), present;
  for (uint32_t i = 0; i < count; ++i) {
    starts[i] = static_cast<uint32_t>(present.size());
    for (uint32_t k = 0; k < id_count; ++k)
      if (s->types[static_cast<size_t>(k) * count + i] != 0) present.push_back(k);
  }
  starts[count] = static_cast<uint32_t>(present.size());
  uint64_t at = 0;
  const uint64_t opened = Place(&at, s->opened.size());
  const uint64_t stat_ok = Place(&at, s->stat_ok.size());
  const uint64_t types = Place(&at, s->types.size() * 4);
  const uint64_t lengths = Place(&at, s->lengths.size() * 4);
  const uint64_t scalars = Place(&at, s->scalars.size() * 8);
  const uint64_t offsets = Place(&at, s->offsets.size() * 8);
  const uint64_t file_size = Place(&at, s->file_size.size() * 8);
  const uint64_t mtime_ns = Place(&at, s->mtime_ns.size() * 8);
  const uint64_t file_info = Place(&at, s->file_info.size());
  const uint64_t present_starts = Place(&at, starts.size() * 4);
  const uint64_t present_at = Place(&at, present.size() * 4);
  const uint64_t heap = Place(&at, s->heap.size());
  s->block.assign(at > 0 ? at : 8, 0);
  TavPyBatch& b = s->batch;
  b.opened = Put(s, s->opened, opened);
  b.stat_ok = Put(s, s->stat_ok, stat_ok);
  b.types = Put(s, s->types, types);
  b.lengths = Put(s, s->lengths, lengths);
  b.scalars = Put(s, s->scalars, scalars);
  b.offsets = Put(s, s->offsets, offsets);
  b.file_size = Put(s, s->file_size, file_size);
  b.mtime_ns = Put(s, s->mtime_ns, mtime_ns);
  b.file_info = s->file_info.empty() ? nullptr : Put(s, s->file_info, file_info);
  b.present_starts = Put(s, starts, present_starts);
  b.present = Put(s, present, present_at);
  b.heap = Put(s, s->heap, heap);
  b.heap_size = s->heap.size();
  b.block = s->block.data();
  b.block_size = at;
  Drop(&s->opened), Drop(&s->stat_ok), Drop(&s->types), Drop(&s->lengths);
  Drop(&s->scalars), Drop(&s->offsets), Drop(&s->file_size), Drop(&s->mtime_ns);
  Drop(&s->file_info), Drop(&s->heap), Drop(&s->owner);
}

}  // namespace

// Describes count files.  paths16 and paths8 are the same paths, each ended
// by a NUL: as UTF-16 for the library's open, as the system's bytes for the
// status.  flags: 1 the FileInfo records, 2 each file's size and time.
// threads: how many to read with (1 reads on the caller's).  Null when the
// batch cannot be allocated; free the result with TAVPY_Free.
TAVPY_API TavPyBatch* TAVPY_Read(const TavPyLibrary* lib, const TAV_Char* paths16,
                                 const char* paths8, uint32_t count, const int32_t* ids,
                                 uint32_t id_count, uint32_t flags, uint32_t threads) {
  if (lib == nullptr || paths16 == nullptr || (count > 0 && paths8 == nullptr) ||
      (id_count > 0 && ids == nullptr))
    return nullptr;
  Storage* s = new (std::nothrow) Storage;
  if (s == nullptr) return nullptr;
  try {
    const size_t cells = static_cast<size_t>(count) * id_count;
    s->opened.assign(count, 0);
    s->stat_ok.assign(count, 0);
    s->file_size.assign(count, 0);
    s->mtime_ns.assign(count, 0);
    s->owner.assign(count, 0);
    s->types.assign(cells, 0);
    s->scalars.assign(cells, 0);
    s->offsets.assign(cells, 0);
    s->lengths.assign(cells, 0);
    if ((flags & kWithFileInfo) != 0) s->file_info.assign(static_cast<size_t>(count) * 608, 0);
    // Where each path starts.
    std::vector<const TAV_Char*> starts16(count);
    std::vector<const char*> starts8(count);
    const TAV_Char* p16 = paths16;
    const char* p8 = paths8;
    for (uint32_t i = 0; i < count; ++i) {
      starts16[i] = p16;
      starts8[i] = p8;
      while (*p16 != 0) ++p16;
      while (*p8 != 0) ++p8;
      ++p16;
      ++p8;
    }
    TavPyBatch& b = s->batch;
    b.count = count;
    b.id_count = id_count;
    const uint32_t limit = count / kStep + 1;
    Job job{lib, starts16.data(), starts8.data(), ids, flags, s};
    Run(job, threads < 1 ? 1 : threads > limit ? limit : threads);
    if (s->failed) {
      delete s;
      return nullptr;
    }
    Pack(s);
    b.storage = s;
    return &b;
  } catch (...) {  // a batch too large for memory, or a thread that cannot start
    delete s;
    return nullptr;
  }
}

TAVPY_API void TAVPY_Free(TavPyBatch* batch) {
  if (batch != nullptr) delete static_cast<Storage*>(batch->storage);
}
