// The report as a document: which line may follow which in a folder block, the blocks in the
// order a depth-first walk over the sorted sub-folder lines meets them, the closing summary.
#include "report_stream.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "listing/name_order.h"
#include "report/format.h"
#include "report/report_layout.h"

namespace report {

namespace {

constexpr char kVConsole[] =
    ": console output captured with -v is not a report; check a report written to a file";

const char* form_name(EntryForm form) {
  switch (form) {
    case EntryForm::full: return "full entry lines";
    case EntryForm::terse: return "terse lines (-t)";
    case EntryForm::terse_names: return "name-only lines (-t -i)";
  }
  return "entry lines";
}

// The error lines that may stand before a title: a single file's digest errors, and the notice
// of a line break in the title's path.
bool is_title_error(const ReportLine& line) {
  return line.kind == LineKind::error && layout::error_line_text(line.error).before_title;
}

uint64_t capped(uint64_t count) {
  const uint64_t top = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  return count < top ? count : top;
}

}  // namespace

ReportStream::ReportStream(std::unique_ptr<ByteSource> source) : lines_(std::move(source)) {}

bool ReportStream::fail(uint64_t line, std::string what) {
  if (problem_.empty()) {
    problem_ = std::move(what);
    problem_line_ = line;
  }
  return false;
}

ReportStream::Got ReportStream::fetch(std::string_view* text, bool* ended) {
  switch (lines_.next(text, ended)) {
    case LineRead::line: return Got::line;
    case LineRead::end: return Got::end;
    case LineRead::too_long:
      fail(lines_.number(), "a line of more than a megabyte: not a report");
      return Got::bad;
    case LineRead::read_failed:
      fail(lines_.number(), "the report could not be read to its end");
      return Got::bad;
  }
  return Got::bad;
}

void ReportStream::hold(std::string_view text, uint64_t number, uint64_t offset, bool ended) {
  held_text_.assign(text.data(), text.size());
  held_line_ = number;
  held_offset_ = offset;
  held_ended_ = ended;
  held_ = true;
}

ReportStream::Got ReportStream::read(ReportLine* out) {
  if (held_) {
    held_ = false;
    // Views of the line returned stay valid until the next read, whatever that sets aside.
    current_text_.swap(held_text_);
    current_line_ = held_line_;
    current_offset_ = held_offset_;
    last_ended_ = held_ended_;
    *out = read_line(current_text_);
  } else {
    std::string_view text;
    bool ended = false;
    current_offset_ = lines_.offset();
    const Got got = fetch(&text, &ended);
    if (got != Got::line) return got;
    current_line_ = lines_.number();
    last_ended_ = ended;
    *out = read_line(text);
    if (out->kind == LineKind::placeholder) {
      // The next line is read ahead of it, which would move the source's buffer under it.
      current_text_.assign(text.data(), text.size());
      *out = read_line(current_text_);
    }
  }
  if (out->kind == LineKind::bad) {
    fail_here(out->problem != nullptr ? out->problem : "the line fits no line shape of a report");
    return Got::bad;
  }
  if (out->kind == LineKind::placeholder && !tell_blank_line(out)) return Got::bad;
  return Got::line;
}

// Thirty-one spaces are a TOTAL line's blank place, which an empty line always follows, or, in
// a name-only report (-t -i), the line of a file whose name is 29 spaces, which is followed by
// another entry line, a blank place or the summary, never by an empty line.
bool ReportStream::tell_blank_line(ReportLine* line) {
  std::string_view text;
  bool ended = false;
  const uint64_t offset = lines_.offset();
  const Got got = fetch(&text, &ended);
  if (got == Got::bad) return false;
  if (got == Got::end) return true;
  hold(text, lines_.number(), offset, ended);
  if (text.empty()) return true;
  line->kind = LineKind::entry;
  parse_terse_names_entry(current_text_, &line->entry);
  return true;
}

bool ReportStream::expect(LineKind kind, ReportLine* line) {
  const Got got = read(line);
  if (got == Got::bad) return false;
  if (got == Got::end) {
    return fail(lines_.number() + 1, std::string("the report ends where ") + describe(kind) +
                                         " should stand: it is truncated");
  }
  if (line->kind != kind) {
    return fail_here(std::string(describe(line->kind)) + " where " + describe(kind) +
                     " should stand");
  }
  return true;
}

bool ReportStream::start() {
  ReportLine line;
  Got got = read(&line);
  if (got == Got::end) return fail(1, "the file is empty: not a report");
  if (got == Got::bad || line.kind != LineKind::header) {
    problem_.clear();
    return fail(1, std::string("not a report of this tool: the first line is not a header "
                               "such as '") +
                       layout::kHeaderLine + "'");
  }
  std::vector<TitleError> before;
  for (;;) {
    got = read(&line);
    if (got == Got::bad) return false;
    if (got == Got::end) {
      return fail(lines_.number() + 1,
                  before.empty() ? "the report ends after its header: it is truncated"
                                 : "the report ends before its title line: it is truncated");
    }
    if (!is_title_error(line)) break;
    before.push_back(TitleError{line.error, std::string(line.path), current_line_});
  }
  if (line.kind == LineKind::list_unsupported && before.empty()) {
    return fail_here("the report of a list run holds no digests to check");
  }
  if (line.kind == LineKind::single_title) return start_single(before, std::string(line.path));
  if (line.kind != LineKind::folder_title) {
    // Only the console gets a lone line feed before a single file's title.
    return fail_here(std::string(describe(line.kind)) +
                     " where the title line of a folder or single-file report should stand" +
                     (line.kind == LineKind::empty ? kVConsole : ""));
  }
  // A single file named "folders: ..." has a title that reads as a folder report's. The line
  // after it tells them apart: a folder report's start folder line, or the single file's digest.
  const std::string folder_path(line.path);
  std::string_view single_view;
  parse_single_title(line.text, &single_view);
  const std::string single_path(single_view);
  ReportLine after;
  got = read(&after);
  if (got == Got::bad) return false;
  if (got == Got::line) {
    if (after.kind == LineKind::single_digest) {
      hold(after.text, current_line_, current_offset_, last_ended_);
      return start_single(before, single_path);
    }
    if (after.kind != LineKind::folder_open) {
      return fail_here(std::string(describe(after.kind)) +
                       " where the start folder's line should stand");
    }
    hold(after.text, current_line_, current_offset_, last_ended_);
  }
  return start_folder(before, folder_path);
}

bool ReportStream::start_folder(const std::vector<TitleError>& before, std::string path) {
  // Only the notice of a line break in the start folder's path stands before a folder title.
  for (size_t i = 0; i < before.size(); ++i) {
    const TitleError& e = before[i];
    if (!layout::error_line_text(e.kind).name_inexact || i > 0) {
      return fail(e.line, std::string(describe(LineKind::error)) +
                              " before the title of a folder report, where only the notice that "
                              "its start folder's path cannot be shown exactly may stand");
    }
    if (e.path != path) {
      return fail(e.line, "the line-break notice before the title names '" + e.path +
                              "', not the title's folder '" + path + "'");
    }
  }
  kind_ = ReportKind::folder;
  title_path_ = std::move(path);
  title_inexact_ = !before.empty();
  error_lines_ += before.size();
  return true;
}

bool ReportStream::start_single(const std::vector<TitleError>& before, std::string path) {
  kind_ = ReportKind::single_file;
  bool inexact = false;
  for (const TitleError& e : before) {
    inexact = inexact || layout::error_line_text(e.kind).name_inexact;
  }
  single_.path = std::move(path);
  single_.entry.name = single_.path;
  single_.entry.name_inexact = inexact;
  single_.entry.form = EntryForm::terse;
  ReportLine digest;
  if (!expect(LineKind::single_digest, &digest)) return false;
  single_.entry.field = digest.entry.field;
  std::copy(digest.entry.digest, digest.entry.digest + 20, single_.entry.digest);
  single_.entry.line = current_line_;
  ReportLine more;
  const Got got = read(&more);
  if (got == Got::bad) return false;
  if (got == Got::line) return fail_here("text after the digest that ends a single-file report");
  ended_ = true;
  return true;
}

std::string ReportStream::join(const std::string& parent, const std::string& name, char sep) const {
  std::string out;
  join_path(&out, parent, sep, name);
  return out;
}

bool ReportStream::expected_child(const std::string& parent, const std::string& name,
                                  const std::string& path) {
  if (separator_ != 0) return join(parent, name, separator_) == path;
  for (char sep : {'/', '\\'}) {
    if (join(parent, name, sep) == path) {
      separator_ = sep;
      return true;
    }
  }
  return false;
}

bool ReportStream::all_blocks_came() {
  for (size_t i = levels_.size(); i-- > 0;) {
    const Level& level = levels_[i];
    if (level.next == level.children.size()) continue;
    // Sub-folder lines whose blocks never came: a report of one folder (-b), if they are the
    // start folder's, none came at all and nothing showed a walk below it; a cut or edited
    // report otherwise.
    if (i == 0 && level.next == 0 && levels_.size() == 1 && recursion_ != Recursion::walked) {
      recursion_ = Recursion::one_folder;
      return true;
    }
    return fail_here("the summary comes where the block of '" +
                     join(level.path, level.children[level.next], separator_ ? separator_ : '/') +
                     "' should stand: the report is cut or edited");
  }
  return true;
}

StreamStep ReportStream::next(FolderBlock* block, const FileSink* sink) {
  if (ended_) return StreamStep::end;
  ReportLine line;
  const Got got = read(&line);
  block_offset_ = current_offset_;
  if (got == Got::bad) return StreamStep::bad;
  if (got == Got::end) {
    fail(lines_.number() + 1, "the report ends before its summary: it is truncated");
    return StreamStep::bad;
  }
  if (line.kind == LineKind::total_size) return summary_step(line.value);
  if (line.kind != LineKind::folder_open) {
    fail_here(std::string(describe(line.kind)) +
              " where a folder line or the summary should stand");
    return StreamStep::bad;
  }
  const std::string path(line.path);
  block->line = current_line_;
  if (!(started_blocks_ ? place_child_block(path, block) : place_start_block(path, block))) {
    return StreamStep::bad;
  }
  const StreamStep step = read_block(path, block, true, sink);
  if (step != StreamStep::block) return step;
  if (!settle_block(*block) || !total_written_back(*block)) return StreamStep::bad;
  Level level;
  level.path = path;
  for (const BlockEntry& e : block->entries) {
    if (!e.folder) continue;
    level.children.push_back(e.name);
    level.sizes.push_back(e.size);
    level.lines.push_back(e.line);
  }
  levels_.push_back(std::move(level));
  return StreamStep::block;
}

StreamStep ReportStream::summary_step(uint64_t total_size) {
  if (!started_blocks_) {
    fail_here("the summary comes before the start folder's block");
    return StreamStep::bad;
  }
  if (!all_blocks_came()) return StreamStep::bad;
  return read_summary(total_size) ? StreamStep::end : StreamStep::bad;
}

bool ReportStream::place_start_block(const std::string& path, FolderBlock* block) {
  started_blocks_ = true;
  // A drive root of a report made on Windows shows without its separator; elsewhere the line is
  // the title's path as it stands.
  const bool root = path != title_path_ && path == windows_shown_start(title_path_);
  if (path != title_path_ && !root) {
    return fail_here("the first folder line is not the title's folder '" + title_path_ + "'");
  }
  if (root) separator_ = '\\';
  start_block_path_ = path;
  block->name.clear();
  block->depth = 0;
  return true;
}

bool ReportStream::place_child_block(const std::string& path, FolderBlock* block) {
  if (recursion_ == Recursion::one_folder) {
    return fail_here(start_has_total_
                         ? "a folder line after the start folder's block, whose TOTAL counts its "
                           "files alone: this report lists one folder (-b)"
                         : "a folder line after a block without its TOTAL line's place: this "
                           "report lists one folder (-t -b)");
  }
  recursion_ = Recursion::walked;
  while (!levels_.empty() && levels_.back().next == levels_.back().children.size()) {
    levels_.pop_back();
  }
  if (levels_.empty()) {
    return fail_here("a folder line after the last folder's block: the summary should stand here");
  }
  Level& parent = levels_.back();
  const std::string& name = parent.children[parent.next];
  if (!expected_child(parent.path, name, path)) {
    return fail_here("the folder line '>" + path + "' out of order: the block of '" +
                     join(parent.path, name, separator_ ? separator_ : '/') +
                     "' should stand here");
  }
  ++parent.next;
  block->name = name;
  block->depth = levels_.size();
  return true;
}

bool ReportStream::total_written_back(const FolderBlock& block) {
  if (block.depth == 0 || !block.has_total) return true;
  // The walk wrote each sub-folder's total back into its line in the parent block.
  const Level& parent = levels_.back();
  const size_t k = parent.next - 1;
  if (block.total == parent.sizes[k]) return true;
  return fail(block_end_line_, "the TOTAL line of '" + block.path + "' shows " +
                                   std::to_string(block.total) + "; the line of '" + block.name +
                                   "' in the block of '" + parent.path + "' (line " +
                                   std::to_string(parent.lines[k]) + ") shows " +
                                   std::to_string(parent.sizes[k]));
}

bool ReportStream::settle_block(const FolderBlock& block) {
  const bool start = block.depth == 0;
  if (!block_closed_) {
    // A terse block without a TOTAL line's place. In a walk of sub-folders only a folder that
    // could not be listed at all (or a link back) has none, and then it has an error line and no
    // entries; a report of one folder (-t -b) has one block, which never has one.
    const bool listed = block.entry_count != 0 || !block.listing_failed;
    if (!start && listed) {
      return fail(block_end_line_, std::string(describe(block_end_kind_)) +
                                       " where the TOTAL line's blank place of '" + block.path +
                                       "' should stand");
    }
    if (start && listed) recursion_ = Recursion::one_folder;
    return true;
  }
  if (!block.has_total) {
    if (start) recursion_ = Recursion::walked;
    return true;
  }
  // The walk sums the files, then the sub-folders' totals, each step saturating; the TOTAL line
  // shows the sum as format_size shows it, and so does every size summed here.
  uint64_t files = block.file_sizes, folders = 0;
  for (const BlockEntry& e : block.entries) {
    if (e.folder) folders = saturating_add(folders, e.size);
  }
  const uint64_t all = size_as_shown(saturating_add(files, folders));
  files = size_as_shown(files);
  const uint64_t total = block.total;
  if (start) {
    start_has_total_ = true;
    start_total_ = total;
    start_total_line_ = block_end_line_;
  }
  auto shows = [&]() {
    return "the TOTAL line of '" + block.path + "' shows " + std::to_string(total);
  };
  // A block below the start folder is one of a walk of sub-folders.
  if (!start) {
    if (total == all) return true;
    return fail(block_end_line_,
                shows() + "; its files and sub-folders sum to " + std::to_string(all));
  }
  // The start folder: with -b its TOTAL is its files' sum, and its sub-folder lines show the
  // folders' own sizes; a walk below it has their totals there, and its TOTAL counts them. Where
  // both sums agree, the blocks that follow tell.
  if (total == all) {
    if (total != files) recursion_ = Recursion::walked;
    return true;
  }
  if (total == files) {
    recursion_ = Recursion::one_folder;
    return true;
  }
  return fail(block_end_line_, shows() + "; its files sum to " + std::to_string(files) +
                                   ", and with its sub-folders to " + std::to_string(all));
}

// What the reading of one block keeps from line to line.
struct ReportStream::BlockState {
  BlockState(const std::string& p, FolderBlock* b, bool counts, const FileSink* s)
      : path(p), block(b), check_counts(counts), sink(s) {}
  const std::string& path;
  FolderBlock* block;
  bool check_counts;  // the document's counts take the block's lines (not when read again)
  const FileSink* sink;
  // Names the error lines say the report could not show exactly, with how many entries bear each.
  std::unordered_map<std::string, int> inexact;
  // Names the "Error opening file" lines gave, with how many entries bear each.
  std::unordered_map<std::string, int> unopened;
  bool seen_file = false;
  // The last name each group showed exactly: the writer sorts every group by name.
  std::string last_exact;
  bool any_exact = false;
  std::vector<std::string> alike_names;
};

StreamStep ReportStream::read_block(const std::string& path, FolderBlock* block, bool check_counts,
                                    const FileSink* sink) {
  block->path = path;
  block->listing_failed = false;
  block->entries.clear();
  block->entry_count = 0;
  block->file_sizes = 0;
  block->total = 0;
  block->has_total = false;
  block_closed_ = false;
  block_end_line_ = 0;
  block_end_kind_ = LineKind::bad;
  BlockState state(path, block, check_counts, sink);
  ReportLine line;
  for (;;) {
    const Got got = read(&line);
    if (got == Got::bad) return StreamStep::bad;
    if (got == Got::end) {
      fail(lines_.number() + 1,
           "the report ends inside the block of '" + path + "': it is truncated");
      return StreamStep::bad;
    }
    switch (block_line(state, line)) {
      case InBlock::more: continue;
      case InBlock::done: return StreamStep::block;
      case InBlock::bad: return StreamStep::bad;
    }
  }
}

ReportStream::InBlock ReportStream::block_line(BlockState& state, const ReportLine& line) {
  switch (line.kind) {
    case LineKind::error: return error_line(state, line);
    case LineKind::entry: return entry_line(state, line);
    case LineKind::total:
    case LineKind::placeholder: return total_line(state, line);
    case LineKind::folder_open:
    case LineKind::total_size: return line_after_block(state, line);
    case LineKind::empty:
      return refuse_line("an empty line where the TOTAL line of '" + state.path + "' should stand" +
                         kVConsole);
    default:
      return refuse_line(std::string(describe(line.kind)) + " inside the block of '" + state.path +
                         "'");
  }
}

ReportStream::InBlock ReportStream::refuse_line(std::string what) {
  fail_here(std::move(what));
  return InBlock::bad;
}

ReportStream::InBlock ReportStream::error_line(BlockState& state, const ReportLine& line) {
  FolderBlock* block = state.block;
  if (block->entry_count != 0) {
    return refuse_line("an error line after the entry lines of '" + state.path + "'");
  }
  if (state.check_counts) ++error_lines_;
  if (line.error == layout::ErrorLine::listing_dir) block->listing_failed = true;
  const bool name_error = layout::error_line_text(line.error).name_inexact;
  if (name_error || line.error == layout::ErrorLine::opening) {
    // The path is the folder's, a separator and the name as the entry line shows it.
    std::unordered_map<std::string, int>& names = name_error ? state.inexact : state.unopened;
    const std::string& prefix = state.path;
    const std::string named(line.path);
    if (named.size() > prefix.size() + 1 && named.compare(0, prefix.size(), prefix) == 0) {
      ++names[named.substr(prefix.size() + 1)];
      if (prefix == "/") ++names[named.substr(1)];
    }
  }
  return InBlock::more;
}

ReportStream::InBlock ReportStream::entry_line(BlockState& state, const ReportLine& line) {
  const EntryLine& e = line.entry;
  FolderBlock* block = state.block;
  if (!form_known_) {
    form_known_ = true;
    form_ = e.form;
  } else if (e.form != form_) {
    return refuse_line(std::string("an entry line of another form: this report has ") +
                       form_name(form_));
  }
  if (e.folder && state.seen_file) {
    return refuse_line("a sub-folder line after the file lines of '" + state.path + "'");
  }
  if (!e.folder && !state.seen_file) state.any_exact = false;  // the files begin their own order
  state.seen_file = state.seen_file || !e.folder;
  // A name the writer can never show: a path of its own, or a folder's own dots.
  if (e.name == "." || e.name == ".." || e.name.find('/') != std::string_view::npos ||
      (separator_ == '\\' && e.name.find('\\') != std::string_view::npos)) {
    return refuse_line("the name '" + std::string(e.name) + "' is no name a folder lists");
  }
  BlockEntry entry;
  entry.name = std::string(e.name);
  entry.folder = e.folder;
  entry.form = e.form;
  entry.attributes = e.attributes;
  entry.size = e.size;
  entry.date = e.date;
  entry.field = e.field;
  std::copy(e.digest, e.digest + 20, entry.digest);
  entry.line = current_line_;
  // As many entries of a name as error lines named it; line breaks sort before the '?' that
  // shows them, so theirs are the first.
  const auto alike = state.inexact.find(entry.name);
  entry.name_inexact = alike != state.inexact.end() && alike->second > 0;
  if (entry.name_inexact) --alike->second;
  if (!entry.folder && entry.field == DigestField::failed) {
    const auto unopened = state.unopened.find(entry.name);
    entry.unopened = unopened != state.unopened.end() && unopened->second > 0;
    if (entry.unopened) --unopened->second;
  }
  if (!entry.name_inexact) {
    // What the report could not show exactly sorted by its real name, which it lacks.
    if (state.any_exact && compare_names(state.last_exact.c_str(), entry.name.c_str()) > 0) {
      return refuse_line("the line of '" + entry.name + "' out of order: the report sorts each " +
                         (e.folder ? "folder's sub-folders" : "folder's files") + " by name");
    }
    // Names that sort alike (case twins) stand together, in any order, each once.
    if (!state.any_exact || compare_names(state.last_exact.c_str(), entry.name.c_str()) < 0) {
      state.alike_names.clear();
    }
    std::vector<std::string>& alike_names = state.alike_names;
    if (std::find(alike_names.begin(), alike_names.end(), entry.name) != alike_names.end()) {
      return refuse_line("a second line of '" + entry.name + "' in the block of '" + state.path +
                         "'");
    }
    alike_names.push_back(entry.name);
    state.last_exact = entry.name;
    state.any_exact = true;
  }
  if (state.check_counts) {
    if (e.folder) {
      ++folder_lines_;
    } else {
      ++file_lines_;
      file_bytes_ = saturating_add(file_bytes_, e.size);
    }
  }
  ++block->entry_count;
  if (!entry.folder) block->file_sizes = saturating_add(block->file_sizes, entry.size);
  if (state.sink != nullptr && !entry.folder) {
    (*state.sink)(*block, entry);
  } else {
    block->entries.push_back(std::move(entry));
  }
  return InBlock::more;
}

// A TOTAL line, or its blank place in a terse report; the empty line after it ends the block.
ReportStream::InBlock ReportStream::total_line(BlockState& state, const ReportLine& line) {
  const bool terse = (form_known_ && form_ != EntryForm::full) || terse_known_;
  if (line.kind == LineKind::total && terse) return refuse_line("a TOTAL line in a terse report");
  if (line.kind == LineKind::placeholder && form_known_ && form_ == EntryForm::full) {
    return refuse_line(
        "a TOTAL line's blank place in a report of full entry lines: its TOTAL is missing");
  }
  if (!form_known_ && line.kind == LineKind::total) {
    form_known_ = true;
    form_ = EntryForm::full;
  }
  if (!form_known_ && line.kind == LineKind::placeholder) terse_known_ = true;
  block_closed_ = true;
  block_end_line_ = current_line_;
  block_end_kind_ = line.kind;
  if (line.kind == LineKind::total) {
    state.block->total = line.value;
    state.block->has_total = true;
  }
  ReportLine empty;
  const Got after = read(&empty);
  if (after == Got::bad) return InBlock::bad;
  if (after == Got::end || empty.kind != LineKind::empty) {
    fail(after == Got::end ? lines_.number() + 1 : current_line_,
         std::string("the empty line after the TOTAL line of '") + state.path + "' is missing");
    return InBlock::bad;
  }
  return InBlock::done;
}

// The next folder line or the summary, ending a block that has no TOTAL line's place; the line
// is set aside for the reading of the document.
ReportStream::InBlock ReportStream::line_after_block(BlockState& state, const ReportLine& line) {
  // Terse reports of one folder have no TOTAL line; every other block has one.
  if (form_known_ && form_ == EntryForm::full) {
    return refuse_line(std::string(describe(line.kind)) + " where the TOTAL line of '" +
                       state.path + "' should stand");
  }
  block_end_line_ = current_line_;
  block_end_kind_ = line.kind;
  hold(line.text, current_line_, current_offset_, last_ended_);
  return InBlock::done;
}

StreamStep ReportStream::reread_block(uint64_t offset, uint64_t line_before, FolderBlock* block) {
  held_ = false;
  if (!lines_.restart_at(offset, line_before)) {
    fail(line_before + 1, "the report could not be read again");
    return StreamStep::bad;
  }
  ReportLine line;
  if (!expect(LineKind::folder_open, &line)) return StreamStep::bad;
  block->line = current_line_;
  return read_block(std::string(line.path), block, false);
}

bool ReportStream::read_summary(uint64_t total_size) {
  if (start_has_total_ && total_size != start_total_) {
    return fail_here("the Total size line shows " + std::to_string(total_size) +
                     "; the start folder's TOTAL line (line " + std::to_string(start_total_line_) +
                     ") shows " + std::to_string(start_total_));
  }
  ReportLine line;
  if (!expect(LineKind::files, &line)) return false;
  if (line.value != capped(file_lines_)) {
    return fail_here("the Files line counts " + std::to_string(line.value) +
                     " files, the report lists " + std::to_string(file_lines_));
  }
  if (!expect(LineKind::folders, &line)) return false;
  if (line.value != capped(folder_lines_)) {
    return fail_here("the Folders line counts " + std::to_string(line.value) +
                     " folders, the report lists " + std::to_string(folder_lines_));
  }
  if (!expect(LineKind::empty, &line)) return false;
  const Got got = read(&line);
  if (got == Got::bad) return false;
  if (got == Got::end) return fail(lines_.number() + 1, "the report ends inside its summary");
  if (line.kind == LineKind::volume_error) {
    ++error_lines_;
    if (!expect(LineKind::label, &line)) return false;
  } else if (line.kind != LineKind::label) {
    return fail_here(std::string(describe(line.kind)) + " where the Label line should stand");
  }
  static const LineKind kRest[] = {
      LineKind::number, LineKind::compon_len,  LineKind::sys_flag,    LineKind::system,
      LineKind::empty,  LineKind::total_space, LineKind::free_space,  LineKind::available,
      LineKind::empty,  LineKind::worked_in,   LineKind::total_errors};
  for (LineKind kind : kRest) {
    if (!expect(kind, &line)) return false;
  }
  // Every error line counts once, as the run counted it (up to the counter's largest value).
  if (line.signed_value < 0 || static_cast<uint64_t>(line.signed_value) != capped(error_lines_)) {
    return fail_here("the TOTAL ERRORS line shows " + std::to_string(line.signed_value) +
                     ", the error lines of the report number " + std::to_string(error_lines_));
  }
  if (!last_ended_) return fail_here("the TOTAL ERRORS line has no line end: it is cut");
  const Got after = read(&line);
  if (after == Got::bad) return false;
  if (after == Got::line) return fail_here("text after the TOTAL ERRORS line that ends a report");
  ended_ = true;
  return true;
}

}  // namespace report
