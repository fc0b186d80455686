// The reading of a worker count: what a decimal count looks like, the cap, and the warning
// lines for what does not fit.
#include "worker_count.h"

#include <cstdio>

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The value as the warning shows it, on one line: bytes that are not printable ASCII as \xHH.
std::string shown(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    // Where plain char is signed, a byte such as 0xE9 would be negative and be widened with its
    // sign, printing as \xffffffe9; unsigned, it prints as \xe9.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Four characters, as in \x1b, and the terminating null.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

}  // namespace

ReadCount read_count_text(const char* text) {
  ReadCount out;
  if (text == nullptr || *text == 0) return out;
  const char* p = text;
  while (blank(*p)) ++p;
  const char* digits = p;
  uint64_t value = 0;
  bool too_big = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    // True when value * 10 + digit would pass 64 bits. With value at 1844674407370955161, digit 5
    // still fits, while for digit 6 the limit drops to 1844674407370955160 and the flag is set.
    // The loop runs on with a wrapped value, so that characters after the digits are still seen;
    // that value is never handed out.
    if (value > (UINT64_MAX - digit) / 10) too_big = true;
    value = value * 10 + digit;
  }
  const bool none = p == digits;
  while (blank(*p)) ++p;
  if (none || *p != 0) {
    out.kind = CountText::not_a_number;
  } else if (too_big) {
    out.kind = CountText::too_big;
  } else {
    out.kind = CountText::number;
    out.value = value;
  }
  return out;
}

unsigned all_cpus_workers(unsigned usable_cpus) {
  if (usable_cpus < 1) return 1;
  return usable_cpus > kMostWorkers ? kMostWorkers : usable_cpus;
}

unsigned default_workers(unsigned usable_cpus, bool seeks_are_slow) {
  return seeks_are_slow ? 1 : all_cpus_workers(usable_cpus);
}

WorkerCount parse_worker_count(const char* text, unsigned usable_cpus) {
  WorkerCount out;
  const ReadCount read = read_count_text(text);
  // An empty kind covers a null text, which shown() would dereference, so it is called for the
  // other kinds only.
  const std::string named =
      read.kind == CountText::empty ? std::string() : "QUORVEL_THREADS='" + shown(text) + "' ";
  switch (read.kind) {
    case CountText::empty:
      out.count = all_cpus_workers(usable_cpus);
      // "0" gets the same count below but leaves this false, since there somebody did ask.
      out.by_default = true;
      break;
    case CountText::not_a_number:
      out.warning = named + "is not a decimal number; the run uses one thread";
      break;
    case CountText::too_big:
      out.warning = named + "is too big a number; the run uses one thread";
      break;
    case CountText::number:
      if (read.value == 0) {
        out.count = all_cpus_workers(usable_cpus);
      } else if (read.value > kMostWorkers) {
        // Compared as 64 bits before any narrowing: 4294967297 cut to a 32-bit unsigned would pass
        // for 1.
        out.count = kMostWorkers;
        out.warning = named + "is more than " + std::to_string(kMostWorkers) + "; the run uses " +
                      std::to_string(kMostWorkers) + " threads";
      } else {
        out.count = static_cast<unsigned>(read.value);
      }
      break;
  }
  return out;
}
