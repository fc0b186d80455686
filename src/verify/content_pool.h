// The check's content jobs on the engine's workers, each with its own reading buffer (or at once
// on the caller's thread when there are none), and their results handed back by value, strictly
// in the order the jobs were submitted. The pool owns everything its workers write.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "digest/digest_file.h"
#include "engine/engine.h"
#include "verify/content_check.h"

namespace verify {

class ContentPool : private engine::JobRunner {
 public:
  ContentPool(FileSystem& fs, unsigned threads);
  // Stops the workers (jobs not started are dropped) and joins them: on every way out.
  ~ContentPool() override;
  ContentPool(const ContentPool&) = delete;
  ContentPool& operator=(const ContentPool&) = delete;

  void submit(ContentJob job);
  // The result of the oldest job whose result has not been taken; waits for it.
  ContentResult take();
  // Called on the caller's thread about every `every_ms` while it waits or reads a file itself.
  void set_tick(void (*tick)(void*), void* context, int every_ms);
  // Bytes of the checked files read so far, those being read among them.
  uint64_t bytes_read() const { return shared_.read.load(std::memory_order_relaxed); }
  // Whether take() would return at once.
  bool next_ready();
  // Jobs submitted and not yet taken.
  size_t pending() const { return static_cast<size_t>(submitted_ - taken_); }
  // Workers reading at once (1: the caller's own thread).
  unsigned workers() const { return engine_ != nullptr ? engine_->workers() : 1; }
  // The engine under the workers, for listing the tree ahead; null when there are none.
  engine::Engine* engine() {
    return engine_ != nullptr && engine_->workers() > 0 ? engine_.get() : nullptr;
  }

 private:
  struct Slot {
    ContentJob job;
    ContentResult result;
    bool ran = false;  // false: its worker ran out of memory, and the caller runs it
  };
  void run_job(uint64_t number, engine::WorkerKit& kit) override;
  void publish();

  FileSystem& fs_;
  ContentShared shared_;
  int tick_ms_ = 100;
  ReadBuffer inline_buffer_;  // no workers: jobs run on the caller's thread
  std::deque<ContentResult> inline_results_;

  // Owned by the caller's thread alone.
  uint64_t submitted_ = 0, taken_ = 0, unpublished_ = 0;
  uint64_t next_number_ = 0, reserved_end_ = 0;  // job numbers had from the engine, not yet used
  std::unique_ptr<Slot[]> slots_;                // by job number modulo the engine's window

  std::unique_ptr<engine::Engine> engine_;  // last: joined before anything above goes away
};

}  // namespace verify
