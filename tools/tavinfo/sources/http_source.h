// Media files named by http:// and https:// URLs, read where they are stored
// by range requests: the library reads them through TAV_OpenStream like any
// caller's source, with the format hint taken from the URL path's extension.
//
// How a file is read (a binding that reads URLs can do the same):
//   - The first request asks for the first 64 KiB (Range: bytes=0-65535); its
//     Content-Range total (or, for a 200 answer, its Content-Length) is the
//     file's size.
//   - The first answer's bytes are kept; every other read the library makes
//     asks for exactly the bytes it lacks, in one request.  The library's
//     own read cache reads in blocks of 64 KiB and holds the head, the tail
//     and a moving window of the file, so that each region is asked for once.
//   - A 206 answer must name the range asked for (or one cut at the file's
//     end); a total of more than 2^63 - 1 bytes is refused as the size of
//     nothing a file can be.
//   - A server that ignores Range (200 with the whole body): a body of up to
//     512 KiB is read whole; of a larger one only the first 64 KiB are read
//     before the transfer is aborted, and a read beyond them fails with a
//     message instead of downloading the file.
//   - An answer with more than 128 KiB of headers is left (a server that
//     sends header lines without end).
//   - Every request has the timeout (connecting, waiting and receiving); a
//     reset connection, a connection closed before the body was complete and
//     a 5xx answer are tried again up to the retry count.  Other answers
//     (403, 404, 416, ...) and a body shorter than asked fail at once.
//   - Redirects are followed, at most 5, to http and https only; certificates
//     are checked against the system's CA store unless insecure is set.
//   - Each thread has one connection (libcurl handle), kept open between the
//     requests of a file and from file to file.
//   - A transfer in flight is left within a few tens of milliseconds once the
//     cancel flag is set (Ctrl-C).
//   - A file counts as described only when every read the library asked for
//     was answered; otherwise its description could be partial, and the
//     reason is reported instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "tav/tav.h"

namespace tavinfo {

struct HttpOptions {
  int32_t timeout_seconds = 30;  // per request
  int32_t retries = 2;           // further attempts after a reset or a 5xx answer
  bool insecure = false;         // skip the certificate and host name checks
  // Set (by Ctrl-C) to leave every transfer in flight at once; may be null.
  const std::atomic<bool>* cancel = nullptr;
};

// Whether the argument is an http:// or https:// URL (scheme in any case).
bool IsUrl(const std::string& argument);

// The format code named by the extension of the URL path's last segment
// (query and fragment ignored); 0 when it has none.
int32_t UrlFormatHint(const std::string& url);

// One remote file opened for describing.
class RemoteFile {
 public:
  // Makes the first request.  Null on failure, with the reason in *error
  // and *cancelled set when the cancel flag ended it.
  static std::unique_ptr<RemoteFile> Open(const std::string& url, const HttpOptions& options,
                                          std::string* error, bool* cancelled);

  virtual ~RemoteFile() = default;

  // The source for TAV_OpenStream; valid while this object lives.
  virtual tav::ByteSource* source() = 0;
  // True once a read the library asked for could not be answered.
  virtual bool failed() const = 0;
  // Why, once failed.
  virtual std::string error() const = 0;
  // True once the cancel flag ended a transfer.
  virtual bool cancelled() const = 0;
};

// Opens the URL and describes it through TAV_OpenStream.  Null when it could
// not be read (*unreadable set, and *cancelled too when the cancel flag ended
// a transfer) or was not recognised, with the reason in *error.
TAV_Handle OpenUrl(const std::string& url, const HttpOptions& options, std::string* error,
                   bool* unreadable, bool* cancelled);

}  // namespace tavinfo
