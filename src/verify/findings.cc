// Finding lines and the summary, in plain text or JSON; the lines themselves are composed in
// finding_lines, every name through the one escaping of names.
#include "findings.h"

#include <cstdio>

#include "verify/finding_lines.h"

namespace verify {

bool Counts::all_ok() const {
  for (const StatusRow& row : kStatuses) {
    if (row.status != Status::ok && of[static_cast<size_t>(row.status)] != 0) return false;
  }
  return true;
}

FindingPrinter::FindingPrinter(Console* console, bool all, bool quiet, bool silent,
                               OutputFormat format)
    : console_(console), all_(all), quiet_(quiet || silent), silent_(silent), format_(format) {}

void FindingPrinter::clear_progress() {
  if (!progress_shown_) return;
  static const std::string kBlank = "\r" + std::string(79, ' ') + "\r";
  console_->write(kBlank);
  progress_shown_ = false;
}

void FindingPrinter::print(const Finding& f, Subject subject, char separator) {
  const bool folder = subject == Subject::report_folder || subject == Subject::new_folder;
  Counts& counts = folder ? folder_counts_ : counts_;
  if (subject == Subject::report_file || subject == Subject::report_folder) ++counts.checked;
  counts.add(f.status);
  if (quiet_ || (f.status == Status::ok && !all_)) return;
  clear_progress();
  console_->write(format_ == OutputFormat::json ? json_finding_line(f, folder, separator)
                                                : text_finding_line(f, folder, separator));
}

void FindingPrinter::progress(uint64_t files, uint64_t bytes, uint64_t total_files,
                              uint64_t total_bytes) {
  // A JSON stream is for scripts, even on a terminal.
  if (silent_ || format_ == OutputFormat::json || !console_->is_terminal()) return;
  char text[160];
  std::snprintf(
      text, sizeof text, "checked %llu of %llu files, %.0f of %.0f MB\r",
      static_cast<unsigned long long>(files), static_cast<unsigned long long>(total_files),
      static_cast<double>(bytes) / 1048576.0, static_cast<double>(total_bytes) / 1048576.0);
  console_->progress(text, std::char_traits<char>::length(text));
  progress_shown_ = true;
}

void FindingPrinter::note(const std::string& text) {
  if (format_ == OutputFormat::json) {
    notes_.push_back(text);
    return;
  }
  if (quiet_) return;
  clear_progress();
  console_->write(text + "\n");
}

namespace {

// "Checked 4: OK 1, CHANGED 1, ..." or "Folders 3: OK 3, ...": a column per status of the table.
std::string counts_line(const char* caption, const Counts& counts, bool folders) {
  std::string line = caption;
  line += ' ';
  line += std::to_string(counts.checked);
  line += ':';
  const char* glue = " ";
  for (const StatusRow& row : kStatuses) {
    if (folders && !row.folders) continue;
    line += glue;
    line += row.label;
    line += ' ';
    line += std::to_string(counts.of[static_cast<size_t>(row.status)]);
    glue = ", ";
  }
  return line + '\n';
}

}  // namespace

void FindingPrinter::summary(bool folders) {
  if (silent_) return;
  clear_progress();
  if (format_ == OutputFormat::json) {
    console_->write(json_summary_line(counts_, folders ? &folder_counts_ : nullptr, legacy_partial_,
                                      notes_, all_ok() ? 0 : 1));
    console_->flush();
    return;
  }
  console_->write(counts_line("Checked", counts_, false));
  if (folders) console_->write(counts_line("Folders", folder_counts_, true));
  if (legacy_partial_ > 0) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Release-0.9 digests that leave one byte unchecked: %llu of the OK files\n",
                  static_cast<unsigned long long>(legacy_partial_));
    console_->write(text, std::char_traits<char>::length(text));
  }
  console_->flush();
}

}  // namespace verify
