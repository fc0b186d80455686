// One file's content against the digest a report holds for it: read through the file-system
// seam, with either digest kind accepted where the release-0.9 digest differs from SHA-1.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "verify/findings.h"

namespace verify {

struct ContentExpected {
  std::array<uint8_t, 20> digest{};
  bool has_size = false;
  uint64_t size = 0;
};

// OK, CHANGED, or UNREADABLE with the reason in `detail`. `prefer_legacy` says which kind to
// read first (it only saves a second reading: either kind that matches is OK), and learns it.
Status check_content(FileSystem& fs, const NativePath& place, const std::string& shown,
                     const ContentExpected& expected, uint8_t* buffer,
                     std::atomic<bool>* prefer_legacy, std::string* detail);

// True for sizes whose release-0.9 digest differs from SHA-1 (size modulo 64 from 55 to 63).
inline bool legacy_differs(uint64_t size) { return size % 64 >= 55; }

}  // namespace verify
