// Storage of names until they are sorted and written: a pool of back-to-back names, and the
// name order of a list of them.
// Entries are reached by number, never by an address kept across an append, since the block
// moves when it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "listing/name_order.h"

class NamePool {
 public:
  static constexpr size_t kInitialCapacity = 10000;

  // Obtains the zero-filled block of the starting capacity, or releases it.
  void create();
  void release();

  void reset() { truncate(0); }
  void append(const char* name);
  void append(const char* name, size_t name_length);
  const char* name(int32_t k) const { return block_.data() + offsets_[static_cast<size_t>(k)]; }
  int32_t count() const { return count_; }
  void truncate(int32_t count) { count_ = count; }

  size_t capacity() const { return block_.size(); }
  // Offset of entry k's start (k == count: the end of the used part).
  uint64_t offset(int32_t k) const { return offsets_[static_cast<size_t>(k)]; }

 private:
  std::vector<char> block_;
  std::vector<uint64_t> offsets_{0};
  int32_t count_ = 0;
};

// Orders the `count` places of `places` by the names of the entries they number, exactly as
// the exchange sort with a moving pivot orders them, ties included.
void sort_name_index(const NamePool& pool, int32_t* places, int32_t count);
