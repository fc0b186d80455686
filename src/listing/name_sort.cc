// The name comparison and sort_name_index.
//
// The listing's order is that of an exchange sort whose pivot moves with every exchange; names
// that compare equal end up in the order its exchanges leave them, and stored reports hold that
// order. Run as written it is quadratic on names that arrive already sorted, as many file systems
// return them. So: rank the names once with an O(n log n) sort. When no two tie, the ascending
// order is unique and that sort is the answer. Otherwise the exchange procedure runs on the
// ranks, with two segment trees (minimum and maximum rank) that find the next place where an
// exchange happens instead of stepping to it one comparison at a time. Between exchanges the
// procedure only compares, so skipping those comparisons leaves its result unchanged; the
// exchanges of one partition are at most twice the smaller side, which keeps the whole sort
// O(n log^2 n). The smaller part nests, the larger loops, so nesting stays below log2(n).
#include <algorithm>
#include <vector>

#include "name_pool.h"

namespace {

// Ranks (v) and entry numbers (e) of the range being sorted, with the trees over the ranks.
struct ExchangeSort {
  std::vector<int32_t> v, e, tree_min, tree_max;
  int32_t leaves = 1;

  void build(int32_t n) {
    leaves = 1;
    while (leaves < n) leaves *= 2;
    tree_min.assign(2 * static_cast<size_t>(leaves), INT32_MAX);
    tree_max.assign(2 * static_cast<size_t>(leaves), INT32_MIN);
    for (int32_t k = 0; k < n; ++k) tree_min[leaves + k] = tree_max[leaves + k] = v[k];
    for (int32_t node = leaves - 1; node >= 1; --node) pull(node);
  }

  void pull(int32_t node) {
    const size_t left = 2 * static_cast<size_t>(node);
    tree_min[node] = std::min(tree_min[left], tree_min[left + 1]);
    tree_max[node] = std::max(tree_max[left], tree_max[left + 1]);
  }

  void set(int32_t k, int32_t value) {
    v[k] = value;
    int32_t node = leaves + k;
    tree_min[node] = tree_max[node] = value;
    for (node /= 2; node >= 1; node /= 2) pull(node);
  }

  void exchange(int32_t a, int32_t b) {
    std::swap(e[a], e[b]);
    int32_t va = v[a], vb = v[b];
    set(a, vb);
    set(b, va);
  }

  // Last place in [l, r] whose rank is below p, or -1.
  int32_t last_below(int32_t node, int32_t nl, int32_t nr, int32_t l, int32_t r, int32_t p) const {
    if (nr < l || nl > r || tree_min[node] >= p) return -1;
    if (nl == nr) return nl;
    int32_t mid = nl + (nr - nl) / 2;
    int32_t found = last_below(2 * node + 1, mid + 1, nr, l, r, p);
    return found >= 0 ? found : last_below(2 * node, nl, mid, l, r, p);
  }

  // First place in [l, r] whose rank is above p, or -1.
  int32_t first_above(int32_t node, int32_t nl, int32_t nr, int32_t l, int32_t r, int32_t p) const {
    if (nr < l || nl > r || tree_max[node] <= p) return -1;
    if (nl == nr) return nl;
    int32_t mid = nl + (nr - nl) / 2;
    int32_t found = first_above(2 * node, nl, mid, l, r, p);
    return found >= 0 ? found : first_above(2 * node + 1, mid + 1, nr, l, r, p);
  }

  void sort(int32_t lo, int32_t hi) {
    for (;;) {
      // One partition: the pivot starts at lo and moves with every exchange.
      int32_t i = lo, j = hi;
      bool pivot_at_i = true;
      const int32_t p = v[lo];
      while (i != j) {
        if (pivot_at_i) {
          // Places j, j-1, ... compare not below the pivot until one is below it.
          int32_t k = last_below(1, 0, leaves - 1, i + 1, j, p);
          if (k < 0) {
            j = i;
            break;
          }
          j = k;
          exchange(i, j);
          ++i;
          pivot_at_i = false;
        } else {
          int32_t k = first_above(1, 0, leaves - 1, i, j - 1, p);
          if (k < 0) {
            i = j;
            break;
          }
          i = k;
          exchange(i, j);
          --j;
          pivot_at_i = true;
        }
      }
      const int32_t left_size = i - lo, right_size = hi - j;
      if (left_size < right_size) {
        if (left_size >= 2) sort(lo, i - 1);
        if (right_size < 2) return;
        lo = j + 1;
      } else {
        if (right_size >= 2) sort(j + 1, hi);
        if (left_size < 2) return;
        hi = i - 1;
      }
    }
  }
};

}  // namespace

void sort_name_index(const NamePool& pool, int32_t* places, int32_t count) {
  if (count < 2) return;
  ExchangeSort scratch;
  std::vector<int32_t> by_name;
  by_name.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) by_name[k] = k;
  std::sort(by_name.begin(), by_name.end(), [&](int32_t a, int32_t b) {
    return compare_names(pool.name(places[a]), pool.name(places[b])) < 0;
  });

  scratch.v.resize(static_cast<size_t>(count));
  scratch.e.assign(places, places + count);
  int32_t rank = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (k > 0 &&
        compare_names(pool.name(places[by_name[k - 1]]), pool.name(places[by_name[k]])) != 0) {
      ++rank;
    }
    scratch.v[by_name[k]] = rank;
  }

  if (rank == count - 1) {
    // No ties: the ascending order is the only one.
    for (int32_t k = 0; k < count; ++k) places[k] = scratch.e[by_name[k]];
    return;
  }
  scratch.build(count);
  scratch.sort(0, count - 1);
  std::copy(scratch.e.begin(), scratch.e.end(), places);
}
