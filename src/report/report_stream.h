// A stored report read as a whole document: the header, the title, each folder block in the
// depth-first order the walk wrote them, the summary. Any line out of place stops it with why.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
  LocalTime date;           // full form only
  DigestField field = DigestField::dashes;
  uint8_t digest[20] = {};
  // An error line said the report could not show this name exactly ('?' stands in it).
  bool name_inexact = false;
  // Forty f after an "Error opening file" line that named it: it was never read (nor timed).
  bool unopened = false;
  uint64_t line = 0;
};

struct FolderBlock {
  std::string path;  // as its folder line shows it
  std::string name;  // its entry name in the parent block; empty for the start folder
  size_t depth = 0;  // 0 for the start folder
  // "Error listing dir": the walk could not list it (or stopped midway, when entries follow).
  bool listing_failed = false;
  // Sub-folders first, then files, as the report lists them; files only where no sink took them.
  std::vector<BlockEntry> entries;
  uint64_t entry_count = 0;  // sub-folder and file lines, whether kept or handed to a sink
  uint64_t file_sizes = 0;   // the files' sizes summed as the walk sums them (saturating)
  uint64_t line = 0;         // of the folder line
  // The size its TOTAL line shows; terse reports (-t) have no TOTAL lines.
  uint64_t total = 0;
  bool has_total = false;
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
  // The start folder as its folder line shows it (a drive root of a report made on Windows,
  // "D:\\", shows as "D:"): where a walk of the report begins. Empty before the first block.
  const std::string& start_block_path() const { return start_block_path_; }
  // A line-break notice before a folder report's title: its start folder's path is not exact.
  bool title_inexact() const { return title_inexact_; }
  const SingleReport& single() const { return single_; }

  // Receives a block's file lines one by one as they are read, instead of the block keeping
  // them: a folder of a million files costs one line at a time. The block so far is given
  // (its error lines and sub-folders are in it).
  using FileSink = std::function<void(const FolderBlock& block, const BlockEntry& file)>;

  // The next folder block; `end` once the summary has been read and found whole. With `sink`,
  // the block's file lines go there.
  StreamStep next(FolderBlock* block, const FileSink* sink = nullptr);

  // What is wrong, and the line it is on (0 when it concerns no line).
  const std::string& problem() const { return problem_; }
  uint64_t problem_line() const { return problem_line_; }

  // Known once the stream has ended.
  bool recursive() const { return recursion_ != Recursion::one_folder; }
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
  // A folder whose sub-folders' blocks are still to come, in the order of their lines, with the
  // sizes those lines show and where they stand.
  struct Level {
    std::string path;
    std::vector<std::string> children;
    std::vector<uint64_t> sizes;
    std::vector<uint64_t> lines;
    size_t next = 0;
  };
  // Whether the walk went below the start folder: the start block's sums or TOTAL places tell,
  // or, where they cannot, the blocks that follow it.
  enum class Recursion : uint8_t { unknown, walked, one_folder };
  // An error line met before a report's title.
  struct TitleError {
    layout::ErrorLine kind;
    std::string path;
    uint64_t line;
  };

  enum class Got : uint8_t { line, end, bad };
  Got read(ReportLine* line);
  // The next line's bytes from the source; failures are stated.
  Got fetch(std::string_view* text, bool* ended);
  // Sets a line aside to be read next.
  void hold(std::string_view text, uint64_t number, uint64_t offset, bool ended);
  // A TOTAL line's blank place, or a name-only line whose name is 29 spaces: the next line tells.
  bool tell_blank_line(ReportLine* line);
  bool fail(uint64_t line, std::string what);
  bool fail_here(std::string what) { return fail(current_line_, std::move(what)); }
  // The child path as this report joins it; settles the separator on first use.
  bool expected_child(const std::string& parent, const std::string& name, const std::string& path);
  std::string join(const std::string& parent, const std::string& name, char sep) const;
  bool start_folder(const std::vector<TitleError>& before, std::string path);
  // The summary after the last block: every block came, then the summary's lines.
  StreamStep summary_step(uint64_t total_size);
  // Where a block's folder line stands in the walk: the start folder's, or the next sub-folder
  // of the deepest folder that has blocks still to come. False after saying why not.
  bool place_start_block(const std::string& path, FolderBlock* block);
  bool place_child_block(const std::string& path, FolderBlock* block);
  // A sub-folder's TOTAL against the size its line in the parent block was given.
  bool total_written_back(const FolderBlock& block);
  bool start_single(const std::vector<TitleError>& before, std::string path);
  StreamStep read_block(const std::string& path, FolderBlock* block, bool check_counts,
                        const FileSink* sink = nullptr);
  // One handler per kind of line a block may hold, and the dispatch among them. Each says
  // whether the block goes on, is read whole, or stops the stream.
  struct BlockState;
  enum class InBlock : uint8_t { more, done, bad };
  InBlock block_line(BlockState& state, const ReportLine& line);
  InBlock error_line(BlockState& state, const ReportLine& line);
  InBlock entry_line(BlockState& state, const ReportLine& line);
  InBlock total_line(BlockState& state, const ReportLine& line);
  InBlock line_after_block(BlockState& state, const ReportLine& line);
  InBlock refuse_line(std::string what);
  // The block's sums and TOTAL place against the rest of the document.
  bool settle_block(const FolderBlock& block);
  bool all_blocks_came();
  bool read_summary(uint64_t total_size);
  bool expect(LineKind kind, ReportLine* line);

  LineReader lines_;
  ReportKind kind_ = ReportKind::folder;
  std::string title_path_;
  std::string start_block_path_;
  bool title_inexact_ = false;
  SingleReport single_;
  std::vector<Level> levels_;
  bool started_blocks_ = false;
  bool ended_ = false;
  Recursion recursion_ = Recursion::unknown;
  bool form_known_ = false;
  EntryForm form_ = EntryForm::full;
  // A block ended by a blank TOTAL place while no entry had shown the form: a terse report.
  bool terse_known_ = false;
  char separator_ = 0;
  uint64_t file_lines_ = 0, folder_lines_ = 0, file_bytes_ = 0;
  uint64_t error_lines_ = 0;
  uint64_t block_offset_ = 0;
  // The start folder's TOTAL, for the Total size line.
  bool start_has_total_ = false;
  uint64_t start_total_ = 0;
  uint64_t start_total_line_ = 0;
  // How the block last read ended: closed by its TOTAL line or blank place, or by the line after
  // it; that line and its kind.
  bool block_closed_ = false;
  uint64_t block_end_line_ = 0;
  LineKind block_end_kind_ = LineKind::bad;
  // The line last returned, and a line read ahead of it (set aside to be read next).
  std::string current_text_;
  uint64_t current_line_ = 0;
  uint64_t current_offset_ = 0;
  bool held_ = false;
  std::string held_text_;
  uint64_t held_line_ = 0;
  uint64_t held_offset_ = 0;
  bool held_ended_ = true;
  bool last_ended_ = true;
  std::string problem_;
  uint64_t problem_line_ = 0;
};

}  // namespace report
