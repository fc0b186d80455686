// The check of a report against the current tree: both walked together in the writer's order
// (depth first, sub-folders by name), so that the tree is listed exactly as a fresh report would
// list it; findings in the report's order, then missing and moved, then new, in walk order.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "digest/digest_file.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "report/report_stream.h"
#include "verify/added_list.h"
#include "verify/content_pool.h"
#include "verify/current_tree.h"
#include "verify/decision.h"
#include "verify/finding_queue.h"
#include "verify/findings.h"
#include "verify/move_finder.h"
#include "verify/only_paths.h"

namespace verify {

// A file the check never counts: the report itself and its timing log, where they lie after
// every link: the same file, under the same name, in the same folder.
struct SkipFile {
  FileId id, folder;
  uint64_t size = 0;
  std::string name;
  bool timing_log = false;  // the report's timing log, not the report itself
};

struct CheckSetup {
  FileSystem* fs = nullptr;                // joins the paths shown; finds identities
  CodePageConverter* code_page = nullptr;  // report names into local names, when given
  std::vector<SkipFile> skip;
  uint64_t total_files = 0, total_bytes = 0;  // for the progress line
  // --only: what is not under its paths is passed over (the tree is still walked all through,
  // so that links are refused where a whole check refuses them); null checks everything.
  const OnlyPaths* only = nullptr;
};

class Checker {
 public:
  // The pool's results are taken in the order its jobs were submitted: one checker per pool.
  Checker(const CheckSetup& setup, CurrentTree& tree, ContentPool& pool, FindingPrinter& out);

  // Checks every block of a folder report. `start_place` is where the tree's start folder is
  // listed, `shown_start` how findings name it; `recursive` is false for a report of one folder.
  // False when the report's second reading or the newer report went wrong (see problem()).
  bool check_folders(report::ReportStream& stream, const std::string& start_place,
                     const std::string& shown_start, bool recursive);
  // A single file's report: the file `name` in the folder at `folder_place`, shown as `shown`.
  void check_single(const report::SingleReport& single, const std::string& folder_place,
                    const std::string& name, const std::string& shown);
  // A single file's report against a newer one of the same file (or of another, by name).
  void check_single_against(const report::SingleReport& single, const report::SingleReport& newer,
                            const std::string& shown, const std::string& newer_shown);
  // Pairs missing files with new ones and prints the rest; call once, after the checks.
  void finish();

  // Whether the start folder was found at all (a moved tree wants --root).
  bool start_exists() const { return start_exists_; }

 private:
  enum class Side : uint8_t { both, report_only, current_only, shadow };
  struct ReportChild {
    std::string name;      // the local name
    std::string raw_name;  // as the report shows it
    Naming naming = Naming::exact;
    long twin = -1;  // native names: the tree's folder it names, found before the merge
  };
  struct Frame {
    Side side = Side::both;
    std::string shown, place;
    bool inexact = false;  // `shown` holds a name the report could not show exactly
    FolderFound below = FolderFound::absent;  // report_only: why its files are not there
    std::vector<ReportChild> report_children;
    std::vector<CurrentEntry> current_children;
    std::vector<bool> current_taken;
    size_t rn = 0, cn = 0;
  };

  // The tree's files of one folder, found by name as the report's lines come.
  struct FileMatch {
    explicit FileMatch(const CurrentFolder& current);
    int32_t find(const std::string& name) const;  // -1: none
    const CurrentFolder& folder;
    std::vector<int32_t> exact;                                   // entry numbers by name, bytewise
    std::unordered_map<std::string, std::vector<int32_t>> alike;  // shown alike, by shown name
    std::vector<bool> taken;
    // The files the report could not show exactly, by the name it shows them under (with a code
    // page, the name a report of that code page shows), built when a line first asks.
    std::unordered_map<std::string, std::vector<int32_t>> shown;
    bool shown_built = false;
    std::unordered_set<std::string> unmatched;              // shown names no file matched
    std::unordered_map<int32_t, std::vector<Digest>> read;  // digests of files shown alike
  };

  // A folder of both the report and the tree: its block read from `stream` alongside.
  bool visit_both(report::ReportStream& stream, const std::string& place, Frame frame,
                  bool recursive, const std::string* raw_name);
  bool visit_report_only(report::ReportStream& stream, Frame frame, const std::string& raw_name);
  // Reads the frame's block with its file lines checked as they come, the folder's own finding
  // (`naming`, as the tree holds it: `found`, `reason`) before them. False when the stream
  // gives no block, or one of another name than `raw_name` (where given).
  bool read_block(report::ReportStream& stream, const Frame& frame, Naming naming,
                  FolderFound found, const std::string& reason, const std::string* raw_name,
                  FileMatch& match);
  // The frame's sub-folders, from the block just read and the tree's listing (`found`).
  void take_children(Frame& frame, FolderFound found);
  // A name only the native form holds meets its folder wherever the local order put it.
  static void pair_native_twins(Frame& frame);
  // One folder (-b): its sub-folders are lines of it, never walked.
  void one_folder_children(Frame& frame);
  void open_current(const std::string& place, Frame frame);
  void check_file(const report::BlockEntry& e, const Frame& frame, FileMatch& match, Found state);
  // A line whose name the report could not show exactly, met with the files shown alike.
  void check_shown_alike(const report::BlockEntry& e, const Frame& frame, FileMatch& match,
                         const std::string& path, bool inexact);
  void build_shown(FileMatch& match) const;
  const std::vector<Digest>& digests_of(const Frame& frame, FileMatch& match, int32_t k);
  void add_new_files(const Frame& frame, FileMatch& match);
  std::vector<ReportChild> report_children(const report::FolderBlock& block) const;
  void report_file_of(const report::BlockEntry& e, const std::string& path, bool inexact,
                      FileSeen seen, const CurrentEntry* current, const std::string& place);
  // Picks the next sub-folder of `frame` in the walk's order: from the report, the tree or both.
  bool next_child(Frame& frame, const ReportChild** r, const CurrentEntry** c);
  void folder_finding(const std::string& shown, bool inexact, const Decision& d);
  // --only: where the folder just listed was listed first, as the findings name it (`shown`
  // where that is now); null where that cannot be told.
  const std::string* listed_first(const CurrentFolder& folder, const std::string& shown);

  void add_missing(const report::BlockEntry& e, const std::string& path, bool inexact,
                   const std::string& name);
  void add_new(const CurrentEntry& c, const std::string& path, bool inexact,
               const std::string& place);
  void add_new_folder(const std::string& path, bool inexact, const std::string& detail);
  // The name findings give an entry of the tree: the name itself where only a line break kept
  // a report from showing it, else as a report shows it; `inexact` when '?' stands in it.
  static std::string shown_name(const CurrentEntry& c, bool* inexact);
  bool skipped(const CurrentEntry& c, const std::string& place, const std::string& folder);
  bool selected(const std::string& shown) const {
    return setup_.only == nullptr || setup_.only->selects(shown);
  }
  std::string local_name(const std::string& name, Naming* naming) const;
  std::string shown_child(const std::string& folder, const std::string& name) const;
  FileSaid said_of(const report::BlockEntry& e, Naming naming) const;
  FileSeen seen_of(const CurrentEntry& c) const;
  // The end: the missing files and folders (MOVED where `moved_to` names where), then the new
  // ones no move claimed.
  void push_missing(const std::vector<long>& moved_to, std::vector<bool>* claimed);
  void push_new(const std::vector<bool>& claimed);

  CheckSetup setup_;
  CurrentTree& tree_;
  ContentPool& pool_;
  FindingPrinter& out_;
  char separator_ = '/';
  bool start_exists_ = true;
  std::vector<Frame> frames_;
  CurrentFolder current_;      // scratch for listings
  report::FolderBlock block_;  // scratch for the report's blocks
  FindingQueue queue_;
  std::vector<MissingEntry> missing_;
  AddedList added_;
  // Files shown alike are read on this thread, when a line asks for one: rare, and in order.
  ReadBuffer alike_buffer_;
  bool alike_buffer_ready_ = false;
  ContentShared alike_shared_;
  // -i: the offset of every date that differed by a whole time zone.
  SharedOffset zone_;
  // The offset the intact files share, in the report's order: a file settles only once those
  // before it are out, whatever order the workers finish in.
  SharedOffset intact_zone_;
  // --only: where each folder of the tree was listed first, by its identity.
  std::unordered_map<FileId, std::string, FileIdHash> listed_at_;
  std::unordered_map<std::string, std::string> listed_at_path_;
};

}  // namespace verify
