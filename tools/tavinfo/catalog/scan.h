// The two halves of tavinfo --catalog: the scan that brings a catalogue up to
// date with its roots, and the queries that read it back.
#pragma once

#include <atomic>

#include "cli/options.h"

namespace tavinfo {
namespace catalog {

constexpr int kExitInterrupted = 130;

// Walks options.inputs into options.catalog.path; prints the summary line.
int Scan(const Options& options, const std::atomic<bool>* stop);
// Answers options.catalog.query on stdout as JSON Lines or CSV.
int Query(const Options& options);

}  // namespace catalog
}  // namespace tavinfo
