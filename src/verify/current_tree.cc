// Listing a folder of the current tree. On disk, a name the report could not show exactly is
// given in the report's form, so that it meets its own line there.
#include "current_tree.h"

#include <algorithm>
#include <functional>

#include "report/report_writer.h"

namespace verify {

namespace {

class Collect : public FolderVisitor {
 public:
  Collect(FileSystem& fs, const NativePath& folder, std::vector<CurrentEntry>* out,
          std::function<bool(const FileId&)> opened)
      : fs_(fs), folder_(folder), out_(out), opened_(std::move(opened)) {}

  bool opened(const FileId& id) override { return opened_(id); }

  void entry(DirEntry& e) override {
    CurrentEntry c;
    c.name = e.name;
    c.inexact = e.name_issue != NameIssue::none || has_line_break(e.name.data(), e.name.size());
    report_safe(&c.name);
    c.folder = (e.attributes & ATTR_DIRECTORY) != 0;
    c.readable = e.readable;
    c.has_size = true;
    c.size = e.size;
    c.date.day = e.modified.day;
    c.date.month = e.modified.month;
    c.date.year = e.modified.year;
    c.date.hour = e.modified.hour;
    c.date.minute = e.modified.minute;
    c.date.second = e.modified.second;
    c.place = fs_.native_child(folder_, e);
    out_->push_back(std::move(c));
  }

 private:
  FileSystem& fs_;
  const NativePath& folder_;
  std::vector<CurrentEntry>* out_;
  std::function<bool(const FileId&)> opened_;
};

}  // namespace

Listing DiskTree::list(const std::string& place, bool guard, std::vector<CurrentEntry>* out) {
  out->clear();
  bool repeated = false;
  Collect collect(fs_, place, out, [&](const FileId& id) {
    const bool first = id.known ? seen_.insert(id).second : seen_paths_.insert(place).second;
    repeated = !first;
    return !(guard && repeated);
  });
  switch (fs_.list_folder(place, &collect)) {
    case ListStatus::complete: return Listing::complete;
    case ListStatus::failed_midway: return Listing::stopped_midway;
    case ListStatus::refused: return Listing::seen_before;
    case ListStatus::cannot_open: break;
  }
  return Listing::cannot_list;
}

bool ReportTree::index(std::unique_ptr<report::ReportStream> stream) {
  stream_ = std::move(stream);
  report::FolderBlock block;
  bool first = true;
  for (;;) {
    const report::StreamStep step = stream_->next(&block);
    if (step == report::StreamStep::bad) return false;
    if (step == report::StreamStep::end) break;
    if (first) start_ = block.path;
    first = false;
    blocks_.emplace(block.path, Where{stream_->block_offset(), block.line - 1});
  }
  separator_ = stream_->separator() != 0 ? stream_->separator() : '/';
  return true;
}

Listing ReportTree::list(const std::string& place, bool guard, std::vector<CurrentEntry>* out) {
  out->clear();
  const auto at = blocks_.find(place);
  if (at == blocks_.end()) return Listing::cannot_list;
  if (!seen_.insert(place).second && guard) return Listing::seen_before;
  report::FolderBlock block;
  if (stream_->reread_block(at->second.offset, at->second.line_before, &block) !=
      report::StreamStep::block) {
    return Listing::cannot_list;
  }
  for (const report::BlockEntry& e : block.entries) {
    CurrentEntry c;
    c.name = e.name;
    c.folder = e.folder;
    c.inexact = e.name_inexact;
    c.has_size = e.form == report::EntryForm::full;
    c.size = e.size;
    c.date = e.date;
    c.has_field = !e.folder;
    c.field = e.field;
    std::copy(e.digest, e.digest + 20, c.digest);
    c.place = place;
    if (!(separator_ == '/' && place == "/")) c.place.push_back(separator_);
    c.place += e.name;
    out->push_back(std::move(c));
  }
  if (block.listing_failed)
    return block.entries.empty() ? Listing::cannot_list : Listing::stopped_midway;
  return Listing::complete;
}

}  // namespace verify
