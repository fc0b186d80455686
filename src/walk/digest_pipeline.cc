// The digest pipeline on the engine: folder tasks list and digest small folders whole, ranges
// take the rest of a large one, and the report side takes the results in order.
#include "digest_pipeline.h"

#include <algorithm>
#include <new>

#include "digest_report.h"

namespace {

// How often a terminal's progress line is refreshed while the walk waits for a file.
constexpr int kLiveIntervalMs = 100;
// A range holds about this many bytes, at most this many files; a file this long or longer
// (where the listing knows its size) is a range of its own, read ahead, with its progress shown.
constexpr uint64_t kRangeBytes = 2ull << 20;
constexpr int32_t kRangeFiles = 64;
constexpr uint64_t kAlone = kChunkSize;
// Ranges handed over at once.
constexpr uint32_t kRangeBatch = 4;

bool unstated(const FolderListing& listing, int32_t k) {
  return (listing.entry(k).flags & FolderListing::kUnstated) != 0;
}

// An entry listed without its details takes them from its open or, where that failed, from a
// look at it; one that cannot even be looked at shows as the listing shows what it cannot look
// at: its folder's listing typed it a regular file, so a file that could not be opened, of no
// size or date (its name's hidden letter kept).
void settle_facts(FileSystem& fs, const FolderHandle& open, const DirEntry& entry,
                  const DigestResult& result, FolderListing* listing, int32_t k) {
  if (!unstated(*listing, k)) return;
  FileFacts facts = result.facts;
  if (!facts.known && !fs.stat_in(open, entry, &facts)) {
    const uint32_t hidden = listing->entry(k).attributes & ATTR_HIDDEN;
    facts = FileFacts();
    facts.attributes = hidden;
  }
  listing->set_facts(k, facts);
}

}  // namespace

// A worker's progress sink: records how far the range's current file has come.
class DigestPipeline::RangeProgress : public ProgressSink {
 public:
  explicit RangeProgress(Range& range) : range_(range) {}
  void file_started(const std::string&, DigestKind) override {
    range_.opened.store(true, std::memory_order_relaxed);
  }
  void chunk_done(uint64_t, uint64_t size, DigestKind) override {
    range_.size.store(size, std::memory_order_relaxed);
    range_.chunks_done.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  Range& range_;
};

// What the live progress line needs while the report side waits for one file.
struct DigestPipeline::Waiting {
  DigestPipeline* pipeline;
  const std::string* shown;
  Range* range;
  int32_t index;
  bool started_shown;
};

DigestPipeline::DigestPipeline(RunContext& run, ProgressPrinter* progress, unsigned workers,
                               const Limits& limits)
    : run_(run),
      progress_(progress),
      kind_(digest_kind(run.options)),
      limits_(limits),
      engine_(workers < 1 ? 1 : workers) {
  // Without digests a listing needs every detail: nothing else would give them.
  ahead_ = std::make_unique<WalkAhead>(engine_, *run.fs, &run.unlisted, run.options.recurse,
                                       !run.options.calc_hash, limits.folders,
                                       static_cast<WalkAhead::Extra*>(this));
  ranges_ = std::make_unique<engine::OrderedRing<Range>>(engine_, limits.ranges, kRangeBatch);
}

DigestPipeline::~DigestPipeline() {
  if (here_open_) run_.fs->close_folder(&here_);
}

bool DigestPipeline::start(const NativePath& native) {
  started_ = true;
  if (engine_.workers() == 0) return false;
  ahead_->start(native);
  return true;
}

// --- Workers ---------------------------------------------------------------------------------

// Digests entry k of the open folder and, where the listing left them out, takes its details
// from what the open (or a look, when it failed) found.
DigestResult DigestPipeline::digest_one(const FolderHandle& open, FolderListing& listing, int32_t k,
                                        engine::WorkerKit& kit, ProgressSink* sink) {
  DirEntry entry;
  listing.names_of(k, &entry);
  DigestResult result = digest_in(*run_.fs, open, entry, std::string(), kind_, kit.buffer.data(),
                                  &kit, /*among_workers=*/true, sink, run_.options.log_times);
  settle_facts(*run_.fs, open, entry, result, &listing, k);
  return result;
}

// A folder's own task digests its files while they are small: the first that is long (where
// its size is known), or the files and bytes beyond the bounds, are left to ranges.
void DigestPipeline::listed(WalkAhead::Folder& folder, const FolderHandle& open,
                            engine::WorkerKit& kit) {
  if (!run_.options.calc_hash) return;
  FolderListing& listing = folder.listing;
  folder.digests.reserve(
      std::min<size_t>(static_cast<size_t>(listing.count()), limits_.inline_files));
  try {
    for (int32_t k = 0; k < listing.count(); folder.digested_entries = ++k) {
      if (!listing.is_readable_file(k)) continue;
      if (static_cast<uint32_t>(folder.digested) >= limits_.inline_files ||
          folder.digested_bytes >= limits_.inline_bytes) {
        break;
      }
      if (!unstated(listing, k) && listing.entry(k).size >= kAlone) break;
      folder.digests.push_back(digest_one(open, listing, k, kit, nullptr));
      folder.digested_bytes += folder.digests.back().size;
      ++folder.digested;
    }
  } catch (const std::bad_alloc&) {
    // What is left goes to ranges, and from there, short of memory again, to the report side.
  }
}

void DigestPipeline::Range::run(engine::WorkerKit& kit) {
  ran_until = first;
  try {
    FolderHandle open;
    owner->run_.fs->open_folder(folder->native, &open);
    struct Closer {
      FileSystem& fs;
      FolderHandle& open;
      ~Closer() { fs.close_folder(&open); }
    } closer{*owner->run_.fs, open};
    RangeProgress sink(*this);
    FolderListing& listing = folder->listing;
    int32_t i = first;
    for (int32_t k = first_entry; k < end_entry; ++k) {
      if (!listing.is_readable_file(k)) continue;
      opened.store(false, std::memory_order_relaxed);
      chunks_done.store(0, std::memory_order_relaxed);
      current.store(i, std::memory_order_relaxed);
      results[static_cast<size_t>(i - first)] = owner->digest_one(open, listing, k, kit, &sink);
      ran_until = ++i;
    }
  } catch (const std::bad_alloc&) {
  }
}

// --- Report side -----------------------------------------------------------------------------

// The current folder's files not yet in ranges go into ranges while the ring has room: about
// kRangeBytes each where sizes are known, else as many files as the folder's own task found to
// make about that many bytes.
void DigestPipeline::make_ranges() {
  WalkAhead::Folder& folder = *current_;
  const FolderListing& listing = folder.listing;
  const int32_t count = listing.count();
  int32_t per_range = kRangeFiles;
  if (folder.digested > 0) {
    const uint64_t average = folder.digested_bytes / static_cast<uint64_t>(folder.digested);
    per_range = static_cast<int32_t>(
        std::max<uint64_t>(1, std::min<uint64_t>(kRangeFiles, kRangeBytes / (average + 1))));
  }
  // Entries that are no files to read belong to no range.
  while (ranged_entry_ < count && !listing.is_readable_file(ranged_entry_)) ++ranged_entry_;
  while (ranged_entry_ < count && !ranges_->full()) {
    Range& range = ranges_->make();
    range.owner = this;
    range.folder = &folder;
    range.first = ranged_until_;
    range.first_entry = ranged_entry_;
    int32_t end = ranged_until_;
    int32_t k = ranged_entry_;
    uint64_t bytes = 0;
    for (; k < count && end - range.first < per_range; ++k) {
      if (!listing.is_readable_file(k)) continue;
      if (unstated(listing, k)) {
        ++end;
        continue;
      }
      const uint64_t size = listing.entry(k).size;
      if (end > range.first && (size >= kAlone || bytes + size > kRangeBytes)) break;
      ++end;
      bytes += size;
      if (size >= kAlone) {
        ++k;
        break;
      }
    }
    range.end = end;
    range.end_entry = k;
    range.results.resize(static_cast<size_t>(end - range.first));
    ranged_until_ = end;
    ranged_entry_ = k;
    while (ranged_entry_ < count && !listing.is_readable_file(ranged_entry_)) ++ranged_entry_;
    ranges_->made();
  }
  ranges_->hand_over();
}

const FolderListing& DigestPipeline::take_listing(const NativePath& native) {
  // The first call names the start folder, where the workers were not set going before.
  if (!started_) start(native);
  if (here_open_) {
    run_.fs->close_folder(&here_);
    here_open_ = false;
  }
  current_ = engine_.workers() > 0 ? ahead_->next() : nullptr;
  if (current_ == nullptr) {
    // Every folder the walk reaches is listed ahead; running out would be a bug. An empty
    // listing keeps the walk going rather than hanging it.
    missing_.clear();
    missing_.status = ListStatus::cannot_open;
    return missing_;
  }
  next_file_ = 0;
  ranged_until_ = current_->digested;
  ranged_entry_ = current_->digested_entries;
  if (run_.options.calc_hash && !current_->listed_here && current_->listing.has_entries()) {
    make_ranges();
  }
  return current_->listing;
}

void DigestPipeline::release_listing() {}

// Digested here, as the walk on its own digests it: the same result and progress lines.
DigestResult DigestPipeline::digest_here(const std::string& shown, int32_t k) {
  WalkAhead::Folder& folder = *current_;
  if (folder.listed_here) {
    return digest_file(*run_.fs, folder.listing.child_native(*run_.fs, folder.native, k), shown,
                       kind_, run_.read_buffer, progress_, run_.options.log_times);
  }
  if (!here_open_) {
    run_.fs->open_folder(folder.native, &here_);
    here_open_ = true;
  }
  DirEntry entry;
  folder.listing.names_of(k, &entry);
  DigestResult result = digest_in(*run_.fs, here_, entry, shown, kind_, run_.read_buffer, nullptr,
                                  false, progress_, run_.options.log_times);
  settle_facts(*run_.fs, here_, entry, result, &folder.listing, k);
  return result;
}

DigestResult DigestPipeline::take_digest(const std::string& shown, const FolderListing&,
                                         const NativePath&, int32_t k) {
  WalkAhead::Folder& folder = *current_;
  const int32_t index = next_file_++;
  if (folder.listed_here) return digest_here(shown, k);
  if (index < folder.digested) {
    const DigestResult& result = folder.digests[static_cast<size_t>(index)];
    replay_progress(shown, result);
    return result;
  }
  if (!ranges_->oldest_handed()) make_ranges();
  // The ring's oldest is this file's range: ranges are made and taken in the files' order.
  Range* range = &ranges_->peek_oldest();
  const bool live = progress_ != nullptr && run_.console->is_terminal();
  Waiting waiting{this, &shown, range, index, false};
  ranges_->oldest(live ? &DigestPipeline::show_live_progress : nullptr, &waiting, kLiveIntervalMs);
  DigestResult result;
  if (index < range->ran_until) {
    result = range->results[static_cast<size_t>(index - range->first)];
    replay_progress(shown, result);
  } else {
    result = digest_here(shown, k);
  }
  if (index + 1 == range->end) {
    ranges_->pop();
    make_ranges();
  }
  return result;
}

void DigestPipeline::show_live_progress(void* context) {
  Waiting& w = *static_cast<Waiting*>(context);
  DigestPipeline& self = *w.pipeline;
  Range& range = *w.range;
  if (range.current.load(std::memory_order_relaxed) != w.index) return;
  if (!range.opened.load(std::memory_order_relaxed)) return;
  if (!w.started_shown) {
    self.progress_->file_started(*w.shown, self.kind_);
    w.started_shown = true;
  }
  const uint64_t chunks = range.chunks_done.load(std::memory_order_relaxed);
  const uint64_t size = range.size.load(std::memory_order_relaxed);
  if (chunks > 0 && size > 0)
    self.progress_->chunk_done((chunks - 1) * kChunkSize, size, self.kind_);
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
