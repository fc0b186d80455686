// The check's digest workers: content jobs run on N threads, each with its own reading buffer
// (or at once on the caller's thread for one), and their results handed back by value, strictly
// in the order the jobs were submitted. The pool owns everything its workers write.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "digest/digest_file.h"
#include "verify/content_check.h"

namespace verify {

class ContentPool {
 public:
  ContentPool(FileSystem& fs, unsigned threads);
  // Stops the workers (jobs not started are dropped) and joins them: on every way out.
  ~ContentPool();
  ContentPool(const ContentPool&) = delete;
  ContentPool& operator=(const ContentPool&) = delete;

  void submit(ContentJob job);
  // The result of the oldest job whose result has not been taken; waits for it.
  ContentResult take();
  // Whether take() would return at once.
  bool next_ready();
  // Jobs submitted and not yet taken.
  size_t pending() const { return submitted_ - taken_; }

 private:
  void work();
  void hand_over();
  void stop();

  FileSystem& fs_;
  unsigned threads_;                        // set once, before any job
  std::atomic<bool> prefer_legacy_{false};  // shared hint; any value is correct
  ReadBuffer inline_buffer_;                // one worker: jobs run on the caller's thread
  std::deque<ContentResult> inline_results_;

  // Owned by the caller's thread alone.
  uint64_t submitted_ = 0, taken_ = 0;
  std::vector<std::pair<uint64_t, ContentJob>> batch_;  // submitted, not yet queued

  // Under `mutex_`: the queue, the results by ticket (from taken_), and stopping.
  std::mutex mutex_;
  std::condition_variable work_ready_, result_ready_;
  std::deque<std::pair<uint64_t, ContentJob>> queue_;
  std::deque<std::optional<ContentResult>> results_;  // index: ticket - results_base_
  uint64_t results_base_ = 0;
  bool stopping_ = false;
  static constexpr uint64_t kNone = UINT64_MAX;
  uint64_t awaited_ = kNone;  // the ticket the caller sleeps on

  std::vector<std::thread> workers_;  // last: joined before anything above goes away
};

}  // namespace verify
