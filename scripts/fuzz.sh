#!/usr/bin/env bash
# Builds the libFuzzer targets listed in fuzz/targets.txt with clang and runs each for SECONDS
# (default 60), starting from the checked-in corpus in fuzz/corpus/NAME, which every run replays.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"
targets=$(grep '^fuzz_' "$root/fuzz/targets.txt")
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++-14}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF -DQUORVEL_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzers
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for name in $targets; do
  corpus="$root/fuzz/corpus/${name#fuzz_}"
  mkdir -p "$work/$name" "$corpus"
  echo "== $name: ${seconds}s"
  # New inputs go to the scratch folder; the checked-in corpus is only read.
  "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 \
    -artifact_prefix="$work/$name-" "$work/$name" "$corpus" 2>&1 | tail -n 4
done
