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

FindingPrinter::FindingPrinter(Console* console, bool all, bool quiet, bool silent)
    : console_(console), all_(all), quiet_(quiet || silent), silent_(silent) {}

void FindingPrinter::clear_progress() {
  if (!progress_shown_) return;
  static const std::string kBlank = "\r" + std::string(79, ' ') + "\r";
  console_->write(kBlank);
  progress_shown_ = false;
}

void Counts::add(Status status) {
  switch (status) {
    case Status::ok: ++ok; break;
    case Status::changed: ++changed; break;
    case Status::missing: ++missing; break;
    case Status::added: ++added; break;
    case Status::moved: ++moved; break;
    case Status::unreadable: ++unreadable; break;
    case Status::unverified: ++unverified; break;
  }
}

void FindingPrinter::print(const Finding& f, Subject subject, char separator) {
  const bool folder = subject == Subject::report_folder || subject == Subject::new_folder;
  Counts& counts = folder ? folder_counts_ : counts_;
  if (subject == Subject::report_file || subject == Subject::report_folder) ++counts.checked;
  counts.add(f.status);
  if (quiet_ || (f.status == Status::ok && !all_)) return;
  clear_progress();
  line_ = label(f.status);
  line_ += ' ';
  std::string path = f.path;
  report_safe(&path);
  if (console_->is_terminal()) terminal_safe(&path);
  line_ += path;
  // A trailing separator marks a folder.
  if (folder && (path.empty() || path.back() != separator)) line_ += separator;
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
  if (silent_ || !console_->is_terminal()) return;
  char text[160];
  std::snprintf(
      text, sizeof text, "checked %llu of %llu files, %.0f of %.0f MB\r",
      static_cast<unsigned long long>(files), static_cast<unsigned long long>(total_files),
      static_cast<double>(bytes) / 1048576.0, static_cast<double>(total_bytes) / 1048576.0);
  console_->progress(text, std::char_traits<char>::length(text));
  progress_shown_ = true;
}

void FindingPrinter::note(const std::string& text) {
  if (quiet_) return;
  clear_progress();
  console_->write(text + "\n");
}

void FindingPrinter::summary(bool folders) {
  if (silent_) return;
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
  if (folders) {
    const Counts& d = folder_counts_;
    // The OK folders met again through a link are said among the OK ones, where there are any.
    char again[96] = "";
    if (met_again_ > 0) {
      std::snprintf(again, sizeof again, " (%llu %s)", static_cast<unsigned long long>(met_again_),
                    kMetAgain);
    }
    std::snprintf(
        text, sizeof text,
        "Folders %llu: OK %llu%s, CHANGED %llu, MISSING %llu, NEW %llu, UNREADABLE %llu, "
        "UNVERIFIED %llu\n",
        static_cast<unsigned long long>(d.checked), static_cast<unsigned long long>(d.ok), again,
        static_cast<unsigned long long>(d.changed), static_cast<unsigned long long>(d.missing),
        static_cast<unsigned long long>(d.added), static_cast<unsigned long long>(d.unreadable),
        static_cast<unsigned long long>(d.unverified));
    console_->write(text, std::char_traits<char>::length(text));
  }
  if (legacy_partial_ > 0) {
    std::snprintf(text, sizeof text,
                  "Release-0.9 digests that leave one byte unchecked: %llu of the OK files\n",
                  static_cast<unsigned long long>(legacy_partial_));
    console_->write(text, std::char_traits<char>::length(text));
  }
  if (shown_only_ > 0) {
    std::snprintf(text, sizeof text, "Names proved only as shown: %llu of the OK files\n",
                  static_cast<unsigned long long>(shown_only_));
    console_->write(text, std::char_traits<char>::length(text));
  }
  console_->flush();
}

}  // namespace verify
