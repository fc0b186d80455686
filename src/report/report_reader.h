// Reads a stored report back: its bytes as numbered lines, and each line as a typed record of
// one of the shapes the tool writes. No line is trusted; one that fits no shape says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_layout.h"

namespace report {

// --- Lines -------------------------------------------------------------------------------------

// Where the bytes come from: a file here; the tests and fuzzers hand over bytes in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes; 0 at the end. False when reading failed.
  virtual bool read(char* data, size_t size, size_t* got) = 0;
  // Moves to a byte offset from the start (a line found in an earlier pass).
  virtual bool seek(uint64_t offset) = 0;
};

class FileSource : public ByteSource {
 public:
  // Takes the open stream over.
  explicit FileSource(std::FILE* file) : file_(file, Closer()) {}
  // Reads a file that other sources read too, each from a place of its own.
  explicit FileSource(std::shared_ptr<std::FILE> shared)
      : file_(std::move(shared)), shared_(true) {}
  bool read(char* data, size_t size, size_t* got) override;
  bool seek(uint64_t offset) override;

 private:
  struct Closer {
    void operator()(std::FILE* f) const {
      if (f != nullptr) std::fclose(f);
    }
  };
  std::shared_ptr<std::FILE> file_;
  bool shared_ = false;
  uint64_t position_ = 0;  // where this source reads next
};

// Opens reports by name. What can be read only once (a pipe, a terminal, a device) is copied into
// a temporary file as its first reading goes, and every later open of the same path through the
// same opener reads that copy once the first reading has reached the end: the check reads a
// report twice, and owns the opener for as long as it reads.
class ReportOpener {
 public:
  ReportOpener();
  // Null when the file cannot be opened; `error` then says why.
  std::unique_ptr<ByteSource> open(const std::string& path, std::string* error);

  // The copies by path, shared with the sources still filling one.
  struct Copies;

 private:
  std::shared_ptr<Copies> copies_;
};

// A line never grows past this; anything longer is not a report line (paths are far shorter).
constexpr size_t kMaxLineLength = 1 << 20;

enum class LineRead : uint8_t { line, end, too_long, read_failed };

// Splits the bytes at LF; a CR right before the LF is part of the line end (CR LF or LF alone).
class LineReader {
 public:
  explicit LineReader(std::unique_ptr<ByteSource> source);
  // The next line without its line end, valid until the next call. `ended` tells whether a
  // line end followed it (the last line of a single-file report has none).
  LineRead next(std::string_view* line, bool* ended);
  // Number of the line last returned, from 1.
  uint64_t number() const { return number_; }
  // Byte offset of the start of the next line.
  uint64_t offset() const { return consumed_ - (end_ - begin_); }
  // Goes on reading at a line start found earlier, numbering from `number` + 1.
  bool restart_at(uint64_t offset, uint64_t number);

 private:
  bool fill();

  std::unique_ptr<ByteSource> source_;
  std::vector<char> buffer_;
  size_t begin_ = 0, end_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
  std::string long_line_;  // a line that spans two reads
  uint64_t number_ = 0;
  uint64_t consumed_ = 0;  // bytes taken from the source
};

// --- Records -----------------------------------------------------------------------------------

enum class LineKind : uint8_t {
  bad,  // fits no shape; ReportLine::problem says why
  empty,
  header,
  folder_title,      // "SHA1 of folders: PATH"
  single_title,      // "SHA1 of PATH"
  list_unsupported,  // the answer of a list run
  single_digest,     // the 40 digits that end a single-file report
  folder_open,       // ">PATH"
  entry,
  total,        // "TOTAL:    SIZE  "
  placeholder,  // a TOTAL line's place, never written over (terse reports)
  error,        // an error line; ReportLine::error says which of layout::kErrorLines
  volume_error,
  total_size,
  files,
  folders,
  label,
  number,
  compon_len,
  sys_flag,
  system,
  total_space,
  free_space,
  available,
  worked_in,
  total_errors,
};

enum class DigestField : uint8_t {
  digest,  // 40 hex digits
  dashes,  // no digest computed (-i), or a folder
  failed,  // forty f: the digest failed when the report was made
};

// A date a line shows is the file system's own date type. The second name is kept only where
// code still spells it.
using ReportDate = LocalTime;

using EntryForm = layout::EntryForm;

struct EntryLine {
  EntryForm form = EntryForm::full;
  bool folder = false;
  uint32_t attributes = 0;  // full form: the ATTR_ bits of the letters
  uint64_t size = 0;        // full form
  LocalTime date;           // full form
  DigestField field = DigestField::dashes;
  uint8_t digest[20] = {};
  std::string_view name;
};

struct ReportLine {
  LineKind kind = LineKind::bad;
  std::string_view text;     // the whole line
  std::string_view path;     // the path a title, folder-open or error line names
  uint64_t value = 0;        // a size or count
  int64_t signed_value = 0;  // the offset of a read error, a volume error code, TOTAL ERRORS
  layout::ErrorLine error = layout::ErrorLine::opening;  // error lines: their kind
  EntryLine entry;                // entry, and single_digest's field and digest
  const char* problem = nullptr;  // for bad lines
};

// Classifies one line (without its line end). Views point into `text`.
ReportLine read_line(std::string_view text);

// --- One function per line shape ---------------------------------------------------------------

bool parse_header(std::string_view text);
bool parse_folder_title(std::string_view text, std::string_view* path);
bool parse_single_title(std::string_view text, std::string_view* path);
bool parse_folder_open(std::string_view text, std::string_view* path);
// A 40-character digest field.
bool parse_digest_field(std::string_view text, DigestField* field, uint8_t digest[20]);
bool parse_single_digest(std::string_view text, EntryLine* out);
// A 19-character size field exactly as the writer formats it.
bool parse_size_field(std::string_view text, uint64_t* value);
// Entry lines; `problem` says what does not fit when the line starts like one.
bool parse_full_entry(std::string_view text, EntryLine* out, const char** problem);
bool parse_terse_entry(std::string_view text, EntryLine* out);
bool parse_terse_names_entry(std::string_view text, EntryLine* out);
bool parse_total(std::string_view text, uint64_t* size);
bool parse_placeholder(std::string_view text);
// An error line of one kind, its path never empty; `offset` is set for the kinds that show one.
bool parse_error(std::string_view text, layout::ErrorLine kind, std::string_view* path,
                 int64_t* offset);
bool parse_volume_error(std::string_view text, int64_t* code);
bool parse_total_size(std::string_view text, uint64_t* size);
// "Files" and "Folders": the count right-aligned after the caption.
bool parse_count(std::string_view text, const char* format, uint64_t* count);
// "Label" and "System": any text after the caption.
bool parse_free_text(std::string_view text, const char* format, std::string_view* value);
bool parse_number(std::string_view text);
bool parse_compon_len(std::string_view text);
bool parse_sys_flag(std::string_view text);
// The three space lines.
bool parse_space(std::string_view text, const char* format, uint64_t* bytes);
bool parse_worked_in(std::string_view text);
bool parse_total_errors(std::string_view text, int64_t* errors);

// The text of a record kind, for messages ("an entry line", "the TOTAL ERRORS line").
const char* describe(LineKind kind);

}  // namespace report
