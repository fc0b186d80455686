#!/usr/bin/env bash
# Times quorvel -d against rhash and find|xargs sha1sum on two trees, and quorvel-verify checking
# the report quorvel wrote (one worker, and one per hardware thread), interleaved in rounds under
# hyperfine, warm page cache, and prints the medians and ratios:
#   a tree of 20,000 files (log-uniform sizes up to 1 MiB) in 1,000 folders,
#   one folder of 100,000 tiny files.
#   bench/tree_compare.sh [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v rhash >/dev/null || missing+=(rhash)
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvel quorvel-verify -j"$(nproc)" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import math, os, random, sys
work = sys.argv[1]
rng = random.Random(1)
tree = os.path.join(work, "tree")
chunk = os.urandom(1 << 20)
for d in range(1000):
    folder = os.path.join(tree, "d%02d" % (d // 100), "f%03d" % d)
    os.makedirs(folder)
    for f in range(20):
        size = int(math.exp(rng.uniform(0, math.log(1 << 20))))
        with open(os.path.join(folder, "file%02d.bin" % f), "wb") as out:
            out.write(chunk[:size])
flat = os.path.join(work, "flat")
os.makedirs(flat)
for f in range(100000):
    with open(os.path.join(flat, "t%06d" % f), "wb") as out:
        out.write(b"%d" % f)
PY
cat "$work"/tree/*/*/* > /dev/null

for name in tree flat; do
  "$build/quorvel" -d "$work/$name" -s "$work/$name.sha" >/dev/null
  for round in $(seq "$rounds"); do
    hyperfine --style none --warmup 1 --runs 2 --export-json "$work/$name$round.json" \
      -n quorvel "$build/quorvel -d $work/$name -s $work/out.sha" \
      -n verify-1 "$build/quorvel-verify --threads 1 $work/$name.sha" \
      -n verify "$build/quorvel-verify $work/$name.sha" \
      -n rhash "rhash -r --sha1 $work/$name -o $work/out.rhash" \
      -n sha1sum "find $work/$name -type f -print0 | xargs -0 sha1sum > $work/out.sums" >/dev/null
  done
done

python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
for name in ("tree", "flat"):
    times = {}
    for r in range(1, rounds + 1):
        for result in json.load(open(f"{work}/{name}{r}.json"))["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
    med = {k: statistics.median(v) for k, v in times.items()}
    print(f"{name}: " + ", ".join(f"{k} {v:.3f} s" for k, v in med.items()))
    print(f"{name}: quorvel/rhash {med['quorvel'] / med['rhash']:.2f}, "
          f"quorvel/sha1sum {med['quorvel'] / med['sha1sum']:.2f}")
    print(f"{name}: verify-1/quorvel {med['verify-1'] / med['quorvel']:.2f}, "
          f"verify/quorvel {med['verify'] / med['quorvel']:.2f}")
PY
