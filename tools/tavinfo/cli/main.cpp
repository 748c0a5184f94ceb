// tavinfo: describes media files through the library's six exported
// functions.
//
//   tavinfo [OPTIONS] FILE-OR-FOLDER...
//
// Exit status: 0 when every file was described (folder entries that are not
// media are skipped and counted), 1 when a named file was refused or anything
// could not be read, 2 for a usage error, 130 when interrupted.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "catalog/catalog.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/progress.h"
#include "cli/run.h"
#include "cli/walk.h"
#include "output/fields.h"
#include "output/text.h"

namespace tavinfo {
namespace {

// Inputs held at once per describing thread: enough that one slow file does
// not leave the other threads idle, few enough that memory stays small.
constexpr size_t kWindowPerJob = 16;
constexpr size_t kMinimumWindow = 64;
constexpr int kExitInterrupted = 130;

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
  interrupted.store(true);
  // A second Ctrl-C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}

int Main(const std::vector<std::string>& args, const std::vector<std::u16string>& wide_args) {
  Options o;
  const int status = ParseOptions(args, &o);
  if (status >= 0) return status;
  if (!o.catalog.path.empty()) {
    std::signal(SIGINT, OnInterrupt);
    return RunCatalog(o, &interrupted);
  }
  // The file arguments in the form the library takes them: the argument as
  // the system handed it over.
  std::map<std::string, std::u16string> wide_of;
  for (size_t i = 0; i < args.size(); ++i) wide_of.emplace(args[i], wide_args[i]);
  bool folders = false;
  for (const std::string& input : o.inputs) folders = folders || IsFolder(wide_of[input], input);

  WalkOptions walk;
  walk.recurse = o.recurse;
  walk.all = o.all_files;
  RunSettings settings;
  // One file is described on the calling thread: no pool is started.
  settings.jobs = !folders && o.inputs.size() <= 1 ? 1 : o.jobs;
  settings.window = std::max(kMinimumWindow, kWindowPerJob * o.jobs);
  settings.progress = o.progress == Options::Progress::kOn ||
                      (o.progress == Options::Progress::kAuto && IsTerminal(stderr));
  if (o.progress == Options::Progress::kOn) settings.progress_after = 0;
  settings.stop = &interrupted;
  o.http.cancel = &interrupted;
  std::signal(SIGINT, OnInterrupt);
#if defined(_WIN32)
  // Machine-readable output is the same bytes on every system: no CR added
  // before each LF.
  if (o.output != Output::kText) _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (o.output == Output::kCsv) std::fputs(CsvHeader(o.fields).c_str(), stdout);

  const RunResult r = RunInOrder(
      settings,
      [&](const std::function<bool(Input)>& push) {
        for (const std::string& input : o.inputs)
          if (!Expand(input, wide_of[input], walk, push)) return;
      },
      [&](const Input& input) { return DescribeInput(o, input); }, o.output == Output::kText);

  if (r.inputs > 1 || folders || r.interrupted)
    std::fprintf(stderr, "tavinfo: %s\n", SummaryText(r.counts, r.seconds, r.interrupted).c_str());
  if (r.interrupted) return kExitInterrupted;
  return r.counts.refused + r.counts.unreadable > 0 ? kExitRefused : kExitDescribed;
}

}  // namespace
}  // namespace tavinfo

#if defined(_WIN32)
// Windows hands the arguments over as UTF-16.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  std::vector<std::u16string> wide;
  for (int i = 1; i < argc; ++i) {
    const std::u16string w(argv[i], argv[i] + std::wcslen(argv[i]));
    wide.push_back(w);
    args.push_back(tavinfo::Utf16ToUtf8(w));
  }
  return tavinfo::Main(args, wide);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::u16string> wide;
  // File names are bytes: those that are not UTF-8 travel as lone surrogates.
  for (const std::string& a : args) wide.push_back(tavinfo::FileNameUtf16(a));
  return tavinfo::Main(args, wide);
}
#endif
