// Process-wide run state: the options fixed by the command line and the counters of a run.
// Set once while the command line is read (options) or raised as the run goes (counters).
#pragma once

#include <cstdint>

struct RunOptions {
  int calc_hash = 1;    // -i clears: file digests are computed
  int recurse = 1;      // -b clears: sub-folders are walked
  int save_to_file = 1; // -v clears: report text goes to the report file, else to the console
  int terse = 0;        // -t sets: entry lines carry only digest and name
  int log_times = 0;    // -p sets: the timing log is written
  int change_dir = 0;   // -y sets: the current directory follows the walk
  int legacy_hash = 0;  // -o sets: the release-0.9 digest replaces SHA-1
};

extern RunOptions run_options;

extern int32_t error_count;
extern int32_t file_count;
extern int32_t folder_count;
// Megabytes (2^20 bytes) of the files listed so far, shown by the progress lines.
extern double megabytes_done;
