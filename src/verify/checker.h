// The check of a report against the current tree, folder block by folder block alongside the
// listing of the same folder: findings in the report's order, then missing, moved and new files.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "report/report_stream.h"
#include "verify/current_tree.h"
#include "verify/digest_pool.h"
#include "verify/findings.h"
#include "verify/move_pairing.h"
#include "verify/ordered_findings.h"

namespace verify {

struct CheckSetup {
  FileSystem* fs = nullptr;                   // reads files and joins the paths shown
  CodePageConverter* code_page = nullptr;     // report names into local names, when given
  std::string report_path;                    // the report itself is never a finding
  uint64_t total_files = 0, total_bytes = 0;  // for the progress line
};

class Checker {
 public:
  Checker(const CheckSetup& setup, CurrentTree& tree, DigestPool& pool, FindingPrinter& out);

  // Checks every block of a folder report. `start_place` is where the tree's start folder is
  // listed, `shown_start` how findings name it; `recursive` is false for a report of one folder
  // (known from the first reading). False when the start folder cannot be listed.
  bool check_folders(report::ReportStream& stream, const std::string& start_place,
                     const std::string& shown_start, bool recursive);
  // Checks a single file's report: `folder_place` lists the folder holding the file.
  void check_single(const report::SingleReport& single, const std::string& folder_place,
                    const std::string& file_name, const std::string& shown);
  // Matches missing files with new ones and prints them; call once, after the checks.
  void finish();

 private:
  enum class State : uint8_t { listed, midway, unlistable, missing, not_listed };
  struct Frame {
    std::string shown;
    State state = State::listed;
    std::unordered_map<std::string, CurrentEntry> subfolders;  // on the tree, by name
  };
  struct Missing {
    std::string path;
    MissingFile file;
  };
  struct Added {
    std::string path, place;
    bool readable = true;
    NewFile file;
    std::atomic<bool> done{true};
  };

  void check_block(const report::FolderBlock& block, bool recursive);
  void check_entries(const std::vector<report::BlockEntry>& entries, Frame& frame,
                     std::vector<CurrentEntry>& current, bool recursive, bool report_new);
  void check_file(const report::BlockEntry& e, const std::string& path, CurrentEntry* current);
  void compare_fields(const report::BlockEntry& e, const std::string& path,
                      const CurrentEntry& current);
  void add_missing(const report::BlockEntry& e, const std::string& path, const std::string& name);
  void add_new(const CurrentEntry& c, const std::string& path);
  void walk_new(const std::string& place, const std::string& shown);
  std::string local_name(const std::string& name, bool* converted);
  bool is_report_itself(const CurrentEntry& c) const;

  CheckSetup setup_;
  CurrentTree& tree_;
  DigestPool& pool_;
  OrderedFindings findings_;
  std::vector<Frame> frames_;
  std::vector<Missing> missing_;
  std::deque<Added> added_;
  std::atomic<bool> prefer_legacy_{false};
  std::string report_name_;  // the report's own file name, for is_report_itself
};

}  // namespace verify
