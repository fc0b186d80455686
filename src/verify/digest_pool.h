// Digest workers for the check: jobs run on a pool of threads, each with its own reading
// buffer, or at once on the caller's thread when one worker is asked for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "digest/digest_file.h"

namespace verify {

class DigestPool {
 public:
  using Job = std::function<void(uint8_t* buffer)>;

  explicit DigestPool(unsigned threads);
  ~DigestPool();
  DigestPool(const DigestPool&) = delete;
  DigestPool& operator=(const DigestPool&) = delete;

  // Runs the job (at once with one worker); `done` is set once it has ended and its results
  // are visible to the caller. Jobs are handed to the workers in batches: see flush().
  void submit(Job job, std::atomic<bool>* done);
  // Hands the jobs submitted so far to the workers.
  void flush();
  // Waits until `*done` is set by a job submitted earlier.
  void wait(const std::atomic<bool>* done);

 private:
  struct Queued {
    Job job;
    std::atomic<bool>* done;
  };
  void work();

  unsigned threads_;
  ReadBuffer inline_buffer_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<Queued> queue_;
  std::vector<Queued> batch_;  // submitted, not yet queued (the caller's only)
  bool stopping_ = false;
  std::atomic<int> waiting_{0};  // the caller sleeps on `finished_`
  std::vector<std::thread> workers_;
};

}  // namespace verify
