// One row per digest a report can hold, SHA-1 and the release-0.9 digest: every way in which the
// two differ is a field here, so callers ask the row instead of switching on the kind.
#pragma once

#include <cstdint>

#include "sha1.h"

enum class DigestKind : uint8_t { sha1, legacy };

struct DigestKindRow {
  DigestKind kind;
  const char* name;
  // The hasher's closing of the message, the one step in which the two digests differ.
  void (Sha1Context::*final)(uint8_t digest[20]);
  // The smallest size % 64 at which this digest differs from SHA-1 (64: at none).
  uint8_t differs_from_tail;
  // The last 0 to 63 bytes are read on their own after the whole blocks, as release 0.9 read.
  bool reads_tail_apart;
  // A run's timing log times its reading (release 0.9 never read the clock).
  bool timed;
  // The progress line shows the name through the console's translation table, and its T counts
  // the current file's offset too.
  bool progress_translates_names;
  bool progress_counts_offset;

  void close(Sha1Context& context, uint8_t digest[20]) const { (context.*final)(digest); }
  bool differs_from_sha1(uint64_t size) const { return size % 64 >= differs_from_tail; }
};

// In the order of DigestKind.
inline constexpr DigestKindRow kDigestKinds[] = {
    {DigestKind::sha1, "sha1", &Sha1Context::final, 64, false, true, true, true},
    {DigestKind::legacy, "legacy", &Sha1Context::final_legacy, 55, true, false, false, false},
};
static_assert(kDigestKinds[static_cast<int>(DigestKind::sha1)].kind == DigestKind::sha1 &&
                  kDigestKinds[static_cast<int>(DigestKind::legacy)].kind == DigestKind::legacy,
              "rows in the order of DigestKind");

inline const DigestKindRow& digest_kind_row(DigestKind kind) {
  return kDigestKinds[static_cast<int>(kind)];
}
