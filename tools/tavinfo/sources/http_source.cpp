/*
 * Recognises URL arguments and turns a URL into a library handle: the remote file is opened first,
 * then the library reads its source with a format hint cut from the URL's path. A failed read
 * outweighs whatever handle came back.
 */
#include "sources/http_source.h"

#include <cctype>
#include <memory>

#include "detect/extension.h"
#include "output/text.h"

namespace tavinfo {
namespace {

// prefix must be lower-case, since only the letters of text are folded.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i] != 0; ++i) {
    if (i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsUrl(const std::string& argument) {
  return StartsWithNoCase(argument, "http://") || StartsWithNoCase(argument, "https://");
}

int32_t UrlFormatHint(const std::string& url) {
  // scheme://authority/path?query#fragment: the path starts at the first '/'
  // after the authority and ends at the query or fragment.
  const size_t authority = url.find("://");
  if (authority == std::string::npos) return 0;
  const size_t path = url.find_first_of("/?#", authority + 3);
  if (path == std::string::npos || url[path] != '/') return 0;
  const size_t path_end = url.find_first_of("?#", path);
  // Without a query or fragment path_end is npos, and substr stops at the end of the string.
  const std::u16string wide = Utf8ToUtf16(url.substr(path, path_end - path));
  char16_t extension[tav::kExtensionUnits];
  if (tav::GetExtension(wide.c_str(), extension) == 0) return 0;
  return tav::ClassifyExtension(extension, nullptr);
}

TAV_Handle OpenUrl(const std::string& url, const HttpOptions& options, std::string* error,
                   bool* unreadable, bool* cancelled) {
  *unreadable = true;
  std::unique_ptr<RemoteFile> file = RemoteFile::Open(url, options, error, cancelled);
  if (!file) return nullptr;
  TAV_Handle handle = TAV_OpenStream(file->source(), UrlFormatHint(url));
  if (file->failed()) {
    // A read went unanswered: whatever was made of the rest is not the file.
    if (handle != nullptr) TAV_Close(handle);
    *error = file->error();
    *cancelled = file->cancelled();
    return nullptr;
  }
  *unreadable = false;
  // *unreadable is already false here, which tells this null from that of a failed read.
  if (handle == nullptr) *error = "not recognised as a media file";
  return handle;
}

}  // namespace tavinfo
