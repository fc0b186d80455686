// The check's missing files found again among its new ones: the new files that could be one are
// read for their digests, then paired by digest and name (move_pairing), so that a missing file
// found elsewhere is MOVED, not MISSING beside a NEW one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "verify/added_list.h"
#include "verify/content_pool.h"
#include "verify/findings.h"
#include "verify/move_pairing.h"

namespace verify {

// A file or folder of the report that the tree lacks, held until the new ones are all known.
struct MissingEntry {
  std::string path;
  bool inexact = false;  // `path` holds a name the report could not show exactly
  Facts reported;
  bool folder = false;
  uint64_t bytes = 0;
  MissingFile file;  // what pairing goes by (files only)
};

// Reads through `pool`, whose jobs must all have been taken, the digests of the new files that
// could be a missing one moved: readable files of a size a missing file with a digest has (of
// any size, where such a file has none). At most kMostPending jobs are in flight at once.
void read_move_candidates(const std::vector<MissingEntry>& missing, ContentPool& pool,
                          AddedList* added);

// For each missing entry, in order, the entry of `added` it moved to, or -1. Only new files with
// a digest can be a missing one moved; folders never are.
std::vector<long> find_moves(const std::vector<MissingEntry>& missing, const AddedList& added,
                             char separator);

}  // namespace verify
