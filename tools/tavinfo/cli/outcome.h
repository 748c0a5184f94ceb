// Describing one input, on any thread: what goes to stdout and stderr for it.
#pragma once

#include <string>

#include "cli/options.h"
#include "cli/walk.h"

namespace tavinfo {

struct Outcome {
  // kSkipped: an entry found in a folder whose content is not media; nothing
  // goes to stdout for it, and its line goes to stderr only with --verbose.
  // kCancelled: Ctrl-C left the input's transfers; nothing is written for it.
  enum class Status { kDescribed, kRefused, kUnreadable, kSkipped, kCancelled };
  Status status = Status::kDescribed;
  std::string out;    // for stdout: a text block or one line of JSON or CSV
  std::string error;  // the line for stderr, without the newline; empty when described
};

// Opens, describes and closes the input as the options say.  Safe to call
// from several threads at once.  When kept is given and the input was
// described, the description is moved there too (the catalogue stores its
// values beside the output).
Outcome DescribeInput(const Options& options, const Input& input, Description* kept = nullptr);

}  // namespace tavinfo
