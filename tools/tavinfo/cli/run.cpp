#include "cli/run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tavinfo {
namespace {

using Clock = std::chrono::steady_clock;

// How often the writer looks at the stop flag and the progress line while
// nothing is ready.
constexpr auto kTick = std::chrono::milliseconds(50);
// Inputs the walk hands over at once, and how long it holds the first of them.
constexpr size_t kBatch = 32;
constexpr auto kBatchDelay = std::chrono::milliseconds(10);

struct Slot {
  Input input;
  Outcome outcome;
  bool done = false;
};

// The inputs between the oldest not yet written and the newest queued, in a
// ring of settings.window slots.  Indices count from the start of the run.
class Queue {
 public:
  explicit Queue(size_t window) : slots_(window) {}

  // Producer: waits for free slots, then queues the batch (and empties it);
  // false when the run is stopping.  A batch is never larger than the window.
  bool Push(std::vector<Input>* batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto room = [&] { return stopping_ || queued_ - written_ + batch->size() <= slots_.size(); };
    if (!room()) {
      producer_waiting_ = true;
      space_.wait(lock, room);
      producer_waiting_ = false;
    }
    if (stopping_) return false;
    for (Input& input : *batch) {
      Slot& slot = slots_[queued_ % slots_.size()];
      slot.input = std::move(input);
      slot.done = false;
      ++queued_;
    }
    batch->clear();
    if (idle_workers_ > 0) work_.notify_all();
    return true;
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    work_.notify_all();
    ready_.notify_all();
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    space_.notify_all();
    work_.notify_all();
    ready_.notify_all();
  }

  // Worker: the next input to describe; false when there is none left.
  bool Take(size_t* index, Input* input) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!(stopping_ || closed_ || taken_ < queued_)) {
      ++idle_workers_;
      work_.wait(lock, [&] { return stopping_ || closed_ || taken_ < queued_; });
      --idle_workers_;
    }
    if (stopping_ || taken_ == queued_) return false;
    *index = taken_++;
    *input = slots_[*index % slots_.size()].input;
    return true;
  }

  void Finish(size_t index, Outcome outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[index % slots_.size()];
    slot.outcome = std::move(outcome);
    slot.done = true;
    if (index == written_ && writer_waiting_) ready_.notify_one();
  }

  // Writer: moves the finished outcomes at the head into out, waiting at most
  // a tick.  True while more may come.
  bool Collect(std::vector<Outcome>* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto head_done = [&] { return written_ < queued_ && slots_[written_ % slots_.size()].done; };
    writer_waiting_ = true;
    ready_.wait_for(lock, kTick, [&] { return head_done() || Finished(); });
    writer_waiting_ = false;
    while (head_done()) {
      Slot& slot = slots_[written_ % slots_.size()];
      out->push_back(std::move(slot.outcome));
      slot.input = Input();
      ++written_;
    }
    if (!out->empty() && producer_waiting_) space_.notify_all();
    return !Finished();
  }

  size_t queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_;
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  // Nothing more will be written: everything queued was written, or after a
  // stop everything taken.
  bool Finished() const { return stopping_ ? written_ == taken_ : closed_ && written_ == queued_; }

  std::mutex mutex_;
  std::condition_variable space_, work_, ready_;
  std::vector<Slot> slots_;
  size_t queued_ = 0, taken_ = 0, written_ = 0;
  bool closed_ = false, stopping_ = false;
  // Who sleeps on a condition, so that nobody is woken for nothing.
  size_t idle_workers_ = 0;
  bool writer_waiting_ = false, producer_waiting_ = false;
};

// Gives the calling thread a descriptor table of its own where the system
// allows it: the opens and closes of one describing thread then take no
// lock that the others wait on.  Every descriptor a describing thread opens
// it also closes.  The thread sanitizer keeps one table of descriptors for
// the process: the same number open in two tables reads to it as a race, so
// its builds share the table.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVINFO_SHARED_DESCRIPTORS 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TAVINFO_SHARED_DESCRIPTORS 1
#endif
void OwnDescriptorTable() {
#if defined(__linux__) && !defined(TAVINFO_SHARED_DESCRIPTORS)
  ::unshare(CLONE_FILES);
#endif
}

// Writes outcomes in the order given: error lines to stderr, output to
// stdout, the counts kept; stdout is flushed by the caller.
class OutcomeWriter {
 public:
  OutcomeWriter(const RunSettings& settings, bool blocks, RunResult* result)
      : blocks_(blocks),
        shared_terminal_(settings.progress && IsTerminal(stdout)),
        result_(*result),
        progress_(settings.progress) {}

  ProgressLine& progress() { return progress_; }

  void Write(std::vector<Outcome>& ready) {
    bool errors = false;
    for (const Outcome& o : ready) errors = errors || !o.error.empty();
    if (errors || (shared_terminal_ && !ready.empty())) progress_.Erase();
    for (Outcome& o : ready) Write(o);
  }

 private:
  void Write(const Outcome& o) {
    if (o.status == Outcome::Status::kCancelled) return;  // left by Ctrl-C
    if (!o.error.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", o.error.c_str());
    }
    if (!o.out.empty()) {
      if (blocks_ && !first_block_) std::fputs("\n", stdout);
      std::fwrite(o.out.data(), 1, o.out.size(), stdout);
      first_block_ = false;
    }
    switch (o.status) {
      case Outcome::Status::kDescribed:
        ++result_.counts.described;
        break;
      case Outcome::Status::kRefused:
        ++result_.counts.refused;
        break;
      case Outcome::Status::kUnreadable:
        ++result_.counts.unreadable;
        break;
      case Outcome::Status::kSkipped:
        ++result_.counts.skipped;
        break;
      case Outcome::Status::kCancelled:
        break;
    }
  }

  const bool blocks_;
  const bool shared_terminal_;
  RunResult& result_;
  ProgressLine progress_;
  bool first_block_ = true;
};

// One describing thread: the calling one, with no pool, no queue and no
// lock.  The walk hands each input over as it finds it; the outcomes are
// written as they are made and stdout is flushed at most once a tick (and
// before an error line).
RunResult RunOnThisThread(const RunSettings& settings,
                          const std::function<void(const std::function<bool(Input)>&)>& produce,
                          const std::function<Outcome(const Input&)>& describe, bool blocks) {
  const Clock::time_point start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  RunResult result;
  OutcomeWriter writer(settings, blocks, &result);
  std::vector<Outcome> ready(1);
  Clock::time_point flushed = start;
  const auto stopped = [&] {
    if (!result.interrupted && settings.stop != nullptr && settings.stop->load())
      result.interrupted = true;
    return result.interrupted;
  };
  produce([&](Input input) {
    if (stopped()) return false;
    ++result.inputs;
    ready[0] = describe(input);
    writer.Write(ready);
    const Clock::time_point now = Clock::now();
    if (now - flushed >= kTick) {
      std::fflush(stdout);
      flushed = now;
    }
    // The line redraws itself at most a few times a second.
    if (writer.progress().enabled() && result.inputs > settings.progress_after)
      writer.progress().Draw(ProgressText(result.counts, result.inputs, false, elapsed()),
                             elapsed(), false);
    return !stopped();
  });
  std::fflush(stdout);
  writer.progress().Erase();
  result.seconds = elapsed();
  return result;
}

}  // namespace

RunResult RunInOrder(const RunSettings& settings,
                     const std::function<void(const std::function<bool(Input)>&)>& produce,
                     const std::function<Outcome(const Input&)>& describe, bool blocks) {
  if (settings.jobs <= 1) return RunOnThisThread(settings, produce, describe, blocks);
  const Clock::time_point start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  const size_t window = settings.window > 0 ? settings.window : 1;
  const size_t batch_size = std::min(kBatch, window);
  Queue queue(window);

  std::thread walker([&] {
    // Inputs go over in batches, one lock for many, and at the latest a
    // moment after the first of a batch was found.
    std::vector<Input> batch;
    Clock::time_point first;
    produce([&](Input input) {
      if (batch.empty()) first = Clock::now();
      batch.push_back(std::move(input));
      if (batch.size() < batch_size && Clock::now() - first < kBatchDelay) return true;
      return queue.Push(&batch);
    });
    if (!batch.empty()) queue.Push(&batch);
    queue.Close();
  });
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < (settings.jobs > 0 ? settings.jobs : 1); ++i) {
    workers.emplace_back([&] {
      OwnDescriptorTable();
      size_t index = 0;
      Input input;
      while (queue.Take(&index, &input)) queue.Finish(index, describe(input));
    });
  }

  RunResult result;
  OutcomeWriter writer(settings, blocks, &result);
  ProgressLine& progress = writer.progress();
  bool more = true;
  std::vector<Outcome> ready;
  // Ctrl-C stops the queue; it may arrive while the last outcomes are being
  // collected, so the flag is looked at on both sides of the wait.
  const auto note_stop = [&] {
    if (!result.interrupted && settings.stop != nullptr && settings.stop->load()) {
      result.interrupted = true;
      queue.Stop();
    }
  };
  while (more) {
    note_stop();
    more = queue.Collect(&ready);
    note_stop();
    writer.Write(ready);
    if (!ready.empty()) std::fflush(stdout);
    ready.clear();
    const size_t known = queue.queued();
    if (progress.enabled() && known > settings.progress_after) {
      progress.Draw(ProgressText(result.counts, known, queue.closed(), elapsed()), elapsed(),
                    false);
    }
  }
  progress.Erase();
  walker.join();
  for (std::thread& t : workers) t.join();
  result.inputs = queue.queued();
  result.seconds = elapsed();
  return result;
}

}  // namespace tavinfo
