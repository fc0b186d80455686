// The output layer: `message_buffer` where report lines are composed, `emit` that routes them
// to the report file and the console, and the console writes that bypass the report.
#pragma once

#include <cstddef>
#include <string>

// Composes one line at a time with a printf-style format; it grows to fit any line.
extern std::string message_buffer;

// Formats into `message_buffer` and returns its text.
const char* compose(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into `out`, replacing what it held.
void format_into(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sends `text` to the report file when it is saved, and to the console when it is not or when
// the text is an error. The text is written as it stands, never read as a format.
void emit(const char* text, int is_error);

// Where console text goes: standard output by default; tests capture it here.
using ConsoleSink = void (*)(const char* data, size_t size);
extern ConsoleSink console_sink;

void console_write(const char* text);
void console_write(const char* text, size_t size);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
