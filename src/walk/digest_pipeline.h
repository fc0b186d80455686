// The walk's listings and digests made ahead on the engine's workers: a worker lists a folder
// and digests its small files in the same task; the files of a large folder are digested in
// ranges, each by one worker that opens the folder itself. The walk (the report side, on the
// calling thread) takes the folders and the digests strictly in its own order, so that it
// composes the same report as a walk that does everything itself. How far anyone runs ahead is
// bounded by folders and ranges, so memory stays flat whatever the tree.
//
// Progress lines are composed by the report side as it takes each result: the same lines, in
// the same order, as a walk that reads each file itself shows (the chunk lines after the fact).
// On a terminal, which shows only the latest line, a file the walk waits for shows how far its
// worker has read it, refreshed while the walk waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "folder_walker.h"
#include "walk_ahead.h"

// How far the workers run ahead of the walk.
struct PipelineLimits {
  uint32_t folders = 256;              // folders handed to workers and not yet taken
  uint32_t ranges = 64;                // ranges of a large folder's files, likewise
  uint32_t inline_files = 64;          // files a folder's own task digests, at most
  uint64_t inline_bytes = 4ull << 20;  // and their bytes, about
};

class DigestPipeline : public WalkFeed, private WalkAhead::Extra {
 public:
  using Limits = PipelineLimits;

  DigestPipeline(RunContext& run, ProgressPrinter* progress, unsigned workers,
                 const Limits& limits = Limits());
  ~DigestPipeline() override;
  DigestPipeline(const DigestPipeline&) = delete;
  DigestPipeline& operator=(const DigestPipeline&) = delete;

  // Hands the start folder to the workers (else the first take_listing() does). False when the
  // workers could not be had: the walk then does everything itself.
  bool start(const NativePath& native);
  unsigned workers() const { return engine_.workers(); }

  const FolderListing& take_listing(const NativePath& native) override;
  void release_listing() override;
  DigestResult take_digest(const std::string& shown, const FolderListing& listing,
                           const NativePath& folder, int32_t k) override;

 private:
  // Files [first, end) of a folder's readable files, those among its entries
  // [first_entry, end_entry), digested by one worker in order.
  struct Range : public engine::Task {
    DigestPipeline* owner = nullptr;
    WalkAhead::Folder* folder = nullptr;
    int32_t first = 0, end = 0;
    int32_t first_entry = 0, end_entry = 0;
    int32_t ran_until = 0;  // results before this stand; the rest ran out of memory
    std::vector<DigestResult> results;
    // How far the worker has come, read by the report side while it waits for this range.
    std::atomic<int32_t> current{-1};
    std::atomic<bool> opened{false};
    std::atomic<uint64_t> chunks_done{0};
    std::atomic<uint64_t> size{0};
    void run(engine::WorkerKit& kit) override;
  };
  class RangeProgress;
  struct Waiting;

  // Worker side.
  void listed(WalkAhead::Folder& folder, const FolderHandle& open, engine::WorkerKit& kit) override;
  DigestResult digest_one(const FolderHandle& open, FolderListing& listing, int32_t k,
                          engine::WorkerKit& kit, ProgressSink* sink);
  // Report side.
  void make_ranges();
  DigestResult digest_here(const std::string& shown, int32_t k);

  static void show_live_progress(void* waiting);
  void replay_progress(const std::string& shown, const DigestResult& result);

  RunContext& run_;
  ProgressPrinter* progress_;
  const DigestKind kind_;
  const Limits limits_;

  // Report side only.
  bool started_ = false;
  WalkAhead::Folder* current_ = nullptr;
  int32_t next_file_ = 0;     // index in current_->files of the next digest taken
  int32_t ranged_until_ = 0;  // files before this are digested or in ranges made
  int32_t ranged_entry_ = 0;  // the entry of the file ranged_until_ counts to
  FolderHandle here_;         // current_ opened on this thread, for digests made here
  bool here_open_ = false;
  FolderListing missing_;

  std::unique_ptr<WalkAhead> ahead_;
  std::unique_ptr<engine::OrderedRing<Range>> ranges_;
  engine::Engine engine_;  // last: stopped and joined before anything above goes away
};
