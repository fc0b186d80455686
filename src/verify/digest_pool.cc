// The worker pool: a queue under one lock, filled in batches; results come back through flags
// that the check reads in the report's order, so the order of completion never shows.
#include "digest_pool.h"

namespace verify {

DigestPool::DigestPool(unsigned threads) : threads_(threads < 1 ? 1 : threads) {
  if (threads_ == 1) {
    inline_buffer_.allocate();
    return;
  }
  for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { work(); });
}

DigestPool::~DigestPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void DigestPool::submit(Job job, std::atomic<bool>* done) {
  if (threads_ == 1) {
    job(inline_buffer_.data());
    done->store(true, std::memory_order_release);
    return;
  }
  batch_.push_back(Queued{std::move(job), done});
  // One lock and one wake-up per batch: with small files the hand-over costs as much as the work.
  if (batch_.size() >= 64) flush();
}

void DigestPool::flush() {
  if (batch_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Queued& q : batch_) queue_.push_back(std::move(q));
  }
  // Only as many workers as there are jobs: waking all of them for a few files has them queue
  // up on the lock, which costs more than the files with many workers.
  if (batch_.size() >= threads_) {
    wake_.notify_all();
  } else {
    for (size_t i = 0; i < batch_.size(); ++i) wake_.notify_one();
  }
  batch_.clear();
}

void DigestPool::wait(const std::atomic<bool>* done) {
  if (done->load(std::memory_order_acquire)) return;
  flush();
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_.fetch_add(1);
  finished_.wait(lock, [done] { return done->load(std::memory_order_acquire); });
  waiting_.fetch_sub(1);
}

void DigestPool::work() {
  ReadBuffer buffer;
  buffer.allocate();
  std::vector<Queued> taken;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    // A share of what waits, so that small jobs do not all pass through the lock one by one.
    size_t take = queue_.size() / threads_ + 1;
    if (take > 16) take = 16;
    taken.clear();
    for (size_t i = 0; i < take; ++i) {
      taken.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    lock.unlock();
    for (Queued& next : taken) {
      next.job(buffer.data());
      next.done->store(true, std::memory_order_release);
    }
    lock.lock();
    // Under the lock, so a caller between its check and its sleep cannot miss it.
    if (waiting_.load() > 0) finished_.notify_all();
  }
}

}  // namespace verify
