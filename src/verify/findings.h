// What a check finds, one line per file with its status first, and the closing summary with
// the counts; on a terminal, a progress line between them.
#pragma once

#include <cstdint>
#include <string>

#include "report/console.h"

namespace verify {

enum class Status : uint8_t { ok, changed, missing, added, moved, unreadable, unverified };

// Why a folder the report could not list is OK: its walk met it again through a link, as a
// fresh walk does. The finding's detail, and the words of its count in the folder summary.
inline constexpr char kMetAgain[] = "met again through a link";
// Why a file whose name the report could not show exactly is OK: a file shown alike holds its
// size and content.
inline constexpr char kShownOnly[] = "its name was proved only as shown";

struct Finding {
  Status status = Status::ok;
  std::string path;
  std::string detail;  // the reason, or a moved file's new path
};

// What a finding is about: a file or folder the report lists (counted as checked), or one it
// does not (NEW).
enum class Subject : uint8_t { report_file, new_file, report_folder, new_folder };

struct Counts {
  uint64_t checked = 0, ok = 0, changed = 0, missing = 0, added = 0, moved = 0, unreadable = 0,
           unverified = 0;
  bool all_ok() const { return changed + missing + added + moved + unreadable + unverified == 0; }
  void add(Status status);
};

class FindingPrinter {
 public:
  // `all`: OK lines too; `quiet`: the summary alone; `silent`: nothing at all, counts only.
  FindingPrinter(Console* console, bool all, bool quiet, bool silent);
  // Counts it and prints its line; a folder's path is shown with `separator` after it.
  void print(const Finding& finding, Subject subject, char separator);
  // A line said once, before the summary (the time-zone note).
  void note(const std::string& text);
  // OK files whose release-0.9 digest leaves a byte unchecked.
  void add_legacy_partial() { ++legacy_partial_; }
  // OK folders the report could not list because its walk met them again through a link.
  void add_met_again() { ++met_again_; }
  // OK files whose names the report could not show exactly.
  void add_shown_only() { ++shown_only_; }
  // The progress line, on a terminal only: files and megabytes checked of the report's total.
  void progress(uint64_t files, uint64_t bytes, uint64_t total_files, uint64_t total_bytes);
  // The file counts, and for a folder report (`folders`) the folder counts and the legacy note.
  void summary(bool folders);
  bool all_ok() const { return counts_.all_ok() && folder_counts_.all_ok(); }

 private:
  void clear_progress();

  Console* console_;
  bool all_, quiet_, silent_;
  bool progress_shown_ = false;
  Counts counts_, folder_counts_;
  uint64_t legacy_partial_ = 0, met_again_ = 0, shown_only_ = 0;
  std::string line_;
};

}  // namespace verify
