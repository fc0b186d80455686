// format_text, format_size and the digest text.
#include "format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void format_text(std::string* out, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) {
    out->clear();
  } else if (static_cast<size_t>(n) < sizeof small) {
    out->assign(small, static_cast<size_t>(n));
  } else {
    out->resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&(*out)[0], out->size(), format, args);
    out->resize(static_cast<size_t>(n));
  }
  va_end(args);
}

namespace {
constexpr uint64_t kLargestShown = 9999999999999999999ull;
}

uint64_t size_as_shown(uint64_t value) { return value > kLargestShown ? kLargestShown : value; }

void format_size(uint64_t value, char out[20]) {
  std::memset(out, ' ', 19);
  out[19] = 0;
  value = size_as_shown(value);
  if (value >= 1000000000000000ull) {
    // Past 15 digits the groups cannot hold the number; show every digit in the same columns.
    // Only counts of 10^19 and more (beyond any volume) cannot fit and read as nineteen 9s.
    for (int i = 18; value != 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    return;
  }
  // Right-aligned in 15 columns, then a space after every third column.
  char digits[15];
  std::memset(digits, ' ', sizeof digits);
  int i = 14;
  do {
    digits[i--] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t group = 0; group < 5; ++group) std::memcpy(out + group * 4, digits + group * 3, 3);
}

void append_year(std::string* out, int year) {
  if (year >= 0 && year <= 9999) {
    const char digits[4] = {
        static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
        static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10)};
    out->append(digits, 4);
    return;
  }
  char text[24];
  std::snprintf(text, sizeof text, "%04i", year);
  out->append(text);
}

void digest_text(const uint8_t digest[20], char out[41]) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 20; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[40] = 0;
}
