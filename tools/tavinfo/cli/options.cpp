/*
 * Turns the command-line words into an Options record in two stages. CLI11 first stores what was
 * typed, partly in locals and partly straight in the record; plain code then rejects combinations
 * that do not fit and converts the locals into enums, field indices and bounded numbers. The
 * checks depend on their order: --json and --csv settle the output form before --csv-raw-names,
 * --fields, --info and --catalog are judged against it. A usage error can leave the record half
 * filled, so the caller goes on with it only when the result is negative.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "catalog/catalog.h"
#include "output/fields.h"
#include "tav/version.h"

namespace tavinfo {
namespace {

constexpr const char kDescription[] =
    "Describes media files without decoding them: container format, durations,\n"
    "video and audio streams, tags and camera markers.";

// Nothing ties this text to the code it describes: the exit statuses repeat kExitDescribed,
// kExitRefused and kExitUsage, and the JSON keys and folder rules repeat what other code does, so
// a change there needs one here as well.
constexpr const char kFooter[] =
    "Text output shows, per file: the container with its format and subtype code,\n"
    "the duration (h:mm:ss.mmm), the video stream (codec, size, frame rate, aspect,\n"
    "bit rate), the audio stream (codec, channels, sample rate, bits, bit rate),\n"
    "tags and markers.\n"
    "\n"
    "JSON output: one object per file and line, {\"path\": ..., \"ok\": true|false,\n"
    "\"format\": short name, \"properties\": {\"<name>\": value, ...}, \"file_info\":\n"
    "{<every field of the FileInfo record>}, \"error\": reason when not ok};\n"
    "--json=ids keys the properties by their numeric identifier instead.\n"
    "With --fields, each line holds just those fields by name.\n"
    "\n"
    "A folder stands for the files in it and its subfolders, sorted by name;\n"
    "symbolic links to files are followed, links to folders are not.  Every\n"
    "regular file in it is opened and its content decides; those that are not\n"
    "media are counted as skipped in the summary (--verbose lists them).\n"
    "Paths longer than the library's 259 characters and names without an\n"
    "extension are read through the tool's own stream.\n"
    "\n"
    "A URL (http:// or https://) is read where it is stored, by range requests\n"
    "for the few places its format needs, with the format hint from the\n"
    "extension of its path; the output is that of the same file read locally.\n"
    "\n"
    "With --catalog FILE, the descriptions go into an SQLite catalogue instead\n"
    "of stdout: a file whose size, modification time and inode are as stored\n"
    "is not opened again; the summary counts new, changed, unchanged, removed\n"
    "and failed files and the files opened.\n"
    "\n"
    "Exit status: 0 every file described (entries skipped as not media\n"
    "included), 1 a named file was refused or a file or folder could not be\n"
    "read, 2 usage error, 130 interrupted.";

// CLI11's help, with an option that takes an optional value shown as
// "--json[=ids]" rather than with its default value in braces.
class HelpFormatter : public CLI::Formatter {
 public:
  // Cuts the flag's stored value out of the name: in "--json{names}" the opening brace is at index
  // 6 and the closing one at 12, so 12 + 1 - 6 = 7 characters go and "--json" is left.
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    std::string name = CLI::Formatter::make_option_name(option, positional);
    const size_t brace = name.find('{');
    if (brace != std::string::npos) name.erase(brace, name.find('}', brace) + 1 - brace);
    return name;
  }
  // The base class puts a space before the option text; returning a text that starts with a
  // bracket as it stands joins it to the name. Texts such as "N" or "SECONDS" still take the base
  // path.
  std::string make_option_opts(const CLI::Option* option) const override {
    const std::string& text = option->get_option_text();
    if (!text.empty() && text[0] == '[') return text;
    return CLI::Formatter::make_option_opts(option);
  }
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tavinfo: %s\nTry 'tavinfo --help'.\n", message.c_str());
  return kExitUsage;
}

// Reads a whole string as a 32-bit number. Base 0 makes strtoll take the base from the prefix, so
// "31" and "0x1F" both give 31 while "010" gives 8; negative values pass too. *code is written
// only on success.
bool ParseCode(const std::string& text, int32_t* code) {
  // On an empty string strtoll converts nothing and leaves end at the terminating NUL, which the
  // test below would accept as 0.
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  // A remainder such as the "s" in "30s" is refused, and so is 0x80000000, which fits long long
  // but is one above INT32_MAX.
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *code = static_cast<int32_t>(v);
  return true;
}

}  // namespace

int ParseOptions(const std::vector<std::string>& args, Options* o) {
  CLI::App app(kDescription, "tavinfo");
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kFooter);
  app.get_formatter()->column_width(26);
  app.set_help_flag("-h,--help", "show this text");
  app.set_version_flag("--version", std::string("tavinfo ") + TAV_VERSION_STRING,
                       "show the version and exit");
  // Options start with a dash everywhere: "/data/clip.avi" is a file, also on
  // Windows.
  app.allow_windows_style_options(false);

  std::string json;
  bool stream = false, info = false;
  std::string hint;
  // The braces give the value stored for a bare --json, so the string ends up as "names", as the
  // text after "=", or empty when the flag is absent. The value itself is checked after parsing.
  app.add_flag("--json{names}", json,
               "one JSON object per file and line, properties by\n"
               "name; --json=ids keys them by numeric identifier")
      ->option_text("[=ids]");
  bool csv = false;
  app.add_flag("--csv", csv,
               "a header row and one row per file (RFC 4180,\n"
               "UTF-8): path, ok, format, duration_ms, width,\n"
               "height, frame_rate, video_codec, video_bit_rate,\n"
               "audio_codec, sample_rate, channels,\n"
               "bits_per_sample, audio_bit_rate, title, artist,\n"
               "album, genre");
  bool raw_names = false;
  app.add_flag("--csv-raw-names", raw_names,
               "with --csv: write each path as the file name's own\n"
               "bytes (not UTF-8 when the name is not) instead of\n"
               "escaping what is not UTF-8 as JSON does");
  std::string fields;
  app.add_option("--fields", fields,
                 "with --csv or --json: these fields, in this order\n"
                 "(also error, format_code, subtype_code,\n"
                 "video_duration_ms, audio_duration_ms, frame_count,\n"
                 "aspect_ratio, encoder, video_codec_id,\n"
                 "audio_codec_id, file_size, modified, modified_ns)")
      ->option_text("NAME,...");
  app.add_flag("--stream", stream,
               "open each file through TAV_OpenStream with the\n"
               "tool's own byte source instead of TAV_OpenFile\n"
               "(no extension needed)");
  CLI::Option* hint_option = app.add_option("--hint", hint,
                                            "with --stream: the format code to try first\n"
                                            "(default 0, which examines the content only);\n"
                                            "decimal or 0x hex");
  hint_option->option_text("CODE");
  app.add_flag("--info", info,
               "call TAV_GetInfo (the one-shot description through\n"
               "the MediaInfo library, when it is installed) and\n"
               "print its record");
  // -r only restates the default; it is stored so that a clash with --no-recurse can be noticed.
  // --all plays the same part against --only-known-extensions.
  bool recurse = false, no_recurse = false, progress = false, no_progress = false;
  app.add_flag("-r,--recursive", recurse,
               "describe the files in a folder's subfolders too\n"
               "(the default)");
  app.add_flag("--no-recurse", no_recurse, "describe only a folder's own files");
  bool all = false, known_only = false;
  app.add_flag("--all", all,
               "in folders, open every regular file and let the\n"
               "content decide (the default; kept for scripts)");
  app.add_flag("--only-known-extensions", known_only,
               "in folders, open only names with an extension the\n"
               "library classifies (faster on trees of other files)");
  app.add_flag("-v,--verbose", o->verbose,
               "list the folder entries skipped as not media on\n"
               "stderr");
  // hardware_concurrency may return 0 when it cannot tell, hence the fallback to one thread. The
  // default has to be in place before parsing, because CLI11 writes o->jobs only when -j is given.
  const unsigned cores = std::thread::hardware_concurrency();
  o->jobs = cores > 0 ? cores : 1;
  app.add_option("-j,--jobs", o->jobs,
                 "describe with N threads (default: the number of\n"
                 "cores); the output keeps the input order")
      ->option_text("N")
      ->check(CLI::Range(1u, 1024u));
  app.add_flag("--progress", progress,
               "show the progress line on stderr even when it is\n"
               "not a terminal, and for a few files");
  app.add_flag("--no-progress", no_progress,
               "never show the progress line (shown by default when\n"
               "stderr is a terminal and there are many files)");
  // Kept as text: an empty string means the option was not given, and the default already in the
  // record then stays.
  std::string timeout, retries;
  app.add_option("--timeout", timeout,
                 "for http:// and https:// URLs: the longest one\n"
                 "request may take, connecting included (default 30)")
      ->option_text("SECONDS");
  app.add_option("--retries", retries,
                 "for URLs: further attempts after a reset\n"
                 "connection or a 5xx answer (default 2)")
      ->option_text("N");
  app.add_flag("--insecure", o->http.insecure,
               "for https:// URLs: do not check the server's\n"
               "certificate and name");
  // The option exists in builds without SQLite as well, so that using it gets a message of its own
  // further down instead of an unknown-option error.
  const char* no_catalog = kCatalogAvailable ? "" : "\n(not in this build: it has no SQLite)";
  app.add_option("--catalog", o->catalog.path,
                 std::string("keep the descriptions of the FILE and folder\n"
                             "arguments in this SQLite catalogue, created when\n"
                             "missing; a later run opens only new and changed\n"
                             "files and removes the rows of files that are gone") +
                     no_catalog)
      ->option_text("FILE");
  app.add_flag("--keep-missing", o->catalog.keep_missing,
               "with --catalog: mark the rows of files that are\n"
               "gone as missing instead of removing them");
  std::string busy;
  app.add_option("--busy-timeout", busy,
                 "with --catalog: how long to wait while another\n"
                 "run scans into the same catalogue (default 10)")
      ->option_text("SECONDS");
  std::vector<std::string> query;
  CLI::Option* query_option = app.add_option("--query", query,
                                             "with --catalog and no FILE: the rows of files\n"
                                             "changed since DATE (YYYY-MM-DD[THH:MM[:SS]], local\n"
                                             "time unless it ends in Z or +HH:MM), of one\n"
                                             "format, or missing, as JSON Lines (the lines of\n"
                                             "--json) or with --csv as CSV")
                                  ->option_text("changed-since DATE|format FORMAT|missing")
                                  ->expected(1, 2);
  // Not marked as required, since --query runs without any FILE; the last check of this function
  // catches an empty list in the other cases.
  app.add_option("FILE", o->inputs, "media files, folders and http(s):// URLs")->option_text("...");

  // CLI11 reads the arguments last to first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // Help and version requests arrive as exceptions derived from CLI::ParseError, so their handlers
  // have to come first or both would end as usage errors.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kExitDescribed;
  } catch (const CLI::CallForVersion&) {
    std::printf("tavinfo %s\n", TAV_VERSION_STRING);
    return kExitDescribed;
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }

  if (!json.empty()) {
    if (json != "names" && json != "ids") return UsageError("--json takes no value but 'ids'");
    o->output = Output::kJson;
    o->json_keys = json == "ids" ? JsonKeys::kIds : JsonKeys::kNames;
  }
  if (csv) {
    if (o->output == Output::kJson) return UsageError("--csv and --json exclude each other");
    o->output = Output::kCsv;
  }
  if (raw_names) {
    if (o->output != Output::kCsv) return UsageError("--csv-raw-names goes with --csv");
    o->csv_names = CsvNames::kRaw;
  }
  if (!fields.empty()) {
    if (o->output == Output::kText) return UsageError("--fields goes with --csv or --json");
    if (o->json_keys == JsonKeys::kIds)
      return UsageError("--fields and --json=ids exclude each other");
    // Splits at the commas: for "path,ok" the first round takes 0 to 4 and the second 5 to 7,
    // after which start is 8 and the loop ends. Because of <=, a trailing comma yields one more,
    // empty name, which is looked up like the others. Repeated names are kept, in the order given.
    size_t start = 0;
    while (start <= fields.size()) {
      size_t end = fields.find(',', start);
      if (end == std::string::npos) end = fields.size();
      const std::string name = fields.substr(start, end - start);
      size_t index = 0;
      if (!FindField(name, &index))
        return UsageError("unknown field '" + name + "' (fields: " + FieldNames() + ")");
      o->fields.push_back(index);
      start = end + 1;
    }
  } else if (o->output == Output::kCsv) {
    // The CSV header and rows are built from this list, so it needs filling here; for JSON an
    // empty list stays empty, which selects the full object instead.
    o->fields = DefaultFields();
  }
  if (stream && info) return UsageError("--stream and --info exclude each other");
  if (info && (o->output == Output::kCsv || !o->fields.empty()))
    return UsageError("--info writes its record as text or --json only");
  // Tested by count and not by the text: an explicitly empty value is then refused by ParseCode
  // instead of passing as absent.
  if (hint_option->count() > 0) {
    if (!stream) return UsageError("--hint goes with --stream");
    if (!ParseCode(hint, &o->hint)) return UsageError("not a format code: '" + hint + "'");
  }
  if (recurse && no_recurse) return UsageError("-r and --no-recurse exclude each other");
  if (all && known_only) return UsageError("--all and --only-known-extensions exclude each other");
  o->all_files = !known_only;
  o->recurse = !no_recurse;
  if (progress && no_progress) return UsageError("--progress and --no-progress exclude each other");
  o->progress = progress      ? Options::Progress::kOn
                : no_progress ? Options::Progress::kOff
                              : Options::Progress::kAuto;
  // Each row ties an option to the field it fills: text refers to a local above and value points
  // into the record. Both bounds are inclusive, and --timeout starts at 1 while the other two also
  // take 0.
  const struct {
    const char* name;
    const std::string& text;
    int32_t least, most;
    int32_t* value;
  } numbers[] = {{"--timeout", timeout, 1, 86400, &o->http.timeout_seconds},
                 {"--busy-timeout", busy, 0, 86400, &o->catalog.busy_seconds},
                 {"--retries", retries, 0, 100, &o->http.retries}};
  for (const auto& n : numbers) {
    if (n.text.empty()) continue;
    int32_t v = 0;
    // The prefixes ParseCode knows apply here too, so "--timeout 0x1E" sets 30. "--retries 101"
    // parses but exceeds its upper bound, and the field keeps its earlier value.
    if (!ParseCode(n.text, &v) || v < n.least || v > n.most)
      return UsageError(std::string("not a number for ") + n.name + " from " +
                        std::to_string(n.least) + " to " + std::to_string(n.most) + ": '" + n.text +
                        "'");
    *n.value = v;
  }
  o->mode = stream ? Mode::kStream : info ? Mode::kInfo : Mode::kFile;
  if (query_option->count() > 0) {
    // Both words are passed on as typed, without a look at their meaning; the first one exists
    // because the option expects at least one.
    o->catalog.query = query[0];
    if (query.size() > 1) o->catalog.query_value = query[1];
  }
  if (o->catalog.path.empty()) {
    if (o->catalog.keep_missing || !busy.empty() || query_option->count() > 0)
      return UsageError("--keep-missing, --busy-timeout and --query go with --catalog");
  } else {
    if (!kCatalogAvailable) return UsageError("this build of tavinfo has no --catalog (no SQLite)");
    if (o->mode == Mode::kInfo) return UsageError("--catalog and --info exclude each other");
    for (const std::string& input : o->inputs)
      if (IsUrl(input)) return UsageError("--catalog takes local files and folders, not URLs");
    // A query leaves from this branch, ahead of the two checks below: it has no FILE, and it may
    // write JSON or CSV, which a scan may not.
    if (query_option->count() > 0) {
      if (!o->inputs.empty()) return UsageError("--query reads the catalogue: no FILE with it");
      if (!fields.empty()) return UsageError("--fields does not go with --query");
      if (o->json_keys == JsonKeys::kIds)
        return UsageError("--query writes --json with names only");
      return -1;
    }
    if (o->output != Output::kText)
      return UsageError("a catalogue scan writes no output: --json and --csv go with --query");
  }
  if (o->inputs.empty()) return UsageError("no file given");
  return -1;
}

}  // namespace tavinfo
