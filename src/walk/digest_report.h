// One file's digest as a run records it: the digest through the file-system seam, then the error
// line and its count, or the timing line, as the result says.
#pragma once

#include <cstdint>
#include <string>

#include "digest/digest_file.h"
#include "run/run_context.h"

// Reports a finished digest: the error text (counted) or, where due, the timing line. Returns
// true when `result` holds a digest.
bool report_digest(RunContext& run, const std::string& shown, const DigestResult& result);

// Digests the file and reports it. False (and forty f in the listing) when it failed; an entry
// that is not `readable` (a FIFO, a device) is reported as not opened without being touched.
// With two threads or more in the run, the reading runs ahead of the hashing on a second one.
bool digest_and_report(RunContext& run, ProgressSink* progress, const std::string& shown,
                       const NativePath& native, bool readable, uint8_t digest[20]);

inline DigestKind digest_kind(const RunOptions& options) {
  return options.legacy_hash ? DigestKind::legacy : DigestKind::sha1;
}
