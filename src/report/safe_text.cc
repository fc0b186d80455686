// The safe forms of names, for the report and for a terminal.
#include "report/safe_text.h"

#include <cstring>

void report_safe(std::string* text) {
  for (char& c : *text) {
    if (c == '\n' || c == '\r') c = '?';
  }
}

void terminal_safe(std::string* text) {
  for (char& c : *text) {
    if (is_terminal_control(static_cast<unsigned char>(c))) c = '?';
  }
}

bool has_line_break(const char* name, size_t length) {
  return std::memchr(name, '\n', length) != nullptr || std::memchr(name, '\r', length) != nullptr;
}
