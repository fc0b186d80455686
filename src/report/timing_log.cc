// Lines of the timing log.
#include "timing_log.h"

#include <cinttypes>

#include "format.h"
#include "report_writer.h"

void write_timing_line(OutputFile* log, const std::string& path, uint64_t size,
                       uint32_t elapsed_ms) {
  std::string shown = path;
  report_safe(&shown);
  std::string line;
  if (elapsed_ms < 10000) {
    format_text(&line, "% 5i % 10" PRId64 " %s\n", static_cast<int>(elapsed_ms),
                static_cast<int64_t>(size), shown.c_str());
  } else {
    format_text(&line, "% 4is % 10" PRId64 " %s\n", static_cast<int>(elapsed_ms / 1000),
                static_cast<int64_t>(size), shown.c_str());
  }
  log->write_text(line);
}
