// The timing log (-p): one line per file read for a SHA-1 digest, with its reading time, and
// the test that tells an earlier timing log of the tool from any other file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "output_file.h"

// Below 10,000 ms the milliseconds, from there on the whole seconds; then the size and the path.
void write_timing_line(OutputFile* log, const std::string& path, uint64_t size,
                       uint32_t elapsed_ms);

// Reads a file piece by piece and tells whether every line of it is a timing line exactly as
// write_timing_line() writes it, CR LF included (an empty file is a log of no files).
class TimingLogCheck {
 public:
  // False once the bytes so far are no timing log.
  bool feed(const char* data, size_t size);
  // After the last piece: true when the whole file is a timing log.
  bool whole() const { return ok_ && line_.empty(); }

 private:
  bool ok_ = true;
  std::string line_;  // the bytes of the unfinished line
};

// True when `line` (without its CR LF) is a timing line exactly as written.
bool is_timing_line(const std::string& line);
// The same test, giving the line's size and path where it is one.
bool read_timing_line(const std::string& line, uint64_t* size, std::string* path);
