// The compact list of new entries: their texts in one block, digests only for those read.
#include "added_list.h"

namespace verify {

// The texts are laid end to end in text_. Path "a/b" with place "x/y" adds "a/bx/y" with both
// sizes 3. A place that is empty or equal to the path is not stored and leaves place_size 0, which
// place() reads as "use the path".
void AddedList::add(const Item& item, const std::string& path, const std::string& place,
                    const std::string& detail) {
  Stored s;
  s.item = item;
  s.text_at = text_.size();
  s.path_size = static_cast<uint32_t>(path.size());
  text_ += path;
  if (!place.empty() && place != path) {
    s.place_size = static_cast<uint32_t>(place.size());
    text_ += place;
  }
  if (!detail.empty()) {
    s.detail = static_cast<int32_t>(details_.size());
    details_.push_back(detail);
  }
  items_.push_back(s);
}

std::string AddedList::path(size_t i) const {
  const Stored& s = items_[i];
  return text_.substr(s.text_at, s.path_size);
}

std::string AddedList::place(size_t i) const {
  const Stored& s = items_[i];
  if (s.place_size == 0) return path(i);
  return text_.substr(s.text_at + s.path_size, s.place_size);
}

std::string AddedList::detail(size_t i) const {
  const Stored& s = items_[i];
  return s.detail < 0 ? std::string() : details_[static_cast<size_t>(s.detail)];
}

std::string AddedList::name(size_t i, char separator) const {
  const std::string p = path(i);
  const size_t cut = p.rfind(separator);
  // "a/b.txt" gives "b.txt", and a path without a separator is returned whole.
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

void AddedList::set_digests(size_t i, const std::vector<Digest>& digests) {
  const uint32_t key = static_cast<uint32_t>(i);
  Stored& s = items_[i];
  // Digests beyond the second are dropped. The stored count tells digests() which maps hold this
  // key, so at() is called only for entries that were set, and an empty list leaves the item
  // without digests.
  s.digests = static_cast<uint8_t>(digests.size() > 2 ? 2 : digests.size());
  if (s.digests > 0) first_[key] = digests[0];
  if (s.digests > 1) second_[key] = digests[1];
}

std::vector<Digest> AddedList::digests(size_t i) const {
  const uint32_t key = static_cast<uint32_t>(i);
  std::vector<Digest> out;
  if (items_[i].digests > 0) out.push_back(first_.at(key));
  if (items_[i].digests > 1) out.push_back(second_.at(key));
  return out;
}

}  // namespace verify
