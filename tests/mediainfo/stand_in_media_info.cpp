// A stand-in for the MediaInfo library with the 25 entry points of its C
// interface (all but one when built as the incomplete variant).  Field
// queries are answered from a table that the test fills.
#if !defined(_WIN32)
#include <langinfo.h>
#endif

#include <cstdint>
#include <map>
#include <memory>

#include "stand_in_state.h"

#if defined(_WIN32)
#define STAND_IN_EXPORT extern "C" __declspec(dllexport)
// The library's entry points use the stdcall convention on 32-bit Windows.
#define STAND_IN_CALL __stdcall
#else
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))
#define STAND_IN_CALL
#endif

namespace {

StandInState& State() {
  static StandInState state;
  return state;
}

// One analysis handle: the text handed out by the last query lives here
// until the next one, as the real library's does.
struct Handle {
  std::wstring answer;
};

// The live handles, owned here (guarded by the state's mutex).
std::map<void*, std::unique_ptr<Handle>>& Handles() {
  static std::map<void*, std::unique_ptr<Handle>> handles;
  return handles;
}

const wchar_t* Empty() {
  return L"";
}

}  // namespace

STAND_IN_EXPORT StandInState* StandIn_State() {
  return &State();
}

STAND_IN_EXPORT void* STAND_IN_CALL MediaInfo_New() {
  StandInState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  ++s.news;
  if (s.new_returns_null) return nullptr;
  auto handle = std::make_unique<Handle>();
  void* key = handle.get();
  Handles()[key] = std::move(handle);
  return key;
}

STAND_IN_EXPORT void STAND_IN_CALL MediaInfo_Delete(void* handle) {
  StandInState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  ++s.deletes;
  Handles().erase(handle);
}

STAND_IN_EXPORT size_t STAND_IN_CALL MediaInfo_Open(void*, const wchar_t* path) {
  StandInState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  ++s.opens;
  s.opened_paths.push_back(path != nullptr ? path : L"");
#if defined(_WIN32)
  s.open_codesets.push_back("wide");  // Windows hands the path over as UTF-16
#else
  s.open_codesets.push_back(nl_langinfo(CODESET));
#endif
  return s.open_result;
}

STAND_IN_EXPORT void STAND_IN_CALL MediaInfo_Close(void*) {
  StandInState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  ++s.closes;
}

STAND_IN_EXPORT const wchar_t* STAND_IN_CALL MediaInfo_Get(void* handle, int kind, size_t number,
                                                           const wchar_t* name, int, int) {
  StandInState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.queries.push_back(name);
  // A later stream's field is kept under its name and "#number".
  const std::wstring key =
      number == 0 ? std::wstring(name) : std::wstring(name) + L"#" + std::to_wstring(number);
  auto it = s.fields.find({kind, key});
  auto* h = static_cast<Handle*>(handle);
  h->answer = it == s.fields.end() ? std::wstring() : it->second;
  return h->answer.c_str();
}

STAND_IN_EXPORT const wchar_t* STAND_IN_CALL MediaInfo_Option(void*, const wchar_t* name,
                                                              const wchar_t* value) {
  StandInState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.options.emplace_back(name, value);
  return Empty();
}

// The rest of the interface, which the adapter binds but never calls.
STAND_IN_EXPORT void* STAND_IN_CALL MediaInfoList_New() {
  return nullptr;
}
STAND_IN_EXPORT void STAND_IN_CALL MediaInfoList_Delete(void*) {}
STAND_IN_EXPORT size_t STAND_IN_CALL MediaInfoList_Open(void*, const wchar_t*, int) {
  return 0;
}
STAND_IN_EXPORT size_t STAND_IN_CALL MediaInfo_Open_Buffer_Init(void*, uint64_t, uint64_t) {
  return 0;
}
STAND_IN_EXPORT size_t STAND_IN_CALL MediaInfo_Open_Buffer_Continue(void*, uint8_t*, size_t) {
  return 0;
}
STAND_IN_EXPORT uint64_t STAND_IN_CALL MediaInfo_Open_Buffer_Continue_GoTo_Get(void*) {
  return ~uint64_t{0};
}
STAND_IN_EXPORT size_t STAND_IN_CALL MediaInfo_Open_Buffer_Finalize(void*) {
  return 0;
}
STAND_IN_EXPORT void STAND_IN_CALL MediaInfoList_Close(void*, size_t) {}
STAND_IN_EXPORT const wchar_t* STAND_IN_CALL MediaInfo_Inform(void*, size_t) {
  return Empty();
}
STAND_IN_EXPORT const wchar_t* STAND_IN_CALL MediaInfoList_Inform(void*, size_t, size_t) {
  return Empty();
}
STAND_IN_EXPORT const wchar_t* STAND_IN_CALL MediaInfo_GetI(void*, int, size_t, size_t, int) {
  return Empty();
}
STAND_IN_EXPORT const wchar_t* STAND_IN_CALL MediaInfoList_GetI(void*, size_t, int, size_t, size_t,
                                                                int) {
  return Empty();
}
STAND_IN_EXPORT const wchar_t* STAND_IN_CALL MediaInfoList_Get(void*, size_t, int, size_t,
                                                               const wchar_t*, int, int) {
  return Empty();
}
STAND_IN_EXPORT const wchar_t* STAND_IN_CALL MediaInfoList_Option(void*, const wchar_t*,
                                                                  const wchar_t*) {
  return Empty();
}
STAND_IN_EXPORT size_t STAND_IN_CALL MediaInfo_State_Get(void*) {
  return 0;
}
STAND_IN_EXPORT size_t STAND_IN_CALL MediaInfoList_State_Get(void*) {
  return 0;
}
STAND_IN_EXPORT size_t STAND_IN_CALL MediaInfo_Count_Get(void*, int, size_t) {
  return 0;
}
STAND_IN_EXPORT size_t STAND_IN_CALL MediaInfoList_Count_Get(void*, size_t, int, size_t) {
  return 0;
}
#if !defined(TAV_STAND_IN_INCOMPLETE)
STAND_IN_EXPORT size_t STAND_IN_CALL MediaInfoList_Count_Get_Files(void*) {
  return 0;
}
#endif
