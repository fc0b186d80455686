// Which missing file moved where: each missing file of the report is paired with at most one new
// file of the same content, each new file with at most one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "verify/decision.h"

namespace verify {

struct MissingFile {
  std::string name;  // the file name alone, without its folder
  bool has_size = false;
  uint64_t size = 0;
  bool has_digest = false;
  Digest digest{};
};

struct NewFile {
  std::string name;
  bool has_size = false;
  uint64_t size = 0;
  std::vector<Digest> digests;  // SHA-1, and the release-0.9 digest where it differs; or none
};

// For each missing file, in order, the index of the new file it moved to, or -1. Files with the
// same name are paired first (a file moved to another folder), then any new file of the same
// content, earlier ones before later ones on both sides.
std::vector<long> pair_moves(const std::vector<MissingFile>& missing,
                             const std::vector<const NewFile*>& added);

}  // namespace verify
