// The walk's listings and digests made ahead on other threads. A planner lists the folders in
// exactly the order the walk reaches them (depth first, sub-folders by name) and queues each
// listed file as a job; workers digest the jobs, each with buffers of its own; the walk (the
// report side, on the calling thread) takes listings and results strictly in that order, so
// that it composes the same report as a walk that does everything itself. How far the planner
// and the workers run ahead is bounded by listed entries, by jobs and by bytes, so memory stays
// flat whatever the tree.
//
// Progress lines are composed by the report side as it takes each result: the same lines, in
// the same order, as a walk that reads each file itself shows (the chunk lines after the fact).
// On a terminal, which shows only the latest line, a file the walk waits for shows how far its
// worker has read it, refreshed while the walk waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "folder_walker.h"

class DigestPipeline : public WalkFeed {
 public:
  // How far ahead of the report side the planner and the workers may run.
  struct Limits {
    uint64_t entries = 1 << 16;   // listed entries whose lines are not written yet
    uint32_t listings = 256;      // listings not yet done with
    uint32_t jobs = 4096;         // files queued or digested and not yet taken
    uint64_t bytes = 1ull << 30;  // their sizes, once every worker has one
  };

  DigestPipeline(RunContext& run, ProgressPrinter* progress, unsigned workers);
  DigestPipeline(RunContext& run, ProgressPrinter* progress, unsigned workers,
                 const Limits& limits);
  ~DigestPipeline() override;
  DigestPipeline(const DigestPipeline&) = delete;
  DigestPipeline& operator=(const DigestPipeline&) = delete;

  // The first call names the start folder and sets the planner going.
  const FolderListing& take_listing(const NativePath& native) override;
  void release_listing() override;
  DigestResult take_digest(const std::string& shown, const FolderListing& listing,
                           const NativePath& folder, int32_t k) override;

 private:
  struct Job {
    NativePath path;
    uint64_t size = 0;  // as listed, for the bytes in flight
    DigestResult result;
    std::atomic<bool> done{false};  // set by its worker once `result` stands
    // How far the worker has come, read by the report side while it waits for this job.
    std::atomic<bool> opened{false};
    std::atomic<uint64_t> chunks_done{0};
  };
  class JobProgress;

  void plan(NativePath start);
  bool wait_for_listing_room();
  // Queues the batch in order and takes what it queued out of it: all of it when `wait`,
  // waiting for room as needed, else what fits now. False when stopping.
  bool queue_jobs(std::vector<std::pair<NativePath, uint64_t>>* batch, bool wait);
  // Hands the results taken since the last call back to the planner's bounds.
  void publish_consumed();
  void work();
  void show_live_progress(const std::string& shown, Job& job, bool* started_shown);
  void replay_progress(const std::string& shown, const DigestResult& result);
  void stop();

  RunContext& run_;
  ProgressPrinter* progress_;
  const unsigned worker_count_;
  const Limits limits_;
  const DigestKind kind_;

  std::mutex mutex_;
  std::condition_variable planner_wakes_, workers_wake_, report_wakes_;
  bool stopping_ = false;
  bool planner_done_ = false;
  // Read without the lock by the side that might wake the waiter.
  std::atomic<bool> planner_waits_{false};
  std::atomic<bool> report_waits_{false};
  unsigned idle_workers_ = 0;

  // Listings published and not yet released, oldest first; the report side holds current_.
  std::deque<std::shared_ptr<const FolderListing>> listings_;
  std::shared_ptr<const FolderListing> current_;
  bool current_queued_ = false;  // counted in entries_ahead_ and listings_ahead_
  uint64_t entries_ahead_ = 0;
  uint32_t listings_ahead_ = 0;

  // Jobs in a ring, by number: queued < pushed_, taken by a worker < taken_, handed back by the
  // report side < consumed_ (under the lock); the report side's own count runs ahead of
  // consumed_ by what it has not published yet.
  std::unique_ptr<Job[]> ring_;
  std::atomic<uint64_t> pushed_{0};
  uint64_t taken_ = 0, consumed_ = 0;
  uint64_t bytes_ahead_ = 0;
  uint64_t next_result_ = 0, unpublished_ = 0, unpublished_bytes_ = 0;  // report side only

  std::thread planner_;
  std::vector<std::thread> workers_;
};
