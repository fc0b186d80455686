// The worker pool: a queue under one lock; results are handed back through flags that the
// check waits on in the report's order, so the order of completion never shows.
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

void DigestPool::submit(Job job, bool* done) {
  if (threads_ == 1) {
    job(inline_buffer_.data());
    *done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(Queued{std::move(job), done});
  }
  wake_.notify_one();
}

void DigestPool::wait(const bool* done) {
  if (threads_ == 1) return;
  std::unique_lock<std::mutex> lock(mutex_);
  finished_cv_.wait(lock, [done] { return *done; });
}

bool DigestPool::finished(const bool* done) {
  if (threads_ == 1) return *done;
  std::lock_guard<std::mutex> lock(mutex_);
  return *done;
}

void DigestPool::work() {
  ReadBuffer buffer;
  buffer.allocate();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    next.job(buffer.data());
    lock.lock();
    *next.done = true;
    finished_cv_.notify_all();
  }
}

}  // namespace verify
