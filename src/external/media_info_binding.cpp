#include "external/media_info_binding.h"

#include <utility>

namespace tav {
namespace {

// Info kind "text of the value" and search kind "by field name" of the
// field query.
constexpr int kInfoText = 1;
constexpr int kSearchByName = 0;

template <typename Fn>
bool Resolve(platform::LibraryHandle library, const char* name, Fn& entry) {
  void* address = platform::FindSymbol(library, name);
  entry = reinterpret_cast<Fn>(address);
  return address != nullptr;
}

// Resolves every name in the interface's order; false when any is missing.
bool ResolveAll(platform::LibraryHandle lib, MediaInfoEntryPoints& api) {
  bool ok = true;
  ok &= Resolve(lib, "MediaInfo_New", api.New);
  ok &= Resolve(lib, "MediaInfoList_New", api.ListNew);
  ok &= Resolve(lib, "MediaInfo_Delete", api.Delete);
  ok &= Resolve(lib, "MediaInfoList_Delete", api.ListDelete);
  ok &= Resolve(lib, "MediaInfo_Open", api.Open);
  ok &= Resolve(lib, "MediaInfoList_Open", api.ListOpen);
  ok &= Resolve(lib, "MediaInfo_Open_Buffer_Init", api.OpenBufferInit);
  ok &= Resolve(lib, "MediaInfo_Open_Buffer_Continue", api.OpenBufferContinue);
  ok &= Resolve(lib, "MediaInfo_Open_Buffer_Continue_GoTo_Get", api.OpenBufferContinueGoToGet);
  ok &= Resolve(lib, "MediaInfo_Open_Buffer_Finalize", api.OpenBufferFinalize);
  ok &= Resolve(lib, "MediaInfo_Close", api.Close);
  ok &= Resolve(lib, "MediaInfoList_Close", api.ListClose);
  ok &= Resolve(lib, "MediaInfo_Inform", api.Inform);
  ok &= Resolve(lib, "MediaInfoList_Inform", api.ListInform);
  ok &= Resolve(lib, "MediaInfo_GetI", api.GetI);
  ok &= Resolve(lib, "MediaInfoList_GetI", api.ListGetI);
  ok &= Resolve(lib, "MediaInfo_Get", api.Get);
  ok &= Resolve(lib, "MediaInfoList_Get", api.ListGet);
  ok &= Resolve(lib, "MediaInfo_Option", api.Option);
  ok &= Resolve(lib, "MediaInfoList_Option", api.ListOption);
  ok &= Resolve(lib, "MediaInfo_State_Get", api.StateGet);
  ok &= Resolve(lib, "MediaInfoList_State_Get", api.ListStateGet);
  ok &= Resolve(lib, "MediaInfo_Count_Get", api.CountGet);
  ok &= Resolve(lib, "MediaInfoList_Count_Get", api.ListCountGet);
  ok &= Resolve(lib, "MediaInfoList_Count_Get_Files", api.ListCountGetFiles);
  return ok;
}

}  // namespace

MediaInfoBinding::MediaInfoBinding(std::u16string directory, std::u16string override_path,
                                   uint64_t (*clock)())
    : directory_(std::move(directory)), override_path_(std::move(override_path)), clock_(clock) {}

MediaInfoBinding& MediaInfoBinding::ForProcess() {
  static MediaInfoBinding binding(platform::ExecutableDirectory(),
                                  platform::EnvironmentText("TAV_MEDIAINFO_LIBRARY"));
  return binding;
}

bool MediaInfoBinding::EnsureLoaded() {
  if (loaded()) return true;
  // An absent library is looked for again only after a while, so that opens
  // do not queue on the loader for a file that is not there.
  if (!missing_.ShouldLookUp(clock_())) return false;
  platform::LockGuard guard(lock_);
  if (loaded()) return true;  // another thread bound it while this one waited
  if (!missing_.ShouldLookUp(clock_())) return false;
  if (Load()) return true;
  missing_.NoteMissing(clock_());
  return false;
}

// Runs under the lock.  The entry points are resolved into a local table and
// published only when complete.
bool MediaInfoBinding::Load() {
  // Without a directory the bare name would send the platform down its
  // search path, which is exactly what must not happen; for the same reason
  // an override is taken only as a path (with a separator), never as a name.
  std::u16string path;
  if (!override_path_.empty()) {
    if (override_path_.find_first_of(u"/\\") == std::u16string::npos) return false;
    path = override_path_;
  } else {
    if (directory_.empty()) return false;
    path = directory_ + platform::MediaInfoLibraryName();
  }
  platform::LibraryHandle library = platform::LoadLibraryAt(path.c_str());
  if (library == nullptr) return false;
  MediaInfoEntryPoints api{};
  if (!ResolveAll(library, api)) {
    platform::UnloadLibrary(library);
    return false;
  }
  api_ = api;
  library_ = library;
  loads_.fetch_add(1, std::memory_order_release);
  loaded_.store(true, std::memory_order_release);
  return true;
}

void* MediaInfoBinding::NewHandle() const {
  void* handle = api_.New();
  // The option is the library's and applies to every handle, but it is given
  // with each one so that a host that changes it in between cannot empty the
  // fields read here.
  if (handle != nullptr) api_.Option(handle, L"Legacy", L"1");
  return handle;
}

void MediaInfoBinding::DeleteHandle(void* handle) const {
  api_.Delete(handle);
}

bool MediaInfoBinding::Open(void* handle, const char16_t* path) const {
  const std::wstring wide = platform::Utf16ToWide(path);
  platform::ScopedUtf8Locale utf8;
  return api_.Open(handle, wide.c_str()) != 0;
}

std::u16string MediaInfoBinding::Get(void* handle, MediaInfoStream kind,
                                     const char16_t* name) const {
  return Get(handle, kind, 0, name);
}

std::u16string MediaInfoBinding::Get(void* handle, MediaInfoStream kind, size_t number,
                                     const char16_t* name) const {
  const std::wstring wide = platform::Utf16ToWide(name);
  // The returned text lives only until the next call: copied at once.
  return platform::WideToUtf16(
      api_.Get(handle, static_cast<int>(kind), number, wide.c_str(), kInfoText, kSearchByName));
}

std::u16string MediaInfoBinding::Option(void* handle, const char16_t* name,
                                        const char16_t* value) const {
  const std::wstring wide_name = platform::Utf16ToWide(name);
  const std::wstring wide_value = platform::Utf16ToWide(value);
  return platform::WideToUtf16(api_.Option(handle, wide_name.c_str(), wide_value.c_str()));
}

void MediaInfoBinding::Close(void* handle) const {
  api_.Close(handle);
}

}  // namespace tav
