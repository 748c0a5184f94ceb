#include "cli/outcome.h"

#include <cstring>
#include <string>
#include <utility>

#include "detect/extension.h"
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

constexpr char kNotMedia[] = "not recognised as a media file";

// Why a path was refused, for the one line about it: what the system says of
// the file, or that its content is not media.  (The tool reads long paths and
// names without an extension as streams, so neither is a reason here.)
Refusal RefusalReason(const std::u16string& path, Mode mode) {
  // The probe never opens anything but a regular file, and never waits.
  FileStream probe(path);
  if (!probe.is_open()) return {Status::kUnreadable, FileStream::Reason(probe.refusal())};
  if (mode == Mode::kInfo)
    return {Status::kRefused, "not described (the MediaInfo library is missing or refused it)"};
  return {Status::kRefused, kNotMedia};
}

// Paths the library's path open takes by its own rules, and refuses: longer
// than its longest path, or without an extension to classify.
bool BeyondPathRules(const std::u16string& path) {
  char16_t extension[tav::kExtensionUnits];
  return path.size() >= tav::kMaxPathUnits || tav::GetExtension(path.c_str(), extension) == 0;
}

// The format code the name's extension gives, as TAV_OpenFile takes it; 0
// without one or for one the library does not classify.
int32_t ExtensionHint(const std::u16string& path) {
  char16_t extension[tav::kExtensionUnits];
  if (tav::GetExtension(path.c_str(), extension) == 0) return 0;
  return tav::ClassifyExtension(extension, nullptr);
}

// A CSV row or a JSON object of the chosen fields, with its line end.
std::string Fields(const Options& o, const Row& row) {
  return o.output == Output::kCsv ? CsvRow(o.fields, row, o.csv_names)
                                  : JsonRow(o.fields, row) + "\n";
}

Outcome NotDescribed(const Options& o, const Input& input, const Refusal& r) {
  Outcome outcome;
  if (input.walked && r.status == Status::kRefused && r.reason == kNotMedia) {
    // A folder holds more than media: such an entry is counted, not reported.
    outcome.status = Status::kSkipped;
    if (o.verbose) outcome.error = "tavinfo: " + input.path + ": skipped, not media";
    return outcome;
  }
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
    if (handle == nullptr && BeyondPathRules(input.wide)) {
      // The content decides, as it would through the path open, with the
      // extension's format tried first and the name passed through.
      FileStream source(input.wide);
      if (source.is_open()) handle = TAV_OpenStream(&source, ExtensionHint(input.wide));
    }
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
