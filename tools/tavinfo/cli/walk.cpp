#include "cli/walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "detect/extension.h"
#include "io/source_name.h"
#include "output/text.h"

namespace tavinfo {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr char kSeparator = '\\';
fs::path NativePath(const std::u16string& wide, const std::string&) {
  return fs::path(std::wstring(wide.begin(), wide.end()));  // wchar_t is UTF-16 here
}
std::u16string WideName(const fs::path& name) {
  const std::wstring& w = name.native();
  return std::u16string(w.begin(), w.end());
}
std::string ShownName(const fs::path& name) {
  return Utf16ToUtf8(WideName(name));
}
#else
constexpr char kSeparator = '/';
fs::path NativePath(const std::u16string&, const std::string& argument) {
  return fs::path(argument);  // the bytes as given
}
std::string ShownName(const fs::path& name) {
  return name.native();
}
std::u16string WideName(const fs::path& name) {
  return FileNameUtf16(name.native());
}
#endif

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == kSeparator);
}

// A name the library classifies by its extension.
bool Classified(const std::u16string& wide) {
  char16_t extension[tav::kExtensionUnits];
  if (tav::GetExtension(wide.c_str(), extension) == 0) return false;
  return tav::ClassifyExtension(extension, nullptr) != 0;
}

struct Entry {
  std::string name;            // as shown, also the sort key (UTF-8 bytes)
  fs::directory_entry native;  // its type as the folder listing gave it
};

class Walker {
 public:
  Walker(const WalkOptions& options, const std::function<bool(Input)>& emit)
      : options_(options), emit_(emit) {}

  bool Folder(const fs::path& folder, const std::string& shown, const std::u16string& wide) {
    std::error_code ec;
    std::vector<Entry> entries;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      entries.push_back({ShownName(it->path().filename()), *it});
    }
    if (ec) return emit_({shown, wide, "cannot read the folder: " + ec.message(), true});
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });

    const std::string prefix = EndsWithSeparator(shown) ? shown : shown + kSeparator;
    std::u16string wide_prefix = wide;
    if (!EndsWithSeparator(shown)) wide_prefix.push_back(static_cast<char16_t>(kSeparator));
    for (const Entry& e : entries) {
      const std::string path = prefix + e.name;
      const std::u16string wide_path = wide_prefix + WideName(e.native.path().filename());
      // The listing's own type where the system gives it, so a plain file
      // costs no extra call.  (A type taken from the listing leaves the code
      // as it was: each entry starts with a clear one.)
      ec.clear();
      const bool link = e.native.is_symlink(ec);
      if (ec) {
        if (!emit_({path, wide_path, "cannot be read: " + ec.message(), true})) return false;
        continue;
      }
      fs::file_type type = fs::file_type::unknown;
      if (link) {
        type = e.native.status(ec).type();
        if (ec) {
          if (!emit_({path, wide_path, "broken symbolic link: " + ec.message(), true}))
            return false;
          continue;
        }
        if (type != fs::file_type::regular) continue;  // links to folders are not followed
      } else if (e.native.is_directory(ec)) {
        type = fs::file_type::directory;
      } else if (e.native.is_regular_file(ec)) {
        type = fs::file_type::regular;
      }
      if (ec) {
        if (!emit_({path, wide_path, "cannot be read: " + ec.message(), true})) return false;
        continue;
      }
      if (type == fs::file_type::directory) {
        if (options_.recurse && !Folder(e.native.path(), path, wide_path)) return false;
      } else if (type == fs::file_type::regular) {
        if (!options_.all && !Classified(wide_path)) continue;
        if (!emit_({path, wide_path, std::string(), true})) return false;
      }
      // Devices, pipes and sockets are not media files.
    }
    return true;
  }

 private:
  const WalkOptions& options_;
  const std::function<bool(Input)>& emit_;
};

}  // namespace

bool IsFolder(const std::u16string& wide, const std::string& argument) {
  std::error_code ec;
  return fs::is_directory(NativePath(wide, argument), ec);
}

bool Expand(const std::string& argument, const std::u16string& wide, const WalkOptions& options,
            const std::function<bool(Input)>& emit) {
  if (!IsFolder(wide, argument)) return emit({argument, wide, std::string()});
  Walker walker(options, emit);
  return walker.Folder(NativePath(wide, argument), argument, wide);
}

}  // namespace tavinfo
