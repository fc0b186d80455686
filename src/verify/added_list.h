// The new files and folders a check meets, in walk order, kept compactly: only what their lines
// and the pairing of moved files need, so a link out of the tree costs little per file.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "verify/decision.h"

namespace verify {

class AddedList {
 public:
  struct Item {
    bool folder = false;
    bool readable = false;  // a regular file of an exact name: one that can be read and paired
    bool has_size = false;
    uint64_t size = 0;
    bool passed_over = false;  // outside --only: a moved file's new place, never a finding
    // Its date where the tree shows one, for the findings that say it.
    bool has_date = false;
    LocalTime date;
    // Its path holds a name the report could not show exactly ('?' stands in it).
    bool inexact = false;
  };

  // `place` is where to read it (empty when it is `path` itself); `detail` the reason a new
  // folder shows empty, if any.
  void add(const Item& item, const std::string& path, const std::string& place,
           const std::string& detail = std::string());
  size_t size() const { return items_.size(); }
  Item item(size_t i) const;
  std::string path(size_t i) const;
  std::string place(size_t i) const;
  std::string detail(size_t i) const;
  // The file name alone: what follows the last `separator` of its path.
  std::string name(size_t i, char separator) const;
  // Its digests, once known: SHA-1, and the release-0.9 digest where that differs.
  void set_digests(size_t i, const std::vector<Digest>& digests);
  std::vector<Digest> digests(size_t i) const;

 private:
  struct Stored {
    bool folder = false, readable = false, has_size = false, has_date = false, inexact = false,
         passed_over = false;
    uint64_t size = 0;
    uint64_t date = 0;  // packed: a field of 8 bits each, the year in 16
    uint64_t text_at = 0;
    uint32_t path_size = 0, place_size = 0;  // the place follows the path; 0: the path serves
    int32_t detail = -1;                     // in details_
    uint8_t digests = 0;                     // how many are known
  };
  std::vector<Stored> items_;
  std::string text_;
  std::vector<std::string> details_;
  std::unordered_map<uint32_t, Digest> first_, second_;
};

}  // namespace verify
