// Buffered output file with CR LF line ends and in-place overwrites at byte positions.
#include "output_file.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kFlushAt = 256 * 1024;
}

OutputFile::~OutputFile() {
  std::string ignored;
  if (open_) close(&ignored);
}

bool OutputFile::prepare(const std::string& path, std::string* error) {
  path_ = path;
  std::string reason;
  switch (platform_open_output(path.c_str(), &handle_, &created_, &reason)) {
    case CreateStatus::ok: break;
    case CreateStatus::failed: *error = reason; return false;
    case CreateStatus::not_a_file: *error = "not a file that can hold a report"; return false;
    case CreateStatus::locked: *error = "another run is writing it"; return false;
  }
  open_ = true;
  failed_ = false;
  position_ = size_ = buffer_start_ = 0;
  buffer_.clear();
  return true;
}

bool OutputFile::start(std::string* error) {
  if (!platform_truncate_output(handle_, error)) {
    abandon();
    return false;
  }
  buffer_.reserve(kFlushAt + 4096);
  return true;
}

void OutputFile::abandon() {
  if (!open_) return;
  std::string ignored;
  platform_close_output(handle_, &ignored);
  open_ = false;
  if (created_) platform_remove_file(path_.c_str());
}

bool OutputFile::open(const std::string& path, std::string* error) {
  return prepare(path, error) && start(error);
}

void OutputFile::write_at(uint64_t offset, const char* text, size_t size) {
  position_ = offset;
  put(text, size);
  position_ = size_;
}

void OutputFile::write_text(const char* text) { write_text(text, std::strlen(text)); }

void OutputFile::write_text(const char* text, size_t size) {
  if (!open_) return;
  position_ = size_;
  const char* end = text + size;
  while (text < end) {
    const char* lf =
        static_cast<const char*>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
    if (lf == nullptr) {
      put(text, static_cast<size_t>(end - text));
      break;
    }
    put(text, static_cast<size_t>(lf - text));
    put("\r\n", 2);
    text = lf + 1;
  }
}

void OutputFile::put(const char* data, size_t size) {
  if (size == 0) return;
  uint64_t buffer_end = buffer_start_ + buffer_.size();
  // The buffer holds one contiguous run of pending bytes; a write elsewhere starts a new run.
  if (position_ < buffer_start_ || position_ > buffer_end) {
    flush();
    buffer_start_ = position_;
    buffer_end = position_;
  }
  size_t at = static_cast<size_t>(position_ - buffer_start_);
  size_t overlap = std::min(size, buffer_.size() - at);
  std::memcpy(buffer_.data() + at, data, overlap);
  buffer_.insert(buffer_.end(), data + overlap, data + size);
  position_ += size;
  size_ = std::max(size_, position_);
  if (buffer_.size() >= kFlushAt) flush();
}

void OutputFile::flush() {
  if (!buffer_.empty() && !failed_) {
    std::string reason;
    if (!platform_write_at(handle_, buffer_start_, buffer_.data(), buffer_.size(), &reason)) {
      failed_ = true;
      error_ = reason;
    }
  }
  buffer_start_ += buffer_.size();
  buffer_.clear();
}

bool OutputFile::close(std::string* error) {
  if (!open_) return true;
  flush();
  std::string reason;
  bool closed = platform_close_output(handle_, &reason);
  open_ = false;
  if (!closed && !failed_) {
    failed_ = true;
    error_ = reason;
  }
  if (failed_) *error = error_;
  return !failed_;
}
