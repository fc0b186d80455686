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
};

// Runs one job with `buffer` as its reading buffer. `prefer_legacy` says which kind to read
// first (it only saves a second reading: either kind that matches is OK), and learns it.
ContentResult run_content_job(FileSystem& fs, const ContentJob& job, uint8_t* buffer,
                              std::atomic<bool>* prefer_legacy);

// Why a file could not be read, in the system's words where it gave some.
std::string content_problem(FileSystem& fs, const ContentResult& r);

}  // namespace verify
