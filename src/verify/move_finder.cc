// Moves found by content: the new files' digests are read only where a missing file of the same
// size could have gone, and the pairing itself runs in linear time.
#include "verify/move_finder.h"

#include <unordered_set>
#include <utility>

#include "verify/finding_queue.h"

namespace verify {

void read_move_candidates(const std::vector<MissingEntry>& missing, ContentPool& pool,
                          AddedList* added) {
  // Which new files could be a missing one moved: of a size a missing file has.
  std::unordered_set<uint64_t> sizes;
  bool any_size = false;
  for (const MissingEntry& m : missing) {
    if (m.folder || !m.file.has_digest) continue;
    if (m.file.has_size) {
      sizes.insert(m.file.size);
    } else {
      any_size = true;
    }
  }
  if (!any_size && sizes.empty()) return;
  std::vector<size_t> asked;
  for (size_t i = 0; i < added->size(); ++i) {
    const AddedList::Item& a = added->item(i);
    if (a.folder || !a.readable) continue;
    if (!any_size && a.has_size && sizes.count(a.size) == 0) continue;
    ContentJob job;
    job.place = added->place(i);
    job.shown = added->path(i);
    job.pairing = true;
    pool.submit(std::move(job));
    asked.push_back(i);
    // Taken as they come, so the jobs in flight stay bounded. The oldest job in flight is
    // named before take() lowers the count that names it.
    if (pool.pending() >= kMostPending) {
      const size_t oldest = asked[asked.size() - pool.pending()];
      added->set_digests(oldest, pool.take().digests);
    }
  }
  for (size_t j = asked.size() - pool.pending(); j < asked.size(); ++j) {
    added->set_digests(asked[j], pool.take().digests);
  }
}

std::vector<long> find_moves(const std::vector<MissingEntry>& missing, const AddedList& added,
                             char separator) {
  std::vector<MissingFile> files;
  files.reserve(missing.size());
  for (const MissingEntry& m : missing) files.push_back(m.file);
  std::vector<NewFile> candidates;
  std::vector<size_t> candidate_of;
  for (size_t i = 0; i < added.size(); ++i) {
    const AddedList::Item& a = added.item(i);
    if (a.folder) continue;
    NewFile f;
    f.digests = added.digests(i);
    if (f.digests.empty()) continue;
    f.name = added.name(i, separator);
    f.has_size = a.has_size;
    f.size = a.size;
    candidates.push_back(std::move(f));
    candidate_of.push_back(i);
  }
  std::vector<const NewFile*> pointers;
  pointers.reserve(candidates.size());
  for (const NewFile& f : candidates) pointers.push_back(&f);
  std::vector<long> moved_to = pair_moves(files, pointers);
  for (long& to : moved_to) {
    if (to >= 0) to = static_cast<long>(candidate_of[static_cast<size_t>(to)]);
  }
  return moved_to;
}

}  // namespace verify
