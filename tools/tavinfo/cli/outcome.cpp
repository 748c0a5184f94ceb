#include "cli/outcome.h"

#include <cstring>
#include <string>
#include <utility>

#include "io/byte_source.h"
#include "io/source_name.h"
#include "output/describe.h"
#include "output/fields.h"
#include "sources/file_stream.h"
#include "sources/http_source.h"
#include "tav/tav.h"

namespace tavinfo {
namespace {

using Status = Outcome::Status;

struct Refusal {
  Status status;
  std::string reason;
};

// Why TAV_OpenFile may have refused a path, for the one line about it.
Refusal RefusalReason(const std::u16string& path, Mode mode) {
  constexpr size_t kMaxPath = tav::kMaxPathUnits - 1;  // the library's longest path
  if (mode == Mode::kFile && path.size() > kMaxPath)
    return {Status::kRefused, "path longer than " + std::to_string(kMaxPath) + " characters"};
  // The probe never opens anything but a regular file, and never waits.
  FileStream probe(path);
  if (!probe.is_open()) return {Status::kUnreadable, FileStream::Reason(probe.refusal())};
  char16_t extension[tav::kExtensionUnits];
  if (mode == Mode::kFile && tav::GetExtension(path.c_str(), extension) == 0)
    return {Status::kRefused, "no extension in the file name (try --stream)"};
  if (mode == Mode::kInfo)
    return {Status::kRefused, "not described (the MediaInfo library is missing or refused it)"};
  return {Status::kRefused, "not recognised as a media file"};
}

// A CSV row or a JSON object of the chosen fields, with its line end.
std::string Fields(const Options& o, const Row& row) {
  return o.output == Output::kCsv ? CsvRow(o.fields, row, o.csv_names)
                                  : JsonRow(o.fields, row) + "\n";
}

Outcome NotDescribed(const Options& o, const Input& input, const Refusal& r) {
  Outcome outcome;
  outcome.status = r.status;
  outcome.error = "tavinfo: " + input.path + ": " + r.reason;
  if (o.output != Output::kText) {
    if (!o.fields.empty()) {
      outcome.out = Fields(o, Row{input.wide, nullptr, r.reason});
    } else {
      outcome.out = o.mode == Mode::kInfo
                        ? InfoRecordJson(input.wide, nullptr)
                        : DescriptionJson(input.wide, nullptr, o.json_keys, r.reason);
      outcome.out += "\n";
    }
  }
  return outcome;
}

}  // namespace

Outcome DescribeInput(const Options& o, const Input& input, Description* kept) {
  if (!input.error.empty()) return NotDescribed(o, input, {Status::kUnreadable, input.error});

  const bool url = IsUrl(input.path);
  if (url && o.mode == Mode::kInfo)
    return NotDescribed(o, input, {Status::kRefused, "--info reads local files only"});

  Outcome outcome;
  if (o.mode == Mode::kInfo) {
    TAV_InfoRecord record;
    std::memset(&record, 0, sizeof(record));
    record.record_size = sizeof(record);
    if (TAV_GetInfo(reinterpret_cast<const TAV_Char*>(input.wide.c_str()), &record) != 1)
      return NotDescribed(o, input, RefusalReason(input.wide, o.mode));
    outcome.out = o.output == Output::kJson ? InfoRecordJson(input.wide, &record) + "\n"
                                            : InfoRecordText(input.path, record);
    return outcome;
  }

  TAV_Handle handle = nullptr;
  if (url) {
    std::string reason;
    bool unreadable = false, cancelled = false;
    handle = OpenUrl(input.path, o.http, &reason, &unreadable, &cancelled);
    if (cancelled) {
      outcome.status = Status::kCancelled;
      return outcome;
    }
    if (handle == nullptr)
      return NotDescribed(o, input, {unreadable ? Status::kUnreadable : Status::kRefused, reason});
  } else if (o.mode == Mode::kStream) {
    FileStream source(input.wide);
    if (source.is_open()) handle = TAV_OpenStream(&source, o.hint);
  } else {
    handle = TAV_OpenFile(reinterpret_cast<const TAV_Char*>(input.wide.c_str()));
  }
  if (handle == nullptr) return NotDescribed(o, input, RefusalReason(input.wide, o.mode));
  Description d = Describe(handle);
  TAV_Close(handle);
  if (!o.fields.empty()) {
    outcome.out = Fields(o, Row{input.wide, &d, std::string()});
  } else {
    outcome.out = o.output == Output::kJson
                      ? DescriptionJson(input.wide, &d, o.json_keys, std::string()) + "\n"
                      : DescriptionText(input.path, d);
  }
  if (kept != nullptr) *kept = std::move(d);
  return outcome;
}

}  // namespace tavinfo
