// The console on standard output. Redirected, its text is buffered and written in large pieces.
// On a terminal, text is shown at once, except progress lines: only their latest state is shown,
// at most every 50 ms, since a terminal that draws every line slows the run down. A progress
// line is blanked before an error line and at the end, so that no part of it stays on screen.
#include "console.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr size_t kBufferLimit = size_t{64} * 1024;
constexpr uint32_t kProgressInterval = 50;  // ms

// Where the last carriage-return-terminated piece of `text` begins.
size_t last_piece_start(const std::string& text) {
  if (text.size() < 2) return 0;
  const size_t cr = text.rfind('\r', text.size() - 2);
  return cr == std::string::npos ? 0 : cr + 1;
}

}  // namespace

StdoutConsole::StdoutConsole()
    : StdoutConsole(
          Device{platform_stdout_is_terminal(), platform_console_write, platform_millis}) {}

StdoutConsole::StdoutConsole(const Device& device) : device_(device), terminal_(device.terminal) {}

void StdoutConsole::put(const char* data, size_t size) {
  if (failed_ || size == 0) return;
  if (!terminal_) {
    buffer_.append(data, size);
    if (buffer_.size() >= kBufferLimit) flush_buffer();
    return;
  }
  if (!device_.write(data, size)) failed_ = true;
}

void StdoutConsole::flush_buffer() {
  if (!buffer_.empty() && !failed_ && !device_.write(buffer_.data(), buffer_.size())) {
    failed_ = true;
  }
  buffer_.clear();
}

void StdoutConsole::write(const char* data, size_t size) {
  show_pending();
  put(data, size);
  if (std::memchr(data, '\n', size) != nullptr) progress_width_ = 0;
}

void StdoutConsole::clear_progress() {
  if (!terminal_) return;
  // Shown first, so that the screen's history is that of a terminal that draws every line.
  show_pending();
  if (progress_width_ == 0) return;
  const std::string blank = "\r" + std::string(progress_width_, ' ') + "\r";
  put(blank.data(), blank.size());
  progress_width_ = 0;
}

void StdoutConsole::progress(const char* data, size_t size) {
  if (!terminal_) {
    put(data, size);
    return;
  }
  // A piece that ends in a carriage return overwrites every earlier piece no longer than
  // itself, so those need never be drawn.
  while (!pending_.empty()) {
    const size_t start = last_piece_start(pending_);
    if (pending_.size() - start > size) break;
    pending_.resize(start);
  }
  pending_.append(data, size);
  const uint32_t now = device_.millis();
  if (!shown_once_ || now - last_shown_ >= kProgressInterval) show_pending();
}

void StdoutConsole::show_pending() {
  if (pending_.empty()) return;
  put(pending_.data(), pending_.size());
  for (size_t start = 0; start < pending_.size();) {
    size_t end = pending_.find('\r', start);
    if (end == std::string::npos) end = pending_.size();
    progress_width_ = std::max(progress_width_, end - start);
    start = end + 1;
  }
  pending_.clear();
  last_shown_ = device_.millis();
  shown_once_ = true;
}

void StdoutConsole::flush() {
  show_pending();
  flush_buffer();
}
