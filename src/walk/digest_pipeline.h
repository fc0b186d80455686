// The walk's listings and digests made ahead on the engine's workers: the planner lists the
// folders in the walk's order and queues each listed file as a job; the walk (the report side,
// on the calling thread) takes listings and results strictly in that order, so that it composes
// the same report as a walk that does everything itself. How far anyone runs ahead is bounded
// by listed entries, listings, jobs and bytes, so memory stays flat whatever the tree.
//
// Progress lines are composed by the report side as it takes each result: the same lines, in
// the same order, as a walk that reads each file itself shows (the chunk lines after the fact).
// On a terminal, which shows only the latest line, a file the walk waits for shows how far its
// worker has read it, refreshed while the walk waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "folder_walker.h"

class DigestPipeline : public WalkFeed, private engine::JobRunner, private engine::PlanHook {
 public:
  using Limits = engine::Engine::Limits;

  DigestPipeline(RunContext& run, ProgressPrinter* progress, unsigned workers,
                 const Limits& limits = Limits());
  ~DigestPipeline() override;
  DigestPipeline(const DigestPipeline&) = delete;
  DigestPipeline& operator=(const DigestPipeline&) = delete;

  // Sets the planner going on the start folder (else the first take_listing() does). False when
  // the workers or the planner could not be had: the walk then does everything itself.
  bool start(const NativePath& native);
  unsigned workers() const { return engine_.workers(); }

  const FolderListing& take_listing(const NativePath& native) override;
  void release_listing() override;
  DigestResult take_digest(const std::string& shown, const FolderListing& listing,
                           const NativePath& folder, int32_t k) override;

 private:
  struct Job {
    NativePath path;
    uint64_t size = 0;  // as listed, for the bytes in flight
    DigestResult result;
    bool ran = false;  // false: its worker ran out of memory, and the report side digests it
    // How far the worker has come, read by the report side while it waits for this job.
    std::atomic<bool> opened{false};
    std::atomic<uint64_t> chunks_done{0};
  };
  class JobProgress;
  struct Waiting;

  // Worker side.
  void run_job(uint64_t number, engine::WorkerKit& kit) override;
  // Planner side.
  void entry_listed(const FolderListing& listing, const NativePath& folder, int32_t k) override;
  bool listed(const FolderListing& listing, const NativePath& folder) override;
  // Queues the batch in order and takes what it queued out of it: all of it when `wait`,
  // waiting for room as needed, else what fits now. False when stopping.
  bool queue_jobs(bool wait);

  static void show_live_progress(void* waiting);
  void replay_progress(const std::string& shown, const DigestResult& result);

  RunContext& run_;
  ProgressPrinter* progress_;
  const DigestKind kind_;
  std::unique_ptr<Job[]> slots_;  // by job number modulo the engine's window

  // Planner only: the files of the folder being listed not yet queued.
  std::vector<std::pair<NativePath, uint64_t>> batch_;
  std::vector<uint64_t> sizes_;  // of `batch_`, for the engine
  int32_t considered_ = 0;  // entries before this one are queued or in `batch_`
  bool room_ = true;

  // Report side only.
  uint64_t next_result_ = 0;
  bool started_ = false;
  FolderListing missing_;

  engine::Engine engine_;  // last: stopped and joined before anything above goes away
};
