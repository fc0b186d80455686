// The engine: two queues under one lock, taken once per task; workers spin briefly before they
// sleep, and the caller is woken only by the task it sleeps on.
#include "engine.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include "platform/platform.h"

namespace engine {

namespace {
// Descriptors left to everyone but the workers; each worker holds a folder and a file open.
constexpr unsigned kKeptDescriptors = 8;
constexpr unsigned kDescriptorsPerWorker = 2;
// How long a sleeping caller waits before it looks again (a tick, or a task run meanwhile).
constexpr std::chrono::milliseconds kLookAgain(2);
// Tasks next in line a worker takes under one taking of the lock, at most.
constexpr size_t kMostTaken = 16;

// Waiting a little before sleeping: most waits here are for a few microseconds' work, and
// sleeping and being woken for each costs far more than that. The spin is short (a few
// microseconds of reading one atomic), so it costs little where threads outnumber CPUs.
template <class Ready>
bool spin_until(Ready ready) {
  constexpr int kSpins = 20000;
  for (int i = 0; i < kSpins; ++i) {
    if (ready()) return true;
  }
  return ready();
}

}  // namespace

const ReadAheadBuffers* WorkerKit::ahead_buffers() {
  if (!ahead_ready && !ahead_failed) {
    try {
      ahead.allocate();
      ahead_ready = true;
    } catch (const std::bad_alloc&) {
      ahead = ReadAheadBuffers();
      ahead_failed = true;
    }
  }
  return ahead_ready ? &ahead : nullptr;
}

Engine::Engine(unsigned workers) {
  const unsigned spare = platform_spare_descriptors();
  const unsigned fit =
      spare > kKeptDescriptors ? (spare - kKeptDescriptors) / kDescriptorsPerWorker : 0;
  if (workers > fit) workers = fit;
  // Under an address-space limit, every thread's stack and a worker's buffers take their share,
  // and half of what is left stays with the run itself.
  const uint64_t room = platform_spare_address_space();
  if (room != UINT64_MAX) {
    const uint64_t per_thread = platform_thread_stack_size() + 5 * kReadBufferSize;
    const uint64_t threads = room / 2 / per_thread;
    if (workers > threads) workers = static_cast<unsigned>(threads);
  }
  if (workers == 0) return;
  try {
    caller_kit_ = std::make_unique<WorkerKit>();
    caller_kit_->buffer.allocate();
  } catch (const std::bad_alloc&) {
    caller_kit_.reset();
  }
  for (unsigned i = 0; i < workers; ++i) {
    // Everything a worker needs is had before it starts: one that cannot be had means fewer.
    try {
      auto kit = std::make_unique<WorkerKit>();
      kit->buffer.allocate();
      kits_.push_back(std::move(kit));
    } catch (const std::bad_alloc&) {
      break;
    }
    try {
      threads_.emplace_back(&Engine::work, this, kits_.back().get());
    } catch (const std::system_error&) {
      kits_.pop_back();
      break;
    }
  }
}

Engine::~Engine() { stop(); }

void Engine::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    next_.clear();
    ahead_.clear();
    queued_.store(0);
  }
  workers_wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void Engine::submit(Task* const* tasks, size_t count, Place place) {
  if (count == 0) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count; ++i)
      tasks[i]->state_.store(Task::kQueued, std::memory_order_relaxed);
    switch (place) {
      case Place::next: next_.insert(next_.end(), tasks, tasks + count); break;
      case Place::ahead_first: ahead_.insert(ahead_.begin(), tasks, tasks + count); break;
      case Place::ahead_last: ahead_.insert(ahead_.end(), tasks, tasks + count); break;
    }
    queued_.fetch_add(count);
    wake = wanted_awake();
  }
  if (wake) workers_wake_.notify_one();
}

// A worker is woken only where none is looking for work already: one that is looks at what
// comes, and takes it; one that takes a task and leaves more queued, with nobody looking, wakes
// one more. So a trickle of small tasks keeps a few workers busy instead of waking and sleeping
// all of them once per task, while a backlog, or workers held up by slow tasks, wakes as many
// as there are tasks. Under the lock.
bool Engine::wanted_awake() const {
  return idle_workers_ > 0 && looking_ == 0 && !(next_.empty() && ahead_.empty());
}

void Engine::work(WorkerKit* kit) {
  // Every descriptor a task opens it closes itself, on this thread (and the reader thread it
  // starts, which shares the table): a table of its own spares them all one lock.
  platform_own_descriptor_table();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (next_.empty() && ahead_.empty()) {
      ++looking_;
      lock.unlock();
      spin_until([&] { return queued_.load(std::memory_order_relaxed) > 0; });
      lock.lock();
      --looking_;
      if (stopping_) return;
      if (next_.empty() && ahead_.empty()) {
        ++idle_workers_;
        workers_wake_.wait(lock);
        --idle_workers_;
        continue;
      }
    }
    // A share of the tasks next in line, in order, so that the lock is not taken once per tiny
    // file; small enough that the other workers keep something to do. A folder at a time.
    Task* taken[kMostTaken];
    size_t count = 1;
    if (!next_.empty()) {
      count = next_.size() / (2 * threads_.size());
      count = count < 1 ? 1 : (count > kMostTaken ? kMostTaken : count);
      std::copy(next_.begin(), next_.begin() + static_cast<std::ptrdiff_t>(count), taken);
      next_.erase(next_.begin(), next_.begin() + static_cast<std::ptrdiff_t>(count));
    } else {
      taken[0] = ahead_.front();
      ahead_.pop_front();
    }
    queued_.fetch_sub(count, std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i) {
      taken[i]->state_.store(Task::kRunning, std::memory_order_relaxed);
    }
    const bool wake = wanted_awake();
    lock.unlock();
    if (wake) workers_wake_.notify_one();
    for (size_t i = 0; i < count; ++i) {
      Task* task = taken[i];
      task->run(*kit);
      task->state_.store(Task::kDone);  // seq_cst: ordered before the load below
      // The caller announces the task it sleeps on before it looks at the flag, so one of the
      // two sees the other; the lock makes sure it is asleep before it is woken.
      if (awaited_.load() == task) {
        lock.lock();
        caller_wakes_.notify_one();
        lock.unlock();
      }
    }
    lock.lock();
  }
}

// Under the lock: takes a task no worker has taken out of its queue.
bool Engine::take_out(Task& task) {
  if (task.state_.load(std::memory_order_relaxed) != Task::kQueued) return false;
  for (std::deque<Task*>* queue : {&next_, &ahead_}) {
    const auto at = std::find(queue->begin(), queue->end(), &task);
    if (at == queue->end()) continue;
    queue->erase(at);
    queued_.fetch_sub(1, std::memory_order_relaxed);
    task.state_.store(Task::kRunning, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void Engine::wait(Task& task, void (*tick)(void*), void* tick_context, int tick_ms) {
  if (task.done()) return;
  // Only a task still queued can be had; one running is waited for without the lock.
  if (task.state_.load(std::memory_order_relaxed) == Task::kQueued) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (caller_kit_ != nullptr && take_out(task)) {
      lock.unlock();
      task.run(*caller_kit_);
      task.state_.store(Task::kDone, std::memory_order_release);
      return;
    }
  }
  if (spin_until([&] { return task.done(); })) return;
  std::unique_lock<std::mutex> lock(mutex_);
  awaited_.store(&task);
  auto next_tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(tick_ms);
  // seq_cst loads: the worker stores the flag and then looks at `awaited_`.
  while (task.state_.load() != Task::kDone) {
    caller_wakes_.wait_for(lock, kLookAgain);
    if (tick != nullptr && std::chrono::steady_clock::now() >= next_tick) {
      lock.unlock();
      tick(tick_context);
      lock.lock();
      next_tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(tick_ms);
    }
  }
  awaited_.store(nullptr);
}

}  // namespace engine
