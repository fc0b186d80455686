// The pairing of missing and new files by content: the new files indexed once by digest, and
// by digest and name, each list walked by a cursor that only moves forward, so that many files
// of one content (empty files renamed in place) pair in linear time.
#include "move_pairing.h"

#include <map>
#include <unordered_map>

namespace verify {

namespace {

struct Candidates {
  std::vector<size_t> order;  // new files of this key, earliest first
  size_t next = 0;            // those before it are claimed
};

struct DigestHash {
  size_t operator()(const Digest& d) const {
    size_t h = 0;
    for (size_t i = 0; i < sizeof h; ++i) h = (h << 8) | d[i];
    return h;
  }
};

// The first unclaimed candidate, moving the cursor past claimed ones for good.
long claim(Candidates& c, std::vector<bool>& claimed) {
  while (c.next < c.order.size() && claimed[c.order[c.next]]) ++c.next;
  if (c.next == c.order.size()) return -1;
  const size_t i = c.order[c.next++];
  claimed[i] = true;
  return static_cast<long>(i);
}

}  // namespace

std::vector<long> pair_moves(const std::vector<MissingFile>& missing,
                             const std::vector<const NewFile*>& added) {
  std::unordered_map<Digest, Candidates, DigestHash> by_digest;
  std::map<std::pair<Digest, std::string>, Candidates> by_name;
  for (size_t i = 0; i < added.size(); ++i) {
    const Digest* last = nullptr;
    for (const Digest& d : added[i]->digests) {
      if (last != nullptr && *last == d) continue;
      last = &d;
      by_digest[d].order.push_back(i);
      by_name[{d, added[i]->name}].order.push_back(i);
    }
  }
  std::vector<long> moved_to(missing.size(), -1);
  std::vector<bool> claimed(added.size(), false);
  // Same names first (a file moved to another folder), then any name.
  for (size_t k = 0; k < missing.size(); ++k) {
    const MissingFile& m = missing[k];
    if (!m.has_digest) continue;
    const auto at = by_name.find({m.digest, m.name});
    if (at != by_name.end()) moved_to[k] = claim(at->second, claimed);
  }
  for (size_t k = 0; k < missing.size(); ++k) {
    const MissingFile& m = missing[k];
    if (!m.has_digest || moved_to[k] >= 0) continue;
    const auto at = by_digest.find(m.digest);
    if (at != by_digest.end()) moved_to[k] = claim(at->second, claimed);
  }
  return moved_to;
}

}  // namespace verify
