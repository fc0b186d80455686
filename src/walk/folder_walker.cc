// The folder walk. Per folder: the folder-open line, the directory change of -y, the listing
// (closed before anything else happens, so no descriptor stays open per level), the entries'
// digests in the order the file system gave them, the sorted sub-folder and file lines, the
// TOTAL line's place, then the sub-folders, each one's total written back into its line. A
// failed write of the report or the timing log ends the walk where it is.
#include "folder_walker.h"

#include <cstring>
#include <new>

#include "digest_report.h"
#include "report/format.h"

// Lists each folder when the walk reaches it and digests each file when its turn comes.
class FolderWalker::InlineFeed : public WalkFeed {
 public:
  InlineFeed(RunContext& run, ProgressPrinter* progress)
      : run_(run), progress_(progress), lister_(*run.fs, &run.unlisted) {
    // Buffers that cannot be had leave the reading to this thread: the same reads.
    if (run.read_ahead && run.options.calc_hash) {
      try {
        ahead_.allocate();
        reads_ahead_ = true;
      } catch (const std::bad_alloc&) {
        ahead_ = ReadAheadBuffers();
      }
    }
  }

  const FolderListing& take_listing(const NativePath& native) override {
    lister_.list(native, &listing_);
    return listing_;
  }
  void release_listing() override {}
  DigestResult take_digest(const std::string& shown, const FolderListing& listing,
                           const NativePath& folder, int32_t k) override {
    const NativePath native = listing.child_native(*run_.fs, folder, k);
    if (reads_ahead_) {
      return digest_file_reading_ahead(*run_.fs, native, shown, digest_kind(run_.options), ahead_,
                                       progress_, run_.options.log_times);
    }
    return digest_file(*run_.fs, native, shown, digest_kind(run_.options), run_.read_buffer,
                       progress_, run_.options.log_times);
  }

 private:
  RunContext& run_;
  ProgressPrinter* progress_;
  FolderLister lister_;
  FolderListing listing_;  // one at a time, its storage kept from folder to folder
  ReadAheadBuffers ahead_;
  bool reads_ahead_ = false;
};

FolderWalker::FolderWalker(RunContext& run, ProgressPrinter* progress, WalkFeed* feed)
    : run_(run), progress_(progress) {
  if (feed == nullptr) {
    own_feed_ = std::make_unique<InlineFeed>(run, progress);
    feed = own_feed_.get();
  }
  feed_ = feed;
}

FolderWalker::~FolderWalker() = default;

uint64_t FolderWalker::walk(const std::string& start) {
  const std::string shown = run_.fs->shown_folder_path(start);
  return scan(shown, run_.fs->native_path(start));
}

uint64_t FolderWalker::process_entries(const FolderListing& listing, const std::string& shown,
                                       const NativePath& native) {
  uint64_t total = 0;
  const int32_t n = listing.count();
  digests_.resize(static_cast<size_t>(n));
  for (int32_t k = 0; k < n && !run_.output_failed(); ++k) {
    const FolderListing::Entry& e = listing.entry(k);
    Digest& digest = digests_[static_cast<size_t>(k)];
    digest.state = kNoDigest;
    const char* name = listing.names.name(k);
    const size_t length = std::strlen(name);
    const bool line_break = has_line_break(name, length);
    if (line_break || (e.flags & FolderListing::kNotInCodePage)) {
      run_.fs->join_shown(&path_, shown, name);
      if (line_break) {
        run_.report->error_name_line_break(path_);
      } else {
        run_.report->error_name_code_page(path_);
      }
      run_.counters.add_error();
    }
    if (listing.is_folder(k)) {
      run_.counters.add_folder();
      continue;
    }
    run_.counters.add_file();
    if (run_.options.calc_hash) {
      run_.fs->join_shown(&path_, shown, name);
      // An entry that is not readable (a FIFO, a device) is reported as not opened untouched.
      DigestResult result;
      if (listing.is_readable_file(k)) result = feed_->take_digest(path_, listing, native, k);
      const bool ok = report_digest(run_, path_, result);
      if (ok) std::memcpy(digest.bytes, result.digest, sizeof digest.bytes);
      digest.state = ok ? kDigested : kDigestFailed;
    }
    total = saturating_add(total, e.size);
    run_.counters.megabytes_done += static_cast<double>(static_cast<uint32_t>(e.size)) / 1048576.0 +
                                    static_cast<double>(e.size >> 32) * 4096.0;
  }
  return total;
}

void FolderWalker::write_entry(const FolderListing& listing, int32_t k,
                               std::vector<ReportPosition>* positions) {
  static const uint8_t kFailed[20] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const FolderListing::Entry& e = listing.entry(k);
  const Digest& digest = digests_[static_cast<size_t>(k)];
  ReportEntry line;
  line.name = listing.names.name(k);
  line.name_length = std::strlen(line.name);
  line.folder = listing.is_folder(k);
  line.attributes = e.attributes;
  line.size = e.size;
  e.get_date(&line.modified);
  if (digest.state == kDigested) line.digest = digest.bytes;
  if (digest.state == kDigestFailed) line.digest = kFailed;
  const ReportPosition at = run_.report->entry(line);
  if (positions != nullptr) positions->push_back(at);
}

// Opens the folder's block: its open line, and the change into it with -y. True where a failed
// change laid the TOTAL line's place at once (stored reports show it so); a folder that then
// lists writes its lines over it, one that does not keeps it.
bool FolderWalker::enter_folder(const std::string& shown, const NativePath& native) {
  run_.report->folder_open(shown);
  if (run_.options.change_dir && !run_.fs->change_dir(native)) {
    run_.counters.add_error();
    run_.report->error_go_to_dir(shown);
    return run_.options.recurse;
  }
  return false;
}

// Writes the entry lines, sub-folders first in their sorted order; with recursion each
// sub-folder is pushed with its entry line's position, for the walk below and its write-back.
void FolderWalker::write_entries(const FolderListing& listing, const std::string& shown,
                                 const NativePath& native) {
  const bool recurse = run_.options.recurse;
  for (int32_t k : listing.folder_places) {
    if (recurse) {
      run_.fs->join_shown(&path_, shown, listing.names.name(k));
      pending_shown_.append(path_.c_str(), path_.size());
      const NativePath child = listing.child_native(*run_.fs, native, k);
      pending_native_.append(child.c_str(), child.size());
    }
    write_entry(listing, k, recurse ? &pending_positions_ : nullptr);
  }
  for (int32_t k : listing.file_places) write_entry(listing, k, nullptr);
}

// Walks the sub-folders pushed above `depth`, writes each one's total back into its entry line
// and pops them; returns their sum.
uint64_t FolderWalker::walk_sub_folders(int32_t depth) {
  ReportWriter& report = *run_.report;
  uint64_t total = 0;
  const int32_t end = pending_shown_.count();
  for (int32_t j = depth; j < end && !run_.output_failed(); ++j) {
    if (!report.saves_to_file()) run_.console->write("\n", 1);
    // Copies: the pools move when the walk below pushes onto them.
    const std::string child_shown = pending_shown_.name(j);
    const NativePath child_native_path = pending_native_.name(j);
    const uint64_t child = scan(child_shown, child_native_path);
    if (report.saves_to_file() && !run_.options.calc_hash && progress_ != nullptr) {
      progress_->megabytes_listed();
    }
    report.patch_folder_size(pending_positions_[static_cast<size_t>(j)], child);
    total = saturating_add(total, child);
  }
  pending_shown_.truncate(depth);
  pending_native_.truncate(depth);
  pending_positions_.resize(static_cast<size_t>(depth));
  return total;
}

uint64_t FolderWalker::scan(const std::string& shown, const NativePath& native) {
  const RunOptions& options = run_.options;
  ReportWriter& report = *run_.report;
  const bool placeholder_laid = enter_folder(shown, native);

  const FolderListing& listing = feed_->take_listing(native);
  if (listing.status != ListStatus::complete) {
    run_.counters.add_error();
    report.error_listing_dir(shown);
  }
  if (!listing.has_entries()) {
    feed_->release_listing();
    if (!options.terse) {
      report.append_total(0);
    } else if (placeholder_laid) {
      report.reserve_total();
    }
    return 0;
  }

  uint64_t total = process_entries(listing, shown, native);
  if (run_.output_failed()) {
    // A failed write ends the run: nothing more of it could be kept.
    feed_->release_listing();
    return total;
  }
  const int32_t depth = pending_shown_.count();
  write_entries(listing, shown, native);
  feed_->release_listing();

  if (!options.recurse) {
    report.append_total(total);
    return total;
  }
  // The folder's TOTAL is known only after its sub-folders: hold its place.
  const ReportPosition total_at = report.reserve_total();
  total = saturating_add(total, walk_sub_folders(depth));
  report.write_total(total_at, total);
  return total;
}
