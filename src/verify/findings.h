// What a check finds, one line per file with its status first, and the closing summary with
// the counts; on a terminal, a progress line between them.
#pragma once

#include <cstdint>
#include <string>

#include "report/console.h"

namespace verify {

enum class Status : uint8_t { ok, changed, missing, added, moved, unreadable, unverified };

struct Finding {
  Status status = Status::ok;
  std::string path;
  std::string detail;  // the reason, or a moved file's new path
};

struct Counts {
  uint64_t checked = 0, ok = 0, changed = 0, missing = 0, added = 0, moved = 0, unreadable = 0,
           unverified = 0;
  bool all_ok() const { return changed + missing + added + moved + unreadable + unverified == 0; }
};

class FindingPrinter {
 public:
  // `all`: OK lines too; `quiet`: the summary alone.
  FindingPrinter(Console* console, bool all, bool quiet);
  // Counts it and prints its line. `of_report`: a file the report lists (counted as checked).
  void print(const Finding& finding, bool of_report);
  // The progress line, on a terminal only: files and megabytes checked of the report's total.
  void progress(uint64_t files, uint64_t bytes, uint64_t total_files, uint64_t total_bytes);
  void summary();
  const Counts& counts() const { return counts_; }

 private:
  void clear_progress();

  Console* console_;
  bool all_, quiet_;
  bool progress_shown_ = false;
  Counts counts_;
  std::string line_;
};

}  // namespace verify
