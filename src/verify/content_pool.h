// The check's content jobs on the engine's workers, each with its own reading buffer (or at once
// on the caller's thread when there are none), and their results handed back by value, strictly
// in the order the jobs were submitted. The pool owns everything its workers write.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

#include "digest/digest_file.h"
#include "engine/engine.h"
#include "verify/content_check.h"

namespace verify {

class ContentPool {
 public:
  ContentPool(FileSystem& fs, unsigned threads);
  // Stops the workers (jobs not started are dropped) and joins them: on every way out.
  ~ContentPool();
  ContentPool(const ContentPool&) = delete;
  ContentPool& operator=(const ContentPool&) = delete;

  // At most kWindow jobs may stand untaken (the check keeps far fewer).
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
  // One job in the ring, which carries the file it is for.
  struct Slot : public engine::Task {
    ContentPool* owner = nullptr;
    ContentJob job;
    ContentResult result;
    bool ran = false;  // false: its worker ran out of memory, and the caller runs it
    void run(engine::WorkerKit& kit) override;
  };

  FileSystem& fs_;
  // The caller's thread, which also runs a job no worker has taken yet: its reads tick there.
  const std::thread::id caller_ = std::this_thread::get_id();
  ContentShared shared_;
  int tick_ms_ = 100;
  ReadBuffer inline_buffer_;  // no workers: jobs run on the caller's thread
  std::deque<ContentResult> inline_results_;

  // Owned by the caller's thread alone.
  uint64_t submitted_ = 0, taken_ = 0;
  std::unique_ptr<engine::OrderedRing<Slot>> ring_;

  std::unique_ptr<engine::Engine> engine_;  // last: joined before anything above goes away
};

}  // namespace verify
