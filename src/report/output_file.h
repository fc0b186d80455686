// A buffered output file for the report and the timing log: every "\n" is stored as CR LF,
// positions are the bytes stored, and text already written can be overwritten in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates or empties the file. On failure `error` names the file and the system's reason.
  bool open(const std::string& path, std::string* error);
  bool is_open() const { return open_; }
  const std::string& path() const { return path_; }

  // Writes text at the current position (overwriting what stands there, extending the file
  // past its end), storing each line feed as CR LF.
  void write_text(const char* text, size_t size);
  void write_text(const char* text);

  uint64_t tell() const { return position_; }
  void seek(uint64_t position) { position_ = position; }
  void seek_end() { position_ = size_; }

  // Writes out what is pending and closes. False when any write failed or the close did;
  // `error` then holds the system's reason.
  bool close(std::string* error);

 private:
  void put(const char* data, size_t size);
  void flush();

  WriteHandle handle_;
  bool open_ = false;
  bool failed_ = false;
  std::string path_;
  std::string error_;
  uint64_t position_ = 0;  // where the next byte goes
  uint64_t size_ = 0;      // length of the file as it will be stored
  // Pending bytes, destined for the file at buffer_start_ onwards.
  std::vector<char> buffer_;
  uint64_t buffer_start_ = 0;
};

// The report stream (open unless -v) and the timing log stream (open with -p).
extern OutputFile report_file;
extern OutputFile timing_file;
