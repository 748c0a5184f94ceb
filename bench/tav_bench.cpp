// Benchmarks: opening and describing a small file by path (with the number
// of platform reads it costs), and registry lookups with many live handles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/handle_registry.h"
#include "detect/cascade.h"
#include "detect/extension.h"
#include "io/byte_source.h"
#include "io/reader.h"
#include "platform/platform.h"
#include "tav/tav.h"

namespace {

std::u16string SamplePath(const char* relative) {
  const std::string path = std::string(TAV_BENCH_DATA_DIR) + "/" + relative;
  return tav::platform::AnsiToUtf16(path.data(), path.size());
}

// One sample of each container family; the benchmark argument indexes it.
const char* const kSamples[] = {
    "audio/flac_44k_stereo.flac", "audio/flac_picture_padding.flac",
    "audio/mp3_id3v2_id3v1.mp3",  "audio/aiff_s16_stereo.aiff",
    "riff/avi_mpeg4_mp3.avi",     "riff/wav_junk_bext.wav",
    "asf/wmv_wmv2_wmav2.wmv",     "iso/mov_h264_aac.mov",
    "iso/mp4_h264_aac.mp4",       "mkv/mkv_h264_aac.mkv",
    "flv/flv_h264_aac.flv",       "mpeg/mpg_mpeg1_mp2.mpg",
    "mpeg/long_ts_mpeg2_mp2.ts",  "real/rm_rv10_ac3.rm",
};
constexpr int kLastSample = static_cast<int>(sizeof(kSamples) / sizeof(kSamples[0])) - 1;

// The whole exported road: open by path, read the record, close.
void BM_OpenFileAndDescribe(benchmark::State& state) {
  const std::u16string path = SamplePath(kSamples[state.range(0)]);
  state.SetLabel(kSamples[state.range(0)]);
  for (auto _ : state) {
    TAV_Handle h = TAV_OpenFile(path.c_str());
    TAV_FileInfo info;
    std::memset(&info, 0, sizeof(info));
    TAV_GetFileInfo(h, &info);
    benchmark::DoNotOptimize(info.audio_duration_ms);
    TAV_Close(h);
  }
}
BENCHMARK(BM_OpenFileAndDescribe)->DenseRange(0, kLastSample);

// The same open, step by step as TAV_OpenFile does it, so that the file
// source's platform reads can be counted.
void BM_OpenByPathPlatformReads(benchmark::State& state) {
  const std::u16string path = SamplePath(kSamples[state.range(0)]);
  state.SetLabel(kSamples[state.range(0)]);
  uint64_t reads = 0, opens = 0;
  for (auto _ : state) {
    char16_t extension[tav::kExtensionUnits];
    tav::GetExtension(path.c_str(), extension);
    uint32_t subtype = 0;
    const int32_t code = tav::ClassifyExtension(extension, &subtype);
    tav::FileSource file;
    file.Open(path.c_str());
    std::unique_ptr<tav::MediaParser> parser;
    {
      tav::Reader reader(&file, true);
      parser = tav::OpenParser(&reader, code, subtype, path.c_str());
    }
    TAV_FileInfo info;
    std::memset(&info, 0, sizeof(info));
    if (parser) parser->GetFileInfo(&info);
    benchmark::DoNotOptimize(info.audio_duration_ms);
    reads += file.platform_reads();
    ++opens;
  }
  state.counters["platform_reads"] =
      benchmark::Counter(static_cast<double>(reads) / static_cast<double>(opens));
}
BENCHMARK(BM_OpenByPathPlatformReads)->DenseRange(0, kLastSample);

// A parser with nothing to parse, for the registry alone.
class EmptyParser final : public tav::MediaParser {
 public:
  EmptyParser() : MediaParser(nullptr) {}
  int32_t Parse() override { return tav::kOk; }
};

// Liveness checks stay flat as the number of live handles grows.
void BM_RegistryContains(benchmark::State& state) {
  tav::HandleRegistry& registry = tav::HandleRegistry::Instance();
  const auto live = static_cast<size_t>(state.range(0));
  std::vector<tav::HandleRegistry::Token> tokens;
  for (size_t i = 0; i < live; ++i) tokens.push_back(registry.Add(std::make_unique<EmptyParser>()));
  const tav::HandleRegistry::Token first = tokens.front();
  const tav::HandleRegistry::Token last = tokens.back();
  const tav::HandleRegistry::Token stranger = last + (tav::HandleRegistry::Token{1} << 30);
  for (auto _ : state) {
    benchmark::DoNotOptimize(registry.Contains(first));
    benchmark::DoNotOptimize(registry.Contains(last));
    benchmark::DoNotOptimize(registry.Contains(stranger));
  }
  for (const auto t : tokens) registry.Take(t);
}
BENCHMARK(BM_RegistryContains)->RangeMultiplier(10)->Range(1, 100000);

// A query through the export with many live handles of real parsers.
void BM_GetFileInfoWithLiveHandles(benchmark::State& state) {
  const std::u16string path = SamplePath(kSamples[0]);
  std::vector<TAV_Handle> handles;
  for (int64_t i = 0; i < state.range(0); ++i) handles.push_back(TAV_OpenFile(path.c_str()));
  TAV_FileInfo info;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TAV_GetFileInfo(handles[handles.size() / 2], &info));
  }
  for (TAV_Handle h : handles) TAV_Close(h);
}
BENCHMARK(BM_GetFileInfoWithLiveHandles)->RangeMultiplier(10)->Range(1, 10000);

}  // namespace
