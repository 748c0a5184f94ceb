// Large files, cold and warm: every file of a folder described in-process
// through the six exports, through the MediaInfo library's C interface and
// through ffmpeg's probe, alternating tool by tool.  Before each cold open
// the file's pages are dropped from the page cache (posix_fadvise
// DONTNEED) and mincore must find none of them resident; the warm figure is
// the median of repeated opens with the file cached.  Bytes and read calls
// are the process's own (rchar and syscr of /proc/self/io), so every tool is
// counted the same way, whatever call it reads with.
//
//   tav_large [--rounds R] [--warm N] [--json PATH] DIR
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "tav/tav.h"

extern "C" {
void* MediaInfo_New();
void MediaInfo_Delete(void* handle);
size_t MediaInfo_Open(void* handle, const wchar_t* path);
void MediaInfo_Close(void* handle);
const wchar_t* MediaInfo_Get(void* handle, int stream_kind, size_t stream_number,
                             const wchar_t* parameter, int info_kind, int search_kind);
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

volatile uint32_t sink = 0;

// What each tool is asked: the format, the duration, the picture size and
// the codecs, as a host program would ask.
void DescribeWithTav(const std::string& path) {
  const std::u16string wide(path.begin(), path.end());  // the paths here are ASCII
  TAV_Handle h = TAV_OpenFile(reinterpret_cast<const TAV_Char*>(wide.c_str()));
  if (h == nullptr) return;
  TAV_FileInfo info;
  std::memset(&info, 0, sizeof info);
  TAV_GetFileInfo(h, &info);
  sink = sink + info.width + info.audio_duration_ms;
  TAV_Close(h);
}

void DescribeWithMediaInfo(const std::string& path) {
  const std::wstring wide(path.begin(), path.end());
  void* mi = MediaInfo_New();
  if (mi == nullptr) return;
  if (MediaInfo_Open(mi, wide.c_str()) != 0) {
    const wchar_t* fields[][2] = {{L"0", L"Format"}, {L"0", L"Duration"}, {L"1", L"Width"},
                                  {L"1", L"Height"}, {L"1", L"Format"},   {L"2", L"Format"}};
    for (const auto& f : fields) {
      const wchar_t* v = MediaInfo_Get(mi, f[0][0] - L'0', 0, f[1], 1, 0);
      if (v != nullptr) sink = sink + static_cast<uint32_t>(std::wcslen(v));
    }
    MediaInfo_Close(mi);
  }
  MediaInfo_Delete(mi);
}

void DescribeWithFfmpeg(const std::string& path) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return;
  if (avformat_find_stream_info(ctx, nullptr) >= 0) sink = sink + ctx->nb_streams;
  avformat_close_input(&ctx);
}

struct Tool {
  const char* name;
  void (*describe)(const std::string&);
};
constexpr Tool kTools[] = {
    {"TAV", DescribeWithTav},
    {"MediaInfo", DescribeWithMediaInfo},
    {"ffmpeg probe", DescribeWithFfmpeg},
};
constexpr int kToolCount = 3;

struct Io {
  uint64_t bytes = 0;
  uint64_t calls = 0;
};

Io ProcessIo() {
  Io io;
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") io.bytes = value;
    if (key == "syscr:") io.calls = value;
  }
  return io;
}

// The file's pages still in the page cache.
uint64_t ResidentPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  uint64_t resident = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const auto size = static_cast<size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
      std::vector<unsigned char> in_core((size + page - 1) / page);
      if (::mincore(map, size, in_core.data()) == 0)
        for (unsigned char c : in_core) resident += c & 1;
      ::munmap(map, size);
    }
  }
  ::close(fd);
  return resident;
}

// Drops the file from the page cache; false when pages stay.
bool Evict(const std::string& path) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    if (ResidentPages(path) == 0) return true;
  }
  return false;
}

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  std::vector<double> cold_ms;
  std::vector<double> warm_us;
  Io cold_io;  // of the last cold open
  bool evicted = true;
};

std::string Fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string Bytes(uint64_t n) {
  if (n >= (10u << 20)) return Fixed(static_cast<double>(n) / (1 << 20), 1) + " MiB";
  return Fixed(static_cast<double>(n) / 1024, 1) + " KiB";
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, warm = 20;
  std::string json_path, dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--warm" && i + 1 < argc) {
      warm = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--json" && i + 1 < argc) {
      json_path = argv[++i];
    } else {
      dir = a;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: tav_large [--rounds R] [--warm N] [--json PATH] DIR\n");
    return 2;
  }
  std::setlocale(LC_ALL, "C.UTF-8");
  av_log_set_level(AV_LOG_QUIET);
  std::vector<std::string> files;
  for (const auto& f : fs::directory_iterator(dir))
    if (f.is_regular_file()) files.push_back(f.path().string());
  std::sort(files.begin(), files.end());

  // What reading /proc/self/io itself costs, taken off every figure.
  const Io first = ProcessIo();
  const Io second = ProcessIo();
  const Io overhead = {second.bytes - first.bytes, second.calls - first.calls};
  std::printf(
      "| file | size | tool | cold ms | warm µs | bytes read (cold) | read calls (cold) | cold "
      "vs TAV | warm vs TAV |\n|---|---:|---|---:|---:|---:|---:|---:|---:|\n");
  std::ostringstream json;
  json << "{\"files\": [";
  for (size_t fi = 0; fi < files.size(); ++fi) {
    const std::string& path = files[fi];
    Figures figures[kToolCount];
    // Binds each tool's code and fills its tables before anything is timed.
    for (const Tool& t : kTools) t.describe(path);
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < kToolCount; ++k) {
        const int which = (round + k) % kToolCount;
        Figures& f = figures[which];
        if (!Evict(path)) f.evicted = false;
        const Io before = ProcessIo();
        const auto start = Clock::now();
        kTools[which].describe(path);
        f.cold_ms.push_back(Millis(Clock::now() - start));
        const Io after = ProcessIo();
        f.cold_io = {after.bytes - before.bytes - overhead.bytes,
                     after.calls - before.calls - overhead.calls};
      }
    }
    // Warm: the file is cached now.
    for (int k = 0; k < kToolCount; ++k) kTools[k].describe(path);
    for (int i = 0; i < warm; ++i) {
      for (int k = 0; k < kToolCount; ++k) {
        const auto start = Clock::now();
        kTools[k].describe(path);
        figures[k].warm_us.push_back(Millis(Clock::now() - start) * 1000);
      }
    }
    const double tav_cold = Median(figures[0].cold_ms), tav_warm = Median(figures[0].warm_us);
    const std::string name = fs::path(path).filename().string();
    const auto size = static_cast<uint64_t>(fs::file_size(path));
    json << (fi ? ", " : "") << "{\"name\": \"" << name << "\", \"size\": " << size
         << ", \"tools\": [";
    for (int k = 0; k < kToolCount; ++k) {
      const Figures& f = figures[k];
      const double cold = Median(f.cold_ms), warm_us = Median(f.warm_us);
      std::printf("| %s | %s | %s | %s%s | %s | %s | %llu | %s× | %s× |\n",
                  k == 0 ? name.c_str() : "", k == 0 ? Bytes(size).c_str() : "", kTools[k].name,
                  Fixed(cold, 2).c_str(), f.evicted ? "" : " (pages stayed)",
                  Fixed(warm_us, 0).c_str(), Bytes(f.cold_io.bytes).c_str(),
                  static_cast<unsigned long long>(f.cold_io.calls),
                  Fixed(cold / tav_cold, 1).c_str(), Fixed(warm_us / tav_warm, 1).c_str());
      json << (k ? ", " : "") << "{\"tool\": \"" << kTools[k].name << "\", \"cold_ms\": " << cold
           << ", \"warm_us\": " << warm_us << ", \"bytes\": " << f.cold_io.bytes
           << ", \"calls\": " << f.cold_io.calls
           << ", \"evicted\": " << (f.evicted ? "true" : "false") << "}";
    }
    json << "]}";
    std::fflush(stdout);
  }
  json << "]}\n";
  if (!json_path.empty()) std::ofstream(json_path) << json.str();
  return 0;
}
