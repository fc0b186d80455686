// The report's own timing log, told from a file that only bears its name. The writer times every
// file it opened for a SHA-1 digest and no other, a folder's files before its sub-folders'.
#include "own_timing_log.h"

#include "platform/file_system.h"
#include "report/timing_log.h"

namespace verify {

namespace {

// No timing line is longer than a path can be.
constexpr size_t kLongestLine = 70000;
constexpr size_t kPiece = 65536;

}  // namespace

bool OwnTimingLog::peek() {
  if (held_) return true;
  if (!ok_ || ended_) return false;
  line_.clear();
  for (;;) {
    if (at_ == buffer_.size()) {
      buffer_.resize(kPiece);
      const uint64_t got = read_(&buffer_[0], buffer_.size());
      buffer_.resize(static_cast<size_t>(got));
      at_ = 0;
      if (got == 0) {
        ended_ = true;
        // Bytes after the last line end are no line of the tool's.
        ok_ = line_.empty();
        return false;
      }
    }
    const size_t end = buffer_.find('\n', at_);
    line_.append(buffer_, at_, (end == std::string::npos ? buffer_.size() : end) - at_);
    at_ = end == std::string::npos ? buffer_.size() : end + 1;
    if (line_.size() > kLongestLine) {
      ok_ = false;
      return false;
    }
    if (end != std::string::npos) break;
  }
  ok_ = !line_.empty() && line_.back() == '\r';
  if (ok_) {
    line_.pop_back();
    ok_ = read_timing_line(line_, &size_, &path_);
  }
  held_ = ok_;
  return ok_;
}

void OwnTimingLog::file(const report::FolderBlock& block, char separator,
                        const report::BlockEntry& e) {
  if (!ok_) return;
  if (block.line != block_line_) {
    settle();
    block_line_ = block.line;
  }
  // Every file it digested, none it could not open; one it failed to read only where its last
  // read came up short, which the line does not tell.
  Expected x;
  switch (e.field) {
    case report::DigestField::digest: x.required = true; break;
    case report::DigestField::dashes: return;
    case report::DigestField::failed:
      if (e.unopened) return;
      break;
  }
  x.has_size = e.form == report::EntryForm::full;  // terse lines (-t) show no size
  x.size = e.size;
  required_left_ += x.required ? 1 : 0;
  const size_t index = expected_.size();
  expected_.push_back(x);
  // A report that has not shown its separator yet may have been made with either.
  for (char sep : {'/', '\\'}) {
    if (separator != 0 && sep != separator) continue;
    join_path(&joined_, block.path, sep, e.name);
    by_path_[joined_].push_back(index);
  }
}

void OwnTimingLog::settle() {
  while (ok_ && !expected_.empty() && peek()) {
    // The first file of this folder the line can stand for: its path, and its size where shown.
    Expected* found = nullptr;
    if (const auto at = by_path_.find(path_); at != by_path_.end()) {
      for (size_t i : at->second) {
        Expected& x = expected_[i];
        if (!x.taken && (!x.has_size || x.size == size_)) {
          found = &x;
          break;
        }
      }
    }
    if (found == nullptr) break;  // a line of a later folder, or of no file of the report
    found->taken = true;
    required_left_ -= found->required ? 1 : 0;
    held_ = false;
  }
  if (required_left_ != 0) ok_ = false;
  expected_.clear();
  by_path_.clear();
}

bool OwnTimingLog::whole() {
  settle();
  // A line left over names a file the report does not time.
  if (!ok_ || peek()) return false;
  return ok_;
}

}  // namespace verify
