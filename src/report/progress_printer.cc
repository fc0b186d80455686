// Progress lines. SHA-1 shows the name through the console's translation table and counts the
// current file's offset into T; the legacy digest shows the name as it is and T alone, as the
// release that made its reports did.
#include "progress_printer.h"

#include "format.h"
#include "platform/console-names.h"
#include "platform/platform.h"
#include "report/safe_text.h"

namespace {

const char kBlankLine[] =
    "                                                                           \r";

}  // namespace

void ProgressPrinter::file_started(const std::string& shown_path, DigestKind kind) {
  const bool translated =
      digest_kind_row(kind).progress_translates_names && platform_console_translates_names();
  display_name(shown_path, translated, &name_);
  if (console_->is_terminal()) {
    terminal_safe(&name_);
  } else {
    report_safe(&name_);
  }
  console_->progress(kBlankLine, sizeof kBlankLine - 1);
  format_text(&line_, "T:% 5.0fMb F:% 5.1f%%  %s\r", *megabytes_done_, 0.0, name_.c_str());
  console_->progress(line_.data(), line_.size());
}

void ProgressPrinter::chunk_done(uint64_t offset, uint64_t size, DigestKind kind) {
  const double at = static_cast<double>(offset);
  double megabytes = *megabytes_done_;
  if (digest_kind_row(kind).progress_counts_offset) megabytes += at / 1048576.0;
  format_text(&line_, "T:% 5.0fMb F:% 5.1f%%\r", megabytes, at * 100.0 / static_cast<double>(size));
  console_->progress(line_.data(), line_.size());
}

void ProgressPrinter::megabytes_listed() {
  format_text(&line_, "T:% 5.0fMb\r", *megabytes_done_);
  console_->progress(line_.data(), line_.size());
}
