#include "catalog/store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tavinfo {
namespace catalog {
namespace {

// Version 1.  Times are Unix seconds (UTC), the modification time Unix
// nanoseconds; the description columns carry the names of the CSV fields.
// A file's row is replaced when the file changes, so its id stays the same.
// The streams table is the stream list's final form: today it holds the
// first video and the first audio stream (the columns the library does not
// give yet stay null); chapters stays empty until the library gives chapters.
// Never edit this text: a new version adds an upgrade step below.
constexpr const char kSchemaV1[] = R"sql(
CREATE TABLE scans (
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL,
  finished_at INTEGER,
  roots TEXT NOT NULL,
  tool_version TEXT,
  new INTEGER NOT NULL DEFAULT 0,
  changed INTEGER NOT NULL DEFAULT 0,
  unchanged INTEGER NOT NULL DEFAULT 0,
  removed INTEGER NOT NULL DEFAULT 0,
  missing INTEGER NOT NULL DEFAULT 0,
  failed INTEGER NOT NULL DEFAULT 0,
  opened INTEGER NOT NULL DEFAULT 0,
  interrupted INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE files (
  id INTEGER PRIMARY KEY,
  path BLOB NOT NULL UNIQUE,
  path_text TEXT NOT NULL,
  size INTEGER,
  mtime_ns INTEGER,
  inode INTEGER,
  device INTEGER,
  ok INTEGER NOT NULL,
  reason TEXT,
  format TEXT,
  format_code INTEGER,
  subtype_code INTEGER,
  duration_ms INTEGER,
  video_duration_ms INTEGER,
  audio_duration_ms INTEGER,
  width INTEGER,
  height INTEGER,
  frame_rate REAL,
  aspect_ratio REAL,
  frame_count INTEGER,
  video_codec TEXT,
  video_bit_rate INTEGER,
  audio_codec TEXT,
  sample_rate INTEGER,
  channels INTEGER,
  bits_per_sample INTEGER,
  audio_bit_rate INTEGER,
  title TEXT,
  artist TEXT,
  album TEXT,
  genre TEXT,
  encoder TEXT,
  json TEXT NOT NULL,
  scan INTEGER NOT NULL,
  changed_at INTEGER NOT NULL,
  missing_since INTEGER
);
CREATE INDEX files_path_text ON files (path_text);
CREATE INDEX files_format ON files (format);
CREATE INDEX files_changed_at ON files (changed_at);
CREATE TABLE streams (
  file_id INTEGER NOT NULL REFERENCES files (id) ON DELETE CASCADE,
  stream_index INTEGER NOT NULL,
  kind TEXT NOT NULL,
  codec TEXT,
  codec_name TEXT,
  profile TEXT,
  track_id INTEGER,
  language TEXT,
  title TEXT,
  is_default INTEGER,
  is_forced INTEGER,
  duration_ms INTEGER,
  bit_rate INTEGER,
  start_delay_ms INTEGER,
  width INTEGER,
  height INTEGER,
  display_aspect REAL,
  pixel_aspect REAL,
  frame_rate REAL,
  variable_frame_rate INTEGER,
  scan_type INTEGER,
  field_order TEXT,
  bit_depth INTEGER,
  chroma_subsampling TEXT,
  rotation INTEGER,
  colour_primaries INTEGER,
  transfer INTEGER,
  matrix INTEGER,
  colour_range INTEGER,
  mastering_display TEXT,
  max_cll INTEGER,
  max_fall INTEGER,
  sample_rate INTEGER,
  channels INTEGER,
  channel_mask INTEGER,
  channel_layout TEXT,
  bits_per_sample INTEGER,
  subtitle_format TEXT,
  mime_type TEXT,
  attachment_size INTEGER,
  picture_type TEXT,
  PRIMARY KEY (file_id, stream_index)
);
CREATE INDEX streams_language ON streams (language);
CREATE TABLE chapters (
  file_id INTEGER NOT NULL REFERENCES files (id) ON DELETE CASCADE,
  chapter_index INTEGER NOT NULL,
  start_ms INTEGER,
  end_ms INTEGER,
  title TEXT,
  language TEXT,
  PRIMARY KEY (file_id, chapter_index)
);
)sql";

// Version 2: the files table gains the stream and chapter counts and the
// file-level tags (columns named as the CSV fields), and `listed`, 1 on a row
// written with the file's whole stream and chapter lists; streams gain an
// attachment's file name.  A described row of version 1 holds only the first
// video and audio stream and has no `listed`, so the next scan that finds it
// describes it again.
constexpr const char kUpgradeV1[] = R"sql(
ALTER TABLE files ADD COLUMN stream_count INTEGER;
ALTER TABLE files ADD COLUMN chapter_count INTEGER;
ALTER TABLE files ADD COLUMN date TEXT;
ALTER TABLE files ADD COLUMN creation_time TEXT;
ALTER TABLE files ADD COLUMN location TEXT;
ALTER TABLE files ADD COLUMN track_number INTEGER;
ALTER TABLE files ADD COLUMN track_total INTEGER;
ALTER TABLE files ADD COLUMN disc_number INTEGER;
ALTER TABLE files ADD COLUMN disc_total INTEGER;
ALTER TABLE files ADD COLUMN album_artist TEXT;
ALTER TABLE files ADD COLUMN composer TEXT;
ALTER TABLE files ADD COLUMN comment TEXT;
ALTER TABLE files ADD COLUMN publisher TEXT;
ALTER TABLE files ADD COLUMN encoded_by TEXT;
ALTER TABLE files ADD COLUMN listed INTEGER;
ALTER TABLE streams ADD COLUMN file_name TEXT;
CREATE INDEX streams_kind ON streams (kind);
)sql";

// The step from the given schema version to the next, or null when that
// version is the current one.  The fixture of version 1
// (tests/cli/data/catalog_v1.sqlite) tests the first.
const char* UpgradeFrom(int version) {
  switch (version) {
    case 1:
      return kUpgradeV1;
    default:
      return nullptr;
  }
}

struct Header {
  int64_t application_id = 0;
  int64_t version = 0;
  int64_t objects = 0;  // tables, indexes, views and triggers
};

// Reads the header values; false with the reason when the bytes are not a
// database (or it stayed locked).
bool ReadHeader(sqlite3* db, Header* h, std::string* reason) {
  const struct {
    const char* sql;
    int64_t* value;
  } reads[] = {{"PRAGMA application_id", &h->application_id},
               {"PRAGMA user_version", &h->version},
               {"SELECT count(*) FROM sqlite_master", &h->objects}};
  for (const auto& r : reads) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, r.sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) *r.value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) {
      // Busy past the timeout is not a verdict on the file.
      const int code = sqlite3_errcode(db) & 0xff;
      *reason =
          code == SQLITE_BUSY || code == SQLITE_LOCKED
              ? std::string("busy: another program holds it locked (") + sqlite3_errmsg(db) + ")"
              : "not a tavinfo catalogue (" + std::string(sqlite3_errmsg(db)) + ")";
      return false;
    }
  }
  return true;
}

// Empty when a file with this header is a catalogue this tool can use.
std::string Judge(const Header& h) {
  if (h.application_id == 0 && h.version == 0 && h.objects == 0) return std::string();
  if (h.application_id != kApplicationId)
    return "not a tavinfo catalogue (an SQLite database of another program)";
  if (h.version > kSchemaVersion)
    return "written by a newer tavinfo (catalogue schema " + std::to_string(h.version) +
           "; this one reads up to " + std::to_string(kSchemaVersion) + ")";
  if (h.version < 1) return "damaged catalogue (no schema version)";
  return std::string();
}

void Close(sqlite3* db) {
  sqlite3_close_v2(db);
}

// Each connection is used by one thread at a time, and the describing
// threads each have their own: no connection mutexes, and no count of
// allocated memory (whose lock every allocation of every thread would take).
int OpenFlags(int flags) {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
  return flags | SQLITE_OPEN_NOMUTEX;
}

}  // namespace

Statement::Statement(Database& db, const std::string& sql) : db_(db) {
  if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
    db_.Fail();
    stmt_ = nullptr;
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

void Statement::Int(int i, int64_t value) {
  if (stmt_ != nullptr) sqlite3_bind_int64(stmt_, i, value);
}
void Statement::Real(int i, double value) {
  if (stmt_ != nullptr) sqlite3_bind_double(stmt_, i, value);
}
void Statement::Text(int i, const std::string& utf8) {
  if (stmt_ != nullptr)
    sqlite3_bind_text64(stmt_, i, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void Statement::Blob(int i, const std::string& bytes) {
  if (stmt_ != nullptr) sqlite3_bind_blob64(stmt_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}
void Statement::Null(int i) {
  if (stmt_ != nullptr) sqlite3_bind_null(stmt_, i);
}

bool Statement::Step() {
  if (stmt_ == nullptr || db_.Failed()) return false;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) db_.Fail();
  return false;
}

bool Statement::Run() {
  while (Step()) {
  }
  Reset();
  return !db_.Failed();
}

void Statement::Reset() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::Type(int column) const {
  return sqlite3_column_type(stmt_, column);
}
bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}
double Statement::Real(int column) const {
  return sqlite3_column_double(stmt_, column);
}
std::string Statement::Text(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string();
}

Database::~Database() {
  Close(db_);
}

bool Database::Exec(const char* sql) {
  if (Failed()) return false;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
  return !Failed();
}

void Database::Fail() {
  if (error_.empty()) error_ = sqlite3_errmsg(db_);
  if (error_.empty()) error_ = "SQLite error";
}

std::string CheckFile(const std::string& path, bool exists_required, int busy_ms, int* version) {
  *version = 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT && !exists_required) return std::string();
    return std::string("cannot be opened: ") + std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_size == 0) return exists_required ? "not a tavinfo catalogue (an empty file)" : "";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, OpenFlags(SQLITE_OPEN_READONLY), nullptr) != SQLITE_OK) {
    const std::string reason = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    Close(db);
    return "cannot be opened: " + reason;
  }
  sqlite3_busy_timeout(db, busy_ms);
  Header h;
  std::string reason;
  if (!ReadHeader(db, &h, &reason)) {
    Close(db);
    return reason;
  }
  Close(db);
  *version = static_cast<int>(h.version);
  reason = Judge(h);
  if (reason.empty() && exists_required && h.objects == 0)
    return "not a tavinfo catalogue (an empty SQLite database)";
  return reason;
}

std::unique_ptr<Database> Database::OpenToRead(const std::string& path, int busy_ms,
                                               std::string* reason) {
  int version = 0;
  *reason = CheckFile(path, true, busy_ms, &version);
  if (!reason->empty()) return nullptr;
  if (version < kSchemaVersion) {
    *reason = "catalogue schema " + std::to_string(version) +
              " is older than this tavinfo's: a scan brings it up to date";
    return nullptr;
  }
  sqlite3* handle = nullptr;
  // Read and write (never create): a reader of a WAL database takes part in
  // its shared-memory index.  Nothing is written.
  if (sqlite3_open_v2(path.c_str(), &handle, OpenFlags(SQLITE_OPEN_READWRITE), nullptr) !=
      SQLITE_OK) {
    *reason = "cannot be opened: " + std::string(handle != nullptr ? sqlite3_errmsg(handle) : "");
    Close(handle);
    return nullptr;
  }
  std::unique_ptr<Database> db(new Database(handle));
  db->found_version_ = version;
  sqlite3_busy_timeout(handle, busy_ms);
  return db;
}

std::unique_ptr<Database> Database::OpenToWrite(const std::string& path, int busy_ms,
                                                std::string* reason) {
  int version = 0;
  *reason = CheckFile(path, false, busy_ms, &version);
  if (!reason->empty()) return nullptr;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, OpenFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE),
                      nullptr) != SQLITE_OK) {
    *reason = "cannot be opened: " + std::string(handle != nullptr ? sqlite3_errmsg(handle) : "");
    Close(handle);
    return nullptr;
  }
  std::unique_ptr<Database> db(new Database(handle));
  sqlite3_busy_timeout(handle, busy_ms);
  // WAL: readers go on while a scan writes, and a commit is one append, so a
  // process killed at any point leaves the last committed batch.  NORMAL
  // synchronisation is enough for that (a power cut may lose the last
  // batches, never the file).
  db->Exec("PRAGMA journal_mode = WAL");
  db->Exec("PRAGMA synchronous = NORMAL");
  db->Exec("PRAGMA foreign_keys = ON");
  db->Exec("BEGIN IMMEDIATE");
  Header h;
  if (!db->Failed() && !ReadHeader(handle, &h, reason)) return nullptr;
  if (db->Failed()) {
    *reason = db->error();
    return nullptr;
  }
  // Judged again inside the transaction: another run may have made it since.
  *reason = Judge(h);
  if (!reason->empty()) {
    db->Exec("ROLLBACK");
    return nullptr;
  }
  db->found_version_ = static_cast<int>(h.version);
  if (h.objects == 0) {
    db->Exec(kSchemaV1);
    db->Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    h.version = 1;
  }
  for (int v = static_cast<int>(h.version); v < kSchemaVersion; ++v) {
    const char* step = UpgradeFrom(v);
    if (step == nullptr) break;
    db->Exec(step);
  }
  db->Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  db->Exec("COMMIT");
  if (db->Failed()) {
    *reason = db->error();
    sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return nullptr;
  }
  return db;
}

}  // namespace catalog
}  // namespace tavinfo
