// hash_file: the SHA-1 digest of one file, read in 256 KiB chunks, with the progress line on
// the console and, with -p, one line per file in the timing log.
#include "hash_file.h"

#include <cinttypes>
#include <string>

#include "digest_io.h"
#include "report/emit.h"
#include "report/output_file.h"
#include "report/run_state.h"

// Digests a file in one pass through the replaceable digest_io calls. hash_file opens it, feeds
// full chunks to sha1_blocks, then hands the remaining bytes and the total size to sha1_process to
// close the message in the caller's state. Failures are counted in error_count and emitted, and
// the return code tells the stage. The caller's buffer must hold kChunkSize bytes.
DigestIo digest_io = {platform_millis, platform_open_read, platform_read, platform_close_read};

namespace {

const char kBlankLine[] =
    "                                                                           \r";

void read_error(const char* path, uint64_t offset) {
  ++error_count;
  emit(compose("Error reading file %s at pos %" PRId64 "\n", path, static_cast<int64_t>(offset)), 1);
}

// From 10000 ms on the time is cut to whole seconds, which keeps the column five wide: 9999 gives
// " 9999", 12999 gives "  12s".
void write_timing_line(const char* path, uint64_t size, uint32_t elapsed_ms) {
  static std::string line;
  if (elapsed_ms < 10000) {
    format_into(&line, "% 5i % 10" PRId64 " %s\n", static_cast<int>(elapsed_ms),
                static_cast<int64_t>(size), path);
  } else {
    format_into(&line, "% 4is % 10" PRId64 " %s\n", static_cast<int>(elapsed_ms / 1000),
                static_cast<int64_t>(size), path);
  }
  timing_file.write_text(line.data(), line.size());
}

}  // namespace

int report_open_failure(const char* path) {
  ++error_count;
  emit(compose("Error opening file %s\n", path), 1);
  return 1;
}

int hash_file(const char* path, Sha1State* state, uint8_t* buffer, int show_progress) {
  const uint32_t started = run_options.log_times ? digest_io.millis() : 0;

  DigestFile file;
  uint64_t size = 0;
  if (!file.open(path, &size)) return report_open_failure(path);

  if (show_progress) {
    static std::string shown;
    display_name(path, platform_console_translates_names(), &shown);
    console_write(kBlankLine, sizeof kBlankLine - 1);
    console_printf("T:% 5.0fMb F:% 5.1f%%  %s\r", megabytes_done, 0.0, shown.c_str());
  }

  sha1_init(state);
  uint64_t offset = 0;
  // Without this test the unsigned size - kChunkSize below would wrap around for a smaller file.
  if (size > kChunkSize) {
    do {
      if (!file.read(buffer, kChunkSize)) {
        read_error(path, offset);
        return 2;
      }
      sha1_blocks(state, buffer, kChunkSize / 64);
      if (show_progress) {
        console_printf("T:% 5.0fMb F:% 5.1f%%\r",
                       megabytes_done + static_cast<double>(offset) / 1048576.0,
                       static_cast<double>(offset) * 100.0 / static_cast<double>(size));
      }
      offset += kChunkSize;
    } while (offset < size - kChunkSize);
  }

  // Between 1 and kChunkSize bytes remain, or 0 for an empty file: a size of 524288 takes one
  // chunk and leaves 262144.
  const uint64_t rest = size - offset;
  const bool complete = file.read(buffer, rest);
  file.close();

  // Comes before the check of the last read, so a short rest is still timed, while a failed open
  // or chunk has already returned.
  if (run_options.log_times) write_timing_line(path, size, digest_io.millis() - started);

  if (!complete && rest != 0) {
    read_error(path, offset);
    return 3;
  }
  sha1_process(buffer, state, rest, SHA1_FINAL, size);
  return 0;
}
