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

namespace {

// One line of a timing log as far as `line` goes: a reading time (milliseconds, or seconds with
// an "s"), the size and the path, CR LF at the end of a whole line.
bool is_timing_line(const std::string& line, bool whole) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  const size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == line.size()) return !whole;
  if (i == digits) return false;
  if (line[i] == 's') ++i;
  const size_t spaces = i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i == line.size()) return !whole;
  if (i == spaces) return false;
  const size_t size_digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == line.size()) return !whole;
  if (i == size_digits || line[i] != ' ') return false;
  return !whole || line.back() == '\r';
}

}  // namespace

bool looks_like_timing_log(const std::string& head) {
  size_t at = 0;
  while (at < head.size()) {
    const size_t end = head.find('\n', at);
    if (end == std::string::npos) return at > 0 && is_timing_line(head.substr(at), false);
    if (!is_timing_line(head.substr(at, end - at), true)) return false;
    at = end + 1;
  }
  return true;
}
