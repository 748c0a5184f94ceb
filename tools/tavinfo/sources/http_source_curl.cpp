// Range requests through libcurl, loaded when the first URL is read: a run
// over local files never maps it, nor the TLS and other libraries it brings.
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "sources/http_source.h"
#include "sources/range_reader.h"

namespace tavinfo {
namespace {

constexpr long kMaxRedirects = 5;
// The first request: the head that every format's reading starts with.
constexpr uint32_t kFirstRequest = 64 * 1024;
// A body of a server that ignores Range is read whole up to this size.
constexpr uint64_t kWholeBodyLimit = 512 * 1024;
// The most header bytes one answer may have; a server that sends more (an
// endless stream of header lines) is left.  libcurl's own limit on one line.
constexpr uint64_t kHeaderLimit = 128 * 1024;
constexpr uint64_t kHeaderLineLimit = 100 * 1024;
// The largest size a file can have: the library's positions are signed
// 64-bit numbers.
constexpr uint64_t kLargestSize = static_cast<uint64_t>(INT64_MAX);
// How often a transfer looks whether the run was interrupted.
constexpr int kCancelPollMs = 50;

// The libcurl built with GnuTLS, by its soname.
constexpr const char* kCurlLibrary = "libcurl-gnutls.so.4";

// The functions of libcurl this file calls, looked up once.
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  bool loaded = false;
  std::string error;  // why it could not be loaded
};

template <typename F>
bool Bind(void* library, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(library, name));
  return *out != nullptr;
}

CurlApi LoadCurl() {
  CurlApi api;
  void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    api.error = std::string("cannot load ") + kCurlLibrary + (why != nullptr ? ": " : "") +
                (why != nullptr ? why : "");
    return api;
  }
  // The library stays loaded to the end of the run: its threads and handles
  // live as long as the program.
  api.loaded = Bind(library, "curl_global_init", &api.global_init) &&
               Bind(library, "curl_easy_init", &api.easy_init) &&
               Bind(library, "curl_easy_cleanup", &api.easy_cleanup) &&
               Bind(library, "curl_easy_reset", &api.easy_reset) &&
               Bind(library, "curl_easy_setopt", &api.easy_setopt) &&
               Bind(library, "curl_easy_strerror", &api.easy_strerror) &&
               Bind(library, "curl_multi_init", &api.multi_init) &&
               Bind(library, "curl_multi_cleanup", &api.multi_cleanup) &&
               Bind(library, "curl_multi_add_handle", &api.multi_add_handle) &&
               Bind(library, "curl_multi_remove_handle", &api.multi_remove_handle) &&
               Bind(library, "curl_multi_perform", &api.multi_perform) &&
               Bind(library, "curl_multi_poll", &api.multi_poll) &&
               Bind(library, "curl_multi_info_read", &api.multi_info_read);
  if (!api.loaded) api.error = std::string(kCurlLibrary) + " lacks a function this tool calls";
  return api;
}

const CurlApi& Curl() {
  static const CurlApi api = LoadCurl();
  return api;
}

// One libcurl handle per thread, driven through a multi handle of its own so
// that a transfer can be left between two waits.  libcurl keeps the
// connection open after a request, so the requests of a thread share one
// connection as long as the server keeps it.
class Connection {
 public:
  Connection() {
    if (!Curl().loaded) return;
    static std::once_flag init;
    std::call_once(init, [] { Curl().global_init(CURL_GLOBAL_DEFAULT); });
    handle_ = Curl().easy_init();
    multi_ = Curl().multi_init();
  }
  ~Connection() {
    if (handle_ != nullptr) Curl().easy_cleanup(handle_);
    if (multi_ != nullptr) Curl().multi_cleanup(multi_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  CURL* handle() const { return handle_; }
  CURLM* multi() const { return multi_; }

 private:
  CURL* handle_ = nullptr;
  CURLM* multi_ = nullptr;
};

Connection& ThreadConnection() {
  thread_local Connection connection;
  return connection;
}

// Runs the transfer set up on the thread's handle to its end, or until
// *cancel is set (CURLE_ABORTED_BY_CALLBACK then).
CURLcode Transfer(Connection& connection, const std::atomic<bool>* cancel) {
  CURL* easy = connection.handle();
  CURLM* multi = connection.multi();
  if (multi == nullptr || Curl().multi_add_handle(multi, easy) != CURLM_OK)
    return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (Curl().multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      CURLMsg* msg = nullptr;
      while ((msg = Curl().multi_info_read(multi, &left)) != nullptr)
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
      break;
    }
    if (cancel != nullptr && cancel->load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    Curl().multi_poll(multi, nullptr, 0, kCancelPollMs, nullptr);
    if (cancel != nullptr && cancel->load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
  }
  Curl().multi_remove_handle(multi, easy);
  return result;
}

// A decimal number: false when it is not one; *overflow set when it is all
// digits but above UINT64_MAX.
bool ParseU64(const char* begin, const char* end, uint64_t* value, bool* overflow = nullptr) {
  if (overflow != nullptr) *overflow = false;
  if (begin == end) return false;
  uint64_t v = 0;
  bool too_large = false;
  for (const char* p = begin; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (v > (UINT64_MAX - digit) / 10) too_large = true;
    v = too_large ? UINT64_MAX : v * 10 + digit;
  }
  if (too_large) {
    if (overflow != nullptr) *overflow = true;
    return false;
  }
  *value = v;
  return true;
}

// What one answer said and where its body went.
struct Answer {
  // Asked for: the range [offset, offset + want) into dst.
  uint64_t offset = 0;
  uint64_t want = 0;
  uint8_t* dst = nullptr;

  long status = 0;
  bool has_range = false;
  uint64_t range_first = 0;
  uint64_t range_last = 0;
  bool has_total = false;
  uint64_t total = 0;
  std::string total_text;  // as the server wrote it, when it is above UINT64_MAX
  bool has_length = false;
  uint64_t length = 0;
  uint64_t header_bytes = 0;  // of this answer's headers

  // The first request only: room in dst for a whole body of a server that
  // ignores Range, when it is no larger.
  uint64_t room = 0;

  uint64_t got = 0;
  bool stopped = false;          // the tool ended the transfer on purpose
  bool wrong_range = false;      // a 206 for another range, or a 200 for a range not at 0
  bool endless_headers = false;  // more than kHeaderLimit bytes of headers
};

// "Content-Range: bytes 0-32767/1234567" (or "bytes */1234567"), and
// Content-Length.  A new status line (after a redirect) starts afresh.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Answer* a = static_cast<Answer*>(user);
  const size_t n = size * count;
  a->header_bytes += n;
  if (a->header_bytes > kHeaderLimit) {
    a->endless_headers = true;
    return 0;
  }
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
    line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {
    const size_t space = line.find(' ');
    a->status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
    a->has_range = a->has_total = a->has_length = false;
    a->total_text.clear();
    a->header_bytes = n;
    return n;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = line.substr(0, colon);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t v = colon + 1;
  while (v < line.size() && line[v] == ' ') ++v;
  const char* value = line.c_str() + v;
  const char* end = line.c_str() + line.size();
  if (name == "content-length") {
    a->has_length = ParseU64(value, end, &a->length);
  } else if (name == "content-range" && std::strncmp(value, "bytes ", 6) == 0) {
    const char* spec = value + 6;
    const char* slash = std::find(spec, end, '/');
    if (slash == end) return n;
    bool overflow = false;
    a->has_total = ParseU64(slash + 1, end, &a->total, &overflow);
    if (overflow) a->total_text.assign(slash + 1, std::min<size_t>(end - slash - 1, 40));
    const char* dash = std::find(spec, slash, '-');
    a->has_range = dash != slash && ParseU64(spec, dash, &a->range_first) &&
                   ParseU64(dash + 1, slash, &a->range_last) && a->range_last >= a->range_first;
  }
  return n;
}

// Keeps the bytes that were asked for and ends the transfer when the server
// sends more, or a range other than the one asked for.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Answer* a = static_cast<Answer*>(user);
  const size_t n = size * count;
  if (a->status != 200 && a->status != 206) return 0;  // an error page: not needed
  if (a->got == 0) {
    const uint64_t starts_at = a->status == 206 ? a->range_first : 0;
    // A 206 names the range it sends: it must start where asked, and end
    // where asked or at the file's end (a range past the end is cut there).
    const uint64_t asked_last = a->offset + a->want - 1;
    const bool cut_at_end =
        a->range_last < asked_last && (!a->has_total || a->range_last + 1 == a->total);
    if ((a->status == 206 && (!a->has_range || (a->range_last != asked_last && !cut_at_end))) ||
        starts_at != a->offset) {
      a->wrong_range = true;
      return 0;
    }
    // Range ignored: a small body is read whole (the announced length, or as
    // much as there is room for), a large one only as far as asked.
    if (a->status == 200 && a->room > 0 && (!a->has_length || a->length <= a->room))
      a->want = a->has_length ? a->length : a->room;
  }
  const uint64_t take = std::min<uint64_t>(n, a->want - a->got);
  std::memcpy(a->dst + a->got, data, static_cast<size_t>(take));
  a->got += take;
  if (a->got == a->want && take < n) {
    a->stopped = true;
    return 0;
  }
  return n;
}

std::string StatusText(long status) {
  std::string text = "HTTP " + std::to_string(status);
  switch (status) {
    case 403:
      return text + " (forbidden)";
    case 404:
      return text + " (not found)";
    case 416:
      return text + " (range not satisfiable)";
    default:
      return status >= 500 ? text + " (server error)" : text;
  }
}

class HttpFile final : public RemoteFile, private RangeFetcher {
 public:
  HttpFile(const std::string& url, const HttpOptions& options) : url_(url), options_(options) {}

  // The first request: the head, and the file's size.
  bool Start() {
    std::vector<uint8_t> head(static_cast<size_t>(kWholeBodyLimit));
    Answer a;
    a.want = kFirstRequest;
    a.dst = head.data();
    a.room = head.size();
    if (!Exchange(&a, 0, kFirstRequest)) return false;
    uint64_t size = 0;
    if (a.status == 206) {
      if (!a.has_total)
        return Fail("the server does not tell the file's size (Content-Range without a total)");
      size = a.total;
    } else if (a.has_length) {
      if (a.length > kLargestSize)
        return Fail("the server gave a Content-Length of " + std::to_string(a.length) +
                    " bytes, more than a file can have");
      size = a.length;
      ranges_ = false;
    } else if (!a.stopped) {
      size = a.got;  // the whole body, which had no length
      ranges_ = false;
    } else {
      return Fail("the server ignores Range requests and does not tell the file's size");
    }
    if (a.got < std::min<uint64_t>(size, a.want)) {
      return Fail("body shorter than asked (" + std::to_string(a.got) + " of " +
                  std::to_string(std::min<uint64_t>(size, a.want)) + " bytes at 0)");
    }
    head.resize(static_cast<size_t>(std::min<uint64_t>(a.got, size)));
    head.shrink_to_fit();
    reader_ =
        std::make_unique<RangeReader>(static_cast<RangeFetcher*>(this), size, std::move(head));
    source_ = std::make_unique<RangeSource>(reader_.get());
    return true;
  }

  tav::ByteSource* source() override { return source_.get(); }
  bool failed() const override { return reader_ != nullptr && reader_->failed(); }
  bool cancelled() const override { return cancelled_; }
  std::string error() const override { return error_; }

 private:
  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  bool Fetch(uint64_t offset, uint32_t length, uint8_t* dst) override {
    if (!ranges_) {
      return Fail("the server ignores Range requests (it answered 200 with the whole " +
                  std::to_string(reader_->size()) +
                  " bytes); only its head was read, not downloading the rest");
    }
    Answer a;
    a.offset = offset;
    a.want = length;
    a.dst = dst;
    if (!Exchange(&a, offset, length)) return false;
    if (a.status != 206) {
      return Fail("the server ignores Range requests (it answered " + std::to_string(a.status) +
                  " for bytes " + std::to_string(offset) + "-)");
    }
    if (a.got < length) {
      return Fail("body shorter than asked (" + std::to_string(a.got) + " of " +
                  std::to_string(length) + " bytes at " + std::to_string(offset) + ")");
    }
    return true;
  }

  // One request for [offset, offset + length), tried again after resets and
  // 5xx answers.  True when a 200 or 206 answer delivered its body (or as much
  // of it as was wanted).
  bool Exchange(Answer* a, uint64_t offset, uint64_t length) {
    const Answer empty = *a;
    const int32_t attempts = 1 + std::max(options_.retries, 0);
    for (int32_t attempt = 1;; ++attempt) {
      *a = empty;
      bool retry = false;
      if (Perform(a, offset, length, &retry)) return true;
      if (!retry || attempt >= attempts) {
        if (attempt > 1) error_ += " (after " + std::to_string(attempt) + " attempts)";
        return false;
      }
      // 0.1 s, 0.2 s, 0.4 s ... at most 2 s between attempts, left at once
      // when the run is interrupted.
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(std::min(100 << std::min(attempt - 1, 5), 2000));
      while (std::chrono::steady_clock::now() < until) {
        if (options_.cancel != nullptr && options_.cancel->load()) {
          cancelled_ = true;
          return Fail("interrupted");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kCancelPollMs));
      }
    }
  }

  bool Perform(Answer* a, uint64_t offset, uint64_t length, bool* retry) {
    Connection& connection = ThreadConnection();
    CURL* curl = connection.handle();
    if (!Curl().loaded) return Fail(Curl().error);
    if (curl == nullptr || connection.multi() == nullptr)
      return Fail("cannot start an HTTP client");
    Curl().easy_reset(curl);
    char detail[CURL_ERROR_SIZE] = {0};
    const std::string range = std::to_string(offset) + "-" + std::to_string(offset + length - 1);
    const long timeout = std::max<int32_t>(options_.timeout_seconds, 1);
    Curl().easy_setopt(curl, CURLOPT_URL, url_.c_str());
    Curl().easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    Curl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    Curl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    Curl().easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
    Curl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(curl, CURLOPT_USERAGENT, "tavinfo");
    Curl().easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    Curl().easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    Curl().easy_setopt(curl, CURLOPT_HEADERDATA, a);
    Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    Curl().easy_setopt(curl, CURLOPT_WRITEDATA, a);
    if (options_.insecure) {
      Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
      Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    const CURLcode rc = Transfer(connection, options_.cancel);
    Curl().easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      cancelled_ = true;
      return Fail("interrupted");
    }
    if (a->endless_headers) {
      return Fail("the server sent more than " + std::to_string(kHeaderLimit / 1024) +
                  " KiB of headers (endless header lines)");
    }
    // A total no file can have is said first: the range it came with is
    // measured against it.
    if (a->status == 206 && (!a->total_text.empty() || (a->has_total && a->total > kLargestSize))) {
      const std::string total = a->has_total ? std::to_string(a->total) : a->total_text;
      return Fail("the server gave a total of " + total +
                  " bytes in Content-Range, more than a file can have");
    }
    if (a->wrong_range && a->status == 206) {
      return Fail("the server answered bytes " + std::to_string(a->range_first) + "-" +
                  std::to_string(a->range_last) + " to a request for bytes " + range);
    }
    if (a->wrong_range) {
      return Fail("the server ignores Range requests (it answered " + std::to_string(a->status) +
                  " for bytes " + range + ")");
    }
    if (rc == CURLE_WRITE_ERROR && a->status != 200 && a->status != 206) {
      *retry = a->status >= 500 && a->status <= 599;
      return Fail(StatusText(a->status));
    }
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && a->stopped)) {
      if (a->status == 200 || a->status == 206) return true;
      *retry = a->status >= 500 && a->status <= 599;
      return Fail(StatusText(a->status));
    }
    switch (rc) {
      case CURLE_OPERATION_TIMEDOUT:
        return Fail("no complete answer within " + std::to_string(timeout) + " s");
      case CURLE_PARTIAL_FILE:
        *retry = true;
        return Fail("connection closed before the body was complete");
      case CURLE_GOT_NOTHING:
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
        *retry = true;
        return Fail(std::string("connection reset (") + Curl().easy_strerror(rc) + ")");
      case CURLE_TOO_MANY_REDIRECTS:
        return Fail("more than " + std::to_string(kMaxRedirects) + " redirects");
      case CURLE_OUT_OF_MEMORY:
        // What libcurl answers to a header line longer than it takes.
        if (a->status == 0 || a->got == 0)
          return Fail("the server sent a header line longer than " +
                      std::to_string(kHeaderLineLimit / 1024) + " KiB");
        return Fail(Curl().easy_strerror(rc));
      default:
        return Fail(detail[0] != 0 ? std::string(detail) : std::string(Curl().easy_strerror(rc)));
    }
  }

  std::string url_;
  HttpOptions options_;
  std::string error_;
  bool ranges_ = true;  // false: the server answered 200, only the head is here
  bool cancelled_ = false;
  std::unique_ptr<RangeReader> reader_;
  std::unique_ptr<RangeSource> source_;
};

}  // namespace

std::unique_ptr<RemoteFile> RemoteFile::Open(const std::string& url, const HttpOptions& options,
                                             std::string* error, bool* cancelled) {
  auto file = std::make_unique<HttpFile>(url, options);
  *cancelled = false;
  if (!file->Start()) {
    *error = file->error();
    *cancelled = file->cancelled();
    return nullptr;
  }
  return file;
}

}  // namespace tavinfo
