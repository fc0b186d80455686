// The digest pipeline on the engine: the planner's hook queues jobs, workers digest them with
// their own buffers, and the report side takes the results in order.
#include "digest_pipeline.h"

#include <new>

#include "digest/reading_plan.h"
#include "digest_report.h"

namespace {

// How often a terminal's progress line is refreshed while the walk waits for a file.
constexpr int kLiveIntervalMs = 100;

// Files queued under one go while their folder is still being listed.
constexpr size_t kQueueBatch = 32;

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

// What the live progress line needs while the report side waits for one job.
struct DigestPipeline::Waiting {
  DigestPipeline* pipeline;
  const std::string* shown;
  Job* job;
  bool started_shown;
};

DigestPipeline::DigestPipeline(RunContext& run, ProgressPrinter* progress, unsigned workers,
                               const Limits& limits)
    : run_(run),
      progress_(progress),
      kind_(digest_kind(run.options)),
      slots_(std::make_unique<Job[]>(limits.jobs)),
      engine_(*run.fs, workers < 1 ? 1 : workers, limits) {
  engine_.set_runner(this);
}

DigestPipeline::~DigestPipeline() = default;

bool DigestPipeline::start(const NativePath& native) {
  started_ = true;
  if (engine_.workers() == 0) return false;
  return engine_.plan(native, run_.options.recurse, &run_.unlisted, this);
}

// --- Planner ---------------------------------------------------------------------------------

bool DigestPipeline::queue_jobs(bool wait) {
  sizes_.clear();
  for (const auto& item : batch_) sizes_.push_back(item.second);
  size_t taken = 0;
  uint64_t end = 0;
  while (taken < batch_.size()) {
    uint64_t first = 0;
    const size_t got =
        engine_.reserve_jobs(batch_.size() - taken, sizes_.data() + taken, wait, &first);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      auto& item = batch_[taken + i];
      Job& job = slots_[(first + i) % engine_.job_capacity()];
      job.path = std::move(item.first);
      job.size = item.second;
      job.opened.store(false, std::memory_order_relaxed);
      job.chunks_done.store(0, std::memory_order_relaxed);
    }
    taken += got;
    end = first + got;
    if (!wait) break;
  }
  if (end > 0) engine_.publish_jobs(end);
  const bool all = taken == batch_.size();
  batch_.erase(batch_.begin(), batch_.begin() + static_cast<std::ptrdiff_t>(taken));
  return all || !wait;
}

// Files are queued while the folder is still being listed, so that the workers start on a
// large folder at once, but only while there is room: the walk can free none before it has the
// listing. What does not fit is queued once the listing is out, waiting for room then.
void DigestPipeline::entry_listed(const FolderListing& listing, const NativePath& folder,
                                  int32_t k) {
  if (!run_.options.calc_hash || !room_) return;
  considered_ = k + 1;
  if (!listing.is_readable_file(k)) return;
  batch_.emplace_back(listing.child_native(*run_.fs, folder, k), listing.entry(k).size);
  if (batch_.size() >= kQueueBatch) {
    queue_jobs(false);
    room_ = batch_.empty();
  }
}

bool DigestPipeline::listed(const FolderListing& listing, const NativePath& folder) {
  bool going = true;
  if (run_.options.calc_hash) {
    for (int32_t k = considered_; k < listing.count() && going; ++k) {
      if (!listing.is_readable_file(k)) continue;
      batch_.emplace_back(listing.child_native(*run_.fs, folder, k), listing.entry(k).size);
      if (batch_.size() >= kQueueBatch) going = queue_jobs(true);
    }
    if (going && !batch_.empty()) going = queue_jobs(true);
  }
  batch_.clear();
  considered_ = 0;
  room_ = true;
  return going;
}

// --- Workers ---------------------------------------------------------------------------------

void DigestPipeline::run_job(uint64_t number, engine::WorkerKit& kit) {
  // The slot stays this job's until the report side has taken its result.
  Job& job = slots_[number % engine_.job_capacity()];
  JobProgress sink(job);
  job.ran = false;
  try {
    const ReadingPlan plan = reading_plan(job.size, /*among_workers=*/true);
    if (plan == ReadingPlan::read_ahead && kit.ready_ahead()) {
      job.result = digest_file_reading_ahead(*run_.fs, job.path, std::string(), kind_,
                                             kit.ahead, &sink, run_.options.log_times);
    } else {
      job.result = digest_file(*run_.fs, job.path, std::string(), kind_, kit.buffer.data(),
                               &sink, run_.options.log_times);
    }
    job.ran = true;
  } catch (const std::bad_alloc&) {
  }
}

// --- Report side -----------------------------------------------------------------------------

const FolderListing& DigestPipeline::take_listing(const NativePath& native) {
  // The first call names the start folder, where the planner was not set going before.
  if (!started_) start(native);
  const engine::ListedFolder* folder = engine_.take_listing();
  if (folder == nullptr) {
    // The planner lists every folder the walk reaches; running out would be a bug. An empty
    // listing keeps the walk going rather than hanging it.
    missing_.clear();
    missing_.status = ListStatus::cannot_open;
    return missing_;
  }
  return folder->listing;
}

void DigestPipeline::release_listing() { engine_.release_listing(); }

DigestResult DigestPipeline::take_digest(const std::string& shown, const FolderListing&,
                                         const NativePath&, int32_t) {
  Job& job = slots_[next_result_ % engine_.job_capacity()];
  if (!engine_.job_done(next_result_)) {
    const bool live = progress_ != nullptr && run_.console->is_terminal();
    Waiting waiting{this, &shown, &job, false};
    engine_.wait_job(next_result_, live ? &DigestPipeline::show_live_progress : nullptr, &waiting,
                     kLiveIntervalMs);
  }
  DigestResult result;
  if (job.ran) {
    result = job.result;
    replay_progress(shown, result);
  } else {
    // Read here, as the walk on its own reads it: the same result and progress lines.
    result = digest_file(*run_.fs, job.path, shown, kind_, run_.read_buffer, progress_,
                         run_.options.log_times);
  }
  job.path.clear();
  engine_.job_taken(job.size);
  ++next_result_;
  return result;
}

void DigestPipeline::show_live_progress(void* context) {
  Waiting& w = *static_cast<Waiting*>(context);
  DigestPipeline& self = *w.pipeline;
  // Not queued yet: the slot is not this file's.
  if (!self.engine_.job_published(self.next_result_)) return;
  if (!w.job->opened.load(std::memory_order_relaxed)) return;
  if (!w.started_shown) {
    self.progress_->file_started(*w.shown, self.kind_);
    w.started_shown = true;
  }
  const uint64_t chunks = w.job->chunks_done.load(std::memory_order_relaxed);
  if (chunks > 0 && w.job->size > 0) {
    self.progress_->chunk_done((chunks - 1) * kChunkSize, w.job->size, self.kind_);
  }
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
