// Names made safe to show: in a report, where no name may start a line, and on a terminal,
// where no name may move the cursor. The writer, the timing log, the progress line and the
// check all go by these.
#pragma once

#include <cstddef>
#include <string>

// A byte a terminal takes for a control: below 0x20, and DEL.
inline bool is_terminal_control(unsigned char c) { return c < 0x20 || c == 0x7F; }
// A name or path as the report may hold it: CR and LF become '?', so no name can start a line.
void report_safe(std::string* text);
// As a terminal may show it: control bytes become '?' as well.
void terminal_safe(std::string* text);
// True when the name holds a CR or LF byte.
bool has_line_break(const char* name, size_t length);
