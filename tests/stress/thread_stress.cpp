// Sixteen threads over every sample, through both open paths, for a bounded
// time: all threads start at once (so the MediaInfo binding and the MPEG
// analyser are loaded for the first time concurrently), handles opened on one
// thread are queried and closed on another, queries race with closes, and the
// registry is held full while threads compete for it.  Every answer must
// equal the one-thread answer for the same file.  Built for the thread
// sanitizer; any report, deadlock or wrong answer fails the run.
//
//   tav_thread_stress DATA_DIR [SECONDS]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/handle_registry.h"
#include "support/test_support.h"
#include "tav/tav.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kThreads = 16;

struct Sample {
  std::string path;
  std::u16string wide;
  std::vector<uint8_t> bytes;
  bool described[2] = {false, false};  // by path, by stream
  TAV_FileInfo info[2];
};

std::atomic<int> g_failures{0};
thread_local volatile uint8_t g_sink = 0;  // every byte of every answer is read into it

void Fail(const std::string& what) {
  if (g_failures++ < 20) std::fprintf(stderr, "stress: %s\n", what.c_str());
}

// A named source over the sample's bytes, as a host hands one over.
TAV_Handle OpenStream(const Sample& s) {
  tav::test::VectorSource source(s.bytes, s.wide);
  return TAV_OpenStream(&source, 0);
}

TAV_Handle Open(const Sample& s, int path_kind) {
  return path_kind == 0 ? TAV_OpenFile(reinterpret_cast<const TAV_Char*>(s.wide.c_str()))
                        : OpenStream(s);
}

// The record and every property, read in full.
bool Query(TAV_Handle h, TAV_FileInfo* info) {
  std::memset(info, 0, sizeof(*info));
  if (TAV_GetFileInfo(h, info) != TAV_OK) return false;
  for (int32_t id = 1; id <= 210; ++id) {
    int32_t type = 0, size = 0;
    const void* data = nullptr;
    if (TAV_GetProperty(h, id, &type, &data, &size) != TAV_OK) continue;
    const size_t bytes = type == TAV_TYPE_WIDE_STRING ? (static_cast<size_t>(size) + 1) * 2
                                                      : static_cast<size_t>(size);
    for (size_t i = 0; i < bytes; ++i) g_sink = g_sink + static_cast<const uint8_t*>(data)[i];
  }
  return true;
}

void Compare(const Sample& s, int path_kind, const TAV_FileInfo& got) {
  if (std::memcmp(&got, &s.info[path_kind], sizeof(got)) != 0)
    Fail(s.path + ": answer differs from the one-thread answer");
}

// Hands handles from the threads that open them to the threads that close them.
class HandleQueue {
 public:
  void Push(TAV_Handle h, const Sample* s, int kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back({h, s, kind});
  }
  bool Pop(TAV_Handle* h, const Sample** s, int* kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return false;
    *h = items_.front().h, *s = items_.front().s, *kind = items_.front().kind;
    items_.pop_front();
    return true;
  }

 private:
  struct Item {
    TAV_Handle h;
    const Sample* s;
    int kind;
  };
  std::mutex mutex_;
  std::deque<Item> items_;
};

void RunThreads(const std::function<void(int)>& body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      body(t);
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tav_thread_stress DATA_DIR [SECONDS]\n");
    return 2;
  }
  const std::string data = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  std::vector<Sample> samples;
  for (const std::string& rel : tav::test::FixtureFiles(data)) {
    Sample s;
    s.path = data + "/" + rel;
    s.wide = tav::test::U16(s.path);
    s.bytes = tav::test::ReadFile(s.path);
    samples.push_back(std::move(s));
  }
  if (samples.empty()) {
    std::fprintf(stderr, "stress: no samples under %s\n", data.c_str());
    return 2;
  }

  // 1. All threads at once, each through a different family first: the
  // outside libraries are loaded for the first time concurrently.  The
  // answers of this round become the reference after the one-thread pass.
  std::vector<TAV_FileInfo> first(kThreads);
  std::vector<int> first_ok(kThreads);
  RunThreads([&](int t) {
    const Sample& s = samples[(t * samples.size()) / kThreads];
    TAV_Handle h = Open(s, t % 2);
    first_ok[t] = h != nullptr && Query(h, &first[t]);
    TAV_Close(h);
  });
  for (Sample& s : samples) {
    for (int kind = 0; kind < 2; ++kind) {
      TAV_Handle h = Open(s, kind);
      s.described[kind] = h != nullptr && Query(h, &s.info[kind]);
      TAV_Close(h);
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    const Sample& s = samples[(t * samples.size()) / kThreads];
    if (first_ok[t] != static_cast<int>(s.described[t % 2]))
      Fail(s.path + ": first concurrent open differs from the one-thread open");
    else if (first_ok[t])
      Compare(s, t % 2, first[t]);
  }

  // 2. Open on one thread, query and close on another, with queries racing
  // the closes of handles shared through the queue.
  const auto phase =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds / 2));
  HandleQueue queue;
  std::atomic<uint64_t> opens{0};
  Clock::time_point end = Clock::now() + phase;
  RunThreads([&](int t) {
    for (size_t i = static_cast<size_t>(t); Clock::now() < end; i += kThreads) {
      const Sample& s = samples[i % samples.size()];
      const int kind = static_cast<int>((i / samples.size() + static_cast<size_t>(t)) % 2);
      TAV_Handle h = Open(s, kind);
      ++opens;
      if ((h != nullptr) != s.described[kind]) Fail(s.path + ": open differs across threads");
      if (h != nullptr) queue.Push(h, &s, kind);
      TAV_Handle other;
      const Sample* os;
      int okind;
      if (queue.Pop(&other, &os, &okind)) {
        TAV_FileInfo info;
        if (!Query(other, &info))
          Fail(os->path + ": handle from another thread refused");
        else
          Compare(*os, okind, info);
        TAV_Close(other);
        TAV_Close(other);  // a second close does nothing
      }
    }
  });
  {
    TAV_Handle h;
    const Sample* s;
    int kind;
    while (queue.Pop(&h, &s, &kind)) TAV_Close(h);
  }

  // 3. Queries racing a close of the same handle.
  std::atomic<TAV_Handle> shared{nullptr};
  end = Clock::now() + phase / 2;
  RunThreads([&](int t) {
    for (size_t i = 0; Clock::now() < end; ++i) {
      if (t == 0) {
        const Sample& s = samples[i % samples.size()];
        TAV_Handle h = OpenStream(s);
        TAV_Handle old = shared.exchange(h);
        std::this_thread::yield();
        TAV_Close(old);
      } else {
        // Answered in full or refused; the data pointers are the caller's to
        // use only until the close, so only the results are looked at here.
        TAV_Handle h = shared.load();
        TAV_FileInfo info;
        TAV_GetFileInfo(h, &info);
        for (int32_t id = 1; id <= 30; ++id) {
          int32_t type = 0, size = 0;
          const void* data = nullptr;
          TAV_GetProperty(h, id, &type, &data, &size);
        }
      }
    }
  });
  TAV_Close(shared.exchange(nullptr));

  // 4. The registry full: a few slots for sixteen threads.  A refused open
  // returns null; every handle handed out works and closes.
  tav::HandleRegistry& registry = tav::HandleRegistry::Instance();
  const size_t live_before = registry.live();
  registry.SetCapacity(live_before + 4);
  std::atomic<uint64_t> refused{0};
  end = Clock::now() + phase / 2;
  RunThreads([&](int t) {
    for (size_t i = static_cast<size_t>(t); Clock::now() < end; i += kThreads) {
      const Sample& s = samples[i % samples.size()];
      if (!s.described[1]) continue;
      TAV_Handle h = OpenStream(s);
      if (h == nullptr) {
        ++refused;
        continue;
      }
      TAV_FileInfo info;
      if (!Query(h, &info)) Fail(s.path + ": handle refused while the registry is full");
      TAV_Close(h);
    }
  });
  registry.SetCapacity(tav::HandleRegistry::kMaxSlots);
  if (registry.live() != live_before) Fail("handles left in the registry");

  std::printf(
      "stress: %zu samples, %d threads, %llu opens, %llu refused by a full registry, "
      "%d failures\n",
      samples.size(), kThreads, static_cast<unsigned long long>(opens.load()),
      static_cast<unsigned long long>(refused.load()), g_failures.load());
  return g_failures.load() == 0 ? 0 : 1;
}
