// The engine under the walk and the check: N workers run tasks that one thread, the caller (the
// report side), makes, hands over and frees; the caller takes their results in its own order.
//
// Who owns what:
// - the caller: every task, from its making to its freeing, and the order results are taken in;
// - a worker: the task it took, until it is done (its done flag, stored last, hands it back);
// - everything under `mutex_`: the two queues of tasks not yet taken.
// Nobody is woken per task: a worker sleeps only when both queues are empty and is woken only
// where no other is looking for work, and the caller only when the task it needs next is
// running and not done. A task
// the caller needs that no worker has taken yet it runs itself, with a kit of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "digest/digest_file.h"

namespace engine {

// What each worker holds before it takes work, so that a worker that exists never lacks it.
struct WorkerKit : public AheadSource {
  ReadBuffer buffer;
  ReadAheadBuffers ahead;  // made when a long file first comes; null data until then
  bool ahead_ready = false;
  bool ahead_failed = false;
  // The read-ahead buffers, made on first use; null when they cannot be had (then the plain
  // buffer serves, which gives the same result).
  const ReadAheadBuffers* ahead_buffers() override;
};

// One piece of work: made, handed over and freed by the caller, run once by a worker or by the
// caller itself. Its done flag is the only thing two threads read of it without the lock.
class Task {
 public:
  virtual ~Task() = default;
  // Runs it; what it writes is read by the caller only once done() is true. It must not throw.
  virtual void run(WorkerKit& kit) = 0;
  bool done() const { return state_.load(std::memory_order_acquire) == kDone; }
  // Before it is handed over again (a slot of a ring reused).
  void reset() { state_.store(kIdle, std::memory_order_relaxed); }

 private:
  friend class Engine;
  enum : uint8_t { kIdle, kQueued, kRunning, kDone };
  std::atomic<uint8_t> state_{kIdle};
};

// Where a task goes among those not yet taken; workers take from `next` first.
enum class Place : uint8_t {
  next,         // behind the other `next` tasks: what the caller takes soonest, in order
  ahead_first,  // before every `ahead` task queued (a batch keeps its own order)
  ahead_last,   // behind them
};

class Engine {
 public:
  // Starts up to `workers` workers; fewer when threads, their buffers, descriptors or address
  // space cannot be had.
  explicit Engine(unsigned workers);
  // Stops and joins every worker on every way out; tasks not started are dropped.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Workers that could be started, each with its buffer. Zero: the caller runs everything itself.
  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  // Hands `count` tasks over (none of them queued or running).
  void submit(Task* const* tasks, size_t count, Place place);
  void submit(Task& task, Place place) {
    Task* one = &task;
    submit(&one, 1, place);
  }
  // Until `task` (handed over) is done: runs it here when no worker has taken it yet, else
  // waits; `tick`, where given, is called about every `tick_ms` while it waits.
  void wait(Task& task, void (*tick)(void*) = nullptr, void* tick_context = nullptr,
            int tick_ms = 100);

 private:
  void work(WorkerKit* kit);
  bool take_out(Task& task);
  bool wanted_awake() const;
  void stop();

  std::mutex mutex_;
  std::condition_variable workers_wake_, caller_wakes_;
  bool stopping_ = false;
  unsigned idle_workers_ = 0;
  unsigned looking_ = 0;  // workers spinning for a task to come
  std::deque<Task*> next_, ahead_;
  std::atomic<size_t> queued_{0};          // both queues' length, read by spinning workers
  std::atomic<Task*> awaited_{nullptr};    // the task the caller sleeps on, if it does
  std::unique_ptr<WorkerKit> caller_kit_;  // null: the caller only waits
  std::vector<std::unique_ptr<WorkerKit>> kits_;
  std::vector<std::thread> threads_;  // last: joined before anything above goes away
};

// Jobs taken back strictly in the order they were made, from a ring of slots each with its own
// done flag: the maker fills the next slot and hands slots over in batches; the taker waits only
// when the oldest is not done (running it itself when no worker has taken it). `Job` is a Task.
template <class Job>
class OrderedRing {
 public:
  OrderedRing(Engine& engine, uint32_t capacity, uint32_t batch)
      : engine_(engine),
        capacity_(capacity < 1 ? 1 : capacity),
        batch_(batch < 1 ? 1 : batch),
        slots_(std::make_unique<Job[]>(capacity_)) {}
  ~OrderedRing() = default;  // the engine is stopped first by whoever owns both

  bool full() const { return made_ - taken_ == capacity_; }
  bool empty() const { return made_ == taken_; }
  uint64_t pending() const { return made_ - taken_; }
  Job& slot(uint64_t number) { return slots_[number % capacity_]; }

  // The next slot to fill (the ring must not be full); made() hands it over with its batch.
  Job& make() {
    Job& job = slot(made_);
    job.reset();
    return job;
  }
  void made() {
    ++made_;
    if (made_ - handed_ >= batch_) hand_over();
  }
  void hand_over() {
    Task* batch[64];
    while (handed_ < made_) {
      size_t n = 0;
      while (handed_ < made_ && n < 64) batch[n++] = &slot(handed_++);
      engine_.submit(batch, n, Place::next);
    }
  }
  bool oldest_done() { return handed_ > taken_ && slot(taken_).done(); }
  // The oldest slot, done.
  Job& oldest(void (*tick)(void*) = nullptr, void* context = nullptr, int tick_ms = 100) {
    if (handed_ == taken_) hand_over();
    Job& job = slot(taken_);
    if (!job.done()) engine_.wait(job, tick, context, tick_ms);
    return job;
  }
  bool oldest_handed() const { return handed_ > taken_; }
  // The oldest slot as it stands, done or not.
  Job& peek_oldest() { return slot(taken_); }
  void pop() { ++taken_; }

 private:
  Engine& engine_;
  const uint32_t capacity_, batch_;
  std::unique_ptr<Job[]> slots_;
  uint64_t made_ = 0, handed_ = 0, taken_ = 0;
};

}  // namespace engine
