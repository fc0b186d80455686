// The ordered engine under the walk and the check: a planner lists the tree in walk order (depth
// first, sub-folders by name) while N workers list folders ahead of it and run file jobs, whose
// results the caller takes back strictly in the order the jobs were made.
//
// Who owns what:
// - the planner thread: the depth-first stack, the lister's record of folders walked (so a folder
//   met again is refused exactly where the walk meets it), and making listed-folder records;
// - workers: a listing task they took until it is done, and the job they run;
// - the caller (the report side): the listings it took, until release_listing();
// - everything under `mutex_`: the queues, the counts that bound how far anyone runs ahead.
// Jobs are numbered in the order they are made; a JobRunner keeps each one's payload and result
// in a slot of its own (number modulo job_capacity()), so nothing is allocated per job here.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "digest/digest_file.h"
#include "platform/file_system.h"
#include "walk/folder_listing.h"

namespace engine {

// What each worker holds before it takes work, so that a worker that exists never lacks it.
struct WorkerKit {
  ReadBuffer buffer;
  ReadAheadBuffers ahead;  // made when a long file first comes; null data until then
  bool ahead_ready = false;
  // The read-ahead buffers, made on first use; false when they cannot be had (then the plain
  // buffer serves, which gives the same result).
  bool ready_ahead();
};

// Runs file job `number` on a worker; called once per job, from any worker.
class JobRunner {
 public:
  virtual ~JobRunner() = default;
  virtual void run_job(uint64_t number, WorkerKit& kit) = 0;
};

// Told about each folder the planner admits, on the planner's thread, in walk order.
class PlanHook {
 public:
  virtual ~PlanHook() = default;
  // Entry k of a listing still being made (only where the planner lists the folder itself).
  virtual void entry_listed(const FolderListing& listing, const NativePath& folder, int32_t k) {
    (void)listing, (void)folder, (void)k;
  }
  // The folder's listing is complete and handed to the caller. False stops the walk.
  virtual bool listed(const FolderListing& listing, const NativePath& folder) {
    (void)listing, (void)folder;
    return true;
  }
};

// One folder of the walk, as the planner hands it over.
struct ListedFolder {
  NativePath native;
  FolderListing listing;
};

class Engine {
 public:
  struct Limits {
    uint64_t entries = 1 << 16;   // entries of listings handed over and not yet released
    uint32_t listings = 256;      // listings handed over and not yet released
    uint32_t listed_ahead = 64;   // listings workers made that the planner has not reached
    uint32_t jobs = 4096;         // jobs made and not yet taken back
    uint64_t bytes = 1ull << 30;  // their sizes, once every worker has one
  };

  // Starts up to `workers` workers; fewer when threads or their buffers cannot be had.
  Engine(FileSystem& fs, unsigned workers, const Limits& limits);
  // Stops and joins everyone on every way out; jobs not started are dropped.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Workers that could be started, each with its buffer. Zero: the caller runs everything itself.
  unsigned workers() const { return static_cast<unsigned>(workers_.size()); }
  uint32_t job_capacity() const { return limits_.jobs; }

  // Before the first job.
  void set_runner(JobRunner* runner) { runner_ = runner; }

  // Starts the planner on the tree at `start`: every folder below it with `recurse`, none of the
  // `unlisted` files in any listing. Once only; false when there are no workers.
  bool plan(const NativePath& start, bool recurse, const std::vector<UnlistedFile>* unlisted,
            PlanHook* hook);

  // --- The caller's side of the listings ---
  // The next folder of the walk; it stays valid until release_listing(). Null once the planner
  // has handed over every folder. A caller without a PlanHook may take the listing's contents
  // (a hook reads it until listed() returns). Throws std::bad_alloc where the planner ran out
  // of memory before it handed over every folder.
  ListedFolder* take_listing();
  void release_listing();

  // --- File jobs (made by one thread: the planner's hook or the caller) ---
  // Numbers for up to `count` next jobs, from *first on, of `bytes[i]` in flight each (null: none):
  // as many as there is room for. With `wait` it waits for room for one; 0 when it stops, or
  // without `wait` when there is no room. Every job reserved before must have its slot filled:
  // a maker that waits hands them to the workers first.
  size_t reserve_jobs(size_t count, const uint64_t* bytes, bool wait, uint64_t* first);
  // Hands the jobs numbered below `end` (all reserved, their slots filled) to the workers.
  void publish_jobs(uint64_t end);
  // Whether job `number` has been handed to the workers, and whether its result stands.
  bool job_published(uint64_t number) const;
  bool job_done(uint64_t number) const;
  // Waits until it does; `tick`, where given, is called about every `tick_ms` while waiting.
  // Throws std::bad_alloc where the planner, as its maker, ran out of memory before making it.
  void wait_job(uint64_t number, void (*tick)(void*), void* tick_context, int tick_ms);
  // The caller is done with the oldest job's slot; slots go back to the maker in batches.
  void job_taken(uint64_t bytes);
  // Hands the slots taken so far back now (before the caller, as maker, waits for room).
  void return_taken();

 private:
  struct Task;
  class Planner;

  void work(WorkerKit* kit);
  void plan_when_asked();
  bool take_work(std::unique_lock<std::mutex>& lock, uint64_t* first, uint64_t* end,
                 std::shared_ptr<Task>* task);
  void list_task(Task& task);
  void stop();
  void wake_workers();
  void publish_locked(uint64_t end);
  void wake_makers();
  // Waits on `makers_wake_` (the planner for room or a listing, the maker of jobs for room).
  void maker_wait(std::unique_lock<std::mutex>& lock);

  FileSystem& fs_;
  const Limits limits_;
  JobRunner* runner_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable workers_wake_, makers_wake_, caller_wakes_, planner_start_;
  bool stopping_ = false;
  unsigned idle_workers_ = 0;
  unsigned worker_count_ = 0;  // workers started so far
  // Read without the lock by the side that might wake the waiter.
  std::atomic<int> makers_waiting_{0};
  // Counts of changes that waiters spin on before they sleep: work for the workers, room or a
  // finished listing for the makers, a listing for the caller. Bumped under the lock.
  std::atomic<uint64_t> work_changes_{0}, maker_changes_{0}, caller_changes_{0};
  std::atomic<bool> caller_waits_{false};

  // Listing tasks, the one the walk needs soonest last; workers take from the back.
  std::vector<std::shared_ptr<Task>> tasks_;
  uint32_t listed_ahead_ = 0;  // tasks taken by workers that the planner has not reached

  // Listings handed over, oldest first; the caller holds `current_`.
  std::deque<std::shared_ptr<ListedFolder>> listings_;
  std::shared_ptr<ListedFolder> current_;
  uint64_t current_entries_ = 0;  // as counted when it was handed over
  uint64_t entries_ahead_ = 0;
  uint32_t listings_ahead_ = 0;
  bool planner_done_ = false;
  bool planner_failed_ = false;  // it ran out of memory: take_listing() and wait_job() throw

  // Jobs by number, all under the lock: reserved < reserved_, handed to workers < published_
  // (also read without it), taken by a worker < started_, taken back by the caller < consumed_
  // (the caller's own count runs ahead by what it has not handed back yet).
  std::unique_ptr<std::atomic<bool>[]> done_;
  uint64_t reserved_ = 0;
  std::atomic<uint64_t> published_{0};
  uint64_t started_ = 0, consumed_ = 0, bytes_ahead_ = 0;
  uint64_t unreturned_ = 0, unreturned_bytes_ = 0;  // caller only

  std::unique_ptr<Planner> planner_;  // set once, under the lock, by plan()
  NativePath start_;
  std::thread planner_thread_;
  std::vector<std::unique_ptr<WorkerKit>> kits_;
  std::vector<std::thread> workers_;  // last: joined before anything above goes away
};

}  // namespace engine
