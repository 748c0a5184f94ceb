// The one-line progress display on stderr and the summary line of a run.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tavinfo {

// True when the stream is a terminal.
bool IsTerminal(std::FILE* stream);

struct Counts {
  size_t described = 0;
  size_t refused = 0;
  size_t unreadable = 0;
  size_t skipped = 0;  // folder entries whose content is not media
  size_t done() const { return described + refused + unreadable + skipped; }
};

// The progress line: files done / total (with "+" while the walk goes on),
// files per second, refused so far, elapsed and remaining time.
std::string ProgressText(const Counts& counts, size_t total, bool total_known, double seconds);
// The summary line, without "tavinfo: " and the newline.
std::string SummaryText(const Counts& counts, double seconds, bool interrupted);

// Draws and erases the progress line.  Only the thread that writes stdout and
// stderr calls it, so that the line never splits another.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  bool enabled() const { return enabled_; }
  // Redraws the line, at most a few times a second unless forced.
  void Draw(const std::string& text, double seconds, bool force);
  // Clears the line, so that other output starts on an empty line.
  void Erase();

 private:
  bool enabled_;
  bool drawn_once_ = false;
  size_t shown_ = 0;  // characters on the line now
  double drawn_at_ = -1;
};

}  // namespace tavinfo
