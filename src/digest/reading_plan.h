// How a file is read for its digest: in turn with the hashing, or ahead of it on a second
// thread. The one home of the thresholds; every reader of files asks here.
#pragma once

#include <cstdint>

#include "digest/digest_file.h"

enum class ReadingPlan : uint8_t { in_turn, read_ahead };

// `among_workers`: other workers already overlap reading with hashing, so a reader thread of its
// own pays off only where a file is long enough to amortise starting it; a file digested alone
// gains from it once it has more than a few chunks.
inline ReadingPlan reading_plan(uint64_t size, bool among_workers) {
  const uint64_t from = among_workers ? 16 * kChunkSize : 3 * kChunkSize + 1;
  return size >= from ? ReadingPlan::read_ahead : ReadingPlan::in_turn;
}
