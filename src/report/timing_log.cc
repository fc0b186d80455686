// Lines of the timing log, written and recognised from the same field formats.
#include "timing_log.h"

#include <cinttypes>

#include "format.h"
#include "report/safe_text.h"

namespace {

// The reading time: milliseconds below 10,000, whole seconds with an "s" from there on.
constexpr uint32_t kSecondsFrom = 10000;
const char kMillisFormat[] = "% 5i";
const char kSecondsFormat[] = "% 4is";
// The size between the time and the path.
const char kSizeFormat[] = " % 10" PRId64 " ";

// Reads the decimal digits at `*at` into `value`, after any spaces; false without a digit.
bool read_number(const std::string& line, size_t* at, uint64_t* value) {
  size_t i = *at;
  while (i < line.size() && line[i] == ' ') ++i;
  const size_t digits = i;
  *value = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - digits < 18) {
    *value = *value * 10 + static_cast<uint64_t>(line[i] - '0');
    ++i;
  }
  if (i == digits) return false;
  *at = i;
  return true;
}

}  // namespace

void write_timing_line(OutputFile* log, const std::string& path, uint64_t size,
                       uint32_t elapsed_ms) {
  std::string shown = path;
  report_safe(&shown);
  std::string line, field;
  if (elapsed_ms < kSecondsFrom) {
    format_text(&line, kMillisFormat, static_cast<int>(elapsed_ms));
  } else {
    format_text(&line, kSecondsFormat, static_cast<int>(elapsed_ms / 1000));
  }
  format_text(&field, kSizeFormat, static_cast<int64_t>(size));
  line += field;
  line += shown;
  line += '\n';
  log->write_text(line);
}

bool is_timing_line(const std::string& line) {
  uint64_t size = 0;
  std::string path;
  return read_timing_line(line, &size, &path);
}

bool read_timing_line(const std::string& line, uint64_t* size_out, std::string* path) {
  size_t at = 0;
  uint64_t time = 0, size = 0;
  if (!read_number(line, &at, &time)) return false;
  const bool seconds = at < line.size() && line[at] == 's';
  if (seconds) ++at;
  // Each field is compared with what the writer makes of its value: widths, spaces and all.
  std::string expected;
  if (seconds) {
    if (time < kSecondsFrom / 1000 || time > INT32_MAX / 1000) return false;
    format_text(&expected, kSecondsFormat, static_cast<int>(time));
  } else {
    if (time >= kSecondsFrom) return false;
    format_text(&expected, kMillisFormat, static_cast<int>(time));
  }
  if (line.compare(0, at, expected) != 0) return false;
  const size_t size_start = at;
  if (!read_number(line, &at, &size) || at >= line.size() || line[at] != ' ') return false;
  ++at;
  format_text(&expected, kSizeFormat, static_cast<int64_t>(size));
  if (line.compare(size_start, at - size_start, expected) != 0) return false;
  // A path follows, never empty, holding no line break.
  if (at >= line.size() || line.find('\r', at) != std::string::npos) return false;
  *size_out = size;
  path->assign(line, at, std::string::npos);
  return true;
}

bool TimingLogCheck::feed(const char* data, size_t size) {
  for (size_t i = 0; i < size && ok_; ++i) {
    if (data[i] != '\n') {
      line_.push_back(data[i]);
      // No timing line is longer than a path can be.
      if (line_.size() > 70000) ok_ = false;
      continue;
    }
    ok_ = !line_.empty() && line_.back() == '\r';
    if (ok_) {
      line_.pop_back();
      ok_ = is_timing_line(line_);
    }
    line_.clear();
  }
  return ok_;
}
