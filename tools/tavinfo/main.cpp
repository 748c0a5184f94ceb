// tavinfo: describes media files through the library's six exported
// functions.
//
//   tavinfo [--json] [--stream [--hint CODE] | --info] FILE...
//
// Exit status: 0 when every file was described, 1 when any was refused, 2 for
// a usage error.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "describe.h"
#include "file_stream.h"
#include "tav/tav.h"
#include "text.h"

namespace tavinfo {
namespace {

constexpr int kExitDescribed = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

constexpr const char kHelp[] =
    "Usage: tavinfo [OPTIONS] FILE...\n"
    "Describes media files without decoding them: container format, durations,\n"
    "video and audio streams, tags and camera markers.\n"
    "\n"
    "Options:\n"
    "  --json         one JSON object per file and line:\n"
    "                   {\"path\": ..., \"ok\": true|false,\n"
    "                    \"properties\": {\"<id>\": value, ...},\n"
    "                    \"file_info\": {<every field of the FileInfo record>}}\n"
    "                 numbers stay numbers, texts are strings, property 10 (the\n"
    "                 audio format record) is an object, other blocks are hex.\n"
    "  --stream       open each file through TAV_OpenStream with the tool's own\n"
    "                 byte source instead of TAV_OpenFile (no extension needed)\n"
    "  --hint CODE    with --stream: the format code to try first (default 0,\n"
    "                 which examines the content only); decimal or 0x hex\n"
    "  --info         call TAV_GetInfo (the one-shot description through the\n"
    "                 MediaInfo library, when it is installed) and print its record\n"
    "  --help         show this text\n"
    "  --             end of options\n"
    "\n"
    "Text output shows, per file: the container with its format and subtype code,\n"
    "the duration (h:mm:ss.mmm), the video stream (codec, size, frame rate, aspect,\n"
    "bit rate), the audio stream (codec, channels, sample rate, bits, bit rate),\n"
    "tags and markers.\n"
    "\n"
    "Exit status: 0 every file described, 1 a file was refused, 2 usage error.\n";

enum class Mode { kFile, kStream, kInfo };

struct Options {
  Mode mode = Mode::kFile;
  bool json = false;
  bool hint_given = false;
  int32_t hint = 0;
  std::vector<size_t> files;  // indices of the file arguments
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tavinfo: %s\nTry 'tavinfo --help'.\n", message.c_str());
  return kExitUsage;
}

bool ParseCode(const std::string& text, int32_t* code) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *code = static_cast<int32_t>(v);
  return true;
}

// Parses the arguments; returns -1 to go on, or an exit status.
int ParseArguments(const std::vector<std::string>& args, Options* o) {
  bool options_done = false;
  bool stream = false, info = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_done || a.size() < 2 || a[0] != '-') {
      o->files.push_back(i);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return kExitDescribed;
    } else if (a == "--json") {
      o->json = true;
    } else if (a == "--stream") {
      stream = true;
    } else if (a == "--info") {
      info = true;
    } else if (a == "--hint" || a.rfind("--hint=", 0) == 0) {
      std::string value;
      if (a == "--hint") {
        if (i + 1 >= args.size()) return UsageError("--hint needs a format code");
        value = args[++i];
      } else {
        value = a.substr(7);
      }
      if (!ParseCode(value, &o->hint)) return UsageError("not a format code: '" + value + "'");
      o->hint_given = true;
    } else {
      return UsageError("unknown option '" + a + "'");
    }
  }
  if (stream && info) return UsageError("--stream and --info exclude each other");
  if (o->hint_given && !stream) return UsageError("--hint goes with --stream");
  if (o->files.empty()) return UsageError("no file given");
  o->mode = stream ? Mode::kStream : info ? Mode::kInfo : Mode::kFile;
  return -1;
}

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

void Refused(const std::string& path, const std::u16string& wide, Mode mode) {
  std::fprintf(stderr, "tavinfo: %s: %s\n", path.c_str(), RefusalReason(wide, mode).c_str());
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
    if (o.json) {
      std::printf("%s\n", InfoRecordJson(path, ok ? &record : nullptr).c_str());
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
    if (o.json) std::printf("%s\n", DescriptionJson(path, nullptr).c_str());
    Refused(path, wide, o.mode);
    return false;
  }
  const Description d = Describe(handle);
  TAV_Close(handle);
  if (o.json) {
    std::printf("%s\n", DescriptionJson(path, &d).c_str());
  } else {
    PrintBlock(DescriptionText(path, d));
  }
  return true;
}

int Main(const std::vector<std::string>& args, const std::vector<std::u16string>& wide_args) {
  Options o;
  const int status = ParseArguments(args, &o);
  if (status >= 0) return status;
  bool all = true;
  for (size_t index : o.files) {
    if (!Run(o, args[index], wide_args[index])) all = false;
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
