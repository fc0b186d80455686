#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60), starting from
# the checked-in corpus in fuzz/corpus/NAME, which every run replays first.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++-14}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_command_line fuzz_name_sort fuzz_sha1_process fuzz_format_size
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for name in fuzz_command_line fuzz_name_sort fuzz_sha1_process fuzz_format_size; do
  corpus="$root/fuzz/corpus/${name#fuzz_}"
  mkdir -p "$work/$name"
  echo "== $name: ${seconds}s"
  # New inputs go to the scratch folder; the checked-in corpus is only read.
  "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 \
    -artifact_prefix="$work/$name-" "$work/$name" "$corpus" 2>&1 | tail -n 4
done
