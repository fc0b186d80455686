// A stored report read as a whole document: the header, the title, each folder block in the
// depth-first order the walk wrote them, the summary. Any line out of place stops it with why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "report/report_reader.h"

namespace report {

enum class ReportKind : uint8_t { folder, single_file };

// One file or sub-folder line of a block, with its name copied out of the line.
struct BlockEntry {
  std::string name;
  bool folder = false;
  EntryForm form = EntryForm::full;
  uint32_t attributes = 0;  // full form only: the ATTR_ bits of its letters
  uint64_t size = 0;        // full form only
  ReportDate date;    // full form only
  DigestField field = DigestField::dashes;
  uint8_t digest[20] = {};
  // An error line said the report could not show this name exactly ('?' stands in it).
  bool name_inexact = false;
  uint64_t line = 0;
};

struct FolderBlock {
  std::string path;  // as its folder line shows it
  std::string name;  // its entry name in the parent block; empty for the start folder
  size_t depth = 0;  // 0 for the start folder
  // "Error listing dir": the walk could not list it (or stopped midway, when entries follow).
  bool listing_failed = false;
  std::vector<BlockEntry> entries;  // sub-folders first, then files, as the report lists them
  uint64_t line = 0;                // of the folder line
};

// A single file's report.
struct SingleReport {
  std::string path;
  BlockEntry entry;  // its digest field; the name is the path
};

enum class StreamStep : uint8_t { block, end, bad };

class ReportStream {
 public:
  explicit ReportStream(std::unique_ptr<ByteSource> source);

  // Reads the header and the title (and a single file's report whole). False when bad.
  bool start();
  ReportKind kind() const { return kind_; }
  const std::string& title_path() const { return title_path_; }
  const SingleReport& single() const { return single_; }

  // The next folder block; `end` once the summary has been read and found whole.
  StreamStep next(FolderBlock* block);

  // What is wrong, and the line it is on (0 when it concerns no line).
  const std::string& problem() const { return problem_; }
  uint64_t problem_line() const { return problem_line_; }

  // Known once the stream has ended (or, for the form, once an entry was met).
  bool recursive() const { return recursive_; }
  bool form_known() const { return form_known_; }
  EntryForm form() const { return form_; }
  // The separator between a folder's path and a child's name in this report: '/' or '\\'; 0
  // while no path has shown it.
  char separator() const { return separator_; }
  uint64_t files() const { return file_lines_; }
  uint64_t folders() const { return folder_lines_; }
  uint64_t file_bytes() const { return file_bytes_; }

  // Where the block last returned began, to read it again later (reread_block).
  uint64_t block_offset() const { return block_offset_; }
  // Reads one block again from an offset taken earlier; its place in the tree is not checked.
  StreamStep reread_block(uint64_t offset, uint64_t line_before, FolderBlock* block);

 private:
  // A folder whose sub-folders' blocks are still to come, in the order of their lines.
  struct Level {
    std::string path;
    std::vector<std::string> children;
    size_t next = 0;
  };

  enum class Got : uint8_t { line, end, bad };
  Got read(ReportLine* line);
  bool fail(uint64_t line, std::string what);
  bool fail_here(std::string what) { return fail(lines_.number(), std::move(what)); }
  // The child path as this report joins it; settles the separator on first use.
  bool expected_child(const std::string& parent, const std::string& name, const std::string& path);
  std::string join(const std::string& parent, const std::string& name, char sep) const;
  bool start_single(ReportLine line);
  StreamStep read_block(const std::string& path, FolderBlock* block, bool check_counts);
  bool read_summary();
  bool expect(LineKind kind, ReportLine* line);

  LineReader lines_;
  ReportKind kind_ = ReportKind::folder;
  std::string title_path_;
  SingleReport single_;
  std::vector<Level> levels_;
  bool started_blocks_ = false;
  bool ended_ = false;
  bool recursive_ = true;
  bool form_known_ = false;
  EntryForm form_ = EntryForm::full;
  char separator_ = 0;
  uint64_t file_lines_ = 0, folder_lines_ = 0, file_bytes_ = 0;
  uint64_t block_offset_ = 0;
  // A line read ahead: the folder line or summary line that ends the block before it.
  bool held_ = false;
  ReportLine held_line_;
  std::string held_text_;
  uint64_t held_offset_ = 0;
  bool held_offset_valid_ = false;
  bool last_ended_ = true;
  std::string problem_;
  uint64_t problem_line_ = 0;
};

}  // namespace report
