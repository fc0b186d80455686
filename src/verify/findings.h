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

// In the order of the summary's columns.
enum class Status : uint8_t { ok, changed, damaged, missing, added, moved, unreadable, unverified };
constexpr size_t kStatusCount = 8;

// One row per status: everything that prints or counts a finding walks this table, so that a
// status is added in one place.
struct StatusRow {
  Status status;
  const char* label;  // the finding's first word and its summary column
  bool checked;       // counted in "Checked" and "Folders": the report lists what it is about
  bool differs;       // makes the exit status 1, unless an option allows it
  bool folders;       // a column of the folder summary too (files have them all)
  bool shown;         // its lines are printed without --all
};
extern const StatusRow kStatusRows[kStatusCount];
inline const StatusRow& status_row(Status status) {
  return kStatusRows[static_cast<size_t>(status)];
}

// What a line of the report, or the tree, shows of a file: its size and date where known.
struct Facts {
  bool has_size = false;
  uint64_t size = 0;
  bool has_date = false;
  LocalTime date;
};

// Why a folder the report could not list is OK: its walk met it again through a link, as a
// fresh walk does. The finding's detail, and the words of its count in the folder summary.
inline constexpr char kMetAgain[] = "met again through a link";
// Why a file whose name the report could not show exactly is OK: a file shown alike holds its
// size and content.
inline constexpr char kShownOnly[] = "its name was proved only as shown";

struct Finding {
  Finding() = default;
  Finding(Status status_, std::string path_, std::string detail_)
      : status(status_), path(std::move(path_)), detail(std::move(detail_)) {}

  Status status = Status::ok;
  std::string path;
  std::string detail;  // the reason, or a moved file's new path
  // A folder the report could not list and that still cannot be listed (--allow-unlisted).
  bool still_unlisted = false;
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
  uint64_t operator[](Status status) const { return of[static_cast<size_t>(status)]; }
};

enum class OutputFormat : uint8_t { text, json };

// Findings that do not by themselves make the exit status 1.
struct Allowed {
  bool added = false;     // --allow-new: NEW files and folders
  bool unlisted = false;  // --allow-unlisted: folders the report could not list, nor can the check
};

// How the progress line reads the time, in milliseconds (wrapping at 2^32).
using Clock = uint32_t (*)();

class FindingPrinter {
 public:
  // `all`: OK lines too; `quiet`: the summary alone; `silent`: nothing at all, counts only;
  // `live`: a progress line (both standard output and standard error are terminals; never with
  // JSON, which is for scripts); `format`: plain lines or one JSON object per line.
  FindingPrinter(Console* console, bool all, bool quiet, bool silent, bool live = false,
                 Clock clock = nullptr, OutputFormat format = OutputFormat::text);
  void allow(const Allowed& allowed) { allowed_ = allowed; }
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
  // The progress line, on a live console only, at most every 100 ms: files and bytes checked of
  // the report's total, and once a few seconds have passed the rate and the time left.
  void progress(uint64_t files, uint64_t bytes, uint64_t total_files, uint64_t total_bytes);
  // The file counts, and for a folder report (`folders`) the folder counts and the legacy note.
  void summary(bool folders);
  // No finding that makes the exit status 1.
  bool all_ok() const { return failing_ == 0; }
  const Counts& files() const { return counts_; }
  const Counts& folders() const { return folder_counts_; }

 private:
  Console* console_;
  bool all_, quiet_, silent_, live_;
  Clock clock_;
  Allowed allowed_;
  OutputFormat format_;
  bool started_ = false;
  uint32_t started_at_ = 0, shown_at_ = 0;
  Counts counts_, folder_counts_;
  uint64_t failing_ = 0;
  uint64_t legacy_partial_ = 0, met_again_ = 0, shown_only_ = 0;
  std::vector<std::string> notes_;  // JSON: said in the summary
  std::string line_;
};

}  // namespace verify
