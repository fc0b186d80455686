// Throughput of the SHA-1 context over each block implementation this CPU has, in pieces of
// 64 B, 4 KiB and 256 KiB.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "digest/sha1.h"

namespace {

// The backend is forced before the context is made and fed. If that is refused, the run is skipped
// with a message, so no figure appears under the wrong name.
void digest(benchmark::State& state, Sha1Backend backend) {
  if (!sha1_force_backend(backend)) {
    state.SkipWithError("not available on this CPU");
    return;
  }
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5a);
  // One context takes every iteration's piece, so the loop times update alone, never the closing
  // of a digest.
  Sha1Context context;
  for (auto _ : state) {
    context.update(data.data(), data.size());
    benchmark::DoNotOptimize(context);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void register_all() {
  for (Sha1Backend b : sha1_available_backends()) {
    // b is captured by value because the lambda runs later, from RunSpecifiedBenchmarks, after
    // this loop has ended.
    benchmark::RegisterBenchmark((std::string("sha1/") + sha1_backend_name(b)).c_str(),
                                 [b](benchmark::State& st) { digest(st, b); })
        ->Arg(64)
        ->Arg(4096)
        ->Arg(262144);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
