// A buffered output file for the report and the timing log: every "\n" is stored as CR LF,
// positions are the bytes stored, text already written can be overwritten in place, and the
// file reaches its name only whole (written beside it, then moved over it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

class OutputFile {
 public:
  OutputFile() = default;
  // Gives up an output that was not closed: its new file is removed, its name untouched.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The new file written beside `path` until the run ends: the name with a suffix, its last
  // part shortened (and told apart by a digest of the whole) where the suffix would take it past
  // the 255 bytes a name may have.
  static std::string temporary_name(const std::string& path);
  // Whether `path` is named as a run's new file is.
  static bool is_temporary_name(const std::string& path);

  // Starts the output for `target` (links already followed): its new file is created
  // exclusively, which keeps every other run from writing the same output; the target itself
  // is untouched until commit(), which replaces only what `target.judged` describes. A device
  // is composed in a scratch file and written whole when committed, so that write-backs reach
  // it too. On failure `error` says why.
  CreateStatus begin(const OutputTarget& target, std::string* error);
  // The new file while the output is open (empty for a device).
  const std::string& temporary_path() const { return temporary_; }

  // Appends text at the end, storing each line feed as CR LF.
  void write_text(const char* text, size_t size);
  void write_text(const std::string& text) { write_text(text.data(), text.size()); }
  // Overwrites stored text at `offset` (no line feeds in it); the end stays where it was.
  void write_at(uint64_t offset, const char* text, size_t size);

  // Where the next appended byte goes.
  uint64_t tell() const { return size_; }
  // True once a write failed: nothing written later can be kept.
  bool failed() const { return failed_; }

  enum class CloseStatus {
    written,        // the output stands under its name
    write_failed,   // a write failed; the name keeps what it held, the new file is gone
    not_replaced,   // written whole, but the name could not be replaced: the new file is kept
    name_changed,   // the name no longer holds what was judged: untouched, the new file kept
    new_file_gone,  // the new file's name holds another file or none: nothing moved or removed
  };
  // Writes out what is pending and makes the new file durable; false (the new file removed,
  // `error` the system's reason) when any write failed. Nothing is under the name yet.
  bool finish(std::string* error);
  // Puts a finished output in place: moves its new file over the name, or writes a device.
  CloseStatus commit(std::string* error);
  // Closes and removes the new file; the name keeps what it held.
  void abandon();

 private:
  void put(const char* data, size_t size);
  void flush();
  bool copy_to_device(std::string* error);

  bool finished_ = false;

  WriteHandle handle_;  // the new file, or a device's scratch file
  WriteHandle device_;
  bool open_ = false;
  bool is_device_ = false;
  bool failed_ = false;
  int signal_slot_ = -1;
  std::string path_;
  std::string temporary_;
  FileStamp own_;     // the new file as made
  FileStamp judged_;  // what the name held when it was judged
  std::string error_;
  uint64_t position_ = 0;  // where the next byte goes
  uint64_t size_ = 0;      // length of the file as it will be stored
  // Pending bytes, destined for the file at buffer_start_ onwards.
  std::vector<char> buffer_;
  uint64_t buffer_start_ = 0;
};
