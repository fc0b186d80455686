// The pool: one lock over a queue filled in batches and a window of results by ticket. Workers
// take a share of the queue at a time, so that small files do not pass through the lock one by
// one, and wake the caller only when it waits.
#include "content_pool.h"

#include <algorithm>
#include <system_error>

namespace verify {

namespace {
constexpr size_t kBatch = 64;
constexpr size_t kMostTaken = 16;
}  // namespace

ContentPool::ContentPool(FileSystem& fs, unsigned threads)
    : fs_(fs), threads_(threads < 1 ? 1 : threads) {
  if (threads_ > 1) {
    try {
      for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked (a process limit): the ones there are serve, or none at all.
    }
    if (workers_.size() >= 2) {
      threads_ = static_cast<unsigned>(workers_.size());
      return;
    }
    stop();
    threads_ = 1;
  }
  inline_buffer_.allocate();
}

ContentPool::~ContentPool() { stop(); }

void ContentPool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
}

void ContentPool::submit(ContentJob job) {
  const uint64_t ticket = submitted_++;
  if (threads_ == 1) {
    inline_results_.push_back(run_content_job(fs_, job, inline_buffer_.data(), &prefer_legacy_));
    return;
  }
  batch_.emplace_back(ticket, std::move(job));
  if (batch_.size() >= kBatch) hand_over();
}

void ContentPool::hand_over() {
  if (batch_.empty()) return;
  const size_t count = batch_.size();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& queued : batch_) {
      results_.emplace_back();
      queue_.push_back(std::move(queued));
    }
  }
  batch_.clear();
  // A worker for each share it takes at a time, no more: waking all of them for a few small
  // files makes them queue up on the lock.
  const size_t wake = std::min<size_t>((count + kMostTaken - 1) / kMostTaken, threads_);
  for (size_t i = 0; i < wake; ++i) work_ready_.notify_one();
}

ContentResult ContentPool::take() {
  const uint64_t ticket = taken_++;
  if (threads_ == 1) {
    ContentResult r = std::move(inline_results_.front());
    inline_results_.pop_front();
    return r;
  }
  // Only a job still in the batch needs the batch sent out now.
  if (!batch_.empty() && batch_.front().first <= ticket) hand_over();
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t at = static_cast<size_t>(ticket - results_base_);
  if (!results_[at].has_value()) {
    awaited_ = ticket;
    result_ready_.wait(lock, [&] { return results_[at].has_value(); });
    awaited_ = kNone;
  }
  ContentResult r = std::move(*results_[at]);
  // Taken in order: the front is always the one just taken.
  results_.pop_front();
  ++results_base_;
  return r;
}

bool ContentPool::next_ready() {
  if (taken_ == submitted_) return false;
  if (threads_ == 1) return true;
  // Jobs still in the batch have not started; the batch goes out when it is full or waited on.
  std::lock_guard<std::mutex> lock(mutex_);
  return !results_.empty() && results_.front().has_value();
}

void ContentPool::work() {
  ReadBuffer buffer;
  buffer.allocate();
  std::vector<std::pair<uint64_t, ContentJob>> taken;
  std::vector<std::pair<uint64_t, ContentResult>> done;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const size_t take = std::min(queue_.size() / threads_ + 1, kMostTaken);
    taken.clear();
    for (size_t i = 0; i < take && !queue_.empty(); ++i) {
      taken.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    lock.unlock();
    done.clear();
    for (auto& [ticket, job] : taken) {
      done.emplace_back(ticket, run_content_job(fs_, job, buffer.data(), &prefer_legacy_));
    }
    lock.lock();
    bool awaited = false;
    for (auto& [ticket, result] : done) {
      results_[static_cast<size_t>(ticket - results_base_)] = std::move(result);
      awaited = awaited || ticket == awaited_;
    }
    // Waking the caller for results it does not wait for yet costs a switch each time.
    if (awaited) result_ready_.notify_one();
  }
}

}  // namespace verify
