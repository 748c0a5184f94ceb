// Builds without SQLite (the Windows build) have no catalogue.
#include <cstdio>

#include "catalog/catalog.h"

namespace tavinfo {

const bool kCatalogAvailable = false;

int RunCatalog(const Options&, const std::atomic<bool>*) {
  std::fprintf(stderr, "tavinfo: this build of tavinfo has no catalogue (built without SQLite)\n");
  return kExitUsage;
}

}  // namespace tavinfo
