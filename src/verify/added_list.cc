// The compact list of new entries: their texts in one block, digests only for those read.
#include "added_list.h"

namespace verify {

namespace {

// Puts the year in bits 40 to 55 and each smaller field in a byte below it, so 2024-03-05 14:30:09
// becomes 0x07E803050E1E09.
uint64_t pack(const LocalTime& d) {
  const auto field = [](int value, int bits) {
    // The mask keeps a negative or oversized value from spilling into the fields above it; such a
    // value does not survive the round trip: a month of -1 comes back from unpack() as 255.
    return static_cast<uint64_t>(value) & ((uint64_t{1} << bits) - 1);
  };
  return field(d.year, 16) << 40 | field(d.month, 8) << 32 | field(d.day, 8) << 24 |
         field(d.hour, 8) << 16 | field(d.minute, 8) << 8 | field(d.second, 8);
}

LocalTime unpack(uint64_t packed) {
  LocalTime d;
  d.year = static_cast<int>(packed >> 40 & 0xFFFF);
  d.month = static_cast<int>(packed >> 32 & 0xFF);
  d.day = static_cast<int>(packed >> 24 & 0xFF);
  d.hour = static_cast<int>(packed >> 16 & 0xFF);
  d.minute = static_cast<int>(packed >> 8 & 0xFF);
  d.second = static_cast<int>(packed & 0xFF);
  return d;
}

}  // namespace

void AddedList::add(const Item& item, const std::string& path, const std::string& place,
                    const std::string& detail) {
  Stored s;
  s.folder = item.folder;
  s.readable = item.readable;
  s.has_size = item.has_size;
  s.size = item.size;
  s.has_date = item.has_date;
  if (item.has_date) s.date = pack(item.date);
  s.inexact = item.inexact;
  s.passed_over = item.passed_over;
  // Taken before the path is appended, so it marks the path's first byte. The place must then
  // follow at once, as place() finds it by adding path_size to this offset.
  s.text_at = text_.size();
  s.path_size = static_cast<uint32_t>(path.size());
  text_ += path;
  // A place that is empty or equal to the path leaves place_size at 0, and place() then answers
  // with the path.
  if (!place.empty() && place != path) {
    s.place_size = static_cast<uint32_t>(place.size());
    text_ += place;
  }
  // Without a detail the index stays -1, which detail() turns into an empty string.
  if (!detail.empty()) {
    s.detail = static_cast<int32_t>(details_.size());
    details_.push_back(detail);
  }
  items_.push_back(s);
}

AddedList::Item AddedList::item(size_t i) const {
  const Stored& s = items_[i];
  Item item;
  item.folder = s.folder;
  item.readable = s.readable;
  item.has_size = s.has_size;
  item.size = s.size;
  item.has_date = s.has_date;
  if (s.has_date) item.date = unpack(s.date);
  item.inexact = s.inexact;
  item.passed_over = s.passed_over;
  return item;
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

// With '/', "a/b.txt" gives "b.txt"; a path without the separator is returned whole, and one that
// ends in it gives an empty name.
std::string AddedList::name(size_t i, char separator) const {
  const std::string p = path(i);
  const size_t cut = p.rfind(separator);
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

void AddedList::set_digests(size_t i, const std::vector<Digest>& digests) {
  const uint32_t key = static_cast<uint32_t>(i);
  Stored& s = items_[i];
  // Digests past the second are dropped. A later call with fewer leaves old map entries behind,
  // but this count hides them from digests().
  s.digests = static_cast<uint8_t>(digests.size() > 2 ? 2 : digests.size());
  if (s.digests > 0) first_[key] = digests[0];
  if (s.digests > 1) second_[key] = digests[1];
}

std::vector<Digest> AddedList::digests(size_t i) const {
  const uint32_t key = static_cast<uint32_t>(i);
  std::vector<Digest> out;
  // The count is tested first because at() throws for a key that was never stored.
  if (items_[i].digests > 0) out.push_back(first_.at(key));
  if (items_[i].digests > 1) out.push_back(second_.at(key));
  return out;
}

}  // namespace verify
