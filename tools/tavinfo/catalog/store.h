// The catalogue file: an SQLite database with a row per file a scan found
// (files), the streams and chapters of each (streams, chapters) and a row
// per scan (scans).  Its schema version is PRAGMA user_version; a file of an
// earlier version is brought up to this one when it is opened for a scan.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tavinfo {
namespace catalog {

// The schema this tool writes, and the mark in the database header
// (PRAGMA application_id, "TAVC") that tells a catalogue from another
// program's SQLite file.
constexpr int kSchemaVersion = 2;
constexpr int32_t kApplicationId = 0x54415643;

// One prepared statement.  Errors are kept by the statement's database
// (Database::Failed) and make later steps return false.
class Statement {
 public:
  Statement(class Database& db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1.
  void Int(int i, int64_t value);
  void Real(int i, double value);
  void Text(int i, const std::string& utf8);
  void Blob(int i, const std::string& bytes);
  void Null(int i);
  // Runs to the next row: true when there is one.
  bool Step();
  // Runs a statement that returns no rows (or ignores them); true on success.
  bool Run();
  void Reset();

  // Columns count from 0.
  int Type(
      int column) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  bool IsNull(int column) const;
  int64_t Int(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;  // text or blob bytes

 private:
  class Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens an existing catalogue to read it (a query, or a describing
  // thread's lookups): null with the reason when the file is missing, is not
  // an SQLite database, is another program's, or has a newer schema.
  static std::unique_ptr<Database> OpenToRead(const std::string& path, int busy_ms,
                                              std::string* reason);
  // Opens the catalogue to scan into, creating it (or an empty SQLite file)
  // with the current schema, or upgrading an older one.  The file is
  // examined read-only first, so one that is refused is left as it was.
  static std::unique_ptr<Database> OpenToWrite(const std::string& path, int busy_ms,
                                               std::string* reason);

  sqlite3* handle() const { return db_; }
  // Runs SQL without results; false (and the error kept) on failure.
  bool Exec(const char* sql);
  // The first error since opening, in SQLite's words; empty while none.
  const std::string& error() const { return error_; }
  bool Failed() const { return !error_.empty(); }
  // Keeps SQLite's message of the last failed call, unless an error is kept.
  void Fail();
  // The schema version found when the file was opened (0 for a new file).
  int found_version() const { return found_version_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::string error_;
  int found_version_ = 0;
};

// Whether the bytes are a catalogue this tool reads, without changing the
// file: empty when it is (or is an empty SQLite file, or does not exist and
// exists_required is false), otherwise why not.  A file locked by another
// writer is waited for up to busy_ms.
std::string CheckFile(const std::string& path, bool exists_required, int busy_ms, int* version);

}  // namespace catalog
}  // namespace tavinfo
