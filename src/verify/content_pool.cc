// The pool on the engine: jobs are handed to the workers in batches, so that small files do not
// pass through the lock one by one, and the caller is woken only when it waits.
#include "content_pool.h"

#include <new>

namespace verify {

namespace {
constexpr uint64_t kBatch = 64;
// Results the check may leave untaken, and more: the caller also makes the jobs, so it must
// never wait for room only it could make.
constexpr uint32_t kWindow = 8192;
}  // namespace

ContentPool::ContentPool(FileSystem& fs, unsigned threads) : fs_(fs) {
  if (threads > 1) {
    engine::Engine::Limits limits;
    limits.jobs = kWindow;
    slots_ = std::make_unique<Slot[]>(kWindow);
    engine_ = std::make_unique<engine::Engine>(fs, threads, limits);
    engine_->set_runner(this);
    // One worker is no better than the caller's own thread.
    if (engine_->workers() >= 2) return;
    engine_.reset();
    slots_.reset();
  }
  inline_buffer_.allocate();
}

ContentPool::~ContentPool() { engine_.reset(); }

void ContentPool::run_job(uint64_t number, engine::WorkerKit& kit) {
  Slot& slot = slots_[number % kWindow];
  slot.ran = false;
  try {
    slot.result = run_content_job(fs_, slot.job, kit.buffer.data(), &shared_, false);
    slot.ran = true;
  } catch (const std::bad_alloc&) {
  }
}

void ContentPool::submit(ContentJob job) {
  ++submitted_;
  if (engine_ == nullptr) {
    inline_results_.push_back(run_content_job(fs_, job, inline_buffer_.data(), &shared_, true));
    return;
  }
  // Numbers are had a batch at a time, so that the lock is not taken once per small file.
  if (next_number_ == reserved_end_) {
    uint64_t first = 0;
    size_t got = engine_->reserve_jobs(kBatch, nullptr, false, &first);
    if (got == 0) {
      engine_->return_taken();
      got = engine_->reserve_jobs(kBatch, nullptr, true, &first);
    }
    next_number_ = first;
    reserved_end_ = first + got;
  }
  slots_[next_number_ % kWindow].job = std::move(job);
  ++next_number_;
  if (++unpublished_ >= kBatch) publish();
}

void ContentPool::publish() {
  engine_->publish_jobs(next_number_);
  unpublished_ = 0;
}

ContentResult ContentPool::take() {
  const uint64_t number = taken_++;
  if (engine_ == nullptr) {
    ContentResult r = std::move(inline_results_.front());
    inline_results_.pop_front();
    return r;
  }
  if (!engine_->job_done(number)) {
    // Only a job still in the batch needs the batch sent out now.
    if (unpublished_ > 0 && !engine_->job_published(number)) publish();
    engine_->wait_job(number, shared_.tick, shared_.tick_context, tick_ms_);
  }
  Slot& slot = slots_[number % kWindow];
  if (!slot.ran) {
    if (inline_buffer_.data() == nullptr) inline_buffer_.allocate();
    slot.result = run_content_job(fs_, slot.job, inline_buffer_.data(), &shared_, true);
  }
  ContentResult r = std::move(slot.result);
  slot.job = ContentJob();
  engine_->job_taken(0);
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
  return engine_->job_done(taken_);
}

}  // namespace verify
