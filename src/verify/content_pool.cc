// The pool on the engine: jobs are handed to the workers in batches, so that small files do not
// pass through the lock one by one, and the caller is woken only when it waits.
#include "content_pool.h"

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
  slot.result = run_content_job(fs_, slot.job, kit.buffer.data(), &prefer_legacy_);
}

void ContentPool::submit(ContentJob job) {
  ++submitted_;
  if (engine_ == nullptr) {
    inline_results_.push_back(run_content_job(fs_, job, inline_buffer_.data(), &prefer_legacy_));
    return;
  }
  uint64_t number = 0;
  if (!engine_->reserve_job(0, false, &number)) {
    engine_->return_taken();
    engine_->reserve_job(0, true, &number);
  }
  slots_[number % kWindow].job = std::move(job);
  if (++unpublished_ >= kBatch) {
    engine_->publish_jobs();
    unpublished_ = 0;
  }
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
    if (unpublished_ > 0 && !engine_->job_published(number)) {
      engine_->publish_jobs();
      unpublished_ = 0;
    }
    engine_->wait_job(number, nullptr, nullptr, 0);
  }
  Slot& slot = slots_[number % kWindow];
  ContentResult r = std::move(slot.result);
  slot.job = ContentJob();
  engine_->job_taken(0);
  return r;
}

bool ContentPool::next_ready() {
  if (taken_ == submitted_) return false;
  if (engine_ == nullptr) return true;
  // Jobs still in the batch have not started; the batch goes out when it is full or waited on.
  return engine_->job_done(taken_);
}

}  // namespace verify
