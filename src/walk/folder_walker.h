// The folder walker: lists a folder tree depth first into the report, each folder's sub-folders
// and files sorted by name, and each sub-folder's total written back into its entry line.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "name_pool.h"
#include "report/progress_printer.h"
#include "report/run_context.h"

struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return static_cast<size_t>(id.volume * 0x9E3779B97F4A7C15ull ^ id.index);
  }
};

class FolderWalker {
 public:
  FolderWalker(RunContext& run, ProgressPrinter* progress);

  // Lists the start folder (and with recursion every folder below it) and returns the total
  // size of the files listed. The counters of the run grow as entries are met.
  uint64_t walk(const std::string& start);

 private:
  // One entry of the folder being listed, kept compactly; its line is composed when written.
  struct Entry {
    uint64_t size;
    int32_t year;
    uint8_t month, day, hour, minute, second;
    uint8_t flags;
    uint32_t attributes;
    int32_t native;  // entry number in natives_, or -1 when the name serves
    uint8_t digest[20];
  };
  enum : uint8_t {
    kFolder = 1,
    kReadable = 2,
    kDigested = 4,      // digest holds the file's digest
    kDigestFailed = 8,  // the digest failed: forty f
    kNotInCodePage = 16,
  };
  class Lister;

  uint64_t scan(const std::string& shown, const NativePath& native);
  // Counts the entries, reports names the report cannot show exactly, digests the files in the
  // order they were enumerated; returns the files' total.
  uint64_t process_entries(const std::string& shown, const NativePath& native);
  void write_entry(int32_t k, std::vector<ReportPosition>* positions);
  void sort_places(std::vector<int32_t>* places);
  bool first_visit(const FileId& id, const NativePath& native);
  NativePath child_native(const NativePath& folder, int32_t k);

  RunContext& run_;
  ProgressPrinter* progress_;

  // The folder being listed: names, names for later calls where they differ, entries.
  NamePool names_{false};
  NamePool natives_{false};
  std::vector<Entry> entries_;
  std::vector<int32_t> folder_places_, file_places_;

  // Sub-folders waiting to be walked, a stack across the walk: shown and native paths, and
  // the position of each one's entry line for its write-back.
  NamePool pending_shown_{false};
  NamePool pending_native_{false};
  std::vector<ReportPosition> pending_positions_;

  // Every folder listed in this run, by identity (or by path where there is none): a link to
  // one of them is not followed again, so the work is bounded by the distinct folders.
  std::unordered_set<FileId, FileIdHash> visited_;
  std::unordered_set<std::string> visited_paths_;

  std::string path_;  // scratch for composed paths
};
