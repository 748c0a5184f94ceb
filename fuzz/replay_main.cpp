// Runs the fuzz entry over every file of the given files and directories
// (recursively), in a stable order, for any compiler and without libFuzzer.
// Exit status 0 when every input ran; a finding aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs the input as it is, and once more behind each first byte that picks a
// distinct hint, so that a real file reaches every slot.
void RunVariants(const std::vector<uint8_t>& bytes) {
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  std::vector<uint8_t> hinted(bytes.size() + 1);
  std::copy(bytes.begin(), bytes.end(), hinted.begin() + 1);
  for (size_t first = 0; first < tav::fuzz::kDistinctFirstBytes; ++first) {
    hinted[0] = static_cast<uint8_t>(first);
    LLVMFuzzerTestOneInput(hinted.data(), hinted.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg(argv[i]);
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg, ec))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else if (fs::is_regular_file(arg, ec)) {
      inputs.push_back(arg);
    } else {
      std::fprintf(stderr, "replay: no such file or directory: %s\n", argv[i]);
      return 2;
    }
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& p : inputs) RunVariants(ReadAll(p));
  std::printf("replay: %zu inputs, each under every hint\n", inputs.size());
  return 0;
}
