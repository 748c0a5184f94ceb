// tavinfo: describes media files through the library's six exported
// functions.
//
//   tavinfo [--json[=ids]] [--stream [--hint CODE] | --info] FILE...
//
// Exit status: 0 when every file was described, 1 when any was refused, 2 for
// a usage error.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "describe.h"
#include "file_stream.h"
#include "options.h"
#include "tav/tav.h"
#include "text.h"

namespace tavinfo {
namespace {

// Why TAV_OpenFile may have refused a path, for the one line about it.
std::string RefusalReason(const std::u16string& path, Mode mode) {
  if (mode == Mode::kFile && path.size() > 259) return "path longer than 259 characters";
  FileStream probe(path);
  if (!probe.is_open()) return "cannot be opened for reading";
  if (mode == Mode::kFile) {
    size_t name = path.find_last_of(u"/\\");
    name = name == std::u16string::npos ? 0 : name + 1;
    if (path.find(u'.', name) == std::u16string::npos)
      return "no extension in the file name (try --stream)";
  }
  if (mode == Mode::kInfo) return "not described (the MediaInfo library is missing or refused it)";
  return "not recognised as a media file";
}

std::string Refused(const std::string& path, const std::u16string& wide, Mode mode) {
  const std::string reason = RefusalReason(wide, mode);
  std::fprintf(stderr, "tavinfo: %s: %s\n", path.c_str(), reason.c_str());
  return reason;
}

// Prints a block of text, with a blank line between blocks.
void PrintBlock(const std::string& block) {
  static bool first = true;
  std::printf("%s%s", first ? "" : "\n", block.c_str());
  first = false;
}

// Describes one file; true when it was described.
bool Run(const Options& o, const std::string& path, const std::u16string& wide) {
  if (o.mode == Mode::kInfo) {
    TAV_InfoRecord record;
    std::memset(&record, 0, sizeof(record));
    record.record_size = sizeof(record);
    const bool ok = TAV_GetInfo(reinterpret_cast<const TAV_Char*>(wide.c_str()), &record) == 1;
    if (o.output == Output::kJson) {
      std::printf("%s\n", InfoRecordJson(wide, ok ? &record : nullptr).c_str());
    } else if (ok) {
      PrintBlock(InfoRecordText(path, record));
    }
    if (!ok) Refused(path, wide, o.mode);
    return ok;
  }

  TAV_Handle handle = nullptr;
  if (o.mode == Mode::kStream) {
    FileStream source(wide);
    if (source.is_open()) handle = TAV_OpenStream(&source, o.hint);
  } else {
    handle = TAV_OpenFile(reinterpret_cast<const TAV_Char*>(wide.c_str()));
  }
  if (handle == nullptr) {
    const std::string reason = Refused(path, wide, o.mode);
    if (o.output == Output::kJson)
      std::printf("%s\n", DescriptionJson(wide, nullptr, o.json_keys, reason).c_str());
    return false;
  }
  const Description d = Describe(handle);
  TAV_Close(handle);
  if (o.output == Output::kJson) {
    std::printf("%s\n", DescriptionJson(wide, &d, o.json_keys, std::string()).c_str());
  } else {
    PrintBlock(DescriptionText(path, d));
  }
  return true;
}

int Main(const std::vector<std::string>& args, const std::vector<std::u16string>& wide_args) {
  Options o;
  const int status = ParseOptions(args, &o);
  if (status >= 0) return status;
  // The file arguments in the form the library takes them: the argument as
  // the system handed it over.
  std::map<std::string, std::u16string> wide_of;
  for (size_t i = 0; i < args.size(); ++i) wide_of.emplace(args[i], wide_args[i]);
  bool all = true;
  for (const std::string& input : o.inputs) {
    if (!Run(o, input, wide_of[input])) all = false;
    std::fflush(stdout);
  }
  return all ? kExitDescribed : kExitRefused;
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
  for (const std::string& a : args) wide.push_back(tavinfo::Utf8ToUtf16(a));
  return tavinfo::Main(args, wide);
}
#endif
