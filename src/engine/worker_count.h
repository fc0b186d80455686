// How many workers a run uses, read from the text of QUORVEL_THREADS: the one rule both programs
// follow, kept apart from where the text comes from and where a warning goes.
#pragma once

#include <cstdint>
#include <string>

// Never more workers than this; more would only wait on the disk and on each other.
constexpr unsigned kMostWorkers = 256;

// What a worker count's text spells: a decimal number with blanks or tabs around it, or not.
enum class CountText {
  empty,         // null or ""
  number,        // `value` holds it
  too_big,       // decimal digits beyond 64 bits
  not_a_number,  // a sign, hex, other characters, blanks alone
};

struct ReadCount {
  CountText kind = CountText::empty;
  uint64_t value = 0;
};

// Null reads as empty. Both programs read counts through it: the variable and --threads.
ReadCount read_count_text(const char* text);

// Workers for "all CPUs": as many as this process may run on, at least one, at most the cap.
unsigned all_cpus_workers(unsigned usable_cpus);

struct WorkerCount {
  unsigned count = 1;
  // Unset or empty: nobody asked for a count. The run may still take one worker where its start
  // folder lies on a disk that seeks slowly (see `default_workers`).
  bool by_default = false;
  // One line for standard error, without the program's name; empty when there is nothing to say.
  std::string warning;
};

// QUORVEL_THREADS: unset or empty is one worker per CPU this process may run on, and so is "0";
// a number is that many, more than kMostWorkers is kMostWorkers with a warning; anything else
// is one worker with a warning.
WorkerCount parse_worker_count(const char* text, unsigned usable_cpus);

// The workers of a run nobody asked a count of: one per usable CPU, but one alone (reading ahead
// of its hashing) on a disk that pays for every seek, which parallel reads only thrash.
unsigned default_workers(unsigned usable_cpus, bool seeks_are_slow);
