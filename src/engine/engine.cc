// The engine: one lock over the listing tasks, the listings handed over and the job window;
// workers take file jobs first (the walk waits for them soonest), then the listing task the walk
// needs soonest; the planner admits listings in walk order and lists a folder itself when no
// worker has taken it yet.
#include "engine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <system_error>

#include "platform/platform.h"

namespace engine {

namespace {
// Jobs a worker takes under one taking of the lock, at most; results handed back in batches.
constexpr uint64_t kMostTaken = 16;
constexpr uint64_t kReturnBatch = 32;
// Items queued per awake worker before another one is woken.
constexpr uint64_t kBacklogPerWorker = 32;
// How long the walk waits for a job before it wakes another worker for what is queued.
constexpr std::chrono::milliseconds kNudgeAfter(2);
// Descriptors left to everyone but the workers.
constexpr unsigned kKeptDescriptors = 8;
}  // namespace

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
// first. `state` and `folder` change under the engine's lock; `state` is also read without it
// by the planner while it spins.
struct Engine::Task {
  enum class State : uint8_t { queued, running, done, claimed };
  explicit Task(NativePath path) : native(std::move(path)) {}
  NativePath native;
  std::atomic<State> state{State::queued};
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
      // Mostly the one on top: no worker need pass over it then.
      if (!engine_.tasks_.empty() && engine_.tasks_.back().get() == &task)
        engine_.tasks_.pop_back();
    }
    if (!self && task.state == Task::State::running) {
      lock.unlock();
      spin_until([&] { return task.state.load() != Task::State::running; });
      lock.lock();
    }
    while (!self && task.state == Task::State::running && !engine_.stopping_) {
      engine_.maker_wait(lock);
    }
    if (engine_.stopping_) return nullptr;
    if (!self) {
      folder = std::move(task.folder);
      self = folder == nullptr;  // its worker ran out of memory
      --engine_.listed_ahead_;
      // A worker held back by the bound may take the next task now.
      if (!engine_.tasks_.empty()) engine_.wake_workers();
    }
  }
  if (folder != nullptr) {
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
        engine_.wake_workers();
      }
      engine_.listings_.push_back(folder);
      engine_.entries_ahead_ += static_cast<uint64_t>(listing.count());
      ++engine_.listings_ahead_;
      engine_.caller_changes_.fetch_add(1);
      if (engine_.caller_waits_.load()) engine_.caller_wakes_.notify_one();
    }
    if (!hook_->listed(listing, folder->native)) return;
  }
}

// --- The engine ------------------------------------------------------------------------------

Engine::Engine(FileSystem& fs, unsigned workers, const Limits& limits)
    : fs_(fs), limits_(limits), done_(std::make_unique<std::atomic<bool>[]>(limits.jobs)) {
  // Each worker holds one file or folder open at a time (its read-ahead reads through the same
  // one); the planner, the walk, the outputs and the volume query keep what they need.
  const unsigned spare = platform_spare_descriptors();
  const unsigned fit = spare > kKeptDescriptors ? spare - kKeptDescriptors : 0;
  if (workers > fit) workers = fit;
  // Under an address-space limit, every thread's stack and a worker's buffers take their share,
  // and half of what is left stays with the run itself.
  const uint64_t room = platform_spare_address_space();
  if (room != UINT64_MAX) {
    const uint64_t per_thread = platform_thread_stack_size() + 5 * kReadBufferSize;
    const uint64_t threads = room / 2 / per_thread;  // the planner's among them
    if (workers + 1 > threads) workers = threads > 1 ? static_cast<unsigned>(threads - 1) : 0;
  }
  for (uint32_t i = 0; i < limits_.jobs; ++i) done_[i].store(false, std::memory_order_relaxed);
  if (workers == 0) return;
  // The planner's thread first, idle until plan(): without it no worker is any use.
  try {
    planner_thread_ = std::thread([this] { plan_when_asked(); });
  } catch (const std::system_error&) {
    return;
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
    // A waiter between its spin and its sleep looks at the counts, not at `stopping_`.
    maker_changes_.fetch_add(1);
    work_changes_.fetch_add(1);
    caller_changes_.fetch_add(1);
  }
  workers_wake_.notify_all();
  makers_wake_.notify_all();
  planner_start_.notify_all();
  if (planner_thread_.joinable()) planner_thread_.join();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void Engine::plan_when_asked() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (planner_ == nullptr && !stopping_) planner_start_.wait(lock);
    if (stopping_) return;
  }
  bool failed = false;
  try {
    planner_->run(start_);
  } catch (const std::bad_alloc&) {
    // Out of memory on this thread: the caller learns of it where it next needs the planner.
    failed = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  planner_done_ = true;
  planner_failed_ = failed;
  caller_changes_.fetch_add(1);
  caller_wakes_.notify_one();
}

bool Engine::plan(const NativePath& start, bool recurse, const std::vector<UnlistedFile>* unlisted,
                  PlanHook* hook) {
  static PlanHook no_hook;
  if (workers_.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  start_ = start;
  planner_ = std::make_unique<Planner>(*this, fs_, unlisted, recurse, hook ? hook : &no_hook);
  planner_start_.notify_one();
  return true;
}

// Both the planner and a caller that makes its own jobs may wait here: all are woken.
void Engine::maker_wait(std::unique_lock<std::mutex>& lock) {
  const uint64_t seen = maker_changes_.load();
  lock.unlock();
  spin_until([&] { return maker_changes_.load() != seen; });
  lock.lock();
  // Whatever changed before the lock was taken again would wake nobody: the caller looks again.
  if (maker_changes_.load() != seen) return;
  makers_waiting_.fetch_add(1);
  makers_wake_.wait(lock);
  makers_waiting_.fetch_sub(1);
}

// Under the lock.
void Engine::wake_makers() {
  maker_changes_.fetch_add(1);
  if (makers_waiting_.load() > 0) makers_wake_.notify_all();
}

// Waking is proportional to work: one more worker only while those awake have a backlog, so
// that a trickle of small jobs keeps a few workers busy instead of all of them fighting over
// the lock. Those woken wake more the same way. Under the lock.
void Engine::wake_workers() {
  work_changes_.fetch_add(1);
  if (idle_workers_ == 0) return;
  uint64_t backlog = published_.load(std::memory_order_relaxed) - started_;
  if (listed_ahead_ < limits_.listed_ahead) {
    backlog += std::min<uint64_t>(tasks_.size(), limits_.listed_ahead - listed_ahead_);
  }
  const uint64_t awake = worker_count_ - idle_workers_;
  if (backlog > awake * kBacklogPerWorker || (awake == 0 && backlog > 0)) {
    workers_wake_.notify_one();
  }
}

// --- Workers ---------------------------------------------------------------------------------

bool Engine::take_work(std::unique_lock<std::mutex>& lock, uint64_t* first, uint64_t* end,
                       std::shared_ptr<Task>* task) {
  bool spun = false;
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
      if (queued > share) wake_workers();
      return true;
    }
    while (!tasks_.empty() && listed_ahead_ < limits_.listed_ahead) {
      std::shared_ptr<Task> next = std::move(tasks_.back());
      tasks_.pop_back();
      if (next->state != Task::State::queued) continue;  // the planner got there first
      next->state = Task::State::running;
      ++listed_ahead_;
      *task = std::move(next);
      if (!tasks_.empty() && listed_ahead_ < limits_.listed_ahead) wake_workers();
      return true;
    }
    if (!spun) {
      spun = true;
      const uint64_t seen = work_changes_.load();
      lock.unlock();
      spin_until([&] { return work_changes_.load() != seen; });
      lock.lock();
      continue;
    }
    spun = false;
    ++idle_workers_;
    workers_wake_.wait(lock);
    --idle_workers_;
  }
}

void Engine::list_task(Task& task) {
  std::shared_ptr<ListedFolder> folder;
  try {
    folder = std::make_shared<ListedFolder>();
    folder->native = task.native;
    planner_->lister().list_ahead(folder->native, &folder->listing);
  } catch (const std::bad_alloc&) {
    folder.reset();  // the planner lists it itself
  }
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
        done_[n % limits_.jobs].store(true);  // seq_cst: ordered before the load below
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
  std::unique_lock<std::mutex> lock(mutex_);
  if (planner_ == nullptr) return nullptr;
  if (listings_.empty() && !planner_done_) {
    const uint64_t seen = caller_changes_.load();
    lock.unlock();
    spin_until([&] { return caller_changes_.load() != seen; });
    lock.lock();
  }
  while (listings_.empty() && !planner_done_) {
    caller_waits_.store(true);
    caller_wakes_.wait(lock);
    caller_waits_.store(false);
  }
  if (listings_.empty()) {
    if (planner_failed_) throw std::bad_alloc();
    return nullptr;
  }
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

size_t Engine::reserve_jobs(size_t count, const uint64_t* bytes, bool wait, uint64_t* first) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto full = [&](uint64_t size) {
    const uint64_t ahead = reserved_ - consumed_;
    return ahead >= limits_.jobs || (ahead >= worker_count_ && bytes_ahead_ + size > limits_.bytes);
  };
  const auto size_of = [&](size_t i) { return bytes != nullptr ? bytes[i] : 0; };
  if (count > 0 && full(size_of(0)) && !stopping_) {
    if (!wait) return 0;
    // What is reserved already goes to work before this thread sleeps.
    publish_locked(reserved_);
    while (full(size_of(0)) && !stopping_) maker_wait(lock);
  }
  *first = reserved_;
  size_t got = 0;
  while (got < count && !stopping_ && !full(size_of(got))) {
    done_[reserved_ % limits_.jobs].store(false, std::memory_order_relaxed);
    bytes_ahead_ += size_of(got);
    ++reserved_;
    ++got;
  }
  return got;
}

void Engine::publish_jobs(uint64_t end) {
  std::lock_guard<std::mutex> lock(mutex_);
  publish_locked(end);
}

void Engine::publish_locked(uint64_t end) {
  const uint64_t from = published_.load(std::memory_order_relaxed);
  if (end <= from) return;
  published_.store(end, std::memory_order_release);
  wake_workers();
}

bool Engine::job_published(uint64_t number) const {
  return number < published_.load(std::memory_order_acquire);
}

bool Engine::job_done(uint64_t number) const {
  return number < published_.load(std::memory_order_acquire) && done_[number % limits_.jobs].load();
}

void Engine::wait_job(uint64_t number, void (*tick)(void*), void* tick_context, int tick_ms) {
  if (job_done(number)) return;
  // Room for the maker first: it may be waiting for it to make this very job.
  return_taken();
  if (spin_until([&] { return job_done(number); })) return;
  std::unique_lock<std::mutex> lock(mutex_);
  caller_waits_.store(true);
  auto next_tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(tick_ms);
  while (!job_done(number)) {
    if (planner_failed_ && !job_published(number)) {
      caller_waits_.store(false);
      throw std::bad_alloc();  // its maker ran out of memory before making it
    }
    // Waking follows the backlog, which a few slow jobs can hold below the mark: a walk kept
    // waiting wakes one more worker for what is queued.
    const bool woken = caller_wakes_.wait_for(lock, kNudgeAfter) == std::cv_status::no_timeout;
    if (!woken && published_.load(std::memory_order_relaxed) > started_ && idle_workers_ > 0) {
      workers_wake_.notify_one();
    }
    // Other jobs finishing wake the caller too; the tick keeps its pace through them.
    if (tick != nullptr && std::chrono::steady_clock::now() >= next_tick) {
      lock.unlock();
      tick(tick_context);
      lock.lock();
      next_tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(tick_ms);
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
