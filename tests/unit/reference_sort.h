// The listing's sort written out step by step as the reference that the fast sort must match:
// an exchange sort with a pivot that moves with every exchange. Shared by tests and fuzzers.
#pragma once

#include <cstdint>
#include <utility>

#include "listing/name_pool.h"

inline void reference_sort(const NamePool& pool, int32_t* s, int32_t lo, int32_t hi) {
  for (;;) {
    int32_t i = lo, j = hi;
    bool pivot_at_i = true;
    while (i != j) {
      int r = compare_names(pool.name(s[i]), pool.name(s[j]));
      if (pivot_at_i) {
        if (r > 0) {
          std::swap(s[i], s[j]);
          ++i;
          pivot_at_i = false;
        } else {
          --j;
        }
      } else {
        if (r > 0) {
          std::swap(s[i], s[j]);
          --j;
          pivot_at_i = true;
        } else {
          ++i;
        }
      }
    }
    if (lo + 1 < i) reference_sort(pool, s, lo, i - 1);
    if (j + 1 < hi) {
      lo = j + 1;
    } else {
      return;
    }
  }
}
