// Finding lines and the summary, in plain text or JSON; the lines themselves are composed in
// finding_lines, every name through the one escaping of names.
#include "findings.h"

#include <cmath>
#include <cstdio>

#include "platform/platform.h"
#include "verify/finding_lines.h"

namespace verify {

// Turns findings into output lines, counts and the verdict behind the exit status, all steered by
// this table. print() counts each finding under its status and then decides whether its line is
// written, while progress() redraws a throttled line between findings. summary() comes last and
// reads what print(), note() and the add_ methods have gathered. allow() has to come before the
// first print(), because each finding is judged against the allowances as it is counted.
constexpr StatusRow kStatusRows[kStatusCount] = {
    // status, label, checked, differs, folders, shown
    {Status::ok, "OK", true, false, true, false},
    {Status::changed, "CHANGED", true, true, true, true},
    {Status::damaged, "DAMAGED", true, true, false, true},
    {Status::missing, "MISSING", true, true, true, true},
    {Status::added, "NEW", false, true, true, true},
    {Status::moved, "MOVED", true, true, false, true},
    {Status::unreadable, "UNREADABLE", true, true, true, true},
    {Status::unverified, "UNVERIFIED", true, true, true, true},
};

// Checked at compile time because status_row() indexes without searching: with the MISSING and NEW
// rows swapped, an added file would print as MISSING. A row left out at the end is caught too,
// since its zero-filled place reads as Status::ok, which is 0 and not the index.
constexpr bool status_rows_in_order() {
  for (size_t i = 0; i < kStatusCount; ++i) {
    if (static_cast<size_t>(kStatusRows[i].status) != i) return false;
  }
  return true;
}
static_assert(status_rows_in_order(), "kStatusRows is indexed by Status");

namespace {

// The progress line: redrawn at most this often, and with a rate once this much has passed.
constexpr uint32_t kProgressEveryMs = 100;
constexpr uint32_t kRateAfterMs = 3000;

std::string count_text(uint64_t value) { return std::to_string(value); }

// A megabyte is 1048576 bytes here, rounded to a whole number, so 500000 bytes show as "0".
std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

// "0:42", "1:05:09": whole seconds.
std::string duration_text(uint64_t seconds) {
  char text[48];
  if (seconds >= 3600) {
    // For 3909 seconds: 3909 / 3600 = 1, 65 % 60 = 5 and 3909 % 60 = 9, giving "1:05:09".
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
  }
  return text;
}

}  // namespace

// Silent implies quiet, so print() and note() need to test only quiet_. A null clock falls back to
// platform_millis.
FindingPrinter::FindingPrinter(Console* console, bool all, bool quiet, bool silent, bool live,
                               Clock clock, OutputFormat format)
    : console_(console),
      all_(all),
      quiet_(quiet || silent),
      silent_(silent),
      live_(live && !silent && format == OutputFormat::text),
      clock_(clock != nullptr ? clock : platform_millis),
      format_(format) {}

void FindingPrinter::print(const Finding& f, Subject subject, char separator) {
  const bool folder = subject == Subject::report_folder || subject == Subject::new_folder;
  const StatusRow& row = status_row(f.status);
  Counts& counts = folder ? folder_counts_ : counts_;
  // Counting comes before the early return below, so the summary and all_ok() cover findings whose
  // lines are not shown.
  if (row.checked) ++counts.checked;
  ++counts.of[static_cast<size_t>(f.status)];
  // An allowance only keeps a finding out of failing_; it still counts in its status column and
  // its line still prints.
  const bool allowed =
      (f.status == Status::added && allowed_.added) || (f.still_unlisted && allowed_.unlisted);
  if (row.differs && !allowed) ++failing_;
  if (quiet_ || (!row.shown && !all_)) return;
  console_->clear_progress();
  console_->write(format_ == OutputFormat::json ? json_finding_line(f, folder, separator)
                                                : text_finding_line(f, folder, separator));
}

void FindingPrinter::progress(uint64_t files, uint64_t bytes, uint64_t total_files,
                              uint64_t total_bytes) {
  if (!live_) return;
  const uint32_t now = clock_();
  // The first call has no earlier drawing to measure from, so it draws at once. Later ones rely on
  // unsigned subtraction to survive the clock's wrap: drawn at 4294967286 and called at 40, the
  // difference is 50 ms, too soon to redraw.
  if (!started_) {
    started_ = true;
    started_at_ = now;
  } else if (now - shown_at_ < kProgressEveryMs) {
    return;
  }
  shown_at_ = now;
  // More bytes can be read than the report lists, and without this cap the unsigned total_bytes -
  // bytes below would wrap to a huge time left.
  if (bytes > total_bytes) bytes = total_bytes;
  std::string text = "checked " + count_text(files) + " of " + count_text(total_files) +
                     " files, " + megabytes(bytes) + " of " + megabytes(total_bytes) + " MB";
  const uint32_t elapsed = now - started_at_;
  // Requiring some bytes keeps the rate above zero, as the time left is divided by it.
  if (elapsed >= kRateAfterMs && bytes > 0) {
    const double rate = static_cast<double>(bytes) * 1000.0 / elapsed;  // bytes per second
    char speed[48];
    std::snprintf(speed, sizeof speed, ", %.0f MB/s", rate / 1048576.0);
    text += speed;
    // With 100 of 400 MB read after 5000 ms the rate is 20 MB/s, and the remaining 300 MB give 15
    // seconds, shown as "0:15 left".
    text += ", " +
            duration_text(static_cast<uint64_t>(
                std::llround(static_cast<double>(total_bytes - bytes) / rate))) +
            " left";
  }
  text += '\r';
  console_->progress(text.data(), text.size());
}

void FindingPrinter::note(const std::string& text) {
  // Kept even when quiet, since in JSON the notes are fields of the summary object; a note added
  // after summary() would not appear.
  if (format_ == OutputFormat::json) {
    notes_.push_back(text);
    return;
  }
  if (quiet_) return;
  console_->clear_progress();
  console_->write(text + "\n");
}

void FindingPrinter::summary(bool folders) {
  if (silent_) return;
  console_->clear_progress();
  if (format_ == OutputFormat::json) {
    console_->write(json_summary_line(counts_, folders ? &folder_counts_ : nullptr, legacy_partial_,
                                      notes_, all_ok() ? 0 : 1));
    console_->flush();
    return;
  }
  // One line per kind of subject, a column per status of the table.
  for (const bool of_folders : {false, true}) {
    if (of_folders && !folders) continue;
    const Counts& c = of_folders ? folder_counts_ : counts_;
    // New entries are not in this number though they have a column: five listed files and two new
    // ones read "Checked 5:" with "NEW 2" further on.
    std::string text = (of_folders ? "Folders " : "Checked ") + count_text(c.checked) + ":";
    const char* comma = " ";
    for (const StatusRow& row : kStatusRows) {
      // DAMAGED and MOVED are statuses of files only, so the folder line leaves them out.
      if (of_folders && !row.folders) continue;
      text += comma;
      text += row.label;
      text += ' ';
      text += count_text(c[row.status]);
      // The OK folders met again through a link are said among the OK ones, where there are any.
      if (of_folders && row.status == Status::ok && met_again_ > 0) {
        text += " (" + count_text(met_again_) + " " + kMetAgain + ")";
      }
      comma = ", ";
    }
    text += '\n';
    console_->write(text);
  }
  // Fed by add_legacy_partial() rather than by print(); at zero the line is left out.
  if (legacy_partial_ > 0) {
    console_->write("Release-0.9 digests that leave one byte unchecked: " +
                    count_text(legacy_partial_) + " of the OK files\n");
  }
  if (shown_only_ > 0) {
    console_->write("Names proved only as shown: " + count_text(shown_only_) +
                    " of the OK files\n");
  }
  console_->flush();
}

}  // namespace verify
