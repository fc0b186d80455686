// The report writer: every line of a report, composed from values, routed to the report file
// and the console, and the write-backs of folder sizes and TOTAL lines by position.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "report/console.h"
#include "report/output_file.h"
#include "report/report_layout.h"
#include "report/safe_text.h"  // the forms the writer gives names, for its callers too

// One entry line's values. `digest` is null for dashes (a folder, or no digests computed).
struct ReportEntry {
  const char* name = nullptr;
  size_t name_length = 0;
  bool folder = false;
  uint32_t attributes = 0;
  uint64_t size = 0;
  LocalTime modified;
  const uint8_t* digest = nullptr;
};

// Where an entry line or a reserved TOTAL line stands in the report, for its write-back.
struct ReportPosition {
  uint64_t offset = 0;
  bool valid = false;
};

class ReportWriter {
 public:
  // Every entry line takes `form`. `report` may be null (-v: the report is the console).
  ReportWriter(layout::EntryForm form, OutputFile* report, Console* console);

  // --- Lines of every run ---
  void header();
  void single_file(const std::string& path, const char digest_text[41]);
  void list_unsupported();

  // --- A folder run ---
  void folder_title(const std::string& path);
  void folder_open(const std::string& path);
  ReportPosition entry(const ReportEntry& entry);
  // Appends the placeholder of a TOTAL line (only when the report is a file).
  ReportPosition reserve_total();
  void patch_folder_size(const ReportPosition& at, uint64_t size);
  void write_total(const ReportPosition& at, uint64_t total);
  // reserve_total and write_total at once, for a total already known.
  void append_total(uint64_t total);
  void summary(uint64_t total, int32_t files, int32_t folders);
  void volume_error(int code);
  void volume(const VolumeInfo& info, const VolumeSpace& space);
  void end(int32_t elapsed_ms, int32_t errors);

  // --- Error lines (report and console) ---
  // `offset` is shown only by the kinds whose line ends in one (a read that stopped short).
  void error(layout::ErrorLine kind, const std::string& path, uint64_t offset = 0);
  // The same, kind by kind, as the walk and the driver name them.
  void error_opening(const std::string& path) { error(layout::ErrorLine::opening, path); }
  void error_reading(const std::string& path, uint64_t offset) {
    error(layout::ErrorLine::reading, path, offset);
  }
  void error_reading_end(const std::string& path) { error(layout::ErrorLine::reading_end, path); }
  void error_go_to_dir(const std::string& path) { error(layout::ErrorLine::go_to_dir, path); }
  void error_listing_dir(const std::string& path) { error(layout::ErrorLine::listing_dir, path); }
  void error_name_line_break(const std::string& path) {
    error(layout::ErrorLine::name_line_break, path);
  }
  void error_name_code_page(const std::string& path) {
    error(layout::ErrorLine::name_code_page, path);
  }

  bool saves_to_file() const { return report_ != nullptr; }
  // True once the report could not be written (the file, or the console that is the report).
  bool failed() const { return report_ != nullptr ? report_->failed() : console_->failed(); }

 private:
  // A line of the report: to its file, else to the console.
  void emit(const std::string& text);
  // A line naming `name`: the report and a terminal each get their safe form.
  void emit_named(const char* format, const std::string& name, bool is_error);

  layout::EntryForm form_;
  OutputFile* report_;
  Console* console_;
  std::string line_;
  std::string shown_;
};
