// Digest workers for the check: jobs run on a pool of threads, each with its own reading
// buffer, or at once on the caller's thread when one worker is asked for.
#pragma once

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

  // Runs the job (at once with one worker). `done` is set under the pool's lock when it ends.
  void submit(Job job, bool* done);
  // Waits until `*done` is set by a job submitted earlier.
  void wait(const bool* done);
  // True once `*done` is set; safe while workers run.
  bool finished(const bool* done);

 private:
  struct Queued {
    Job job;
    bool* done;
  };
  void work();

  unsigned threads_;
  ReadBuffer inline_buffer_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_cv_;
  std::deque<Queued> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace verify
