// The pairing of missing and new files by content: an index of the new files by digest, then
// two passes over the missing files, the first for same names only.
#include "move_pairing.h"

#include <map>

namespace verify {

std::vector<long> pair_moves(const std::vector<MissingFile>& missing,
                             const std::vector<const NewFile*>& added) {
  std::map<Digest, std::vector<size_t>> by_digest;
  for (size_t i = 0; i < added.size(); ++i) {
    for (const Digest& d : added[i]->digests) {
      std::vector<size_t>& list = by_digest[d];
      if (list.empty() || list.back() != i) list.push_back(i);
    }
  }
  std::vector<long> moved_to(missing.size(), -1);
  std::vector<bool> claimed(added.size(), false);
  for (int same_name = 1; same_name >= 0; --same_name) {
    for (size_t k = 0; k < missing.size(); ++k) {
      const MissingFile& m = missing[k];
      if (!m.has_digest || moved_to[k] >= 0) continue;
      const auto at = by_digest.find(m.digest);
      if (at == by_digest.end()) continue;
      for (size_t i : at->second) {
        const NewFile& a = *added[i];
        if (claimed[i] || (same_name && a.name != m.name)) continue;
        if (m.has_size && a.has_size && m.size != a.size) continue;
        claimed[i] = true;
        moved_to[k] = static_cast<long>(i);
        break;
      }
    }
  }
  return moved_to;
}

}  // namespace verify
