// The options a run is started with, fixed once the command line is read, and the form of
// entry line they ask of the report.
#pragma once

#include "report/report_layout.h"

struct RunOptions {
  bool calc_hash = true;     // -i clears: file digests are computed
  bool recurse = true;       // -b clears: sub-folders are walked
  bool save_to_file = true;  // -v clears: report text goes to the report file, else to the console
  bool terse = false;        // -t sets: entry lines carry only digest and name
  bool log_times = false;    // -p sets: the timing log is written
  bool change_dir = false;   // -y sets: the current directory follows the walk
  bool legacy_hash = false;  // -o sets: the release-0.9 digest replaces SHA-1
};

// The form of the report's entry lines these options ask for.
inline layout::EntryForm entry_form(const RunOptions& options) {
  if (!options.terse) return layout::EntryForm::full;
  return options.calc_hash ? layout::EntryForm::terse : layout::EntryForm::terse_names;
}
