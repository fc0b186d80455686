// The report's files as lines that `sha1sum -c` reads: digest, two spaces, path, with sha1sum's
// own escaping of names; nothing for a line that proves no content, only counts of what was left.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/code_page.h"
#include "report/console.h"
#include "report/report_stream.h"

namespace verify {

struct Sha1sumCounts {
  uint64_t listed = 0;
  uint64_t no_digest = 0;     // forty f, or the dashes of -i
  uint64_t legacy_sizes = 0;  // at a size where the digest may be release 0.9's
  uint64_t inexact = 0;       // names the report could not show exactly, or not convert
  uint64_t own = 0;           // the report itself and its timing log, inside the tree
  uint64_t sizeless = 0;      // listed without a size to tell a release-0.9 digest by
};

struct Sha1sumPlace {
  std::string prefix;  // what comes before each relative path: empty, or "DIR/"
  std::string folder;  // where the start folder lies now, for `own`
  CodePageConverter* code_page = nullptr;
  // Whether the file `name` in the folder at `folder` is the report itself or its timing log.
  std::function<bool(const std::string& folder, const std::string& name)> own;
};

// The lines of a folder report from its second reading (after start()); false when the stream
// went bad. Paths are relative to the start folder, joined with '/', after `place.prefix`.
bool write_sha1sum_folders(report::ReportStream& stream, const Sha1sumPlace& place,
                           Console* console, Sha1sumCounts* counts);
// The line of a single file's report: its local file `name`, in `disk_folder` now, after
// `place.prefix`.
void write_sha1sum_single(const report::SingleReport& single, const std::string& name,
                          const std::string& disk_folder, const Sha1sumPlace& place,
                          Console* console, Sha1sumCounts* counts);
// One line to standard error for each kind of line left out, and for lines that cannot be told.
void tell_sha1sum_counts(const Sha1sumCounts& counts,
                         const std::function<void(const std::string&)>& error_line);

}  // namespace verify
