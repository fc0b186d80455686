// Buffered output file with CR LF line ends and in-place overwrites at byte positions.
#include "output_file.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kFlushAt = 256 * 1024;
}

OutputFile report_file;
OutputFile timing_file;

OutputFile::~OutputFile() {
  std::string ignored;
  if (open_) close(&ignored);
}

bool OutputFile::open(const std::string& path, std::string* error) {
  path_ = path;
  if (!platform_create_write(path.c_str(), &handle_, error)) return false;
  open_ = true;
  failed_ = false;
  position_ = size_ = buffer_start_ = 0;
  buffer_.clear();
  buffer_.reserve(kFlushAt + 4096);
  return true;
}

void OutputFile::write_text(const char* text) { write_text(text, std::strlen(text)); }

void OutputFile::write_text(const char* text, size_t size) {
  if (!open_) return;
  const char* end = text + size;
  while (text < end) {
    const char* lf = static_cast<const char*>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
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
  bool closed = platform_close_write(handle_, &reason);
  open_ = false;
  if (!closed && !failed_) {
    failed_ = true;
    error_ = reason;
  }
  if (failed_) *error = error_;
  return !failed_;
}
