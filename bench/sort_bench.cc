// sort_name_index on 100,000 names in order, in reverse order and shuffled, with and without
// names that tie under case folding.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "listing/name_pool.h"

namespace {

// Arrangement of the names before they enter the pool; the names are generated ascending, so
// in_order leaves them as built.
enum Order { in_order, reversed, shuffled };

void sort_names(benchmark::State& state, Order order, bool ties) {
  std::vector<std::string> names;
  // With ties, ten values of i give eleven names, so the list reaches exactly 100000 at i = 90908.
  for (int i = 0; names.size() < 100000; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "photo_%06d.jpg", i);
    names.push_back(buf);
    if (ties && i % 10 == 0) {
      buf[0] = 'P';  // a case-only twin
      names.push_back(buf);
    }
  }
  if (order == reversed) std::reverse(names.begin(), names.end());
  // The fixed seed repeats the same shuffle on each run, keeping timings comparable.
  if (order == shuffled) std::shuffle(names.begin(), names.end(), std::mt19937(42));
  NamePool pool;
  pool.create();
  for (const auto& n : names) pool.append(n.c_str());
  std::vector<int32_t> index(names.size());
  for (auto _ : state) {
    // The sort reorders index in place, so without this refill later iterations would time already
    // sorted input; the refill is timed too.
    for (size_t k = 0; k < index.size(); ++k) index[k] = static_cast<int32_t>(k);
    sort_name_index(pool, index.data(), static_cast<int32_t>(index.size()));
    benchmark::DoNotOptimize(index.data());
  }
}

// The second argument only labels the benchmark; the last two are passed as order and ties.
BENCHMARK_CAPTURE(sort_names, in_order, in_order, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sort_names, reversed, reversed, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sort_names, shuffled, shuffled, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sort_names, in_order_ties, in_order, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sort_names, reversed_ties, reversed, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sort_names, shuffled_ties, shuffled, true)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
