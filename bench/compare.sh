#!/usr/bin/env bash
# Times quorvel (one thread, and two: reading ahead of the hashing) against openssl and sha1sum on
# a 1 GiB file with a warm page cache, in interleaved rounds; prints the medians and the ratios.
#   bench/compare.sh [ROUNDS]      (default 5 rounds of 2 runs each)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-5}"

if ! command -v hyperfine >/dev/null; then
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q hyperfine
fi
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvel -j"$(nproc)" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c $((1 << 30)) /dev/urandom > "$work/big.bin"
cat "$work/big.bin" > /dev/null  # into the page cache

for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs 2 --export-json "$work/round$round.json" \
    -n quorvel "$build/quorvel -f $work/big.bin -s $work/out.sha" \
    -n quorvel-2 "env QUORVEL_THREADS=2 $build/quorvel -f $work/big.bin -s $work/out.sha" \
    -n openssl "openssl dgst -sha1 $work/big.bin" \
    -n sha1sum "sha1sum $work/big.bin" >/dev/null
done

python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"{work}/round{r}.json"))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
med = {name: statistics.median(t) for name, t in times.items()}
for name, m in med.items():
    print(f"{name:9s} median {m:.3f} s over {len(times[name])} runs")
print(f"quorvel/openssl {med['quorvel'] / med['openssl']:.2f}")
print(f"quorvel-2/openssl {med['quorvel-2'] / med['openssl']:.2f}")
print(f"quorvel/sha1sum {med['quorvel'] / med['sha1sum']:.2f}")
PY
