// NamePool: names back to back in one growing block.
#include "name_pool.h"

#include <cstring>

void NamePool::create() {
  block_.assign(kInitialCapacity, 0);
  offsets_.assign(1, 0);
  count_ = 0;
}

void NamePool::release() {
  std::vector<char>().swap(block_);
  offsets_.assign(1, 0);
  count_ = 0;
}

void NamePool::append(const char* name) { append(name, std::strlen(name)); }

void NamePool::append(const char* name, size_t name_length) {
  const size_t k = static_cast<size_t>(count_);
  const uint64_t start = offsets_[k];
  const uint64_t end = start + name_length + 1;
  // Equal is enough room; past it the capacity doubles (more than once only for a name longer
  // than the whole block).
  if (end > block_.size()) {
    size_t capacity = block_.empty() ? kInitialCapacity : block_.size();
    while (end > capacity) capacity *= 2;
    block_.resize(capacity, 0);
  }
  char* at = block_.data() + start;
  std::memcpy(at, name, name_length);
  at[name_length] = 0;
  ++count_;
  if (offsets_.size() <= k + 1) offsets_.resize(k + 2);
  offsets_[k + 1] = end;
}
