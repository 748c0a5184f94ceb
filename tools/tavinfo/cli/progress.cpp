/*
 * Words the counts of a run for stderr, as a progress text while it lasts and a summary at its
 * end, and keeps the progress text on one line by returning to its start instead of ending it.
 * Draw and Erase share the length of the text on display, so other output to stderr needs an Erase
 * first.
 */
#include "cli/progress.h"

#include <cstdio>

#include "output/text.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tavinfo {
namespace {

constexpr double kRedrawSeconds = 0.25;

// Rounds to whole seconds, so 3725.4 gives "1:02:05"; a negative value is raised to 0, as
// converting it to unsigned would be undefined.
std::string Clock(double seconds) {
  if (seconds < 0) seconds = 0;
  const auto s = static_cast<unsigned long long>(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

std::string ProgressText(const Counts& c, size_t total, bool total_known, double seconds) {
  const size_t done = c.done();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string s = std::to_string(done) + "/" + std::to_string(total) + (total_known ? "" : "+") +
                  " files, " + FormatFixed(rate, rate < 10 ? 1 : 0) + " files/s, " +
                  std::to_string(c.refused + c.unreadable) + " refused, " + Clock(seconds) +
                  " elapsed";
  // With 30 of 120 files done in 10 s the rate is 3, and 90 / 3 gives "0:00:30 left". total must
  // not be below done, since the difference is unsigned.
  if (total_known && rate > 0)
    s += ", " + Clock(static_cast<double>(total - done) / rate) + " left";
  return s;
}

std::string SummaryText(const Counts& c, double seconds, bool interrupted) {
  std::string s = interrupted ? "interrupted after " : "";
  s += std::to_string(c.done()) + (c.done() == 1 ? " file: " : " files: ") +
       std::to_string(c.described) + " described, " + std::to_string(c.refused) + " refused, " +
       std::to_string(c.unreadable) + " unreadable, " + std::to_string(c.skipped) +
       " skipped (not media), " + FormatFixed(seconds, 2) + " s";
  return s;
}

void ProgressLine::Draw(const std::string& text, double seconds, bool force) {
  if (!enabled_) return;
  // The first text and forced ones skip the wait; Erase does not restart it.
  if (!force && drawn_once_ && seconds - drawn_at_ < kRedrawSeconds) return;
  std::string line = "\rtavinfo: " + text;
  const size_t length = line.size() - 1;
  // Spaces over what a longer line left, then back to the end of the text.
  if (length < shown_) line += std::string(shown_ - length, ' ') + line;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  shown_ = length;
  drawn_at_ = seconds;
  drawn_once_ = true;
}

void ProgressLine::Erase() {
  if (!enabled_ || shown_ == 0) return;
  std::fputs(("\r" + std::string(shown_, ' ') + "\r").c_str(), stderr);
  std::fflush(stderr);
  shown_ = 0;
}

}  // namespace tavinfo
