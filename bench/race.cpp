// The race: every bundled sample, copied to N files, described in-process
// through the six exports and, in the same run and alternating file by file,
// through the MediaInfo library's C interface and through ffmpeg's probe.
// Prints per family and overall the microseconds per file of each, the
// ratios, the read calls and bytes per file of this library (its own pread
// calls, counted here), and a thread-scaling table.  With --json PATH the
// figures are also written for the plotting script.
//
//   tav_race [--copies N] [--rounds R] [--threads 1,2,4,8,15] [--json PATH] DATA_DIR
// --threads-only prints the scaling table alone (for a profiler).
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "tav/tav.h"

// MediaInfo's C interface, as the library exports it.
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

// ---- Read calls of this library ------------------------------------------------
// pread is taken here before the C library: while a thread describes a file
// with this library, its calls and bytes are counted.

namespace {
thread_local bool counting = false;
thread_local uint64_t counted_calls = 0;
thread_local uint64_t counted_bytes = 0;
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
PreadFn RealPread() {
  static PreadFn real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread"));
  return real;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t pread(int fd, void* buf, size_t count,
                                                                off_t offset) {
  const ssize_t n = RealPread()(fd, buf, count, offset);
  if (counting) {
    ++counted_calls;
    if (n > 0) counted_bytes += static_cast<uint64_t>(n);
  }
  return n;
}

namespace {

struct Sample {
  std::string family;
  std::vector<std::string> copies;  // paths
  std::vector<std::u16string> copies16;
  std::vector<std::wstring> copies_wide;
  uint64_t size = 0;
};

// The family a sample is counted in, from its directory and extension.
std::string FamilyOf(const std::string& dir, const std::string& ext) {
  if (dir == "nonmedia") return "non-media (text, empty, PNG)";
  if (ext == "mp3") return "MP3";
  if (ext == "mp2") return "MPEG audio (.mp2)";
  if (ext == "m2ts") return "M2TS";
  if (ext == "ts") return "transport streams (.ts)";
  if (ext == "mpg" || ext == "vob") return "program streams (.mpg, .vob)";
  if (ext == "m1v" || ext == "m2v") return "video elementary (.m1v, .m2v)";
  if (ext == "264" || ext == "h264") return "H.264 elementary";
  if (ext == "flac") return "FLAC";
  if (ext == "aiff" || ext == "aifc" || ext == "au") return "AIFF/AU";
  if (ext == "wav") return "WAV";
  if (ext == "avi") return "AVI";
  if (ext == "wmv" || ext == "wma" || ext == "asf") return "ASF";
  if (ext == "mov") return "QuickTime";
  if (ext == "mp4" || ext == "m4a" || ext == "3gp" || ext == "3g2") return "MP4/3GP";
  if (ext == "mkv" || ext == "mka" || ext == "webm") return "Matroska";
  if (ext == "flv") return "FLV";
  if (ext == "rm" || ext == "ra") return "RealMedia";
  if (ext == "caf") return "CAF";
  if (ext == "wv") return "WavPack";
  if (ext == "tta") return "TTA";
  if (ext == "mpc") return "Musepack";
  if (ext == "w64") return "Wave64";
  if (ext == "dv") return "DV";
  if (ext == "mxf") return "MXF";
  if (ext == "aac" || ext == "latm" || ext == "ac3" || ext == "eac3" || ext == "dts" ||
      ext == "thd" || ext == "mlp" || ext == "amr" || ext == "awb")
    return "elementary audio (AAC, AC-3, DTS, TrueHD, AMR)";
  if (ext == "hevc" || ext == "h265" || ext == "ivf" || ext == "obu" || ext == "y4m")
    return "elementary video (HEVC, IVF, AV1, Y4M)";
  if (ext == "srt" || ext == "vtt" || ext == "ass" || ext == "ssa")
    return "subtitles (SubRip, WebVTT, SSA/ASS)";
  if (ext == "m3u8" || ext == "mpd") return "playlists (HLS, DASH)";
  return "";
}

std::u16string ToU16(const std::string& s) {
  return std::u16string(s.begin(), s.end());  // the paths made here are ASCII
}

// ---- The three describers --------------------------------------------------------

volatile uint32_t sink = 0;

void DescribeWithTav(const std::u16string& path) {
  TAV_Handle h = TAV_OpenFile(reinterpret_cast<const TAV_Char*>(path.c_str()));
  if (h == nullptr) return;
  TAV_FileInfo info;
  std::memset(&info, 0, sizeof info);
  TAV_GetFileInfo(h, &info);
  int32_t type = 0, size = 0;
  const void* data = nullptr;
  TAV_GetProperty(h, TAV_PROP_TITLE, &type, &data, &size);
  sink = sink + info.width + info.audio_duration_ms + static_cast<uint32_t>(size);
  TAV_Close(h);
}

void DescribeWithMediaInfo(const std::wstring& path) {
  void* mi = MediaInfo_New();
  if (mi == nullptr) return;
  if (MediaInfo_Open(mi, path.c_str()) != 0) {
    // General, video and audio stream kinds 0, 1, 2; text of the value by
    // field name.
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

// ---- Set-up ---------------------------------------------------------------------

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A 1x1 grey PNG.
std::string SmallPng() {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
      0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x4C, 0x17, 0xD7, 0xDF, 0x00,
      0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

std::vector<Sample> MakeCopies(const fs::path& data_dir, const fs::path& work, int copies) {
  std::vector<std::pair<fs::path, std::string>> originals;  // path, directory
  for (const auto& dir : fs::directory_iterator(data_dir)) {
    if (!dir.is_directory()) continue;
    const std::string name = dir.path().filename().string();
    if (name == "golden" || name == "probe") continue;
    for (const auto& f : fs::directory_iterator(dir.path()))
      if (f.is_regular_file()) originals.emplace_back(f.path(), name);
  }
  // The non-media files the filter refuses: a text, an empty file, an image.
  const fs::path nonmedia = work / "nonmedia_src";
  fs::create_directories(nonmedia);
  std::string text;
  while (text.size() < 1800) text += "A plain text file that merely sits among the media.\n";
  WriteFile(nonmedia / "notes.txt", text);
  WriteFile(nonmedia / "empty.mp3", "");
  WriteFile(nonmedia / "image.png", SmallPng());
  for (const auto& f : fs::directory_iterator(nonmedia))
    originals.emplace_back(f.path(), "nonmedia");
  std::sort(originals.begin(), originals.end());

  std::vector<Sample> samples;
  for (const auto& [path, dir] : originals) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext = ext.substr(1);
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    Sample s;
    s.family = FamilyOf(dir, ext);
    if (s.family.empty()) continue;
    s.size = fs::file_size(path);
    for (int i = 0; i < copies; ++i) {
      const fs::path copy = work / (dir + "_" + path.stem().string() + "_" + std::to_string(i) +
                                    path.extension().string());
      fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
      s.copies.push_back(copy.string());
      s.copies16.push_back(ToU16(copy.string()));
      s.copies_wide.push_back(std::wstring(s.copies.back().begin(), s.copies.back().end()));
    }
    samples.push_back(std::move(s));
  }
  return samples;
}

// ---- Measurement ----------------------------------------------------------------

struct Totals {
  double tav_us = 0, mi_us = 0, ff_us = 0;
  uint64_t files = 0, calls = 0, bytes = 0, size = 0;
};

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// One file by each describer, the order turning with the file's index.
void RaceOne(const Sample& s, size_t i, Totals& t, bool count) {
  double times[3] = {};
  for (int k = 0; k < 3; ++k) {
    const int which = static_cast<int>((i + k) % 3);
    const auto start = Clock::now();
    if (which == 0) {
      counting = count;
      DescribeWithTav(s.copies16[i]);
      counting = false;
    } else if (which == 1) {
      DescribeWithMediaInfo(s.copies_wide[i]);
    } else {
      DescribeWithFfmpeg(s.copies[i]);
    }
    times[which] = Micros(Clock::now() - start);
  }
  t.tav_us += times[0];
  t.mi_us += times[1];
  t.ff_us += times[2];
  ++t.files;
  t.size += s.size;
}

struct Scaling {
  int threads = 0;
  double files_per_s = 0;
  double cpu_us_per_file = 0;  // user and system time of the process
  double waits_per_file = 0;   // voluntary context switches: waits on locks or the disk
};

double CpuMicros(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// One describer with the given number of threads, each taking the next
// file of the whole set (files are numbered 0 to count - 1).  With
// own_tables each thread first gets a descriptor table of its own, so that
// the kernel's one lock per table is not shared by the threads' opens and
// closes.
template <typename Describe>
Scaling RunThreads(size_t count, int threads, int rounds, bool own_tables,
                   const Describe& describe) {
  std::atomic<size_t> next{0};
  const size_t total = count * static_cast<size_t>(rounds);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      if (own_tables) unshare(CLONE_FILES);
      for (size_t i; (i = next.fetch_add(1)) < total;) describe(i % count);
    });
  }
  for (auto& th : pool) th.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  Scaling out;
  out.threads = threads;
  out.files_per_s = static_cast<double>(total) / seconds;
  out.cpu_us_per_file = (CpuMicros(after) - CpuMicros(before)) / static_cast<double>(total);
  out.waits_per_file =
      static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / static_cast<double>(total);
  return out;
}

// The better of two measurements: a busy machine slows runs, it never
// speeds them up.
void KeepBest(Scaling* best, const Scaling& run) {
  if (run.files_per_s > best->files_per_s) *best = run;
}

// The least a describer can do with a file: open it, read 64 KiB, close it.
void OpenReadClose(const std::string& path) {
  thread_local std::vector<char> buf(65536);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  sink = sink + static_cast<uint32_t>(pread(fd, buf.data(), buf.size(), 0));
  close(fd);
}

// A row of the scaling table: this library; the floor (open, read, close)
// of the same files on as many threads, which shows what the machine itself
// allows, since the kernel's open and close take one lock per table of
// descriptors, shared by the threads of a process; and this library again
// with a table per thread, which shows its own scaling without that lock.
struct ScalingRow {
  Scaling tav, floor, own_tables;
};

// Every copy of every sample, in the order of the set.
struct CopyRef {
  const Sample* sample;
  size_t copy;
};

std::vector<ScalingRow> ScalingTable(const std::vector<CopyRef>& files,
                                     const std::vector<int>& thread_counts, int rounds) {
  const auto tav = [&](size_t i) { DescribeWithTav(files[i].sample->copies16[files[i].copy]); };
  const auto floor = [&](size_t i) { OpenReadClose(files[i].sample->copies[files[i].copy]); };
  // Each count of threads finds the allocator's arenas made.
  const int most = *std::max_element(thread_counts.begin(), thread_counts.end());
  RunThreads(files.size(), most, 1, false, tav);
  // Five passes over the counts, each count keeping its best run, so that
  // a moment of load elsewhere falls on one run of each, not on all runs
  // of one count.
  std::vector<ScalingRow> rows(thread_counts.size());
  for (int pass = 0; pass < 5; ++pass) {
    for (size_t i = 0; i < thread_counts.size(); ++i) {
      const int n = thread_counts[i];
      KeepBest(&rows[i].tav, RunThreads(files.size(), n, rounds, false, tav));
      KeepBest(&rows[i].floor, RunThreads(files.size(), n, rounds, false, floor));
      KeepBest(&rows[i].own_tables, RunThreads(files.size(), n, rounds, true, tav));
    }
  }
  // One thread has one table either way: both runs measure the same thing.
  for (ScalingRow& row : rows) {
    if (row.tav.threads != 1) continue;
    KeepBest(&row.tav, row.own_tables);
    row.own_tables = row.tav;
  }
  return rows;
}

void PrintScaling(const std::vector<ScalingRow>& rows, std::ostringstream* json) {
  std::printf(
      "\n| threads | files/s | speed-up | per thread | CPU µs/file | waits/file "
      "| floor files/s | floor speed-up | table per thread: files/s | speed-up | per thread |\n"
      "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    const Scaling& c = rows[i].tav;
    const Scaling& f = rows[i].floor;
    const Scaling& o = rows[i].own_tables;
    const double speedup = c.files_per_s / rows.front().tav.files_per_s;
    const double floor_speedup = f.files_per_s / rows.front().floor.files_per_s;
    const double own_speedup = o.files_per_s / rows.front().own_tables.files_per_s;
    std::printf("| %d | %.0f | %.2f× | %.2f | %.1f | %.3f | %.0f | %.2f× | %.0f | %.2f× | %.2f |\n",
                c.threads, c.files_per_s, speedup, speedup / c.threads, c.cpu_us_per_file,
                c.waits_per_file, f.files_per_s, floor_speedup, o.files_per_s, own_speedup,
                own_speedup / o.threads);
    if (json != nullptr) {
      *json << (i ? ", " : "") << "{\"threads\": " << c.threads
            << ", \"files_per_s\": " << c.files_per_s << ", \"speedup\": " << speedup
            << ", \"cpu_us_per_file\": " << c.cpu_us_per_file
            << ", \"waits_per_file\": " << c.waits_per_file
            << ", \"floor_files_per_s\": " << f.files_per_s
            << ", \"floor_speedup\": " << floor_speedup
            << ", \"own_tables_files_per_s\": " << o.files_per_s
            << ", \"own_tables_speedup\": " << own_speedup << "}";
    }
  }
}

std::string Fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  int copies = 20, rounds = 3;
  bool threads_only = false;  // the scaling table alone, for a profiler
  std::vector<int> thread_counts;
  std::string json_path, data_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--copies" && i + 1 < argc) {
      copies = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--threads" && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');)
        thread_counts.push_back(std::max(1, std::atoi(n.c_str())));
    } else if (a == "--threads-only") {
      threads_only = true;
    } else if (a == "--json" && i + 1 < argc) {
      json_path = argv[++i];
    } else {
      data_dir = a;
    }
  }
  if (data_dir.empty()) {
    std::fprintf(
        stderr,
        "usage: tav_race [--copies N] [--rounds R] [--threads LIST] [--json PATH] DATA_DIR\n");
    return 2;
  }
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (thread_counts.empty()) thread_counts = {1, 2, 4, 8, cores};

  std::setlocale(LC_ALL, "C.UTF-8");
  av_log_set_level(AV_LOG_QUIET);
  const fs::path work = fs::temp_directory_path() / ("tav_race_" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::vector<Sample> samples = MakeCopies(data_dir, work, copies);

  std::vector<CopyRef> files;
  for (const Sample& s : samples)
    for (size_t i = 0; i < s.copies.size(); ++i) files.push_back({&s, i});
  if (threads_only) {
    for (const CopyRef& f : files) DescribeWithTav(f.sample->copies16[f.copy]);  // warm-up
    PrintScaling(ScalingTable(files, thread_counts, rounds), nullptr);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
  }

  // A warm-up pass fills the page cache and binds the libraries.
  Totals ignored;
  for (const Sample& s : samples)
    for (size_t i = 0; i < s.copies.size(); ++i) RaceOne(s, i, ignored, false);

  std::map<std::string, Totals> by_family;
  Totals all;
  for (int round = 0; round < rounds; ++round) {
    for (const Sample& s : samples) {
      for (size_t i = 0; i < s.copies.size(); ++i) {
        Totals one;
        counted_calls = counted_bytes = 0;
        RaceOne(s, i, one, true);
        one.calls = counted_calls;
        one.bytes = counted_bytes;
        for (Totals* t : {&by_family[s.family], &all}) {
          t->tav_us += one.tav_us;
          t->mi_us += one.mi_us;
          t->ff_us += one.ff_us;
          t->files += one.files;
          t->calls += one.calls;
          t->bytes += one.bytes;
          t->size += one.size;
        }
      }
    }
  }

  // The cost of the least a describer can do: open, one 64 KiB read, close.
  double floor_us = 0;
  {
    std::vector<char> buf(65536);
    const std::string& path = samples.front().copies.front();
    const int n = 2000;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
      FILE* f = std::fopen(path.c_str(), "rb");
      if (f == nullptr) break;
      sink = sink + static_cast<uint32_t>(pread(fileno(f), buf.data(), buf.size(), 0));
      std::fclose(f);
    }
    floor_us = Micros(Clock::now() - start) / n;
  }

  const std::vector<ScalingRow> scaling = ScalingTable(files, thread_counts, rounds);

  const auto per = [](double v, const Totals& t) {
    return t.files ? v / static_cast<double>(t.files) : 0;
  };
  std::printf("%zu samples x %d copies, %d rounds; load average at the start: ", samples.size(),
              copies, rounds);
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char buf[128] = {};
    if (std::fgets(buf, sizeof buf, f)) std::printf("%s", buf);
    std::fclose(f);
  }
  std::printf(
      "\n| family | files | TAV µs/file | MediaInfo µs/file | ffmpeg probe µs/file | vs MediaInfo "
      "| vs ffmpeg | TAV reads/file | TAV KiB read/file | KiB size/file |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::ostringstream json;
  json << "{\"samples\": " << samples.size() << ", \"copies\": " << copies << ", \"families\": [";
  bool first = true;
  auto row = [&](const std::string& name, const Totals& t) {
    const double tav = per(t.tav_us, t), mi = per(t.mi_us, t), ff = per(t.ff_us, t);
    std::printf("| %s | %llu | %s | %s | %s | %s× | %s× | %s | %s | %s |\n", name.c_str(),
                static_cast<unsigned long long>(t.files / static_cast<uint64_t>(rounds)),
                Fixed(tav, 1).c_str(), Fixed(mi, 1).c_str(), Fixed(ff, 1).c_str(),
                Fixed(mi / tav, 1).c_str(), Fixed(ff / tav, 1).c_str(),
                Fixed(per(static_cast<double>(t.calls), t), 1).c_str(),
                Fixed(per(static_cast<double>(t.bytes), t) / 1024, 1).c_str(),
                Fixed(per(static_cast<double>(t.size), t) / 1024, 1).c_str());
    json << (first ? "" : ", ") << "{\"name\": " << JsonText(name) << ", \"tav_us\": " << tav
         << ", \"mediainfo_us\": " << mi << ", \"ffmpeg_us\": " << ff
         << ", \"reads\": " << per(static_cast<double>(t.calls), t)
         << ", \"bytes\": " << per(static_cast<double>(t.bytes), t) << "}";
    first = false;
  };
  for (const auto& [name, t] : by_family) row(name, t);
  row("all files", all);
  const double all_tav_fps = 1e6 / per(all.tav_us, all);
  std::printf("\nFiles per second, one thread: TAV %.0f, MediaInfo %.0f, ffmpeg probe %.0f\n",
              all_tav_fps, 1e6 / per(all.mi_us, all), 1e6 / per(all.ff_us, all));
  std::printf("Open, one 64 KiB read, close: %.1f µs\n", floor_us);
  json << "], \"floor_us\": " << floor_us << ", \"threads\": [";
  PrintScaling(scaling, &json);
  json << "], \"cores\": " << cores << "}\n";
  if (!json_path.empty()) std::ofstream(json_path) << json.str();

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
