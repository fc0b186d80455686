// The report as a document: which line may follow which in a folder block, the blocks in the
// order a depth-first walk over the sorted sub-folder lines meets them, the closing summary.
#include "report_stream.h"

#include <algorithm>
#include <limits>

#include "report/report_layout.h"

namespace report {

namespace {

constexpr char kVConsole[] =
    ": console output captured with -v is not a report; check a report written to a file";

bool is_error_line(LineKind kind) {
  switch (kind) {
    case LineKind::error_opening:
    case LineKind::error_reading:
    case LineKind::error_reading_end:
    case LineKind::error_go_to_dir:
    case LineKind::error_listing_dir:
    case LineKind::error_name_line_break:
    case LineKind::error_name_code_page: return true;
    default: return false;
  }
}

const char* form_name(EntryForm form) {
  switch (form) {
    case EntryForm::full: return "full entry lines";
    case EntryForm::terse: return "terse lines (-t)";
    case EntryForm::terse_names: return "name-only lines (-t -i)";
  }
  return "entry lines";
}

bool is_drive_root(const std::string& path) {
  return path.size() == 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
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

ReportStream::Got ReportStream::read(ReportLine* out) {
  if (held_) {
    held_ = false;
    *out = read_line(held_text_);
    return Got::line;
  }
  std::string_view text;
  bool ended = false;
  switch (lines_.next(&text, &ended)) {
    case LineRead::line: break;
    case LineRead::end: return Got::end;
    case LineRead::too_long:
      fail_here("a line of more than a megabyte: not a report");
      return Got::bad;
    case LineRead::read_failed:
      fail_here("the report could not be read to its end");
      return Got::bad;
  }
  last_ended_ = ended;
  *out = read_line(text);
  if (out->kind == LineKind::bad) {
    fail_here(out->problem != nullptr ? out->problem : "the line fits no line shape of a report");
    return Got::bad;
  }
  return Got::line;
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
  got = read(&line);
  if (got == Got::bad) return false;
  if (got == Got::end) return fail(2, "the report ends after its header: it is truncated");
  switch (line.kind) {
    case LineKind::folder_title:
      kind_ = ReportKind::folder;
      title_path_ = std::string(line.path);
      return true;
    case LineKind::list_unsupported:
      return fail_here("the report of a list run holds no digests to check");
    default: return start_single(line);
  }
}

bool ReportStream::start_single(ReportLine line) {
  kind_ = ReportKind::single_file;
  bool inexact = false;
  // The digest's error lines, and the line-break notice of the title, stand before it.
  while (line.kind == LineKind::error_opening || line.kind == LineKind::error_reading ||
         line.kind == LineKind::error_reading_end || line.kind == LineKind::error_name_line_break) {
    if (line.kind == LineKind::error_name_line_break) inexact = true;
    const Got got = read(&line);
    if (got == Got::bad) return false;
    if (got == Got::end) {
      return fail(lines_.number() + 1, "the report ends before its title line: it is truncated");
    }
  }
  if (line.kind != LineKind::single_title) {
    // Only the console gets a lone line feed before a single file's title.
    return fail_here(std::string(describe(line.kind)) +
                     " where the title line of a folder or single-file report should stand" +
                     (line.kind == LineKind::empty ? kVConsole : ""));
  }
  single_.path = std::string(line.path);
  single_.entry.name = single_.path;
  single_.entry.name_inexact = inexact;
  single_.entry.form = EntryForm::terse;
  ReportLine digest;
  if (!expect(LineKind::single_digest, &digest)) return false;
  single_.entry.field = digest.entry.field;
  std::copy(digest.entry.digest, digest.entry.digest + 20, single_.entry.digest);
  single_.entry.line = lines_.number();
  ReportLine more;
  const Got got = read(&more);
  if (got == Got::bad) return false;
  if (got == Got::line) return fail_here("text after the digest that ends a single-file report");
  ended_ = true;
  return true;
}

std::string ReportStream::join(const std::string& parent, const std::string& name, char sep) const {
  std::string out = parent;
  if (!(sep == '/' && parent == "/")) out.push_back(sep);
  out += name;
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

StreamStep ReportStream::next(FolderBlock* block) {
  if (ended_) return StreamStep::end;
  ReportLine line;
  block_offset_ = lines_.offset();
  const uint64_t offset_if_held = held_offset_;
  const Got got = read(&line);
  if (held_offset_valid_) {
    block_offset_ = offset_if_held;
    held_offset_valid_ = false;
  }
  if (got == Got::bad) return StreamStep::bad;
  if (got == Got::end) {
    fail(lines_.number() + 1, "the report ends before its summary: it is truncated");
    return StreamStep::bad;
  }
  if (line.kind == LineKind::total_size) {
    if (!started_blocks_) {
      fail_here("the summary comes before the start folder's block");
      return StreamStep::bad;
    }
    // Sub-folder lines whose blocks never came: a report of one folder (-b), if they are the
    // start folder's and none came at all; a cut or edited report otherwise.
    for (size_t i = levels_.size(); i-- > 0;) {
      const Level& level = levels_[i];
      if (level.next == level.children.size()) continue;
      if (i == 0 && level.next == 0 && levels_.size() == 1) {
        recursive_ = false;
        break;
      }
      fail_here("the summary comes where the block of '" +
                join(level.path, level.children[level.next], separator_ ? separator_ : '/') +
                "' should stand: the report is cut or edited");
      return StreamStep::bad;
    }
    return read_summary() ? StreamStep::end : StreamStep::bad;
  }
  if (line.kind != LineKind::folder_open) {
    fail_here(std::string(describe(line.kind)) +
              " where a folder line or the summary should stand");
    return StreamStep::bad;
  }
  const std::string path(line.path);
  block->line = lines_.number();
  if (!started_blocks_) {
    started_blocks_ = true;
    const bool same = path == title_path_;
    const bool root = is_drive_root(title_path_) && path == title_path_.substr(0, 2);
    if (!same && !root) {
      fail_here("the first folder line is not the title's folder '" + title_path_ + "'");
      return StreamStep::bad;
    }
    if (root) separator_ = '\\';
    block->name.clear();
    block->depth = 0;
  } else {
    if (!recursive_) {
      fail_here(
          "a folder line after a block without its TOTAL line's place: this report "
          "lists one folder (-t -b)");
      return StreamStep::bad;
    }
    while (!levels_.empty() && levels_.back().next == levels_.back().children.size()) {
      levels_.pop_back();
    }
    if (levels_.empty()) {
      fail_here("a folder line after the last folder's block: the summary should stand here");
      return StreamStep::bad;
    }
    Level& parent = levels_.back();
    const std::string& name = parent.children[parent.next];
    if (!expected_child(parent.path, name, path)) {
      fail_here("the folder line '>" + path + "' out of order: the block of '" +
                join(parent.path, name, separator_ ? separator_ : '/') + "' should stand here");
      return StreamStep::bad;
    }
    ++parent.next;
    block->name = name;
    block->depth = levels_.size();
  }
  const StreamStep step = read_block(path, block, true);
  if (step != StreamStep::block) return step;
  Level level;
  level.path = path;
  for (const BlockEntry& e : block->entries) {
    if (e.folder) level.children.push_back(e.name);
  }
  levels_.push_back(std::move(level));
  return StreamStep::block;
}

StreamStep ReportStream::read_block(const std::string& path, FolderBlock* block,
                                    bool check_counts) {
  block->path = path;
  block->listing_failed = false;
  block->entries.clear();
  std::unordered_set<std::string> inexact;
  const std::string prefix = path;
  bool seen_file = false;
  ReportLine line;
  for (;;) {
    const uint64_t offset = lines_.offset();
    const Got got = read(&line);
    if (got == Got::bad) return StreamStep::bad;
    if (got == Got::end) {
      fail(lines_.number() + 1,
           "the report ends inside the block of '" + path + "': it is truncated");
      return StreamStep::bad;
    }
    if (is_error_line(line.kind)) {
      if (!block->entries.empty()) {
        fail_here("an error line after the entry lines of '" + path + "'");
        return StreamStep::bad;
      }
      if (line.kind == LineKind::error_listing_dir) block->listing_failed = true;
      if (line.kind == LineKind::error_name_line_break ||
          line.kind == LineKind::error_name_code_page) {
        // The path is the folder's, a separator and the name as the entry line shows it.
        const std::string named(line.path);
        if (named.size() > prefix.size() + 1 && named.compare(0, prefix.size(), prefix) == 0) {
          inexact.insert(named.substr(prefix.size() + 1));
          if (prefix == "/") inexact.insert(named.substr(1));
        }
      }
      continue;
    }
    if (line.kind == LineKind::entry) {
      const EntryLine& e = line.entry;
      if (!form_known_) {
        form_known_ = true;
        form_ = e.form;
      } else if (e.form != form_) {
        fail_here(std::string("an entry line of another form: this report has ") +
                  form_name(form_));
        return StreamStep::bad;
      }
      if (e.folder && seen_file) {
        fail_here("a sub-folder line after the file lines of '" + path + "'");
        return StreamStep::bad;
      }
      seen_file = seen_file || !e.folder;
      BlockEntry entry;
      entry.name = std::string(e.name);
      entry.folder = e.folder;
      entry.form = e.form;
      entry.attributes = e.attributes;
      entry.size = e.size;
      entry.date = e.date;
      entry.field = e.field;
      std::copy(e.digest, e.digest + 20, entry.digest);
      entry.line = lines_.number();
      entry.name_inexact = inexact.count(entry.name) != 0;
      if (check_counts) {
        if (e.folder) {
          ++folder_lines_;
        } else {
          ++file_lines_;
          file_bytes_ += e.size;
        }
      }
      block->entries.push_back(std::move(entry));
      continue;
    }
    if (line.kind == LineKind::total || line.kind == LineKind::placeholder) {
      if (line.kind == LineKind::total && form_known_ && form_ != EntryForm::full) {
        fail_here("a TOTAL line in a terse report");
        return StreamStep::bad;
      }
      if (line.kind == LineKind::placeholder && form_known_ && form_ == EntryForm::full) {
        fail_here(
            "a TOTAL line's blank place in a report of full entry lines: its TOTAL is missing");
        return StreamStep::bad;
      }
      if (!form_known_ && line.kind == LineKind::total) {
        form_known_ = true;
        form_ = EntryForm::full;
      }
      ReportLine empty;
      const Got after = read(&empty);
      if (after == Got::bad) return StreamStep::bad;
      if (after == Got::end || empty.kind != LineKind::empty) {
        fail(after == Got::end ? lines_.number() + 1 : lines_.number(),
             std::string("the empty line after the TOTAL line of '") + path + "' is missing");
        return StreamStep::bad;
      }
      return StreamStep::block;
    }
    if (line.kind == LineKind::folder_open || line.kind == LineKind::total_size) {
      // Terse reports of one folder have no TOTAL line; every other block has one.
      if (form_known_ && form_ == EntryForm::full) {
        fail_here(std::string(describe(line.kind)) + " where the TOTAL line of '" + path +
                  "' should stand");
        return StreamStep::bad;
      }
      // Without the blank place of a TOTAL line, sub-folders were never walked (-t -b); but
      // a terse walk lays no place for a folder it could not list.
      if (!(block->listing_failed && block->entries.empty())) recursive_ = false;
      held_ = true;
      held_text_ = std::string(line.text);
      held_offset_ = offset;
      held_offset_valid_ = true;
      return StreamStep::block;
    }
    if (line.kind == LineKind::empty) {
      fail_here("an empty line where the TOTAL line of '" + path + "' should stand" + kVConsole);
      return StreamStep::bad;
    }
    fail_here(std::string(describe(line.kind)) + " inside the block of '" + path + "'");
    return StreamStep::bad;
  }
}

StreamStep ReportStream::reread_block(uint64_t offset, uint64_t line_before, FolderBlock* block) {
  held_ = false;
  if (!lines_.restart_at(offset, line_before)) {
    fail(line_before + 1, "the report could not be read again");
    return StreamStep::bad;
  }
  ReportLine line;
  if (!expect(LineKind::folder_open, &line)) return StreamStep::bad;
  block->line = lines_.number();
  return read_block(std::string(line.path), block, false);
}

bool ReportStream::read_summary() {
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
  if (!last_ended_) return fail_here("the TOTAL ERRORS line has no line end: it is cut");
  const Got after = read(&line);
  if (after == Got::bad) return false;
  if (after == Got::line) return fail_here("text after the TOTAL ERRORS line that ends a report");
  ended_ = true;
  return true;
}

}  // namespace report
