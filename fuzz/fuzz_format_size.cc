// Fuzzes format_size: always 19 characters; below 10^15 five groups of three columns whose
// digits read back as the value; above, the plain digits in the same 19 columns.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "report/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t value = 0;
  std::memcpy(&value, data, size < 8 ? size : 8);
  if (size > 8) value %= 1000000000000000ull;  // favour the grouped range
  char text[20];
  std::memset(text, 'x', sizeof text);
  format_size(value, text);
  if (std::strlen(text) != 19) std::abort();
  std::string digits;
  for (int i = 0; i < 19; ++i) {
    if (text[i] != ' ') digits.push_back(text[i]);
    if (value < 1000000000000000ull && i % 4 == 3 && text[i] != ' ') std::abort();
  }
  if (value < 10000000000000000000ull && digits != std::to_string(value)) std::abort();
  return 0;
}
