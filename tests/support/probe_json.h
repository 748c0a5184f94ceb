// Reads single values from the ffprobe JSON stored beside the fixtures
// (tests/data/probe/<family>/<file>.json): enough for flat fields of the
// "format" object and of the first stream of a given codec type.
#pragma once

#include <string>

#include "support/test_support.h"

namespace tav::test {

// The text of tests/data/probe/<relative>.json; empty when there is none.
inline std::string ProbeJson(const std::string& relative) {
  const std::vector<uint8_t> bytes = ReadFile(DataPath("probe/" + relative + ".json"));
  return std::string(bytes.begin(), bytes.end());
}

// The value of "key" at or after position from (quotes removed); empty when
// absent.
inline std::string JsonValueAfter(const std::string& json, size_t from, const std::string& key) {
  const size_t k = json.find("\"" + key + "\":", from);
  if (k == std::string::npos) return {};
  size_t v = json.find_first_not_of(" ", k + key.size() + 3);
  if (v == std::string::npos) return {};
  if (json[v] == '"') {
    const size_t end = json.find('"', v + 1);
    return end == std::string::npos ? std::string() : json.substr(v + 1, end - v - 1);
  }
  const size_t end = json.find_first_of(",\n}", v);
  return json.substr(v, end - v);
}

// A field of the "format" object.
inline std::string ProbeFormat(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"format\": {");
  return at == std::string::npos ? std::string() : JsonValueAfter(json, at, key);
}

// A field of the first stream whose codec_type is type ("audio", "video"),
// looked up before the next stream begins.
inline std::string ProbeStream(const std::string& json, const std::string& type,
                               const std::string& key) {
  const size_t format = json.find("\"format\": {");
  size_t at = json.find("\"index\":");
  while (at != std::string::npos && at < format) {
    size_t next = json.find("\"index\":", at + 1);
    if (next == std::string::npos || next > format) next = format;
    const std::string stream = json.substr(at, next - at);
    if (JsonValueAfter(stream, 0, "codec_type") == type) return JsonValueAfter(stream, 0, key);
    at = next == format ? std::string::npos : next;
  }
  return {};
}

}  // namespace tav::test
