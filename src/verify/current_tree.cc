// Listing a folder of the current tree. On disk, a name the report could not show exactly is
// given in the report's form, so that it meets its own line there.
#include "current_tree.h"

#include <algorithm>

#include "listing/name_order.h"
#include "report/report_writer.h"

namespace verify {

namespace {

FolderFound state_of(ListStatus status) {
  switch (status) {
    case ListStatus::complete: return FolderFound::listed;
    case ListStatus::cannot_open: return FolderFound::unlistable;
    case ListStatus::refused: return FolderFound::listed_already;
    case ListStatus::failed_midway: return FolderFound::stopped_midway;
  }
  return FolderFound::unlistable;
}

}  // namespace

void CurrentFolder::clear() {
  state = FolderFound::listed;
  reason.clear();
  exists = true;
  fields.clear();
  digests.clear();
}

bool CurrentFolder::exact(int32_t k) const {
  const char* name = listing.names.name(k);
  return (listing.entry(k).flags & FolderListing::kNotInCodePage) == 0 &&
         !has_line_break(name, std::char_traits<char>::length(name));
}

CurrentEntry CurrentFolder::entry(int32_t k) const {
  const FolderListing::Entry& e = listing.entry(k);
  CurrentEntry c;
  c.name = listing.names.name(k);
  c.inexact = !exact(k);
  if (has_line_break(c.name.data(), c.name.size())) {
    c.native_name = c.name;
    report_safe(&c.name);
  }
  if (e.native >= 0) c.native_name = listing.natives.name(e.native);
  c.folder = listing.is_folder(k);
  // A file that cannot be looked at is read all the same: the system then says why it cannot.
  c.regular = listing.is_regular_file(k);
  c.has_size = (e.flags & (kNoSize | FolderListing::kNotLookedAt)) == 0;
  c.kind_unknown = (e.flags & kKindUnknown) != 0;
  c.size = e.size;
  e.get_date(&c.date);
  if (!fields.empty()) {
    c.field = fields[static_cast<size_t>(k)];
    c.digest = digests[static_cast<size_t>(k)];
  }
  return c;
}

std::vector<CurrentEntry> CurrentFolder::folders() const {
  std::vector<CurrentEntry> out;
  out.reserve(listing.folder_places.size());
  for (int32_t k : listing.folder_places) out.push_back(entry(k));
  return out;
}

void DiskTree::list_ahead(engine::Engine* engine, const std::string& start, bool recursive) {
  if (engine == nullptr) return;
  ahead_ = std::make_unique<WalkAhead>(*engine, fs_, nullptr, recursive, /*details=*/true,
                                       kFoldersAhead, nullptr);
  ahead_->start(start);
}

void DiskTree::take_ahead(const std::string& place, FolderListing* out) {
  while (ahead_ != nullptr) {
    WalkAhead::Folder* folder = ahead_->next();
    if (folder == nullptr) break;
    if (folder->native != place) continue;
    std::swap(*out, folder->listing);
    // The walk ahead refuses by every folder of the writer's walk, in its order; the check
    // refuses by the folders it listed itself, in its own (it passes some over, and meets case
    // twins in the report's order), just as it does without workers.
    if (out->status == ListStatus::refused) lister_.list_ahead(place, out);
    lister_.admit(place, out);
    return;
  }
  // The walk ahead passed it by (asked out of the walk's order): from here on the tree is
  // listed on this thread, with a record of its own of the folders listed. Folders still
  // handed over are left to the workers, which the pool stops before the tree goes.
  ahead_passed_ = true;
  lister_.list(place, out);
}

void DiskTree::list(const std::string& place, CurrentFolder* out) {
  out->clear();
  if (ahead_ != nullptr && !ahead_passed_) {
    take_ahead(place, &out->listing);
  } else {
    lister_.list(place, &out->listing);
  }
  const FolderListing& listing = out->listing;
  out->state = state_of(listing.status);
  if (out->state == FolderFound::unlistable || out->state == FolderFound::stopped_midway) {
    out->reason = listing.error != 0 ? fs_.error_text(listing.error) : "it is not a folder";
    out->exists = out->state != FolderFound::unlistable || !fs_.names_nothing(listing.error);
  }
}

std::string DiskTree::child_place(const std::string& folder, const CurrentEntry& entry) {
  DirEntry e;
  e.name = entry.name;
  e.native_name = entry.native_name;
  return fs_.native_child(folder, e);
}

ReportTree::ReportTree(std::unique_ptr<report::ReportStream> stream, char separator)
    : stream_(std::move(stream)), separator_(separator != 0 ? separator : '/') {}

namespace {

// A newer report's line in the compact form of a listing.
void add_to_listing(const report::BlockEntry& e, CurrentFolder* out) {
  FolderListing& listing = out->listing;
  FolderListing::Entry stored{};
  stored.size = e.size;
  stored.set_date(e.date);
  stored.native = -1;
  if (e.folder) stored.flags |= FolderListing::kFolder;
  // What the writer never digests shows as failed, lettered S where the line has letters.
  const bool failed = e.field == report::DigestField::failed;
  const bool full = e.form == report::EntryForm::full;
  if (!(failed && (!full || (e.attributes & ATTR_SYSTEM) != 0))) {
    stored.flags |= FolderListing::kReadable;
  }
  if (failed && !full) stored.flags |= CurrentFolder::kKindUnknown;
  if (e.name_inexact) stored.flags |= FolderListing::kNotInCodePage;
  if (!full) stored.flags |= CurrentFolder::kNoSize;
  const int32_t k = listing.names.count();
  listing.names.append(e.name.c_str(), e.name.size());
  listing.entries.push_back(stored);
  (e.folder ? listing.folder_places : listing.file_places).push_back(k);
  out->fields.push_back(e.field);
  out->digests.emplace_back();
  std::copy(e.digest, e.digest + 20, out->digests.back().begin());
}

}  // namespace

void ReportTree::list(const std::string& place, CurrentFolder* out) {
  out->clear();
  out->listing.clear();
  out->state = FolderFound::unlistable;
  out->reason = "the newer report does not list it";
  if (!problem_.empty()) return;
  // The newer report's file lines go straight into the listing, one by one.
  const report::ReportStream::FileSink sink =
      [out](const report::FolderBlock&, const report::BlockEntry& e) { add_to_listing(e, out); };
  const report::StreamStep step = stream_->next(&block_, &sink);
  if (step != report::StreamStep::block) {
    problem_ = step == report::StreamStep::bad ? stream_->problem()
                                               : "it ends before the folder '" + place + "'";
    problem_line_ = stream_->problem_line();
    return;
  }
  if (block_.path != place) {
    // Both reports list folders in the same order but for case twins that came out otherwise.
    problem_ = compare_names(block_.path.c_str(), place.c_str()) == 0
                   ? "the case twins '" + block_.path + "' and '" + place +
                         "' stand in the other order than in the report; check the tree itself"
                   : "its folder '" + block_.path + "' stands where the folder '" + place +
                         "' comes in the report's order";
    problem_line_ = block_.line;
    return;
  }
  if (block_.listing_failed) {
    out->state = block_.entry_count == 0 ? FolderFound::unlistable : FolderFound::stopped_midway;
    out->reason = "the newer report could not list it";
  } else {
    out->state = FolderFound::listed;
    out->reason.clear();
  }
  for (const report::BlockEntry& e : block_.entries) add_to_listing(e, out);
}

bool ReportTree::finish() {
  if (!problem_.empty()) return false;
  const report::StreamStep step = stream_->next(&block_);
  if (step == report::StreamStep::end) return true;
  problem_ = step == report::StreamStep::bad
                 ? stream_->problem()
                 : "its folder '" + block_.path + "' was not reached by the report's walk";
  problem_line_ = step == report::StreamStep::bad ? stream_->problem_line() : block_.line;
  return false;
}

std::string ReportTree::child_place(const std::string& folder, const CurrentEntry& entry) {
  std::string out;
  join_path(&out, folder, separator_, entry.name);
  return out;
}

}  // namespace verify
