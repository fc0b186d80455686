#!/usr/bin/env bash
# Times quorvel -d at several thread counts, and quorvel-verify checking a report of the tree,
# against rhash, find|xargs sha1sum and hashdeep on three trees, warm page cache, in interleaved
# rounds; prints medians, ratios and peak RSS:
#   a tree of 20,000 files (log-uniform sizes up to 1 MiB) in 1,000 folders,
#   one folder of 100,000 tiny files (also on a pseudo-terminal),
#   one folder of 1,000,000 empty files (fewer rounds).
#   bench/tree_compare.sh [ROUNDS [TREES]]    (default 5 rounds; TREES e.g. tree,flat)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-5}"

missing=()
command -v rhash >/dev/null || missing+=(rhash)
command -v hashdeep >/dev/null || missing+=(hashdeep)
command -v script >/dev/null || missing+=(bsdutils)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvel quorvel-verify -j"$(nproc)" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/tree_bench.py" "$build/quorvel" "$work" "$rounds" ${2:+"$2"}
