// What a check finds, one line per file with its status first, and the closing summary with
// the counts; on a terminal, a progress line between them. Plain text, or JSON for scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "report/console.h"
#include "report/report_reader.h"

namespace verify {

enum class Status : uint8_t { ok, changed, missing, added, moved, unreadable, unverified };

// One row per status, in the order of Status and of the summary's columns: its label in the
// findings, and whether a folder can have it (the folder summary's columns).
struct StatusRow {
  Status status;
  const char* label;
  bool folders;
};
inline constexpr StatusRow kStatuses[] = {
    {Status::ok, "OK", true},
    {Status::changed, "CHANGED", true},
    {Status::missing, "MISSING", true},
    {Status::added, "NEW", true},
    {Status::moved, "MOVED", false},
    {Status::unreadable, "UNREADABLE", true},
    {Status::unverified, "UNVERIFIED", true},
};
inline constexpr size_t kStatusCount = sizeof kStatuses / sizeof kStatuses[0];
inline const StatusRow& status_row(Status status) { return kStatuses[static_cast<size_t>(status)]; }

// What a line of the report, or the tree, shows of a file: its size and date where known.
struct Facts {
  bool has_size = false;
  uint64_t size = 0;
  bool has_date = false;
  report::ReportDate date;
};

struct Finding {
  Finding() = default;
  Finding(Status status_, std::string path_, std::string detail_)
      : status(status_), path(std::move(path_)), detail(std::move(detail_)) {}

  Status status = Status::ok;
  std::string path;
  std::string detail;  // the reason, or a moved file's new path
  // The path, or a moved file's new path, holds a name the report could not show exactly: a
  // '?' in it may stand for a byte the report could not show.
  bool path_inexact = false;
  bool detail_inexact = false;
  Facts reported, found;  // a file's size and date as the report has them, and as found
};

// What a finding is about: a file or folder the report lists (counted as checked), or one it
// does not (NEW).
enum class Subject : uint8_t { report_file, new_file, report_folder, new_folder };

struct Counts {
  uint64_t checked = 0;
  uint64_t of[kStatusCount] = {};
  bool all_ok() const;
  void add(Status status) { ++of[static_cast<size_t>(status)]; }
};

enum class OutputFormat : uint8_t { text, json };

class FindingPrinter {
 public:
  // `all`: OK lines too; `quiet`: the summary alone; `silent`: nothing at all, counts only.
  FindingPrinter(Console* console, bool all, bool quiet, bool silent,
                 OutputFormat format = OutputFormat::text);
  // Counts it and prints its line; a folder's path is shown with `separator` after it.
  void print(const Finding& finding, Subject subject, char separator);
  // A line said once, before the summary (the time-zone note).
  void note(const std::string& text);
  // OK files whose release-0.9 digest leaves a byte unchecked.
  void add_legacy_partial() { ++legacy_partial_; }
  // The progress line, on a terminal only: files and megabytes checked of the report's total.
  void progress(uint64_t files, uint64_t bytes, uint64_t total_files, uint64_t total_bytes);
  // The file counts, and for a folder report (`folders`) the folder counts and the legacy note.
  void summary(bool folders);
  bool all_ok() const { return counts_.all_ok() && folder_counts_.all_ok(); }

 private:
  void clear_progress();

  Console* console_;
  bool all_, quiet_, silent_;
  OutputFormat format_;
  bool progress_shown_ = false;
  Counts counts_, folder_counts_;
  uint64_t legacy_partial_ = 0;
  std::vector<std::string> notes_;  // JSON: said in the summary
  std::string line_;
};

}  // namespace verify
