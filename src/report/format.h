// Texts of the report: printf-style composition into a growing string, the 19-character size
// and the 40-character digest.
#pragma once

#include <cstdint>
#include <string>

// Formats into `out`, replacing what it held; the text is never cut.
void format_text(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A byte count as 19 characters in five groups of three columns (999 999 999 999 999 at most);
// larger counts show their plain digits right-aligned in the same 19 columns, so fields written
// back into a line never grow. `out` receives 19 characters and a terminating zero.
void format_size(uint64_t value, char out[20]);
// A sum of sizes as a report's folder sizes and TOTAL lines add them up: it stops at the
// largest value instead of wrapping.
inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
// The count format_size shows for `value`: itself, or nineteen 9s from 10^19 on.
uint64_t size_as_shown(uint64_t value);

// A date's year as entry lines show it: four digits from 0 to 9999, else as printf's "%04i"
// has it (more digits, or a minus sign and at least three digits).
void append_year(std::string* out, int year);

// 20 digest bytes as 40 lowercase hex digits and a terminating zero.
void digest_text(const uint8_t digest[20], char out[41]);
