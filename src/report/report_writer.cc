// The report writer: composes each line from values with the layout's texts, routes it (the
// report file, the console, or both for error lines) and writes sizes back by position.
#include "report_writer.h"

#include <cstring>
#include <string_view>

#include "format.h"
#include "report_layout.h"

namespace {

// Tests for the same bytes terminal_safe() replaces, so emit_named() composes a line a second time
// only when the terminal form would differ.
bool has_control(const std::string& text) {
  for (unsigned char c : text) {
    if (is_terminal_control(c)) return true;
  }
  return false;
}

// Pads to two digits but never cuts a value: 7 gives "07", 59 gives "59". Anything outside 0 to 99
// takes the snprintf path and keeps its full width, so 123 gives "123" and shifts the fields after
// it.
void put2(std::string* out, int value) {
  if (value >= 0 && value < 100) {
    out->push_back(static_cast<char>('0' + value / 10));
    out->push_back(static_cast<char>('0' + value % 10));
  } else {
    char tmp[16];
    std::snprintf(tmp, sizeof tmp, "%02i", value);
    out->append(tmp);
  }
}

// Attribute field, size, date and time of last change, and the space before the digest field.
// A year beyond four digits widens the date, and every later field moves with it.
void append_details(std::string* line, const ReportEntry& entry) {
  line->push_back('[');
  for (const layout::AttrLetter& a : layout::kAttrLetters) {
    // A clear bit leaves a space, so the field has the same width for every entry and the size
    // after it stays at a fixed place, which patch_folder_size() depends on.
    line->push_back((entry.attributes & a.bit) != 0 ? a.letter : ' ');
  }
  line->push_back(']');
  char size_text[20];
  format_size(entry.size, size_text);
  line->append(size_text, layout::kSizeWidth);
  const LocalTime& t = entry.modified;
  line->push_back(' ');
  put2(line, t.day);
  line->push_back('.');
  put2(line, t.month);
  line->push_back('.');
  append_year(line, t.year);
  line->push_back(' ');
  put2(line, t.hour);
  line->push_back(':');
  put2(line, t.minute);
  line->push_back(':');
  put2(line, t.second);
  line->push_back(' ');
}

}  // namespace

ReportWriter::ReportWriter(layout::EntryForm form, OutputFile* report, Console* console)
    : form_(form), report_(report), console_(console) {}

void ReportWriter::emit(const std::string& text) {
  if (report_ != nullptr) {
    report_->write_text(text);
  } else {
    console_->write(text);
  }
}

// Lines that show a name or path. The report gets it with CR and LF as '?'; a terminal gets
// every control byte as '?', so that a name cannot drive it.
void ReportWriter::emit_named(const char* format, const std::string& name, bool is_error) {
  // Works on a copy because the caller's name is const and may still be needed in its exact form.
  shown_ = name;
  report_safe(&shown_);
  format_text(&line_, format, shown_.c_str());
  const bool to_console = report_ == nullptr || is_error;
  // Must come before the terminal step below, which rebuilds line_. The report keeps control bytes
  // other than CR and LF: a name "a", tab, "b" is stored as it is and shown on a terminal as
  // "a?b".
  if (report_ != nullptr) report_->write_text(line_);
  if (!to_console) return;
  if (is_error) console_->clear_progress();
  if (console_->is_terminal() && has_control(shown_)) {
    terminal_safe(&shown_);
    format_text(&line_, format, shown_.c_str());
  }
  console_->write(line_);
}

void ReportWriter::header() {
  format_text(&line_, layout::kHeaderFormat, layout::kVersion);
  emit(line_);
}

void ReportWriter::single_file(const std::string& path, const char digest_text[41]) {
  emit_named(layout::kSingleTitleFormat, path, false);
  emit(std::string(digest_text, layout::kDigestWidth));
}

void ReportWriter::list_unsupported() { emit(layout::kListUnsupported); }

void ReportWriter::folder_title(const std::string& path) {
  emit_named(layout::kFolderTitleFormat, path, false);
}

void ReportWriter::folder_open(const std::string& path) {
  emit_named(layout::kFolderOpenFormat, path, false);
}

// Returns where the line starts, so that a folder's size can be written into it once known. On the
// console the position stays invalid and the write-back methods ignore it.
ReportPosition ReportWriter::entry(const ReportEntry& entry) {
  ReportPosition at;
  if (report_ != nullptr) {
    // Taken before the write; afterwards it would point at the next line.
    at.offset = report_->tell();
    at.valid = true;
  }
  line_.clear();
  if (form_ == layout::EntryForm::terse_names) {
    line_.append(entry.folder ? layout::kTerseFolderPrefix : layout::kTerseFilePrefix);
  } else {
    // Only the full form has the details. The other form that reaches this point starts directly
    // with the digest or the dashes.
    if (form_ == layout::EntryForm::full) append_details(&line_, entry);
    if (entry.digest == nullptr) {
      line_.append(layout::kDashes);
    } else {
      char text[41];
      digest_text(entry.digest, text);
      line_.append(text, layout::kDigestWidth);
    }
    line_.push_back(' ');
  }
  // Marks where the name begins, so the replacements below touch the name and not the fields
  // before it.
  const size_t name_at = line_.size();
  line_.append(entry.name, entry.name_length);
  if (has_line_break(entry.name, entry.name_length)) {
    for (size_t i = name_at; i < line_.size(); ++i) {
      if (line_[i] == '\n' || line_[i] == '\r') line_[i] = '?';
    }
  }
  // Added after CR and LF were replaced in the name, or the line's own end would become '?' too.
  line_.push_back('\n');
  if (report_ != nullptr) {
    report_->write_text(line_);
    return at;
  }
  if (console_->is_terminal()) {
    // Stops one short of the end because the last byte is the line feed, itself a control byte:
    // for "ab" and its line feed, only 'a' and 'b' are tested.
    for (size_t i = name_at; i + 1 < line_.size(); ++i) {
      if (is_terminal_control(static_cast<unsigned char>(line_[i]))) line_[i] = '?';
    }
  }
  console_->write(line_);
  return at;
}

ReportPosition ReportWriter::reserve_total() {
  ReportPosition at;
  if (report_ == nullptr) return at;
  at.offset = report_->tell();
  at.valid = true;
  // The length leaves out the literal's closing NUL, which must not land in the report.
  report_->write_text(layout::kPlaceholder, sizeof layout::kPlaceholder - 1);
  return at;
}

// Overwrites the size field in place: for a line at offset 1000 it writes kSizeWidth bytes at 1000
// + kSizeStart. Other forms have no size field, so a write there would destroy digest or name
// text.
void ReportWriter::patch_folder_size(const ReportPosition& at, uint64_t size) {
  if (report_ == nullptr || !at.valid || form_ != layout::EntryForm::full) return;
  char size_text[20];
  format_size(size, size_text);
  report_->write_at(at.offset + layout::kSizeStart, size_text, layout::kSizeWidth);
}

void ReportWriter::write_total(const ReportPosition& at, uint64_t total) {
  if (report_ == nullptr || !at.valid || form_ != layout::EntryForm::full) return;
  char size_text[20];
  format_size(total, size_text);
  std::string text = layout::kTotalPrefix;
  text.append(size_text, layout::kSizeWidth);
  // Replaces bytes without moving what follows, so prefix and size together must fit the
  // placeholder that reserve_total() wrote.
  report_->write_at(at.offset, text.data(), text.size());
}

void ReportWriter::append_total(uint64_t total) {
  // Checked here as well as in write_total(): otherwise a report without sizes would be given a
  // placeholder that is never filled.
  if (report_ == nullptr || form_ != layout::EntryForm::full) return;
  write_total(reserve_total(), total);
}

void ReportWriter::summary(uint64_t total, int32_t files, int32_t folders) {
  char size_text[20];
  format_size(total, size_text);
  format_text(&line_, layout::kTotalSizeFormat, size_text);
  emit(line_);
  format_text(&line_, layout::kFilesFormat, files);
  emit(line_);
  format_text(&line_, layout::kFoldersFormat, folders);
  emit(line_);
}

void ReportWriter::volume_error(int code) {
  format_text(&line_, layout::kVolumeErrorFormat, code);
  emit(line_);
}

void ReportWriter::volume(const VolumeInfo& info, const VolumeSpace& space) {
  format_text(&line_, layout::kLabelFormat, info.label.c_str());
  emit(line_);
  // Shows the serial as its high and low 16 bits: 0x1234ABCD is passed as 0x1234 and 0xABCD.
  format_text(&line_, layout::kNumberFormat, info.serial >> 16, info.serial & 0xFFFFu);
  emit(line_);
  format_text(&line_, layout::kComponLenFormat, info.component_length);
  emit(line_);
  format_text(&line_, layout::kSysFlagFormat, info.flags);
  emit(line_);
  format_text(&line_, layout::kSystemFormat, info.file_system.c_str());
  emit(line_);
  const struct {
    const char* format;
    uint64_t value;
  } lines[] = {{layout::kTotalSpaceFormat, space.total},
               {layout::kFreeSpaceFormat, space.free},
               {layout::kAvailableFormat, space.available}};
  for (const auto& l : lines) {
    char size_text[20];
    format_size(l.value, size_text);
    format_text(&line_, l.format, size_text);
    emit(line_);
  }
}

void ReportWriter::end(int32_t elapsed_ms, int32_t errors) {
  // Turns milliseconds into seconds with a fraction: 1500 becomes 1.5.
  format_text(&line_, layout::kWorkedInFormat, elapsed_ms * 0.001);
  emit(line_);
  format_text(&line_, layout::kTotalErrorsFormat, errors);
  emit(line_);
}

// Builds a format string around the path and leaves the cleaning and routing to emit_named(). The
// path itself goes in through "%s", so a '%' in it is never read as a conversion.
void ReportWriter::error(layout::ErrorLine kind, const std::string& path, uint64_t offset) {
  const layout::ErrorLineText& text = layout::error_line_text(kind);
  std::string format;
  auto literal = [&format](std::string_view piece) {
    for (char c : piece) {
      // Doubles each '%' of the fixed text, since the result is used as a format: "5%" becomes
      // "5%%" and prints as "5%" again.
      if (c == '%') format.push_back('%');
      format.push_back(c);
    }
  };
  literal(text.before);
  format += "%s";
  literal(text.after);
  // The offset as a signed 64-bit count, as the reports of every release show it.
  if (text.offset) literal(std::to_string(static_cast<long long>(offset)));
  format.push_back('\n');
  emit_named(format.c_str(), path, true);
}
