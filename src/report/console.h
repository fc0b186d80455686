// The console as the run sees it: text shown at once, progress lines that a terminal may
// coalesce, and whether any write failed (which matters only when the console is the report).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Console {
 public:
  virtual ~Console() = default;
  // Text that must be shown at once: error lines, report text with -v, line feeds.
  virtual void write(const char* data, size_t size) = 0;
  // A progress text (ends in a carriage return). On a terminal only the latest state need be
  // shown; elsewhere it is written like any text.
  virtual void progress(const char* data, size_t size) { write(data, size); }
  // Shows any progress held back; called before the run ends.
  virtual void flush() {}
  // Blanks the progress line a terminal shows (before an error line, and at the end of a run),
  // so that no part of it stays beside other text or under the prompt.
  virtual void clear_progress() {}
  virtual bool is_terminal() const = 0;
  // True once a write could not be made.
  virtual bool failed() const = 0;

  void write(const std::string& text) { write(text.data(), text.size()); }
};

// The process's standard output.
class StdoutConsole : public Console {
 public:
  // Where the text goes and the clock that paces progress lines; tests pass their own.
  struct Device {
    bool terminal;
    bool (*write)(const char* data, size_t size);
    uint32_t (*millis)();
  };
  StdoutConsole();
  explicit StdoutConsole(const Device& device);
  using Console::write;
  ~StdoutConsole() override { StdoutConsole::flush(); }
  void write(const char* data, size_t size) override;
  void progress(const char* data, size_t size) override;
  void flush() override;
  void clear_progress() override;
  bool is_terminal() const override { return terminal_; }
  bool failed() const override { return failed_; }

 private:
  void put(const char* data, size_t size);
  void flush_buffer();
  void show_pending();

  Device device_;
  bool terminal_;
  bool failed_ = false;
  std::string buffer_;       // text not yet written when redirected
  std::string pending_;      // progress text held back on a terminal
  uint32_t last_shown_ = 0;  // when progress text was last written
  bool shown_once_ = false;
  size_t progress_width_ = 0;  // widest progress text on the terminal's current line
};
