// Builds without libcurl (the Windows build): URLs are refused.
#include "sources/http_source.h"

namespace tavinfo {

std::unique_ptr<RemoteFile> RemoteFile::Open(const std::string&, const HttpOptions&,
                                             std::string* error, bool* cancelled) {
  *cancelled = false;
  *error = "this build of tavinfo reads local files only (built without libcurl)";
  return nullptr;
}

}  // namespace tavinfo
