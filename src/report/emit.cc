// emit, message_buffer and the console writes.
#include "emit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "output_file.h"
#include "platform/platform.h"
#include "run_state.h"

std::string message_buffer;
ConsoleSink console_sink = platform_console_write;

namespace {

// Formats on the stack first and goes to the heap only for long text. The first pass uses a copy
// of `args`, because a va_list cannot be read twice.
void vformat(std::string* out, const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) {
    out->clear();
    return;
  }
  // Strictly less, since the terminating zero needs a place: 511 characters fit, 512 do not.
  if (static_cast<size_t>(n) < sizeof small) {
    out->assign(small, static_cast<size_t>(n));
    return;
  }
  // For n = 600 the string grows to 601 to take the terminating zero, then drops it again.
  out->resize(static_cast<size_t>(n) + 1);
  std::vsnprintf(&(*out)[0], out->size(), format, args);
  out->resize(static_cast<size_t>(n));
}

}  // namespace

// The returned pointer holds only until message_buffer is next changed, for instance by another
// compose.
const char* compose(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vformat(&message_buffer, format, args);
  va_end(args);
  return message_buffer.c_str();
}

void format_into(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vformat(out, format, args);
  va_end(args);
}

// With a saved report, an error goes to both the file and the console.
void emit(const char* text, int is_error) {
  size_t size = std::strlen(text);
  if (run_options.save_to_file) report_file.write_text(text, size);
  if (!run_options.save_to_file || is_error) console_sink(text, size);
}

void console_write(const char* text) { console_sink(text, std::strlen(text)); }
void console_write(const char* text, size_t size) { console_sink(text, size); }

void console_printf(const char* format, ...) {
  static std::string line;  // kept, so that progress lines allocate nothing
  va_list args;
  va_start(args, format);
  vformat(&line, format, args);
  va_end(args);
  console_sink(line.data(), line.size());
}
