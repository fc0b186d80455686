// The pool on the engine: jobs go into an ordered ring and are handed to the workers in
// batches, so that small files do not pass through the lock one by one; the caller waits only
// for the oldest, and runs it itself when no worker has taken it yet.
#include "content_pool.h"

#include <new>

namespace verify {

namespace {
constexpr uint32_t kBatch = 64;
// Results the check may leave untaken, and more: the caller also makes the jobs, so it must
// never wait for room only it could make.
constexpr uint32_t kWindow = 8192;
}  // namespace

ContentPool::ContentPool(FileSystem& fs, unsigned threads) : fs_(fs) {
  if (threads > 1) {
    engine_ = std::make_unique<engine::Engine>(threads);
    // One worker is no better than the caller's own thread.
    if (engine_->workers() >= 2) {
      ring_ = std::make_unique<engine::OrderedRing<Slot>>(*engine_, kWindow, kBatch);
      return;
    }
    engine_.reset();
  }
  inline_buffer_.allocate();
}

ContentPool::~ContentPool() { engine_.reset(); }

void ContentPool::Slot::run(engine::WorkerKit& kit) {
  ran = false;
  try {
    const bool on_caller = std::this_thread::get_id() == owner->caller_;
    result = run_content_job(owner->fs_, job, kit.buffer.data(), &owner->shared_, on_caller);
    ran = true;
  } catch (const std::bad_alloc&) {
  }
}

void ContentPool::submit(ContentJob job) {
  ++submitted_;
  if (engine_ == nullptr) {
    inline_results_.push_back(run_content_job(fs_, job, inline_buffer_.data(), &shared_, true));
    return;
  }
  Slot& slot = ring_->make();
  slot.owner = this;
  slot.job = std::move(job);
  ring_->made();
}

ContentResult ContentPool::take() {
  ++taken_;
  if (engine_ == nullptr) {
    ContentResult r = std::move(inline_results_.front());
    inline_results_.pop_front();
    return r;
  }
  Slot& slot = ring_->oldest(shared_.tick, shared_.tick_context, tick_ms_);
  if (!slot.ran) {
    if (inline_buffer_.data() == nullptr) inline_buffer_.allocate();
    slot.result = run_content_job(fs_, slot.job, inline_buffer_.data(), &shared_, true);
  }
  ContentResult r = std::move(slot.result);
  slot.job = ContentJob();
  ring_->pop();
  return r;
}

void ContentPool::set_tick(void (*tick)(void*), void* context, int every_ms) {
  // Set before any job: the workers never read these.
  shared_.tick = tick;
  shared_.tick_context = context;
  tick_ms_ = every_ms;
}

bool ContentPool::next_ready() {
  if (taken_ == submitted_) return false;
  if (engine_ == nullptr) return true;
  // Jobs still in the batch have not started; the batch goes out when it is full or waited on.
  return ring_->oldest_done();
}

}  // namespace verify
