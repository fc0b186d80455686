// The console through the C library's standard streams, the same for every backend; only
// whether standard output is a terminal is the backend's own to tell.
#include <cstdio>

#include "backend.h"
#include "platform.h"

void platform_console_write(const char* data, size_t size) {
  static const bool terminal = backend_stdout_is_terminal();
  std::fwrite(data, 1, size, stdout);
  if (terminal) std::fflush(stdout);
}

void platform_console_flush() { std::fflush(stdout); }

void platform_error_line(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text.c_str());
}
