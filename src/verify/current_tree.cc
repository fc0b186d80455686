// Listing a folder of the current tree. On disk, a name the report could not show exactly is
// given in the report's form, so that it meets its own line there.
#include "current_tree.h"

#include <algorithm>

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

void DiskTree::list(const std::string& place, CurrentFolder* out) {
  out->folders.clear();
  out->files.clear();
  out->reason.clear();
  out->exists = true;
  lister_.list(place, &listing_);
  out->state = state_of(listing_.status);
  if (out->state == FolderFound::unlistable || out->state == FolderFound::stopped_midway) {
    out->reason = listing_.error != 0 ? fs_.error_text(listing_.error) : "it is not a folder";
    FileId id;
    out->exists = out->state != FolderFound::unlistable || fs_.file_id(place, &id);
  }
  for (const std::vector<int32_t>* places : {&listing_.folder_places, &listing_.file_places}) {
    std::vector<CurrentEntry>& into = places == &listing_.folder_places ? out->folders : out->files;
    into.reserve(places->size());
    for (int32_t k : *places) {
      const FolderListing::Entry& e = listing_.entry(k);
      CurrentEntry c;
      c.name = listing_.names.name(k);
      c.inexact = (e.flags & FolderListing::kNotInCodePage) != 0 ||
                  has_line_break(c.name.data(), c.name.size());
      if (has_line_break(c.name.data(), c.name.size())) {
        c.native_name = c.name;
        report_safe(&c.name);
      }
      if (e.native >= 0) c.native_name = listing_.natives.name(e.native);
      c.folder = listing_.is_folder(k);
      c.regular = listing_.is_readable_file(k);
      c.has_size = true;
      c.size = e.size;
      c.date.year = e.year;
      c.date.month = e.month;
      c.date.day = e.day;
      c.date.hour = e.hour;
      c.date.minute = e.minute;
      c.date.second = e.second;
      into.push_back(std::move(c));
    }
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

void ReportTree::list(const std::string& place, CurrentFolder* out) {
  out->folders.clear();
  out->files.clear();
  out->reason.clear();
  out->exists = true;
  out->state = FolderFound::unlistable;
  out->reason = "the newer report does not list it";
  if (!problem_.empty()) return;
  const report::StreamStep step = stream_->next(&block_);
  if (step != report::StreamStep::block) {
    problem_ = step == report::StreamStep::bad ? stream_->problem()
                                               : "it ends before the folder '" + place + "'";
    problem_line_ = stream_->problem_line();
    return;
  }
  if (block_.path != place) {
    // Both reports list folders in the same order but for case twins that came out otherwise.
    problem_ = "its folder '" + block_.path + "' stands where the folder '" + place +
               "' comes in the report's order";
    problem_line_ = block_.line;
    return;
  }
  if (block_.listing_failed) {
    out->state = block_.entries.empty() ? FolderFound::unlistable : FolderFound::stopped_midway;
    out->reason = "the newer report could not list it";
  } else {
    out->state = FolderFound::listed;
    out->reason.clear();
  }
  for (const report::BlockEntry& e : block_.entries) {
    CurrentEntry c;
    c.name = e.name;
    c.folder = e.folder;
    c.inexact = e.name_inexact;
    c.has_size = e.form == report::EntryForm::full;
    c.size = e.size;
    c.date = e.date;
    c.field = e.field;
    std::copy(e.digest, e.digest + 20, c.digest.begin());
    // What the writer never digests shows as failed, lettered S where the line has letters.
    c.regular = !(e.field == report::DigestField::failed &&
                  (e.form != report::EntryForm::full || (e.attributes & ATTR_SYSTEM) != 0));
    (c.folder ? out->folders : out->files).push_back(std::move(c));
  }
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
  std::string out = folder;
  if (!(separator_ == '/' && folder == "/")) out.push_back(separator_);
  out += entry.name;
  return out;
}

}  // namespace verify
