// One file's content against the digest a report holds for it, or both its digests for the
// pairing of moved files: read through the file-system seam, results returned by value.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "verify/decision.h"

namespace verify {

struct ContentJob {
  NativePath place;
  std::string shown;
  bool pairing = false;  // false: check `expected`; true: give the file's digests
  Digest expected{};
  bool has_size = false;  // the report's size, where it has one
  uint64_t size = 0;
};

struct ContentResult {
  Content content = Content::unknown;
  int open_error = 0;           // cannot be opened: the system's code (0: not a regular file)
  bool opened = true;           // false: it could not be opened
  uint64_t failed_at = 0;       // opened, and a read came up short here
  std::vector<Digest> digests;  // pairing: SHA-1, and the release-0.9 digest where it differs
  uint64_t counted = 0;         // bytes of it added to the reading's count while it was read
};

// What the workers share besides their jobs: which kind to read first, and how much they read.
struct ContentShared {
  // Which kind to read first (it only saves a second reading: either kind that matches is OK);
  // learnt from the files read, and any value is correct.
  std::atomic<bool> prefer_legacy{false};
  // Bytes of the checked files read so far (not those of the pairing of moved files), counted
  // chunk by chunk so that a progress line moves while a large file is read.
  std::atomic<uint64_t> read{0};
  // Called on the reading thread after each chunk where jobs run on the caller's own thread.
  void (*tick)(void*) = nullptr;
  void* tick_context = nullptr;
};

// Runs one job with `buffer` as its reading buffer; `on_caller` where that is the thread that
// made the job.
ContentResult run_content_job(FileSystem& fs, const ContentJob& job, uint8_t* buffer,
                              ContentShared* shared, bool on_caller);

// Why a file could not be read, in the system's words where it gave some.
std::string content_problem(FileSystem& fs, const ContentResult& r);

}  // namespace verify
