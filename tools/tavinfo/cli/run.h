// A run over every input: the walk on one thread, the descriptions on a pool
// of threads, and the output in input order as soon as it is ready.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "cli/outcome.h"
#include "cli/progress.h"
#include "cli/walk.h"

namespace tavinfo {

struct RunSettings {
  unsigned jobs = 1;                        // describing threads
  size_t window = 64;                       // inputs in flight or waiting to be written, at most
  bool progress = false;                    // draw the progress line
  size_t progress_after = 10;               // ... once more inputs than this are known
  const std::atomic<bool>* stop = nullptr;  // set to end the run early (Ctrl-C)
};

struct RunResult {
  Counts counts;
  size_t inputs = 0;  // handed over by the walk
  double seconds = 0;
  bool interrupted = false;
};

// Calls produce once, on a thread of its own, with a function that queues one
// input (false when the run is ending); describes every queued input with
// describe on settings.jobs threads; writes each outcome in queue order, its
// error line to stderr and its output to stdout (text blocks separated by an
// empty line when blocks is set).  At most settings.window inputs are held at
// a time.  After a stop, the inputs already being described are finished and
// written (but for those whose outcome is kCancelled, which are left out),
// and no more are started.
RunResult RunInOrder(const RunSettings& settings,
                     const std::function<void(const std::function<bool(Input)>&)>& produce,
                     const std::function<Outcome(const Input&)>& describe, bool blocks);

}  // namespace tavinfo
