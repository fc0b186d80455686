// The content check of one file, run by the digest workers: the first kind read, and the other
// kind only when the size is one where they differ and the first did not match.
#include "content_check.h"

#include <cstring>

#include "digest/digest_file.h"

namespace verify {

namespace {

std::string read_problem(const DigestResult& r) {
  switch (r.status) {
    case DigestStatus::complete: return std::string();
    case DigestStatus::cannot_open: return "cannot be opened";
    case DigestStatus::short_chunk:
    case DigestStatus::short_rest:
    case DigestStatus::short_tail: return "a read failed at offset " + std::to_string(r.failed_at);
  }
  return "cannot be read";
}

bool matches(const DigestResult& r, const ContentExpected& expected) {
  return r.status == DigestStatus::complete &&
         std::memcmp(r.digest, expected.digest.data(), 20) == 0;
}

}  // namespace

Status check_content(FileSystem& fs, const NativePath& place, const std::string& shown,
                     const ContentExpected& expected, uint8_t* buffer,
                     std::atomic<bool>* prefer_legacy, std::string* detail) {
  DigestKind kind = DigestKind::sha1;
  if (expected.has_size && legacy_differs(expected.size) &&
      prefer_legacy->load(std::memory_order_relaxed)) {
    kind = DigestKind::legacy;
  }
  DigestResult r = digest_file(fs, place, shown, kind, buffer, nullptr, false);
  if (r.status == DigestStatus::complete && legacy_differs(r.size) && !matches(r, expected)) {
    const DigestKind other = kind == DigestKind::sha1 ? DigestKind::legacy : DigestKind::sha1;
    const DigestResult again = digest_file(fs, place, shown, other, buffer, nullptr, false);
    if (matches(again, expected)) {
      prefer_legacy->store(other == DigestKind::legacy, std::memory_order_relaxed);
    }
    if (again.status != DigestStatus::complete || matches(again, expected)) r = again;
  }
  if (r.status != DigestStatus::complete) {
    *detail = read_problem(r);
    return Status::unreadable;
  }
  if ((expected.has_size && r.size != expected.size) || !matches(r, expected)) {
    return Status::changed;
  }
  return Status::ok;
}

}  // namespace verify
