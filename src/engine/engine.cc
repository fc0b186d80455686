// The engine: one lock over the listing tasks, the listings handed over and the job window;
// workers take file jobs first (the walk waits for them soonest), then the listing task the walk
// needs soonest; the planner admits listings in walk order and lists a folder itself when no
// worker has taken it yet.
#include "engine.h"

#include <chrono>
#include <new>
#include <system_error>

namespace engine {

namespace {
// Jobs a worker takes under one taking of the lock, at most; results handed back in batches.
constexpr uint64_t kMostTaken = 16;
constexpr uint64_t kReturnBatch = 32;
}  // namespace

bool WorkerKit::ready_ahead() {
  if (ahead_ready) return true;
  try {
    ahead.allocate();
    ahead_ready = true;
  } catch (const std::bad_alloc&) {
    ahead = ReadAheadBuffers();
  }
  return ahead_ready;
}

// A folder to be listed: by a worker ahead of the walk, or by the planner when it gets there
// first. `state` and `folder` are under the engine's lock until the planner takes it.
struct Engine::Task {
  enum class State : uint8_t { queued, running, done, claimed };
  explicit Task(NativePath path) : native(std::move(path)) {}
  NativePath native;
  State state = State::queued;
  std::shared_ptr<ListedFolder> folder;
};

class Engine::Planner {
 public:
  Planner(Engine& engine, FileSystem& fs, const std::vector<UnlistedFile>* unlisted, bool recurse,
          PlanHook* hook)
      : engine_(engine), fs_(fs), lister_(fs, unlisted), recurse_(recurse), hook_(hook) {}

  const FolderLister& lister() const { return lister_; }
  void run(const NativePath& start);

 private:
  std::shared_ptr<ListedFolder> take(Task& task);
  bool wait_for_listing_room();

  Engine& engine_;
  FileSystem& fs_;
  FolderLister lister_;  // planner only, but for list_ahead(), which touches none of its state
  const bool recurse_;
  PlanHook* hook_;
};

bool Engine::Planner::wait_for_listing_room() {
  std::unique_lock<std::mutex> lock(engine_.mutex_);
  // With nothing waiting to be taken the caller needs this very listing, whatever its size.
  const auto full = [this] {
    return !engine_.listings_.empty() && (engine_.entries_ahead_ >= engine_.limits_.entries ||
                                          engine_.listings_ahead_ >= engine_.limits_.listings);
  };
  while (full() && !engine_.stopping_) {
    engine_.maker_wait(lock);
  }
  return !engine_.stopping_;
}

std::shared_ptr<ListedFolder> Engine::Planner::take(Task& task) {
  bool self = false;
  std::shared_ptr<ListedFolder> folder;
  {
    std::unique_lock<std::mutex> lock(engine_.mutex_);
    if (task.state == Task::State::queued) {
      task.state = Task::State::claimed;
      self = true;
    }
    while (!self && task.state == Task::State::running && !engine_.stopping_) {
      engine_.maker_wait(lock);
    }
    if (engine_.stopping_) return nullptr;
    if (!self) {
      folder = std::move(task.folder);
      --engine_.listed_ahead_;
      // A worker held back by the bound may take the next task now.
      if (engine_.idle_workers_ > 0 && !engine_.tasks_.empty()) engine_.workers_wake_.notify_one();
    }
  }
  if (!self) {
    lister_.admit(folder->native, &folder->listing);
    return folder;
  }
  // Nobody has listed it: the planner does, telling the hook of each entry as it comes so
  // that a large folder's files go to work before its listing ends.
  folder = std::make_shared<ListedFolder>();
  folder->native = task.native;
  const FolderListing& listing = folder->listing;
  const NativePath& native = folder->native;
  lister_.list(native, &folder->listing,
               [&](int32_t k) { hook_->entry_listed(listing, native, k); });
  return folder;
}

void Engine::Planner::run(const NativePath& start) {
  // Folders still to be listed, the next one last: the depth-first order comes off the top.
  std::vector<std::shared_ptr<Task>> stack;
  stack.push_back(std::make_shared<Task>(start));
  std::vector<std::shared_ptr<Task>> children;
  while (!stack.empty()) {
    const std::shared_ptr<Task> task = std::move(stack.back());
    stack.pop_back();
    if (!wait_for_listing_room()) return;
    const std::shared_ptr<ListedFolder> folder = take(*task);
    if (folder == nullptr) return;
    const FolderListing& listing = folder->listing;

    // Its sub-folders go to the workers first, so that they are listed while its files are.
    children.clear();
    if (recurse_ && listing.has_entries()) {
      for (auto at = listing.folder_places.rbegin(); at != listing.folder_places.rend(); ++at) {
        children.push_back(std::make_shared<Task>(listing.child_native(fs_, folder->native, *at)));
      }
      stack.insert(stack.end(), children.begin(), children.end());
    }
    {
      std::lock_guard<std::mutex> lock(engine_.mutex_);
      if (!children.empty()) {
        engine_.tasks_.insert(engine_.tasks_.end(), children.begin(), children.end());
        engine_.wake_workers(children.size());
      }
      engine_.listings_.push_back(folder);
      engine_.entries_ahead_ += static_cast<uint64_t>(listing.count());
      ++engine_.listings_ahead_;
      if (engine_.caller_waits_.load()) engine_.caller_wakes_.notify_one();
    }
    if (!hook_->listed(listing, folder->native)) return;
  }
}

// --- The engine ------------------------------------------------------------------------------

Engine::Engine(FileSystem& fs, unsigned workers, const Limits& limits)
    : fs_(fs), limits_(limits), done_(std::make_unique<std::atomic<bool>[]>(limits.jobs)) {
  for (uint32_t i = 0; i < limits_.jobs; ++i) done_[i].store(false, std::memory_order_relaxed);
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
      workers_.emplace_back(&Engine::work, this, kits_.back().get());
    } catch (const std::system_error&) {
      kits_.pop_back();
      break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++worker_count_;
  }
}

Engine::~Engine() { stop(); }

void Engine::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workers_wake_.notify_all();
  makers_wake_.notify_all();
  if (planner_thread_.joinable()) planner_thread_.join();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

bool Engine::plan(const NativePath& start, bool recurse, const std::vector<UnlistedFile>* unlisted,
                  PlanHook* hook) {
  static PlanHook no_hook;
  unlisted_ = unlisted;
  planner_ = std::make_unique<Planner>(*this, fs_, unlisted, recurse, hook ? hook : &no_hook);
  try {
    planner_thread_ = std::thread([this, start] {
      planner_->run(start);
      std::lock_guard<std::mutex> lock(mutex_);
      planner_done_ = true;
      caller_wakes_.notify_one();
    });
  } catch (const std::system_error&) {
    planner_.reset();
    return false;
  }
  return true;
}

// Both the planner and a caller that makes its own jobs may wait here: all are woken.
void Engine::maker_wait(std::unique_lock<std::mutex>& lock) {
  makers_waiting_.fetch_add(1);
  makers_wake_.wait(lock);
  makers_waiting_.fetch_sub(1);
}

// Under the lock.
void Engine::wake_makers() {
  if (makers_waiting_.load() > 0) makers_wake_.notify_all();
}

void Engine::wake_workers(size_t tasks) {
  if (idle_workers_ == 0) return;
  if (tasks >= idle_workers_) {
    workers_wake_.notify_all();
    return;
  }
  for (size_t i = 0; i < tasks; ++i) workers_wake_.notify_one();
}

// --- Workers ---------------------------------------------------------------------------------

bool Engine::take_work(std::unique_lock<std::mutex>& lock, uint64_t* first, uint64_t* end,
                       std::shared_ptr<Task>* task) {
  for (;;) {
    if (stopping_) return false;
    const uint64_t count = worker_count_ > 0 ? worker_count_ : 1;
    const uint64_t queued = published_.load(std::memory_order_relaxed) - started_;
    if (queued > 0) {
      // A share of what is queued, in order, so that the lock is not taken once per tiny file;
      // small enough that the other workers keep something to do.
      uint64_t share = queued / (2 * count);
      share = share < 1 ? 1 : (share > kMostTaken ? kMostTaken : share);
      *first = started_;
      *end = started_ += share;
      // What is left over wakes one more: waking spreads as far as there is work.
      if (queued > share || !tasks_.empty()) wake_workers(1);
      return true;
    }
    while (!tasks_.empty() && listed_ahead_ < limits_.listed_ahead) {
      std::shared_ptr<Task> next = std::move(tasks_.back());
      tasks_.pop_back();
      if (next->state != Task::State::queued) continue;  // the planner got there first
      next->state = Task::State::running;
      ++listed_ahead_;
      *task = std::move(next);
      if (!tasks_.empty() && listed_ahead_ < limits_.listed_ahead) wake_workers(1);
      return true;
    }
    ++idle_workers_;
    workers_wake_.wait(lock);
    --idle_workers_;
  }
}

void Engine::list_task(Task& task) {
  auto folder = std::make_shared<ListedFolder>();
  folder->native = task.native;
  planner_->lister().list_ahead(folder->native, &folder->listing);
  std::lock_guard<std::mutex> lock(mutex_);
  task.folder = std::move(folder);
  task.state = Task::State::done;
  wake_makers();
}

void Engine::work(WorkerKit* kit) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    uint64_t first = 0, end = 0;
    std::shared_ptr<Task> task;
    if (!take_work(lock, &first, &end, &task)) return;
    lock.unlock();
    if (task != nullptr) {
      list_task(*task);
    } else {
      for (uint64_t n = first; n < end; ++n) {
        runner_->run_job(n, *kit);
        done_[n % limits_.jobs].store(true, std::memory_order_release);
        // The caller checks `done` after announcing that it waits, so one of the two sees the
        // other; the lock makes sure it is asleep before it is woken.
        if (caller_waits_.load()) {
          std::lock_guard<std::mutex> woken(mutex_);
          caller_wakes_.notify_one();
        }
      }
    }
    lock.lock();
  }
}

// --- The caller's side -----------------------------------------------------------------------

ListedFolder* Engine::take_listing() {
  if (planner_ == nullptr) return nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  while (listings_.empty() && !planner_done_) {
    caller_waits_.store(true);
    caller_wakes_.wait(lock);
    caller_waits_.store(false);
  }
  if (listings_.empty()) return nullptr;
  current_ = std::move(listings_.front());
  current_entries_ = static_cast<uint64_t>(current_->listing.count());
  listings_.pop_front();
  return current_.get();
}

void Engine::release_listing() {
  return_taken();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ != nullptr) {
      entries_ahead_ -= current_entries_;
      --listings_ahead_;
    }
    wake_makers();
  }
  current_.reset();
}

// --- Jobs ------------------------------------------------------------------------------------

bool Engine::reserve_job(uint64_t bytes, bool wait, uint64_t* number) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t count = worker_count_;
  const auto full = [&] {
    const uint64_t ahead = reserved_ - consumed_;
    return ahead >= limits_.jobs || (ahead >= count && bytes_ahead_ + bytes > limits_.bytes);
  };
  if (full() && !stopping_) {
    if (!wait) return false;
    // What is reserved already goes to work before this thread sleeps.
    const uint64_t unpublished = reserved_ - published_.load(std::memory_order_relaxed);
    if (unpublished > 0) {
      published_.store(reserved_, std::memory_order_release);
      wake_workers(static_cast<size_t>((unpublished + kMostTaken - 1) / kMostTaken));
    }
    while (full() && !stopping_) {
      maker_wait(lock);
    }
  }
  if (stopping_) return false;
  *number = reserved_++;
  bytes_ahead_ += bytes;
  done_[*number % limits_.jobs].store(false, std::memory_order_relaxed);
  return true;
}

void Engine::publish_jobs() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t unpublished = reserved_ - published_.load(std::memory_order_relaxed);
  if (unpublished == 0) return;
  published_.store(reserved_, std::memory_order_release);
  // A worker for each share it takes at a time, no more: waking all of them for a few small
  // files makes them queue up on the lock.
  wake_workers(static_cast<size_t>((unpublished + kMostTaken - 1) / kMostTaken));
}

bool Engine::job_published(uint64_t number) const {
  return number < published_.load(std::memory_order_acquire);
}

bool Engine::job_done(uint64_t number) const {
  return number < published_.load(std::memory_order_acquire) &&
         done_[number % limits_.jobs].load(std::memory_order_acquire);
}

void Engine::wait_job(uint64_t number, void (*tick)(void*), void* tick_context, int tick_ms) {
  if (job_done(number)) return;
  // Room for the maker first: it may be waiting for it to make this very job.
  return_taken();
  std::unique_lock<std::mutex> lock(mutex_);
  caller_waits_.store(true);
  while (!job_done(number)) {
    if (tick == nullptr) {
      caller_wakes_.wait(lock);
    } else if (caller_wakes_.wait_for(lock, std::chrono::milliseconds(tick_ms)) ==
               std::cv_status::timeout) {
      lock.unlock();
      tick(tick_context);
      lock.lock();
    }
  }
  caller_waits_.store(false);
}

void Engine::job_taken(uint64_t bytes) {
  ++unreturned_;
  unreturned_bytes_ += bytes;
  if (unreturned_ >= kReturnBatch || makers_waiting_.load() > 0) return_taken();
}

void Engine::return_taken() {
  if (unreturned_ == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  consumed_ += unreturned_;
  bytes_ahead_ -= unreturned_bytes_;
  unreturned_ = 0;
  unreturned_bytes_ = 0;
  wake_makers();
}

}  // namespace engine
