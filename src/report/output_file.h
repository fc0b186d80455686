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

  // Opens (creating when missing) and locks the file without emptying it, so that a run that
  // then refuses to start has changed nothing. On failure `error` says why.
  bool prepare(const std::string& path, std::string* error);
  // Empties a prepared file; writing may begin.
  bool start(std::string* error);
  // Gives up a prepared file: closes it, and removes it when prepare created it.
  void abandon();

  // Creates or empties and opens at once (prepare, then start).
  bool open(const std::string& path, std::string* error);
  bool is_open() const { return open_; }
  const std::string& path() const { return path_; }

  // Appends text at the end, storing each line feed as CR LF.
  void write_text(const char* text, size_t size);
  void write_text(const char* text);
  void write_text(const std::string& text) { write_text(text.data(), text.size()); }
  // Overwrites stored text at `offset` (no line feeds in it); the end stays where it was.
  void write_at(uint64_t offset, const char* text, size_t size);

  // Where the next appended byte goes.
  uint64_t tell() const { return size_; }

  // Writes out what is pending and closes. False when any write failed or the close did;
  // `error` then holds the system's reason.
  bool close(std::string* error);

 private:
  void put(const char* data, size_t size);
  void flush();

  WriteHandle handle_;
  bool open_ = false;
  bool created_ = false;
  bool failed_ = false;
  std::string path_;
  std::string error_;
  uint64_t position_ = 0;  // where the next byte goes
  uint64_t size_ = 0;      // length of the file as it will be stored
  // Pending bytes, destined for the file at buffer_start_ onwards.
  std::vector<char> buffer_;
  uint64_t buffer_start_ = 0;
};
