// Buffered output file with CR LF line ends, in-place overwrites at byte positions, and the
// move of the finished file over its name (or its copy to a device) when it is closed.
#include "output_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kFlushAt = size_t{256} * 1024;
}

OutputFile::~OutputFile() { abandon(); }

namespace {
constexpr char kTemporarySuffix[] = ".quorvel-new";
}

std::string OutputFile::temporary_name(const std::string& path) {
  constexpr size_t kNameMax = 255;
  constexpr size_t kSuffix = sizeof kTemporarySuffix - 1;
  const size_t start = path.find_last_of("/\\") + 1;  // npos + 1 is 0
  const size_t length = path.size() - start;
  if (length + kSuffix <= kNameMax) return path + kTemporarySuffix;
  // FNV-1a of the whole name keeps two long names with one beginning apart.
  uint32_t hash = 2166136261u;
  for (unsigned char c : path.substr(start)) hash = (hash ^ c) * 16777619u;
  char tag[10];
  std::snprintf(tag, sizeof tag, "~%08x", hash);
  size_t keep = kNameMax - kSuffix - (sizeof tag - 1);
  // Cut before a byte of a multi-byte character, never inside one.
  while (keep > 0 && static_cast<unsigned char>(path[start + keep]) >= 0x80) --keep;
  return path.substr(0, start + keep) + tag + kTemporarySuffix;
}

bool OutputFile::is_temporary_name(const std::string& path) {
  const size_t n = sizeof kTemporarySuffix - 1;
  return path.size() >= n && path.compare(path.size() - n, n, kTemporarySuffix) == 0;
}

CreateStatus OutputFile::begin(const OutputTarget& target, std::string* error) {
  abandon();
  path_ = target.path;
  judged_ = target.judged;
  own_ = FileStamp();
  temporary_.clear();
  is_device_ = target.place == OutputPlace::device;
  if (is_device_) {
    if (!platform_open_scratch(&handle_, error)) return CreateStatus::failed;
    if (!platform_open_device(target, &device_, error)) {
      std::string ignored;
      platform_close_output(handle_, &ignored);
      return CreateStatus::failed;
    }
  } else {
    const std::string temporary = temporary_name(path_);
    // A signal between making the file and arming its removal would leave it behind.
    platform_hold_signals(true);
    const CreateStatus status =
        platform_create_exclusive(temporary.c_str(), &handle_, &own_, error);
    if (status == CreateStatus::ok) {
      temporary_ = temporary;
      signal_slot_ = platform_remove_on_signal(temporary_.c_str(), own_);
    }
    platform_hold_signals(false);
    if (status != CreateStatus::ok) return status;
  }
  open_ = true;
  finished_ = false;
  failed_ = false;
  error_.clear();
  position_ = size_ = buffer_start_ = 0;
  buffer_.clear();
  buffer_.reserve(kFlushAt + 4096);
  return CreateStatus::ok;
}

void OutputFile::abandon() {
  if (!open_) return;
  open_ = false;
  std::string ignored;
  platform_close_output(handle_, &ignored);
  if (is_device_) {
    platform_close_output(device_, &ignored);
    return;
  }
  platform_keep_on_signal(signal_slot_);
  signal_slot_ = -1;
  platform_remove_own(temporary_.c_str(), own_);
}

void OutputFile::write_at(uint64_t offset, const char* text, size_t size) {
  position_ = offset;
  put(text, size);
  position_ = size_;
}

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
  const uint64_t buffer_end = buffer_start_ + buffer_.size();
  // The buffer holds one contiguous run of pending bytes; a write elsewhere starts a new run.
  if (position_ < buffer_start_ || position_ > buffer_end) {
    flush();
    buffer_start_ = position_;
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

bool OutputFile::copy_to_device(std::string* error) {
  std::vector<char> piece(kFlushAt);
  for (uint64_t at = 0; at < size_;) {
    size_t got = 0;
    if (!platform_read_at(handle_, at, piece.data(), piece.size(), &got, error)) return false;
    if (got == 0) break;
    if (!platform_write_in_order(device_, piece.data(), got, error)) return false;
    at += got;
  }
  return true;
}

bool OutputFile::finish(std::string* error) {
  if (!open_ || finished_) return true;
  flush();
  std::string reason;
  // Made durable before it takes the name, so that a crash cannot leave an empty report there.
  if (!failed_ && !is_device_ && !platform_sync_output(handle_, &reason)) {
    failed_ = true;
    error_ = reason;
  }
  if (failed_) {
    *error = error_;
    abandon();
    return false;
  }
  finished_ = true;
  return true;
}

OutputFile::CloseStatus OutputFile::commit(std::string* error) {
  if (!open_) return CloseStatus::written;
  if (!finished_ && !finish(error)) return CloseStatus::write_failed;
  if (is_device_) {
    const bool copied = copy_to_device(error);
    abandon();
    return copied ? CloseStatus::written : CloseStatus::write_failed;
  }
  open_ = false;
  // From here on the new file is the user's: kept where it cannot take the name.
  platform_keep_on_signal(signal_slot_);
  signal_slot_ = -1;
  switch (platform_replace(handle_, temporary_.c_str(), own_, path_.c_str(), judged_, error)) {
    case ReplaceStatus::replaced: return CloseStatus::written;
    case ReplaceStatus::failed: return CloseStatus::not_replaced;
    case ReplaceStatus::final_changed: return CloseStatus::name_changed;
    case ReplaceStatus::new_file_gone: return CloseStatus::new_file_gone;
  }
  return CloseStatus::not_replaced;
}
