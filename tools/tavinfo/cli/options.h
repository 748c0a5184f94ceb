// The command line of tavinfo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog_options.h"
#include "output/describe.h"
#include "output/fields.h"
#include "sources/http_source.h"

namespace tavinfo {

constexpr int kExitDescribed = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

enum class Mode { kFile, kStream, kInfo };
enum class Output { kText, kJson, kCsv };

struct Options {
  Mode mode = Mode::kFile;
  Output output = Output::kText;
  JsonKeys json_keys = JsonKeys::kNames;
  std::vector<size_t> fields;               // --fields, as indices of the field table; empty: all
  CsvNames csv_names = CsvNames::kEscaped;  // --csv-raw-names: kRaw
  int32_t hint = 0;
  std::vector<std::string> inputs;  // the FILE, folder and URL arguments, in order, as UTF-8
  bool recurse = true;              // into the subfolders of a folder argument
  bool all_files = true;            // in folders, every regular file (false: known extensions)
  bool verbose = false;             // list the folder entries skipped as not media
  unsigned jobs = 1;                // describing threads
  enum class Progress { kAuto, kOn, kOff } progress = Progress::kAuto;
  HttpOptions http;        // for the URL arguments
  CatalogOptions catalog;  // --catalog and its options
};

// Reads the arguments (without the program name).  Returns -1 to go on, or
// the exit status after --help (0) or a usage error (2, reported on stderr).
int ParseOptions(const std::vector<std::string>& args, Options* options);

}  // namespace tavinfo
