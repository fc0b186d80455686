// The console of the unit tests: everything written to it is kept in memory, never shown, and
// it is no terminal.
#pragma once

#include <cstddef>
#include <string>

#include "report/console.h"

class MemoryConsole : public Console {
 public:
  using Console::write;
  void write(const char* data, size_t size) override { text_.append(data, size); }
  bool is_terminal() const override { return false; }
  bool failed() const override { return false; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};
