// Finding lines and the summary. Names reach the output with CR and LF as '?' so that every
// finding stays one line, and on a terminal with every control byte as '?'.
#include "findings.h"

#include <cstdio>

#include "report/report_writer.h"

namespace verify {

namespace {

const char* label(Status status) {
  switch (status) {
    case Status::ok: return "OK";
    case Status::changed: return "CHANGED";
    case Status::missing: return "MISSING";
    case Status::added: return "NEW";
    case Status::moved: return "MOVED";
    case Status::unreadable: return "UNREADABLE";
    case Status::unverified: return "UNVERIFIED";
  }
  return "?";
}

}  // namespace

FindingPrinter::FindingPrinter(Console* console, bool all, bool quiet)
    : console_(console), all_(all), quiet_(quiet) {}

void FindingPrinter::clear_progress() {
  if (!progress_shown_) return;
  static const std::string kBlank = "\r" + std::string(79, ' ') + "\r";
  console_->write(kBlank);
  progress_shown_ = false;
}

void FindingPrinter::print(const Finding& f, bool of_report) {
  if (of_report) ++counts_.checked;
  switch (f.status) {
    case Status::ok: ++counts_.ok; break;
    case Status::changed: ++counts_.changed; break;
    case Status::missing: ++counts_.missing; break;
    case Status::added: ++counts_.added; break;
    case Status::moved: ++counts_.moved; break;
    case Status::unreadable: ++counts_.unreadable; break;
    case Status::unverified: ++counts_.unverified; break;
  }
  if (quiet_ || (f.status == Status::ok && !all_)) return;
  clear_progress();
  line_ = label(f.status);
  line_ += ' ';
  std::string path = f.path;
  report_safe(&path);
  if (console_->is_terminal()) terminal_safe(&path);
  line_ += path;
  if (!f.detail.empty()) {
    std::string detail = f.detail;
    report_safe(&detail);
    if (console_->is_terminal()) terminal_safe(&detail);
    line_ += f.status == Status::moved ? " -> " : ": ";
    line_ += detail;
  }
  line_ += '\n';
  console_->write(line_);
}

void FindingPrinter::progress(uint64_t files, uint64_t bytes, uint64_t total_files,
                              uint64_t total_bytes) {
  if (!console_->is_terminal()) return;
  char text[160];
  std::snprintf(
      text, sizeof text, "checked %llu of %llu files, %.0f of %.0f MB\r",
      static_cast<unsigned long long>(files), static_cast<unsigned long long>(total_files),
      static_cast<double>(bytes) / 1048576.0, static_cast<double>(total_bytes) / 1048576.0);
  console_->progress(text, std::char_traits<char>::length(text));
  progress_shown_ = true;
}

void FindingPrinter::summary() {
  clear_progress();
  const Counts& c = counts_;
  char text[400];
  std::snprintf(
      text, sizeof text,
      "Checked %llu: OK %llu, CHANGED %llu, MISSING %llu, NEW %llu, MOVED %llu, "
      "UNREADABLE %llu, UNVERIFIED %llu\n",
      static_cast<unsigned long long>(c.checked), static_cast<unsigned long long>(c.ok),
      static_cast<unsigned long long>(c.changed), static_cast<unsigned long long>(c.missing),
      static_cast<unsigned long long>(c.added), static_cast<unsigned long long>(c.moved),
      static_cast<unsigned long long>(c.unreadable), static_cast<unsigned long long>(c.unverified));
  console_->write(text, std::char_traits<char>::length(text));
  console_->flush();
}

}  // namespace verify
