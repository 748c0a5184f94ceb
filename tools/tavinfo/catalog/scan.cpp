// tavinfo --catalog FILE ROOT...: the scan.  One thread walks the roots; the
// describing threads stat each entry, look it up in the catalogue (each
// through a connection of its own) and open only the new and changed ones;
// this thread writes their rows in batches, one transaction each, and at the
// end of a whole walk removes (or marks) the rows of the files that are gone.
// A second scan of the same catalogue waits for the first (a lock on the
// file) and gives up after the busy timeout.
#include "catalog/scan.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/store.h"
#include "cli/outcome.h"
#include "cli/progress.h"
#include "output/fields.h"
#include "output/names.h"
#include "output/text.h"
#include "tav/version.h"

namespace tavinfo {
namespace catalog {
namespace {

using Clock = std::chrono::steady_clock;

// Results written per transaction at most, and the longest a described file
// waits for its transaction: a kill loses at most this much work.
constexpr size_t kBatchRows = 1000;
constexpr auto kBatchTime = std::chrono::milliseconds(500);
// How often this thread looks at Ctrl-C and the progress line while nothing
// arrives.
constexpr auto kTick = std::chrono::milliseconds(50);
// Entries go between the threads in batches of this many, one lock for
// all, and at the latest a moment after the walk found the first of them;
// batches waiting for a describing thread, per thread.
constexpr size_t kHandOver = 64;
constexpr auto kHandOverDelay = std::chrono::milliseconds(10);
constexpr size_t kQueuePerJob = 4;
// Threads that walk the folders, at most.
constexpr unsigned kWalkers = 4;
// Row ids below this are marked in a bit array; a catalogue with larger ids
// (made by hand) falls back to a set.
constexpr int64_t kDenseIds = int64_t{1} << 27;
constexpr auto kLockPoll = std::chrono::milliseconds(50);

// A bounded queue between threads.  Close: no more items will come; Stop:
// the run is ending, nothing more is handed out.
template <typename T>
class Channel {
 public:
  explicit Channel(size_t capacity) : capacity_(capacity) {}

  bool Push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return stopped_ || items_.size() < capacity_; });
    if (stopped_) return false;
    items_.push_back(std::move(item));
    ready_.notify_one();
    return true;
  }

  // Waits at most wait: 1 with an item, 0 when none came, -1 when none will.
  template <typename Duration>
  int Pop(T* item, Duration wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return stopped_ || closed_ || !items_.empty(); };
    if (!ready_.wait_for(lock, wait, ready)) return 0;
    if (stopped_ || items_.empty()) return -1;
    *item = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return 1;
  }
  bool Pop(T* item) {
    int got;
    while ((got = Pop(item, std::chrono::seconds(1))) == 0) {
    }
    return got > 0;
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<T> items_;
  size_t capacity_;
  bool closed_ = false, stopped_ = false;
};

// What decides whether a file changed.
struct FileStat {
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t inode = 0;
  int64_t device = 0;
};

bool StatPath(const std::string& path, FileStat* s, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  s->size = static_cast<int64_t>(st.st_size);
  s->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s->inode = static_cast<int64_t>(st.st_ino);
  s->device = static_cast<int64_t>(st.st_dev);
  return true;
}

// One entry of the walk after a describing thread had it.
struct Result {
  Input input;
  bool unchanged = false;  // stat as in its row: not opened, nothing to write
  bool has_stat = false;
  FileStat stat;
  int64_t id = 0;  // its row before this scan; 0 for a new path
  bool opened = false;
  Outcome outcome;
  Description description;  // when outcome.status is kDescribed
};

// The rows this scan found (or wrote), by id.
class IdSet {
 public:
  void Add(int64_t id) {
    if (id >= 0 && id < kDenseIds) {
      if (static_cast<size_t>(id) >= dense_.size()) dense_.resize(static_cast<size_t>(id) + 1);
      dense_[static_cast<size_t>(id)] = true;
    } else {
      sparse_.insert(id);
    }
  }
  bool Has(int64_t id) const {
    if (id >= 0 && id < kDenseIds)
      return static_cast<size_t>(id) < dense_.size() && dense_[static_cast<size_t>(id)];
    return sparse_.count(id) > 0;
  }

 private:
  std::vector<bool> dense_;
  std::set<int64_t> sparse_;
};

// Held for the whole scan, so that two scans never interleave.  An advisory
// lock of the file itself, which the system drops when the process ends,
// however it ends.  The descriptor stays open until every SQLite connection
// to the file is closed (closing another descriptor of the file would drop
// SQLite's own locks).
class RunLock {
 public:
  ~RunLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool Take(const std::string& path, int seconds, const std::atomic<bool>* stop,
            std::string* reason) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      *reason = std::string("cannot be opened for writing: ") + std::strerror(errno);
      return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        *reason = std::string("cannot be locked: ") + std::strerror(errno);
        return false;
      }
      if (Clock::now() >= deadline || (stop != nullptr && stop->load())) {
        *reason = "another tavinfo is scanning into this catalogue (waited " +
                  std::to_string(seconds) + " s; see --busy-timeout)";
        return false;
      }
      std::this_thread::sleep_for(kLockPoll);
    }
    return true;
  }

 private:
  int fd_ = -1;
};

// A root as it is stored: absolute and without a trailing separator, so
// that runs from other folders find the same rows.
std::string AbsoluteRoot(const std::string& argument) {
  std::filesystem::path p(argument);
  std::error_code ec;
  if (p.is_relative()) p = std::filesystem::current_path(ec) / p;
  std::string s = p.lexically_normal().native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

int64_t NowSeconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

// The description columns of the files table: fields of the field table of
// the same names, in the table's column order.
constexpr const char* kDescriptionFields[] = {"format",
                                              "format_code",
                                              "subtype_code",
                                              "duration_ms",
                                              "video_duration_ms",
                                              "audio_duration_ms",
                                              "width",
                                              "height",
                                              "frame_rate",
                                              "aspect_ratio",
                                              "frame_count",
                                              "video_codec",
                                              "video_bit_rate",
                                              "audio_codec",
                                              "sample_rate",
                                              "channels",
                                              "bits_per_sample",
                                              "audio_bit_rate",
                                              "title",
                                              "artist",
                                              "album",
                                              "genre",
                                              "encoder",
                                              "stream_count",
                                              "chapter_count",
                                              "date",
                                              "creation_time",
                                              "location",
                                              "track_number",
                                              "track_total",
                                              "disc_number",
                                              "disc_total",
                                              "album_artist",
                                              "composer",
                                              "comment",
                                              "publisher",
                                              "encoded_by"};

// The columns of the streams table, each from a field of a listed stream;
// a few are kept as words.
enum class Words { kNone, kFieldOrder, kSubtitleFormat, kPictureType };
struct StreamColumn {
  const char* column;
  int32_t field;
  Words words;
};
constexpr StreamColumn kStreamColumns[] = {
    {"codec", TAV_STREAM_CODEC_ID, Words::kNone},
    {"codec_name", TAV_STREAM_CODEC_NAME, Words::kNone},
    {"profile", TAV_STREAM_PROFILE, Words::kNone},
    {"track_id", TAV_STREAM_TRACK_ID, Words::kNone},
    {"language", TAV_STREAM_LANGUAGE, Words::kNone},
    {"title", TAV_STREAM_TITLE, Words::kNone},
    {"is_default", TAV_STREAM_DEFAULT, Words::kNone},
    {"is_forced", TAV_STREAM_FORCED, Words::kNone},
    {"duration_ms", TAV_STREAM_DURATION, Words::kNone},
    {"bit_rate", TAV_STREAM_BIT_RATE, Words::kNone},
    {"start_delay_ms", TAV_STREAM_START_DELAY, Words::kNone},
    {"width", TAV_STREAM_WIDTH, Words::kNone},
    {"height", TAV_STREAM_HEIGHT, Words::kNone},
    {"display_aspect", TAV_STREAM_DISPLAY_ASPECT, Words::kNone},
    {"pixel_aspect", TAV_STREAM_PIXEL_ASPECT, Words::kNone},
    {"frame_rate", TAV_STREAM_FRAME_RATE, Words::kNone},
    {"variable_frame_rate", TAV_STREAM_VARIABLE_RATE, Words::kNone},
    {"scan_type", TAV_STREAM_SCAN_TYPE, Words::kNone},
    {"field_order", TAV_STREAM_FIELD_ORDER, Words::kFieldOrder},
    {"bit_depth", TAV_STREAM_BIT_DEPTH, Words::kNone},
    {"chroma_subsampling", TAV_STREAM_CHROMA, Words::kNone},
    {"rotation", TAV_STREAM_ROTATION, Words::kNone},
    {"colour_primaries", TAV_STREAM_COLOR_PRIMARIES, Words::kNone},
    {"transfer", TAV_STREAM_COLOR_TRANSFER, Words::kNone},
    {"matrix", TAV_STREAM_COLOR_MATRIX, Words::kNone},
    {"colour_range", TAV_STREAM_COLOR_RANGE, Words::kNone},
    {"mastering_display", TAV_STREAM_MASTERING_DISPLAY, Words::kNone},
    {"max_cll", TAV_STREAM_MAX_CLL, Words::kNone},
    {"max_fall", TAV_STREAM_MAX_FALL, Words::kNone},
    {"sample_rate", TAV_STREAM_SAMPLE_RATE, Words::kNone},
    {"channels", TAV_STREAM_CHANNELS, Words::kNone},
    {"channel_mask", TAV_STREAM_CHANNEL_MASK, Words::kNone},
    {"channel_layout", TAV_STREAM_CHANNEL_LAYOUT, Words::kNone},
    {"bits_per_sample", TAV_STREAM_BITS_PER_SAMPLE, Words::kNone},
    {"subtitle_format", TAV_STREAM_SUBTITLE_FORMAT, Words::kSubtitleFormat},
    {"mime_type", TAV_STREAM_MIME_TYPE, Words::kNone},
    {"attachment_size", TAV_STREAM_DATA_SIZE, Words::kNone},
    {"picture_type", TAV_STREAM_PICTURE_TYPE, Words::kPictureType},
    {"file_name", TAV_STREAM_FILE_NAME, Words::kNone},
};

// The words of a field kept as words: ffprobe's field orders ("tt", "bb"),
// "text" or "bitmap", the picture type's name; the number for another value.
std::string WordsOf(Words words, int64_t v) {
  switch (words) {
    case Words::kFieldOrder:
      return v == TAV_FIELD_TOP_FIRST      ? "tt"
             : v == TAV_FIELD_BOTTOM_FIRST ? "bb"
                                           : std::to_string(v);
    case Words::kSubtitleFormat:
      return v == TAV_SUBTITLE_TEXT     ? "text"
             : v == TAV_SUBTITLE_BITMAP ? "bitmap"
                                        : std::to_string(v);
    case Words::kPictureType: {
      const char* name = PictureTypeName(v);
      return name != nullptr ? name : std::to_string(v);
    }
    case Words::kNone:
      break;
  }
  return std::to_string(v);
}

// Binds a listed field: integers, reals (null when not finite), texts.
void BindField(Statement& s, int i, const PropertySet& e, int32_t field, Words words) {
  int64_t v = 0;
  double x = 0;
  std::string text;
  if (e.Int(field, &v)) {
    if (words == Words::kNone) {
      s.Int(i, v);
    } else {
      s.Text(i, WordsOf(words, v));
    }
  } else if (e.Double(field, &x) && std::isfinite(x)) {
    s.Real(i, x);
  } else if (e.Text(field, &text)) {
    s.Text(i, text);
  } else {
    s.Null(i);
  }
}

size_t FieldIndex(const char* name) {
  size_t index = 0;
  FindField(name, &index);  // every name above is in the field table (tested)
  return index;
}

void BindValue(Statement& s, int i, const FieldValue& v) {
  switch (v.kind) {
    case FieldValue::Kind::kNull:
      s.Null(i);
      break;
    case FieldValue::Kind::kBool:
    case FieldValue::Kind::kInt:
      s.Int(i, v.integer);
      break;
    case FieldValue::Kind::kReal:
      s.Real(i, v.real);
      break;
    case FieldValue::Kind::kText:
    case FieldValue::Kind::kName:
      s.Text(i, Utf16ToUtf8(v.text));
      break;
  }
}

// The statements of one writing transaction, prepared once.
class Writer {
 public:
  Writer(Database& db, int64_t scan, int64_t now) : db_(db), scan_(scan), now_(now) {
    std::string columns = "path, path_text, size, mtime_ns, inode, device, ok, reason";
    for (const char* f : kDescriptionFields) columns += std::string(", ") + f;
    columns += ", json, scan, changed_at, missing_since, listed";
    std::string values, updates;
    size_t n = 0;
    for (size_t start = 0; start <= columns.size(); ++n) {
      size_t end = columns.find(", ", start);
      if (end == std::string::npos) end = columns.size();
      const std::string name = columns.substr(start, end - start);
      values += (n > 0 ? ", ?" : "?") + std::to_string(n + 1);
      if (name != "path") updates += (updates.empty() ? "" : ", ") + name + " = excluded." + name;
      start = end + 2;
    }
    upsert_.reset(new Statement(db, "INSERT INTO files (" + columns + ") VALUES (" + values +
                                        ") ON CONFLICT (path) DO UPDATE SET " + updates +
                                        " RETURNING id"));
    clear_streams_.reset(new Statement(db, "DELETE FROM streams WHERE file_id = ?1"));
    clear_chapters_.reset(new Statement(db, "DELETE FROM chapters WHERE file_id = ?1"));
    std::string cols = "file_id, stream_index, kind", vals = "?1, ?2, ?3";
    int parameter = 4;
    for (const StreamColumn& c : kStreamColumns) {
      cols += std::string(", ") + c.column;
      vals += ", ?" + std::to_string(parameter++);
    }
    add_stream_.reset(
        new Statement(db, "INSERT INTO streams (" + cols + ") VALUES (" + vals + ")"));
    add_chapter_.reset(new Statement(db,
                                     "INSERT INTO chapters (file_id, chapter_index, start_ms, "
                                     "end_ms, title, language) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    for (const char* f : kDescriptionFields) description_.push_back(FieldIndex(f));
  }

  // Writes the row of one result; its id, or 0 after an error.
  int64_t Put(const Result& r) {
    Statement& s = *upsert_;
    const std::string path_text = Utf16ToUtf8(r.input.wide);
    const bool ok = r.outcome.status == Outcome::Status::kDescribed;
    const Description* d = ok ? &r.description : nullptr;
    // The reason as the JSON line gives it: the stderr line without the
    // "tavinfo: PATH: " before it.
    std::string reason;
    const std::string head = "tavinfo: " + r.input.path + ": ";
    if (!ok)
      reason = r.outcome.error.compare(0, head.size(), head) == 0
                   ? r.outcome.error.substr(head.size())
                   : r.outcome.error;
    int i = 1;
    s.Blob(i++, r.input.path);
    s.Text(i++, path_text);
    if (r.has_stat) {
      s.Int(i++, r.stat.size);
      s.Int(i++, r.stat.mtime_ns);
      s.Int(i++, r.stat.inode);
      s.Int(i++, r.stat.device);
    } else {
      for (int k = 0; k < 4; ++k) s.Null(i++);
    }
    s.Int(i++, ok ? 1 : 0);
    if (ok) {
      s.Null(i++);
    } else {
      s.Text(i++, reason);
    }
    const Row row{r.input.wide, d, reason};
    for (size_t index : description_) BindValue(s, i++, FieldOf(index, row));
    std::string json = r.outcome.out;
    if (!json.empty() && json.back() == '\n') json.pop_back();
    s.Text(i++, json);
    s.Int(i++, scan_);
    s.Int(i++, now_);
    s.Null(i++);
    s.Int(i++, 1);
    int64_t id = 0;
    if (s.Step()) id = s.Int(0);
    s.Reset();
    if (id == 0) return 0;

    clear_streams_->Int(1, id);
    clear_streams_->Run();
    clear_chapters_->Int(1, id);
    clear_chapters_->Run();
    if (d != nullptr) {
      for (size_t k = 0; k < d->streams.size(); ++k) AddStream(id, k, d->streams[k]);
      for (size_t k = 0; k < d->chapters.size(); ++k) AddChapter(id, k, d->chapters[k]);
    }
    return db_.Failed() ? 0 : id;
  }

 private:
  void AddStream(int64_t id, size_t index, const PropertySet& e) {
    Statement& s = *add_stream_;
    s.Int(1, id);
    s.Int(2, static_cast<int64_t>(index));
    int64_t kind = 0;
    e.Int(TAV_STREAM_KIND, &kind);
    const char* name = StreamKindName(kind);
    s.Text(3, name != nullptr ? name : std::to_string(kind));
    int i = 4;
    for (const StreamColumn& c : kStreamColumns) BindField(s, i++, e, c.field, c.words);
    s.Run();
  }

  void AddChapter(int64_t id, size_t index, const PropertySet& e) {
    Statement& s = *add_chapter_;
    s.Int(1, id);
    s.Int(2, static_cast<int64_t>(index));
    int i = 3;
    for (int32_t field :
         {TAV_CHAPTER_START, TAV_CHAPTER_END, TAV_CHAPTER_TITLE, TAV_CHAPTER_LANGUAGE})
      BindField(s, i++, e, field, Words::kNone);
    s.Run();
  }

  Database& db_;
  int64_t scan_, now_;
  std::unique_ptr<Statement> upsert_, clear_streams_, clear_chapters_, add_stream_, add_chapter_;
  std::vector<size_t> description_;  // indices of the field table
};

struct Totals {
  size_t fresh = 0, changed = 0, unchanged = 0, removed = 0, failed = 0, opened = 0;
  size_t done() const { return fresh + changed + unchanged + failed; }
};

std::string CountsText(const Totals& t, bool keep_missing) {
  return std::to_string(t.fresh) + " new, " + std::to_string(t.changed) + " changed, " +
         std::to_string(t.unchanged) + " unchanged, " + std::to_string(t.removed) +
         (keep_missing ? " missing, " : " removed, ") + std::to_string(t.failed) + " failed";
}

std::string Clock3(double seconds) {
  const auto s = static_cast<unsigned long long>(seconds < 0 ? 0 : seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

// The catalogue's own files, which a walk of the folder that holds it
// passes over: the database (by its identity, whatever path leads to it) and
// the journals beside it (by path: they come and go).
struct OwnFiles {
  FileStat database;
  std::vector<std::string> journals;

  bool Holds(const Result& r) const {
    if (r.has_stat && r.stat.inode == database.inode && r.stat.device == database.device)
      return true;
    return std::find(journals.begin(), journals.end(), r.input.path) != journals.end();
  }
};

// Stats the entry, looks it up, and describes it when it is new or changed;
// false for one of the catalogue's own files, which is left alone.
bool Examine(const Options& o, const OwnFiles& own, Statement& lookup, Result* result) {
  Result& r = *result;
  if (r.input.error.empty()) {
    std::string error;
    r.has_stat = StatPath(r.input.path, &r.stat, &error);
    if (!r.has_stat) r.input.error = "cannot be read: " + error;
  }
  if (own.Holds(r)) return false;
  lookup.Blob(1, r.input.path);
  if (lookup.Step()) {
    r.id = lookup.Int(0);
    r.unchanged = r.has_stat && !lookup.IsNull(1) && lookup.Int(1) == r.stat.size &&
                  lookup.Int(2) == r.stat.mtime_ns && lookup.Int(3) == r.stat.inode &&
                  lookup.Int(4) == r.stat.device && lookup.IsNull(5) &&
                  (lookup.Int(6) == 0 || !lookup.IsNull(7));
  }
  lookup.Reset();
  if (r.unchanged) return true;
  r.opened = r.input.error.empty();
  // The catalogue keeps a row for every file, media or not (with its reason),
  // so that an unchanged file that is not media is not opened again either.
  Input input = r.input;
  input.walked = false;
  r.outcome = DescribeInput(o, input, &r.description);
  return true;
}

// What a describing thread hands back for a batch of entries: the rows of
// the unchanged ones, and the others whole.
struct Results {
  std::vector<int64_t> unchanged;
  std::vector<Result> others;
  std::string db_error;  // a lookup failed: the run ends
};

// Each describing thread, with its own connection to the catalogue.
void Describer(const Options& o, const std::string& catalogue, const OwnFiles& own, int busy_ms,
               const std::atomic<bool>* stop, Channel<std::vector<Input>>& work,
               Channel<Results>& results) {
  std::string reason;
  std::unique_ptr<Database> db = Database::OpenToRead(catalogue, busy_ms, &reason);
  std::unique_ptr<Statement> lookup;
  if (db)
    lookup.reset(new Statement(
        *db,
        "SELECT id, size, mtime_ns, inode, device, missing_since, ok, listed FROM files "
        "WHERE path = ?1"));
  std::vector<Input> inputs;
  while (work.Pop(&inputs)) {
    Results done;
    // One read transaction for the batch: a WAL reader takes its lock on
    // the shared index once, not once per lookup.
    if (db) db->Exec("BEGIN");
    for (Input& input : inputs) {
      // After Ctrl-C the file being described is finished, no other started.
      if (!db || db->Failed() || (stop != nullptr && stop->load())) break;
      Result r;
      r.input = std::move(input);
      if (!Examine(o, own, *lookup, &r)) continue;
      if (r.unchanged) {
        done.unchanged.push_back(r.id);
      } else {
        done.others.push_back(std::move(r));
      }
    }
    if (db) db->Exec("COMMIT");
    if (!db || db->Failed()) done.db_error = db ? db->error() : reason;
    const bool failed = !done.db_error.empty();
    if (!results.Push(std::move(done)) || failed) return;
  }
}

// One part of the walk: Expand over path with these options.
struct WalkPart {
  std::string path;
  WalkOptions options;
};

// A folder root becomes its own files (not recursing) and, when the walk
// recurses, each subfolder that the walk would enter (not links to folders),
// whole; anything else stays one part.
std::vector<WalkPart> SplitWalk(const std::vector<std::string>& roots, const WalkOptions& walk) {
  namespace fs = std::filesystem;
  std::vector<WalkPart> parts;
  for (const std::string& root : roots) {
    std::error_code ec;
    std::vector<std::string> subfolders;
    bool listed = walk.recurse && fs::is_directory(root, ec);
    if (listed) {
      fs::directory_iterator it(root, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type;
        if (!it->is_symlink(type) && it->is_directory(type))
          subfolders.push_back(it->path().native());
      }
      listed = !ec;
    }
    if (!listed) {
      parts.push_back({root, walk});  // the walk says what is wrong with it
      continue;
    }
    WalkOptions own = walk;
    own.recurse = false;
    parts.push_back({root, own});
    for (std::string& folder : subfolders) parts.push_back({std::move(folder), walk});
  }
  return parts;
}

}  // namespace

int Scan(const Options& options, const std::atomic<bool>* stop) {
  const CatalogOptions& c = options.catalog;
  const Clock::time_point start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  auto refuse = [&](const std::string& reason) {
    std::fprintf(stderr, "tavinfo: %s: %s\n", c.path.c_str(), reason.c_str());
    return kExitRefused;
  };
  const int busy_ms = c.busy_seconds * 1000;

  // A file that is not a catalogue is refused before anything opens it for
  // writing.
  int version = 0;
  std::string reason = CheckFile(c.path, false, busy_ms, &version);
  if (!reason.empty()) return refuse(reason);
  RunLock lock;
  if (!lock.Take(c.path, c.busy_seconds, stop, &reason)) return refuse(reason);
  std::unique_ptr<Database> db = Database::OpenToWrite(c.path, busy_ms, &reason);
  if (!db) return refuse(reason);

  // The descriptions are stored as tavinfo --json writes them.
  Options o = options;
  o.output = Output::kJson;
  o.json_keys = JsonKeys::kNames;
  o.fields.clear();

  Totals totals;
  std::vector<std::string> roots;  // the roots that are walked
  std::vector<std::string> kept;   // rows under these stay: they could not be read
  std::string roots_json = "[";
  for (const std::string& argument : o.inputs) {
    const std::string root = AbsoluteRoot(argument);
    roots_json += (roots_json.size() > 1 ? "," : "") + JsonString(FileNameUtf16(root));
    struct stat st;
    if (stat(root.c_str(), &st) != 0) {
      // A root that is not there (an unmounted disk) removes nothing.
      std::fprintf(stderr, "tavinfo: %s: cannot be read: %s\n", argument.c_str(),
                   std::strerror(errno));
      ++totals.failed;
      kept.push_back(root);
      continue;
    }
    roots.push_back(root);
  }
  roots_json += "]";

  const int64_t now = NowSeconds();
  {
    Statement s(*db, "INSERT INTO scans (started_at, roots, tool_version) VALUES (?1, ?2, ?3)");
    s.Int(1, now);
    s.Text(2, roots_json);
    s.Text(3, TAV_VERSION_STRING);
    s.Run();
  }
  const int64_t scan = sqlite3_last_insert_rowid(db->handle());
  if (db->Failed()) return refuse(db->error());

  OwnFiles own;
  std::string ignored;
  StatPath(c.path, &own.database, &ignored);  // it exists: the lock made it
  const std::string own_path = AbsoluteRoot(c.path);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) own.journals.push_back(own_path + suffix);

  WalkOptions walk;
  walk.recurse = o.recurse;
  walk.all = o.all_files;
  const unsigned jobs = o.jobs > 0 ? o.jobs : 1;
  Channel<std::vector<Input>> work(kQueuePerJob * jobs);
  Channel<Results> results(kQueuePerJob * jobs);
  // The walk in parts that walking threads share: a root's own files, and
  // each of its subfolders whole (the order of a catalogue's rows does not
  // matter, and on a NAS each walker's waits overlap the others').
  const std::vector<WalkPart> parts = SplitWalk(roots, walk);
  std::atomic<size_t> next_part{0};
  const unsigned walkers = std::min<unsigned>(jobs, kWalkers);
  std::atomic<unsigned> walking{walkers};
  std::vector<std::thread> walker_threads;
  for (unsigned w = 0; w < walkers; ++w) {
    walker_threads.emplace_back([&] {
      std::vector<Input> batch;
      Clock::time_point first;
      auto push = [&](Input in) {
        if (batch.empty()) first = Clock::now();
        batch.push_back(std::move(in));
        if (batch.size() < kHandOver && Clock::now() - first < kHandOverDelay) return true;
        return work.Push(std::exchange(batch, {}));
      };
      bool more = true;
      for (size_t i; more && (i = next_part.fetch_add(1)) < parts.size();)
        more = Expand(parts[i].path, FileNameUtf16(parts[i].path), parts[i].options, push);
      if (more && !batch.empty()) work.Push(std::move(batch));
      if (walking.fetch_sub(1) == 1) work.Close();
    });
  }
  std::atomic<unsigned> running{jobs};
  std::vector<std::thread> describers;
  for (unsigned i = 0; i < jobs; ++i) {
    describers.emplace_back([&] {
      Describer(o, c.path, own, busy_ms, stop, work, results);
      if (running.fetch_sub(1) == 1) results.Close();
    });
  }

  const bool show = o.progress == Options::Progress::kOn ||
                    (o.progress == Options::Progress::kAuto && IsTerminal(stderr));
  const size_t show_after = o.progress == Options::Progress::kOn ? 0 : 10;
  ProgressLine progress(show);
  IdSet seen;
  Writer writer(*db, scan, now);
  std::vector<Result> batch;
  Clock::time_point batch_start;
  bool interrupted = false;
  std::string failure;  // a catalogue error: the run ends without removing anything

  auto commit = [&] {
    if (batch.empty() || !failure.empty()) return;
    db->Exec("BEGIN IMMEDIATE");
    for (const Result& r : batch) {
      const int64_t id = writer.Put(r);
      if (id == 0) break;
      seen.Add(id);
    }
    db->Exec("COMMIT");
    if (db->Failed()) {
      failure = db->error();
      sqlite3_exec(db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      work.Stop();
    }
    batch.clear();
  };

  for (;;) {
    if (!interrupted && stop != nullptr && stop->load()) {
      interrupted = true;
      work.Stop();
    }
    Results arrived;
    const int got = results.Pop(&arrived, kTick);
    if (got < 0) break;
    if (!arrived.db_error.empty()) {
      if (failure.empty()) failure = arrived.db_error;
      work.Stop();
    }
    totals.unchanged += arrived.unchanged.size();
    for (int64_t id : arrived.unchanged) seen.Add(id);
    for (Result& r : arrived.others) {
      if (r.opened) ++totals.opened;
      if (r.outcome.status != Outcome::Status::kDescribed) {
        ++totals.failed;
        progress.Erase();
        std::fprintf(stderr, "%s\n", r.outcome.error.c_str());
        // A folder that cannot be read keeps the rows below it.
        if (!r.has_stat) kept.push_back(r.input.path);
      } else if (r.id == 0) {
        ++totals.fresh;
      } else {
        ++totals.changed;
      }
      if (batch.empty()) batch_start = Clock::now();
      batch.push_back(std::move(r));
    }
    if (!batch.empty() && (batch.size() >= kBatchRows || Clock::now() - batch_start >= kBatchTime))
      commit();
    if (progress.enabled() && totals.done() > show_after) {
      const double t = elapsed();
      const double rate = t > 0 ? static_cast<double>(totals.done()) / t : 0;
      progress.Draw(
          std::to_string(totals.done()) + " files, " + FormatFixed(rate, rate < 10 ? 1 : 0) +
              " files/s: " + CountsText(totals, c.keep_missing) + ", " + Clock3(t) + " elapsed",
          t, false);
    }
  }
  commit();
  for (std::thread& t : walker_threads) t.join();
  for (std::thread& t : describers) t.join();
  progress.Erase();

  // Rows under the roots that this whole walk did not meet are gone.
  if (!interrupted && failure.empty()) {
    std::vector<int64_t> gone;
    Statement under(*db, std::string("SELECT id, path FROM files WHERE (path = ?1 OR (path >= ?2 "
                                     "AND path < ?3))") +
                             (c.keep_missing ? " AND missing_since IS NULL" : ""));
    for (const std::string& root : roots) {
      under.Blob(1, root);
      under.Blob(2, root == "/" ? root : root + "/");
      under.Blob(3, root == "/" ? std::string("0") : root + "0");  // '0' follows '/'
      while (under.Step()) {
        const int64_t id = under.Int(0);
        if (seen.Has(id)) continue;
        const std::string path = under.Text(1);
        bool keep = false;
        for (const std::string& k : kept)
          keep = keep || path == k || (path.compare(0, k.size() + 1, k + "/") == 0);
        if (!keep) gone.push_back(id);
      }
      under.Reset();
    }
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    Statement remove(*db, c.keep_missing
                              ? "UPDATE files SET missing_since = ?2, scan = ?3 WHERE id = ?1"
                              : "DELETE FROM files WHERE id = ?1");
    for (size_t i = 0; i < gone.size() && !db->Failed(); i += kBatchRows) {
      db->Exec("BEGIN IMMEDIATE");
      for (size_t k = i; k < std::min(gone.size(), i + kBatchRows); ++k) {
        remove.Int(1, gone[k]);
        if (c.keep_missing) {
          remove.Int(2, now);
          remove.Int(3, scan);
        }
        remove.Run();
      }
      db->Exec("COMMIT");
    }
    totals.removed = gone.size();
    if (db->Failed()) {
      failure = db->error();
      sqlite3_exec(db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      totals.removed = 0;
    }
  }
  if (failure.empty()) {
    Statement s(*db,
                "UPDATE scans SET finished_at = ?2, new = ?3, changed = ?4, unchanged = ?5, "
                "removed = ?6, missing = ?7, failed = ?8, opened = ?9, interrupted = ?10 "
                "WHERE id = ?1");
    const int64_t values[] = {scan,
                              NowSeconds(),
                              static_cast<int64_t>(totals.fresh),
                              static_cast<int64_t>(totals.changed),
                              static_cast<int64_t>(totals.unchanged),
                              static_cast<int64_t>(c.keep_missing ? 0 : totals.removed),
                              static_cast<int64_t>(c.keep_missing ? totals.removed : 0),
                              static_cast<int64_t>(totals.failed),
                              static_cast<int64_t>(totals.opened),
                              interrupted ? 1 : 0};
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
      s.Int(static_cast<int>(i + 1), values[i]);
    s.Run();
    if (db->Failed()) failure = db->error();
  }

  std::fprintf(stderr, "tavinfo: %s: %s%zu %s: %s; %zu opened, %s s\n", c.path.c_str(),
               interrupted ? "interrupted after " : "", totals.done(),
               totals.done() == 1 ? "file" : "files", CountsText(totals, c.keep_missing).c_str(),
               totals.opened, FormatFixed(elapsed(), 2).c_str());
  if (!failure.empty()) return refuse("catalogue not updated: " + failure);
  if (interrupted) return kExitInterrupted;
  return totals.failed > 0 ? kExitRefused : kExitDescribed;
}

}  // namespace catalog
}  // namespace tavinfo
