/*
 * Sends a catalogue run to a scan, or to a query when one is named.
 */
#include "catalog/catalog.h"

#include "catalog/scan.h"

namespace tavinfo {

const bool kCatalogAvailable = true;

int RunCatalog(const Options& options, const std::atomic<bool>* stop) {
  return options.catalog.query.empty() ? catalog::Scan(options, stop) : catalog::Query(options);
}

}  // namespace tavinfo
