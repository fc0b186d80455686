// One file's digest reported into the run: its error line and count, or its timing line; and
// the digest of a file read on its own, with a second thread reading ahead where the run has one.
#include "digest_report.h"

#include <cstring>
#include <new>

#include "report/timing_log.h"

bool report_digest(RunContext& run, const std::string& shown, const DigestResult& result) {
  if (result.read_in_turn) run.read_in_turn = true;
  if (result.timed && run.timing != nullptr) {
    write_timing_line(run.timing, shown, result.size, result.elapsed_ms);
  }
  switch (result.status) {
    case DigestStatus::complete: return true;
    case DigestStatus::cannot_open: run.report->error_opening(shown); break;
    case DigestStatus::short_chunk:
    case DigestStatus::short_rest: run.report->error_reading(shown, result.failed_at); break;
    case DigestStatus::short_tail: run.report->error_reading_end(shown); break;
  }
  run.counters.add_error();
  return false;
}

bool digest_and_report(RunContext& run, ProgressSink* progress, const std::string& shown,
                       const NativePath& native, bool readable, uint8_t digest[20]) {
  DigestResult result;
  // With threads to spare a second one reads the next chunks while this one hashes; buffers
  // that cannot be had leave the reading to this thread.
  ReadAheadBuffers buffers;
  bool ahead = readable && (run.threads >= 2 || run.read_ahead);
  if (ahead) {
    try {
      buffers.allocate();
    } catch (const std::bad_alloc&) {
      ahead = false;
    }
  }
  if (ahead) {
    result = digest_file_reading_ahead(*run.fs, native, shown, digest_kind(run.options), buffers,
                                       progress, run.options.log_times);
  } else if (readable) {
    result = digest_file(*run.fs, native, shown, digest_kind(run.options), run.read_buffer,
                         progress, run.options.log_times);
  }
  if (!report_digest(run, shown, result)) return false;
  std::memcpy(digest, result.digest, sizeof result.digest);
  return true;
}
