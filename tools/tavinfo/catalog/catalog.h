// tavinfo --catalog: the descriptions of folders kept in an SQLite database
// that later runs bring up to date by opening only what changed, and the
// questions that read it back.
#pragma once

#include <atomic>

#include "cli/options.h"

namespace tavinfo {

// False in builds without SQLite (the Windows build): --catalog is refused.
extern const bool kCatalogAvailable;

// Scans the inputs into options.catalog.path, or with options.catalog.query
// answers the query on stdout.  Returns the exit status; stop is the Ctrl-C
// flag.
int RunCatalog(const Options& options, const std::atomic<bool>* stop);

}  // namespace tavinfo
