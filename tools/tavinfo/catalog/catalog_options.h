// The options of a catalogue run: where the catalogue is, and what to read
// back from it.
#pragma once

#include <cstdint>
#include <string>

namespace tavinfo {

struct CatalogOptions {
  std::string path;           // --catalog FILE; empty: no catalogue
  bool keep_missing = false;  // mark the rows of files that are gone instead of removing them
  int32_t busy_seconds = 10;  // how long to wait for another run that writes the catalogue
  std::string query;          // --query KIND: empty for a scan
  std::string query_value;    // its DATE or FORMAT
};

}  // namespace tavinfo
