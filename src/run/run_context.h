// What a run hands down to every part of it: the options, the counters, the report writer, the
// timing log, the console and the file system. The driver builds one; tests build their own.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/file_system.h"
#include "report/console.h"
#include "report/output_file.h"
#include "report/report_writer.h"
#include "run/run_options.h"

// Counts that only grow; they stop at their largest value instead of wrapping.
struct RunCounters {
  int32_t errors = 0;
  int32_t files = 0;
  int32_t folders = 0;
  // Megabytes (2^20 bytes) of the files listed so far, shown by the progress lines.
  double megabytes_done = 0.0;

  static void raise(int32_t* counter) {
    if (*counter < std::numeric_limits<int32_t>::max()) ++*counter;
  }
  void add_error() { raise(&errors); }
  void add_file() { raise(&files); }
  void add_folder() { raise(&folders); }
};

struct RunContext {
  RunOptions options;
  RunCounters counters;
  FileSystem* fs = nullptr;
  Console* console = nullptr;
  ReportWriter* report = nullptr;
  OutputFile* timing = nullptr;    // open with -p, else null
  uint8_t* read_buffer = nullptr;  // present when digests are computed
  // How many digest workers a folder run uses (1: the walk digests each file itself).
  unsigned threads = 1;
  // Nobody asked for a count: `threads` is the default, which a slow-seeking disk lowers.
  bool threads_by_default = false;
  // The walk on its own reads long files ahead of their hashing on a second thread.
  bool read_ahead = false;
  // The run's own unfinished files, which no listing shows.
  std::vector<UnlistedFile> unlisted;
  // A file that was to be read ahead on a second thread was read in turn: no thread could be had.
  bool read_in_turn = false;

  // True once the report (its file, or the console with -v) or the timing log could not be
  // written: nothing the run does after that can be kept, so it ends at once.
  bool output_failed() const {
    return (timing != nullptr && timing->failed()) || (report != nullptr && report->failed());
  }
};
