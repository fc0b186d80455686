// The folder walk. Per folder: the folder-open line, the directory change of -y, the listing
// (closed before anything else happens, so no descriptor stays open per level), the entries'
// digests in the order the file system gave them, the sorted sub-folder and file lines, the
// TOTAL line's place, then the sub-folders, each one's total written back into its line.
#include "folder_walker.h"

#include <cstring>

#include "file_digest.h"

class FolderWalker::Lister : public FolderVisitor {
 public:
  Lister(FolderWalker* walker, const NativePath& native) : walker_(walker), native_(native) {}

  bool opened(const FileId& id) override { return walker_->first_visit(id, native_); }

  void entry(DirEntry& e) override {
    Entry stored;
    stored.size = e.size;
    stored.year = e.modified.year;
    stored.month = static_cast<uint8_t>(e.modified.month);
    stored.day = static_cast<uint8_t>(e.modified.day);
    stored.hour = static_cast<uint8_t>(e.modified.hour);
    stored.minute = static_cast<uint8_t>(e.modified.minute);
    stored.second = static_cast<uint8_t>(e.modified.second);
    stored.flags = 0;
    if (e.attributes & ATTR_DIRECTORY) stored.flags |= kFolder;
    if (e.readable) stored.flags |= kReadable;
    if (e.name_issue == NameIssue::not_in_code_page) stored.flags |= kNotInCodePage;
    stored.attributes = e.attributes;
    stored.native = -1;
    if (!e.native_name.empty()) {
      stored.native = walker_->natives_.count();
      walker_->natives_.append(e.native_name.c_str(), e.native_name.size(), nullptr, 0);
    }
    walker_->names_.append(e.name.c_str(), e.name.size(), nullptr, 0);
    walker_->entries_.push_back(stored);
  }

 private:
  FolderWalker* walker_;
  const NativePath& native_;
};

FolderWalker::FolderWalker(RunContext& run, ProgressPrinter* progress)
    : run_(run), progress_(progress) {}

uint64_t FolderWalker::walk(const std::string& start) {
  const std::string shown = run_.fs->shown_folder_path(start);
  return scan(shown, run_.fs->native_path(start));
}

bool FolderWalker::first_visit(const FileId& id, const NativePath& native) {
  if (id.known) return visited_.insert(id).second;
  return visited_paths_.insert(native).second;
}

NativePath FolderWalker::child_native(const NativePath& folder, int32_t k) {
  DirEntry e;
  e.name = names_.name(k);
  if (entries_[static_cast<size_t>(k)].native >= 0) {
    e.native_name = natives_.name(entries_[static_cast<size_t>(k)].native);
  }
  return run_.fs->native_child(folder, e);
}

uint64_t FolderWalker::process_entries(const std::string& shown, const NativePath& native) {
  uint64_t total = 0;
  const int32_t n = names_.count();
  for (int32_t k = 0; k < n; ++k) {
    Entry& e = entries_[static_cast<size_t>(k)];
    const char* name = names_.name(k);
    const size_t length = std::strlen(name);
    const bool line_break = has_line_break(name, length);
    if (line_break || (e.flags & kNotInCodePage)) {
      run_.fs->join_shown(&path_, shown, name);
      if (line_break) {
        run_.report->error_name_line_break(path_);
      } else {
        run_.report->error_name_code_page(path_);
      }
      run_.counters.add_error();
    }
    if (e.flags & kFolder) {
      run_.counters.add_folder();
      folder_places_.push_back(k);
      continue;
    }
    run_.counters.add_file();
    file_places_.push_back(k);
    if (run_.options.calc_hash) {
      run_.fs->join_shown(&path_, shown, name);
      const bool ok = digest_and_report(run_, progress_, path_, child_native(native, k),
                                        (e.flags & kReadable) != 0, e.digest);
      e.flags |= ok ? kDigested : kDigestFailed;
    }
    total = saturating_add(total, e.size);
    run_.counters.megabytes_done += static_cast<double>(static_cast<uint32_t>(e.size)) / 1048576.0 +
                                    static_cast<double>(e.size >> 32) * 4096.0;
  }
  return total;
}

void FolderWalker::sort_places(std::vector<int32_t>* places) {
  if (places->size() > 1) {
    sort_name_index(names_, places->data(), 0, static_cast<int32_t>(places->size()) - 1);
  }
}

void FolderWalker::write_entry(int32_t k, std::vector<ReportPosition>* positions) {
  static const uint8_t kFailed[20] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const Entry& e = entries_[static_cast<size_t>(k)];
  ReportEntry line;
  line.name = names_.name(k);
  line.name_length = std::strlen(line.name);
  line.folder = (e.flags & kFolder) != 0;
  line.attributes = e.attributes;
  line.size = e.size;
  line.modified.year = e.year;
  line.modified.month = e.month;
  line.modified.day = e.day;
  line.modified.hour = e.hour;
  line.modified.minute = e.minute;
  line.modified.second = e.second;
  if (e.flags & kDigested) line.digest = e.digest;
  if (e.flags & kDigestFailed) line.digest = kFailed;
  const ReportPosition at = run_.report->entry(line);
  if (positions != nullptr) positions->push_back(at);
}

uint64_t FolderWalker::scan(const std::string& shown, const NativePath& native) {
  const RunOptions& options = run_.options;
  ReportWriter& report = *run_.report;
  report.folder_open(shown);

  // A failed change lays the TOTAL line's place at once, as the walk has always done; a folder
  // that then lists writes its lines over it, one that does not keeps it.
  bool placeholder_laid = false;
  if (options.change_dir && !run_.fs->change_dir(native)) {
    run_.counters.add_error();
    report.error_go_to_dir(shown);
    placeholder_laid = options.recurse;
  }

  names_.reset();
  natives_.reset();
  entries_.clear();
  folder_places_.clear();
  file_places_.clear();
  Lister lister(this, native);
  const ListStatus status = run_.fs->list_folder(native, &lister);
  if (status != ListStatus::complete) {
    run_.counters.add_error();
    report.error_listing_dir(shown);
  }
  if (status == ListStatus::cannot_open || status == ListStatus::refused) {
    if (!options.terse) {
      report.append_total(0);
    } else if (placeholder_laid) {
      report.reserve_total();
    }
    return 0;
  }

  uint64_t total = process_entries(shown, native);
  sort_places(&folder_places_);
  sort_places(&file_places_);

  // Sub-folders are pushed in their sorted order, each with its entry line's position.
  const int32_t depth = pending_shown_.count();
  for (int32_t k : folder_places_) {
    if (options.recurse) {
      run_.fs->join_shown(&path_, shown, names_.name(k));
      pending_shown_.append(path_.c_str(), path_.size(), nullptr, 0);
      const NativePath child = child_native(native, k);
      pending_native_.append(child.c_str(), child.size(), nullptr, 0);
    }
    write_entry(k, options.recurse ? &pending_positions_ : nullptr);
  }
  for (int32_t k : file_places_) write_entry(k, nullptr);

  if (!options.recurse) {
    report.append_total(total);
    return total;
  }
  // The folder's TOTAL is known only after its sub-folders: hold its place.
  const ReportPosition total_at = report.reserve_total();
  const int32_t end = pending_shown_.count();
  for (int32_t j = depth; j < end; ++j) {
    if (!report.saves_to_file()) run_.console->write("\n", 1);
    // Copies: the pools move when the walk below pushes onto them.
    const std::string child_shown = pending_shown_.name(j);
    const NativePath child_native_path = pending_native_.name(j);
    const uint64_t child = scan(child_shown, child_native_path);
    if (report.saves_to_file() && !options.calc_hash && progress_ != nullptr) {
      progress_->megabytes_listed();
    }
    report.patch_folder_size(pending_positions_[static_cast<size_t>(j)], child);
    total = saturating_add(total, child);
  }
  pending_shown_.truncate(depth);
  pending_native_.truncate(depth);
  pending_positions_.resize(static_cast<size_t>(depth));
  report.write_total(total_at, total);
  return total;
}
