// tavinfo --catalog FILE --query ...: the common questions, answered from the
// catalogue without opening a media file.
#include <cstdio>
#include <string>

#include "catalog/scan.h"
#include "catalog/store.h"
#include "output/fields.h"
#include "output/text.h"

namespace tavinfo {
namespace catalog {
namespace {

struct QueryKind {
  const char* name;
  const char* value;  // what the value is, for messages; null: none taken
  // Pasted into the SQL as it stands, so it has to come from this table; what the user typed is
  // only ever bound to ?1.
  const char* where;  // the rows it selects, with ?1 the value
};

// Missing rows are those of files gone since a scan with --keep-missing.
constexpr QueryKind kQueries[] = {
    {"changed-since", "DATE", "changed_at >= ?1 OR missing_since >= ?1"},
    {"format", "FORMAT", "format = ?1 AND missing_since IS NULL"},
    {"missing", nullptr, "missing_since IS NOT NULL"},
};

// Compares the whole name, case included; null for an unknown kind, which Query turns into a usage
// error.
const QueryKind* FindQuery(const std::string& name) {
  for (const QueryKind& q : kQueries)
    if (name == q.name) return &q;
  return nullptr;
}

// The CSV columns: the files table's, the path as tavinfo --csv writes file
// names, times in ISO 8601.
constexpr const char kCsvColumns[] =
    "path,size,mtime_ns,ok,reason,format,duration_ms,width,height,frame_rate,video_codec,"
    "video_bit_rate,audio_codec,sample_rate,channels,bits_per_sample,audio_bit_rate,title,"
    "artist,album,genre,changed_at,missing_since";
// Has to list the same columns in the same order as kCsvColumns: Query takes the number of cells
// from that header and reads them here by position. A null missing_since stays null through
// strftime and ends as an empty cell.
constexpr const char kCsvSelect[] =
    "path, size, mtime_ns, ok, reason, format, duration_ms, width, height, frame_rate, "
    "video_codec, video_bit_rate, audio_codec, sample_rate, channels, bits_per_sample, "
    "audio_bit_rate, title, artist, album, genre, "
    "strftime('%Y-%m-%dT%H:%M:%SZ', changed_at, 'unixepoch'), "
    "strftime('%Y-%m-%dT%H:%M:%SZ', missing_since, 'unixepoch')";
// Positions in kCsvSelect, to be changed along with it.
constexpr int kPathColumn = 0;
constexpr int kOkColumn = 3;

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tavinfo: %s\nTry 'tavinfo --help'.\n", message.c_str());
  return kExitUsage;
}

// One cell, formatted by the type SQLite reports for the value in this row, so a null in any
// column but the path is an empty cell.
std::string CsvCell(const Statement& s, int column, CsvNames names) {
  if (column == kPathColumn) {
    const std::u16string name = FileNameUtf16(s.Text(column));
    return CsvField(names == CsvNames::kRaw ? RawNameBytes(name) : CsvNameText(name));
  }
  switch (s.Type(column)) {
    case SQLITE_NULL:
      return std::string();
    case SQLITE_INTEGER:
      if (column == kOkColumn) return s.Int(column) != 0 ? "true" : "false";
      return std::to_string(s.Int(column));
    case SQLITE_FLOAT: {
      // A number that JSON can only write as null is left empty, like an SQL null.
      const std::string number = JsonNumber(s.Real(column));
      return number == "null" ? std::string() : number;
    }
    default:
      return CsvField(s.Text(column));
  }
}

}  // namespace

// The kind and the presence of its value are checked before the catalogue is opened, so those
// usage errors come out even when the file is absent or unreadable.
int Query(const Options& o) {
  const CatalogOptions& c = o.catalog;
  const QueryKind* q = FindQuery(c.query);
  if (q == nullptr) {
    std::string names;
    for (const QueryKind& k : kQueries)
      names += (names.empty() ? "" : ", ") + std::string(k.name) + (k.value ? " " : "") +
               (k.value ? k.value : "");
    // The list reads "changed-since DATE, format FORMAT, missing".
    return UsageError("unknown query '" + c.query + "' (queries: " + names + ")");
  }
  // True when a needed value is absent or an unwanted one is given; an empty value counts as
  // absent.
  if ((q->value != nullptr) != !c.query_value.empty())
    return UsageError(q->value != nullptr ? "--query " + c.query + " takes a " + q->value
                                          : "--query " + c.query + " takes no value");
  std::string reason;
  std::unique_ptr<Database> db = Database::OpenToRead(c.path, c.busy_seconds * 1000, &reason);
  if (!db) {
    std::fprintf(stderr, "tavinfo: %s: %s\n", c.path.c_str(), reason.c_str());
    return kExitRefused;
  }

  int64_t since = 0;
  if (c.query == "changed-since") {
    // A date and time without a zone is local time; with Z or +hh:mm, as it says.
    Statement t(*db, "SELECT unixepoch(?1, 'utc')");
    t.Text(1, c.query_value);
    // SQLite's date functions give null, not an error, for text they cannot parse.
    if (!t.Step() || t.IsNull(0))
      return UsageError("not a date: '" + c.query_value +
                        "' (YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS], optionally with Z or +HH:MM)");
    since = t.Int(0);
  }
  const bool csv = o.output == Output::kCsv;
  Statement s(*db, std::string("SELECT ") + (csv ? kCsvSelect : "json") + " FROM files WHERE " +
                       q->where + " ORDER BY path");
  // "missing" has no ?1 in its condition, so nothing is bound for it.
  if (q->value != nullptr) {
    if (c.query == "changed-since") {
      // The parsed seconds, not the typed date: a scan stores changed_at and missing_since as
      // seconds since 1970.
      s.Int(1, since);
    } else {
      s.Text(1, c.query_value);
    }
  }
  if (csv) std::fputs((std::string(kCsvColumns) + "\r\n").c_str(), stdout);
  // Starts at 1 because names outnumber commas by one: 22 commas make 23 columns.
  int columns = 1;
  for (const char* p = kCsvColumns; *p != '\0'; ++p) columns += *p == ',' ? 1 : 0;
  while (s.Step()) {
    std::string line;
    if (csv) {
      for (int i = 0; i < columns; ++i) {
        if (i > 0) line += ",";
        line += CsvCell(s, i, o.csv_names);
      }
      line += "\r\n";
    } else {
      // The scan strips the line end before storing the JSON, so it is put back here.
      line = s.Text(0) + "\n";
    }
    std::fputs(line.c_str(), stdout);
  }
  // Checked only after the loop, so rows may already be on stdout when the exit status reports a
  // failure.
  if (db->Failed()) {
    std::fprintf(stderr, "tavinfo: %s: %s\n", c.path.c_str(), db->error().c_str());
    return kExitRefused;
  }
  return kExitDescribed;
}

}  // namespace catalog
}  // namespace tavinfo
