// Fuzzes sort_name_index on random name lists (NUL-separated): its output is a permutation,
// ascending under the name comparison, and equal to the exchange procedure step by step.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "listing/name_pool.h"
#include "reference_sort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NamePool pool;
  pool.create();
  std::string name;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      pool.append(name.c_str());
      name.clear();
    } else {
      name.push_back(static_cast<char>(data[i]));
    }
  }
  const int32_t n = pool.count();
  if (n < 2) return 0;
  std::vector<int32_t> fast(static_cast<size_t>(n)), slow(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) fast[k] = slow[k] = k;
  sort_name_index(pool, fast.data(), n);
  reference_sort(pool, slow.data(), 0, n - 1);

  std::vector<bool> seen(static_cast<size_t>(n), false);
  for (int32_t k = 0; k < n; ++k) {
    if (fast[k] < 0 || fast[k] >= n || seen[fast[k]]) std::abort();
    seen[fast[k]] = true;
    if (k > 0 && compare_names(pool.name(fast[k - 1]), pool.name(fast[k])) > 0) std::abort();
  }
  if (fast != slow) std::abort();
  return 0;
}
