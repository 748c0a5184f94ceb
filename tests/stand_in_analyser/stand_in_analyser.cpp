// A stand-in for the external MPEG analyser library, for tests only.  It
// exports the analyser's entry points and answers from a script: the file
// named by TAV_ANALYSER_SCRIPT, one "key=value" per line, read when a file is
// opened.  Each call is appended to the file named by TAV_ANALYSER_LOG, as
// are loading and unloading, so that tests can see what the binding did.
//
// Built twice: complete, and (STAND_IN_PARTIAL) without CRV_GetProgramCounts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>

#include "parsers/mpeg/mpeg_analyser.h"

#if defined(_WIN32)
#define STAND_IN_EXPORT extern "C" __declspec(dllexport)
#else
// C linkage keeps the plain names by which the entry points are looked up, and default visibility
// exports them even from a build that hides symbols.
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using tav::AnalyserHandle;
using tav::Guid;

// Built on first use, so it does not depend on the order of static initialisation. Callers must
// hold ScriptLock() while they use the reference.
std::map<std::string, std::string>& Script() {
  static std::map<std::string, std::string> script;
  return script;
}

// Threads of one host may analyse files at the same time: the script is read
// and replaced under one lock.
std::mutex& ScriptLock() {
  static std::mutex lock;
  return lock;
}

// The script's text for the key, or null.
bool Lookup(const char* key, std::string* value) {
  // The value is copied out under the lock, so a script swapped in by another thread cannot pull
  // the text away from the caller. A missing key leaves *value untouched.
  std::lock_guard<std::mutex> guard(ScriptLock());
  const auto it = Script().find(key);
  if (it == Script().end()) return false;
  *value = it->second;
  return true;
}

// A missing key and an empty value both give an empty string; callers that must tell them apart
// ask Has() first.
std::string Text(const char* key) {
  std::string value;
  Lookup(key, &value);
  return value;
}

// The file is opened and closed for each line, so a line can be read as soon as the call returns.
// The variable is looked up each time, which lets a test switch to another log; without it nothing
// is logged.
void Log(const std::string& line) {
  const char* path = std::getenv("TAV_ANALYSER_LOG");
  if (path == nullptr) return;
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

void LoadScript() {
  // The new script is built in a local map, so no lock is held during file reading and other
  // threads see either the old script or the new one in full. An unset variable or unreadable file
  // gives an empty script.
  std::map<std::string, std::string> script;
  if (const char* path = std::getenv("TAV_ANALYSER_SCRIPT")) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      // Splits at the first '=': "wave_format=2,48000,16" gives the key wave_format and the value
      // "2,48000,16". Lines without '=' are skipped, and the last of several equal keys wins.
      const size_t eq = line.find('=');
      if (eq != std::string::npos) script[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  std::lock_guard<std::mutex> guard(ScriptLock());
  // The old map moves into the local one, which is destroyed after the guard and therefore outside
  // the lock.
  Script().swap(script);
}

// Separates a missing key from one whose value is 0, for the outputs that must stay unwritten
// without a key.
bool Has(const char* key) {
  std::string unused;
  return Lookup(key, &unused);
}

long long Number(const char* key, long long fallback = 0) {
  std::string value;
  // Base 0 also accepts 0x for hex and reads a leading 0 as octal. The fallback is for a missing
  // key; text that is no number gives 0.
  return Lookup(key, &value) ? std::strtoll(value.c_str(), nullptr, 0) : fallback;
}

// GUID text as 8-4-4-4-12 hex digits into the usual memory layout.
Guid ParseGuid(const std::string& text) {
  Guid g = {};
  // sscanf's %x stores a whole unsigned, so the parts are read into wide variables and narrowed
  // below. Parts that do not match stay zero. In E06D802C-DB46-11CF-B4D1-00805F6CBBEA, data2
  // becomes 0xDB46 and data4 starts with B4 D1 00.
  unsigned d1 = 0, d2 = 0, d3 = 0, d4[8] = {};
  std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &d4[0], &d4[1],
              &d4[2], &d4[3], &d4[4], &d4[5], &d4[6], &d4[7]);
  g.data1 = d1;
  g.data2 = static_cast<uint16_t>(d2);
  g.data3 = static_cast<uint16_t>(d3);
  for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(d4[i]);
  return g;
}

// Decimal text of a value.
std::string Decimal(long long value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%lld", value);
  return text;
}

// Keeps the low byte of each character, so ASCII paths alone are sure to come out unchanged. Null
// gives an empty string.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// The widths are 32 bits for query16 and 16 bits for query32, the reverse of what the names
// suggest. Both are static because CRV_GetProperty hands out their addresses; the next answer to
// the same query overwrites the value.
int32_t g_query16;
int16_t g_query32;

// Runs during loading, before the host can look up an entry point, so "load" is logged even if
// none is ever called.
__attribute__((constructor)) void OnLoad() {
  Log("load");
}
__attribute__((destructor)) void OnUnload() {
  Log("unload");
}

}  // namespace

STAND_IN_EXPORT AnalyserHandle CRV_Create(const wchar_t* path) {
  // Loaded first, so that the returned handle already follows the new script. There is one script
  // for all handles: opening another file changes the answers for those still open.
  LoadScript();
  Log("create " + Narrow(path));
  return static_cast<AnalyserHandle>(Number("create", 1));
}

STAND_IN_EXPORT int32_t CRV_Release(AnalyserHandle handle) {
  Log("release " + Decimal(static_cast<long long>(handle)));
  return 0;
}

#ifndef STAND_IN_PARTIAL
STAND_IN_EXPORT int32_t CRV_GetProgramCounts(AnalyserHandle, int32_t* count, int32_t) {
  Log("program counts");
  *count = 1;
  return 0;
}
#endif

STAND_IN_EXPORT int32_t CRV_GetStreamCounts(AnalyserHandle, int32_t kind, int32_t* count, int32_t) {
  Log("stream counts " + Decimal(kind));
  *count = static_cast<int32_t>(Number(kind == tav::kAnalyserVideoStreams ? "video" : "audio"));
  return 0;
}

STAND_IN_EXPORT int32_t CRV_GetFrameRate(AnalyserHandle, double* fps, int32_t, int32_t) {
  // Without the key *fps keeps the caller's value, unlike the integer getters below, which write
  // 0.
  if (Has("frame_rate")) *fps = std::strtod(Text("frame_rate").c_str(), nullptr);
  return 0;
}

STAND_IN_EXPORT int32_t CRV_GetVideoBitRate(AnalyserHandle, uint32_t* value, int32_t, int32_t) {
  *value = static_cast<uint32_t>(Number("video_bit_rate"));
  return 0;
}

STAND_IN_EXPORT int32_t CRV_GetAudioBitRate(AnalyserHandle, uint32_t* value, int32_t, int32_t) {
  *value = static_cast<uint32_t>(Number("audio_bit_rate"));
  return 0;
}

STAND_IN_EXPORT int32_t CRV_GetAspectRatio(AnalyserHandle, uint32_t* x, uint32_t* y, int32_t,
                                           int32_t) {
  *x = static_cast<uint32_t>(Number("aspect_x"));
  *y = static_cast<uint32_t>(Number("aspect_y"));
  return 0;
}

STAND_IN_EXPORT int32_t CRV_GetWidth(AnalyserHandle, uint32_t* value, int32_t, int32_t) {
  *value = static_cast<uint32_t>(Number("width"));
  return 0;
}

STAND_IN_EXPORT int32_t CRV_GetHeight(AnalyserHandle, uint32_t* value, int32_t, int32_t) {
  *value = static_cast<uint32_t>(Number("height"));
  return 0;
}

// wave_format=<channels>,<samples per second>,<bits per sample>
STAND_IN_EXPORT int32_t CRV_GetWaveFormat(AnalyserHandle, uint8_t* record, int32_t, int32_t) {
  // Without the key the record stays as the caller filled it.
  if (!Has("wave_format")) return 0;
  unsigned channels = 0, rate = 0, bits = 0;
  std::sscanf(Text("wave_format").c_str(), "%u,%u,%u", &channels, &rate, &bits);
  // The record needs at least 15 bytes. Channels and bits set just the low byte of their fields;
  // the rest keeps the caller's bytes.
  record[0] = 0x50;  // format tag 0x0050
  record[2] = static_cast<uint8_t>(channels);
  // Copied in host byte order: 48000 is 0xBB80, stored as 80 BB 00 00 on a little-endian machine.
  std::memcpy(record + 4, &rate, 4);
  record[14] = static_cast<uint8_t>(bits);
  return 0;
}

STAND_IN_EXPORT int32_t CRV_GetAudioMediaType(AnalyserHandle, Guid* subtype, int32_t, int32_t) {
  if (Has("audio_type")) *subtype = ParseGuid(Text("audio_type"));
  return 0;
}

STAND_IN_EXPORT int32_t CRV_GetVideoMediaType(AnalyserHandle, Guid* subtype, int32_t, int32_t) {
  if (Has("video_type")) *subtype = ParseGuid(Text("video_type"));
  return 0;
}

STAND_IN_EXPORT int32_t CRV_GetDuration(AnalyserHandle, int64_t* duration, int32_t, int32_t,
                                        int32_t) {
  *duration = Number("duration");
  return 0;
}

// query16=<32-bit value>, query32=<16-bit value>; without the key the data
// pointer stays null.
STAND_IN_EXPORT int32_t CRV_GetProperty(AnalyserHandle, int32_t query, int32_t*, const void** data,
                                        int32_t*, int32_t, int32_t) {
  // Logged before the key is checked, so unanswered queries appear in the log too.
  Log("property " + Decimal(query));
  if (query == tav::kAnalyserQuery16 && Has("query16")) {
    g_query16 = static_cast<int32_t>(Number("query16"));
    *data = &g_query16;
  } else if (query == tav::kAnalyserQuery32 && Has("query32")) {
    g_query32 = static_cast<int16_t>(Number("query32"));
    *data = &g_query32;
  }
  // The result is 0 even for an unanswered query, so the caller has to test the data pointer.
  return 0;
}

// The host finds these functions by name at run time, where a wrong signature would go unnoticed;
// these checks turn it into a build error.
static_assert(std::is_same<decltype(&CRV_Create), tav::CrvCreateFn>::value, "CRV_Create");
static_assert(std::is_same<decltype(&CRV_Release), tav::CrvReleaseFn>::value, "CRV_Release");
static_assert(std::is_same<decltype(&CRV_GetStreamCounts), tav::CrvGetStreamCountsFn>::value,
              "CRV_GetStreamCounts");
static_assert(std::is_same<decltype(&CRV_GetFrameRate), tav::CrvGetFrameRateFn>::value,
              "CRV_GetFrameRate");
// The height and bit rate getters share this parameter list but are not checked themselves.
static_assert(std::is_same<decltype(&CRV_GetWidth), tav::CrvGetValueFn>::value, "CRV_GetWidth");
static_assert(std::is_same<decltype(&CRV_GetAspectRatio), tav::CrvGetAspectRatioFn>::value,
              "CRV_GetAspectRatio");
static_assert(std::is_same<decltype(&CRV_GetWaveFormat), tav::CrvGetWaveFormatFn>::value,
              "CRV_GetWaveFormat");
static_assert(std::is_same<decltype(&CRV_GetVideoMediaType), tav::CrvGetMediaTypeFn>::value,
              "CRV_GetVideoMediaType");
static_assert(std::is_same<decltype(&CRV_GetDuration), tav::CrvGetDurationFn>::value,
              "CRV_GetDuration");
static_assert(std::is_same<decltype(&CRV_GetProperty), tav::CrvGetPropertyFn>::value,
              "CRV_GetProperty");
