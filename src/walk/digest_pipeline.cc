// The digest pipeline: planner, workers and the report side's end of both queues.
#include "digest_pipeline.h"

#include <chrono>
#include <cstddef>

#include "digest_report.h"

namespace {

// How often a terminal's progress line is refreshed while the walk waits for a file.
constexpr std::chrono::milliseconds kLiveInterval(100);

// Size from which a worker reads a file on a second thread while it hashes.
constexpr uint64_t kReadAheadFrom = 16 * kChunkSize;

// Jobs queued, and results handed back, under one taking of the lock; most a worker takes.
constexpr size_t kQueueBatch = 32;
constexpr uint64_t kWorkerBatch = 16;

}  // namespace

// A worker's progress sink: records how far the job has come.
class DigestPipeline::JobProgress : public ProgressSink {
 public:
  explicit JobProgress(Job& job) : job_(job) {}
  void file_started(const std::string&, DigestKind) override {
    job_.opened.store(true, std::memory_order_relaxed);
  }
  void chunk_done(uint64_t, uint64_t, DigestKind) override {
    job_.chunks_done.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  Job& job_;
};

DigestPipeline::DigestPipeline(RunContext& run, ProgressPrinter* progress, unsigned workers)
    : DigestPipeline(run, progress, workers, Limits()) {}

DigestPipeline::DigestPipeline(RunContext& run, ProgressPrinter* progress, unsigned workers,
                               const Limits& limits)
    : run_(run),
      progress_(progress),
      worker_count_(workers < 1 ? 1 : workers),
      limits_(limits),
      kind_(digest_kind(run.options)),
      ring_(std::make_unique<Job[]>(limits.jobs)) {}

DigestPipeline::~DigestPipeline() { stop(); }

void DigestPipeline::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  planner_wakes_.notify_all();
  workers_wake_.notify_all();
  if (planner_.joinable()) planner_.join();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

// --- Planner ---------------------------------------------------------------------------------

bool DigestPipeline::wait_for_listing_room() {
  std::unique_lock<std::mutex> lock(mutex_);
  // With nothing waiting to be taken the report side needs this very listing, whatever its size.
  const auto full = [this] {
    return !listings_.empty() &&
           (entries_ahead_ >= limits_.entries || listings_ahead_ >= limits_.listings);
  };
  if (full() && !stopping_) {
    planner_waits_.store(true);
    planner_wakes_.wait(lock, [&] { return stopping_ || !full(); });
    planner_waits_.store(false);
  }
  return !stopping_;
}

bool DigestPipeline::queue_jobs(std::vector<std::pair<NativePath, uint64_t>>* batch, bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t queued = 0;
  size_t taken = 0;
  for (auto& item : *batch) {
    const uint64_t size = item.second;
    const auto full = [&] {
      const uint64_t ahead = pushed_.load(std::memory_order_relaxed) - consumed_;
      return ahead >= limits_.jobs ||
             (ahead >= worker_count_ && bytes_ahead_ + size > limits_.bytes);
    };
    if (full() && !stopping_) {
      if (!wait) break;
      // What is queued already goes to work before this thread sleeps.
      if (queued > 0 && idle_workers_ > 0) workers_wake_.notify_all();
      queued = 0;
      planner_waits_.store(true);
      planner_wakes_.wait(lock, [&] { return stopping_ || !full(); });
      planner_waits_.store(false);
    }
    if (stopping_) return false;
    const uint64_t at = pushed_.load(std::memory_order_relaxed);
    Job& job = ring_[at % limits_.jobs];
    job.path = std::move(item.first);
    job.size = size;
    job.done.store(false, std::memory_order_relaxed);
    job.opened.store(false, std::memory_order_relaxed);
    job.chunks_done.store(0, std::memory_order_relaxed);
    pushed_.store(at + 1, std::memory_order_release);
    bytes_ahead_ += size;
    ++queued;
    ++taken;
  }
  if (queued > 0 && idle_workers_ > 0) {
    if (queued > 1) {
      workers_wake_.notify_all();
    } else {
      workers_wake_.notify_one();
    }
  }
  batch->erase(batch->begin(), batch->begin() + static_cast<std::ptrdiff_t>(taken));
  return true;
}

void DigestPipeline::plan(NativePath start) {
  FileSystem& fs = *run_.fs;
  FolderLister lister(fs, &run_.unlisted);
  // Folders still to be listed, the next one last: a folder's sub-folders go on in reverse
  // name order, so the walk's depth-first order comes off the top.
  NamePool stack{false};
  stack.append(start.c_str(), start.size(), nullptr, 0);
  while (stack.count() > 0) {
    const NativePath native = stack.name(stack.count() - 1);
    stack.truncate(stack.count() - 1);
    if (!wait_for_listing_room()) return;
    auto listing = std::make_shared<FolderListing>();
    // Files are queued while the folder is still being listed, so that the workers start on a
    // large folder at once, but only while there is room: the walk can free none before it has
    // the listing. What does not fit is queued once the listing is out, waiting for room then.
    // Queued a few at a time, so that the lock is taken once per batch, not once per file.
    std::vector<std::pair<NativePath, uint64_t>> batch;
    int32_t considered = 0;  // entries before this one are queued or in `batch`
    bool room = run_.options.calc_hash;
    const auto on_entry = [&](int32_t k) {
      if (!room) return;
      considered = k + 1;
      if (!listing->is_readable_file(k)) return;
      batch.emplace_back(listing->child_native(fs, native, k), listing->entry(k).size);
      if (batch.size() >= kQueueBatch) {
        if (!queue_jobs(&batch, false)) return;
        room = batch.empty();
      }
    };
    lister.list(native, listing.get(), on_entry);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listings_.push_back(listing);
      entries_ahead_ += static_cast<uint64_t>(listing->count());
      ++listings_ahead_;
      if (report_waits_.load()) report_wakes_.notify_one();
    }
    if (run_.options.calc_hash) {
      for (int32_t k = considered; k < listing->count(); ++k) {
        if (!listing->is_readable_file(k)) continue;
        batch.emplace_back(listing->child_native(fs, native, k), listing->entry(k).size);
        if (batch.size() >= kQueueBatch && !queue_jobs(&batch, true)) return;
      }
      if (!batch.empty() && !queue_jobs(&batch, true)) return;
    }
    if (run_.options.recurse) {
      for (auto at = listing->folder_places.rbegin(); at != listing->folder_places.rend(); ++at) {
        const NativePath child = listing->child_native(fs, native, *at);
        stack.append(child.c_str(), child.size(), nullptr, 0);
      }
    }
  }
}

// --- Workers ---------------------------------------------------------------------------------

void DigestPipeline::work() {
  // One buffer for the files read on demand; the read-ahead ones only once a long file comes,
  // so that a tree of small files costs each worker one buffer.
  ReadBuffer buffer;
  buffer.allocate();
  ReadAheadBuffers buffers;
  bool buffers_allocated = false;
  for (;;) {
    uint64_t first = 0, end = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto queued = [this] { return pushed_.load(std::memory_order_relaxed) - taken_; };
      if (queued() == 0 && !stopping_) {
        ++idle_workers_;
        workers_wake_.wait(lock, [&] { return stopping_ || queued() > 0; });
        --idle_workers_;
      }
      if (stopping_) return;
      // A share of what is queued, in order, so that the lock is not taken once per tiny file;
      // small enough that the other workers keep something to do.
      uint64_t share = queued() / (2 * worker_count_);
      share = share < 1 ? 1 : (share > kWorkerBatch ? kWorkerBatch : share);
      first = taken_;
      end = taken_ += share;
    }
    for (uint64_t n = first; n < end; ++n) {
      // The slot stays this job's until the report side has taken its result.
      Job& job = ring_[n % limits_.jobs];
      JobProgress sink(job);
      // Other workers already overlap reading with hashing; a reader thread of its own pays off
      // only where a file is long enough to amortise starting it.
      if (job.size >= kReadAheadFrom) {
        if (!buffers_allocated) buffers.allocate();
        buffers_allocated = true;
        job.result = digest_file_reading_ahead(*run_.fs, job.path, std::string(), kind_, buffers,
                                               &sink, run_.options.log_times);
      } else {
        job.result = digest_file(*run_.fs, job.path, std::string(), kind_, buffer.data(), &sink,
                                 run_.options.log_times);
      }
      job.done.store(true);
      // The report side checks `done` after announcing that it waits, so one of the two sees
      // the other; the lock makes sure it is asleep before it is woken.
      if (report_waits_.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        report_wakes_.notify_one();
      }
    }
  }
}

// --- Report side -----------------------------------------------------------------------------

const FolderListing& DigestPipeline::take_listing(const NativePath& native) {
  if (!planner_.joinable()) {
    planner_ = std::thread([this, native] {
      plan(native);
      std::lock_guard<std::mutex> lock(mutex_);
      planner_done_ = true;
      report_wakes_.notify_one();
    });
    if (run_.options.calc_hash) {
      for (unsigned i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { work(); });
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  report_waits_.store(true);
  report_wakes_.wait(lock, [this] { return !listings_.empty() || planner_done_; });
  report_waits_.store(false);
  if (listings_.empty()) {
    // The planner lists every folder the walk reaches; running out would be a bug. An empty
    // listing keeps the walk going rather than hanging it.
    auto missing = std::make_shared<FolderListing>();
    missing->status = ListStatus::cannot_open;
    current_ = missing;
    current_queued_ = false;
    return *current_;
  }
  current_ = std::move(listings_.front());
  current_queued_ = true;
  listings_.pop_front();
  return *current_;
}

void DigestPipeline::release_listing() {
  publish_consumed();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_queued_) {
      entries_ahead_ -= static_cast<uint64_t>(current_->count());
      --listings_ahead_;
    }
    if (planner_waits_.load()) planner_wakes_.notify_one();
  }
  current_.reset();
}

void DigestPipeline::publish_consumed() {
  if (unpublished_ == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  consumed_ += unpublished_;
  bytes_ahead_ -= unpublished_bytes_;
  unpublished_ = 0;
  unpublished_bytes_ = 0;
  if (planner_waits_.load()) planner_wakes_.notify_one();
}

DigestResult DigestPipeline::take_digest(const std::string& shown, const FolderListing&,
                                         const NativePath&, int32_t) {
  Job& job = ring_[next_result_ % limits_.jobs];
  // The walk can ask for a file of a listing before the planner has queued it: until then the
  // slot still holds an older job.
  const auto ready = [&] {
    return next_result_ < pushed_.load(std::memory_order_acquire) && job.done.load();
  };
  if (!ready()) {
    // Room for the planner first: it may be waiting for it to queue this very file.
    publish_consumed();
    const bool live = progress_ != nullptr && run_.console->is_terminal();
    bool started_shown = false;
    std::unique_lock<std::mutex> lock(mutex_);
    report_waits_.store(true);
    while (!ready()) {
      if (!live) {
        report_wakes_.wait(lock, ready);
      } else if (!report_wakes_.wait_for(lock, kLiveInterval, ready)) {
        lock.unlock();
        show_live_progress(shown, job, &started_shown);
        lock.lock();
      }
    }
    report_waits_.store(false);
  }
  const DigestResult result = job.result;
  job.path.clear();
  ++next_result_;
  ++unpublished_;
  unpublished_bytes_ += job.size;
  if (unpublished_ >= kQueueBatch || planner_waits_.load()) publish_consumed();
  replay_progress(shown, result);
  return result;
}

void DigestPipeline::show_live_progress(const std::string& shown, Job& job, bool* started_shown) {
  // Not queued yet: the slot is not this file's.
  if (next_result_ >= pushed_.load(std::memory_order_acquire)) return;
  if (!job.opened.load(std::memory_order_relaxed)) return;
  if (!*started_shown) {
    progress_->file_started(shown, kind_);
    *started_shown = true;
  }
  const uint64_t chunks = job.chunks_done.load(std::memory_order_relaxed);
  if (chunks > 0 && job.size > 0) progress_->chunk_done((chunks - 1) * kChunkSize, job.size, kind_);
}

// The lines the file's own reading would have shown: its start, then one per full chunk hashed.
// A terminal shows only the latest of them, so it is given the first and the last.
void DigestPipeline::replay_progress(const std::string& shown, const DigestResult& result) {
  if (progress_ == nullptr || result.status == DigestStatus::cannot_open) return;
  progress_->file_started(shown, kind_);
  const uint64_t size = result.size;
  uint64_t end = size == 0 ? 0 : (size - 1) / kChunkSize * kChunkSize;
  if (result.status == DigestStatus::short_chunk) end = result.failed_at;
  if (end == 0) return;
  uint64_t offset = run_.console->is_terminal() ? end - kChunkSize : 0;
  for (; offset < end; offset += kChunkSize) progress_->chunk_done(offset, size, kind_);
}
