#!/usr/bin/env bash
# Time and peak memory of quorvel-verify on a report of 1,000,000 small files in 1,000 folders,
# checked on disk and against a copy of the report, beside quorvel -d writing it.

#   bench/verify_memory.sh [FOLDERS] [FILES_PER_FOLDER]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
folders="${1:-1000}"
per="${2:-1000}"
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvel quorvel-verify -j"$(nproc)" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/tree" "$folders" "$per" <<'PY'
import os, sys
tree, folders, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(folders):
    folder = os.path.join(tree, "d%02d" % (d // 100), "f%04d" % d)
    os.makedirs(folder)
    for f in range(per):
        fd = os.open(os.path.join(folder, "file%04d" % f), os.O_WRONLY | os.O_CREAT, 0o644)
        os.write(fd, b"%d/%d" % (d, f))
        os.close(fd)
PY
"$build/quorvel" -d "$work/tree" -s "$work/a.sha" >/dev/null
cp "$work/a.sha" "$work/b.sha"
echo "report: $(du -h "$work/a.sha" | cut -f1), $(grep '^Files' "$work/a.sha")"
measure() {
  /usr/bin/time -f "%e s, peak RSS %M KiB" "$@" >/dev/null 2>"$work/time" || true
  tail -n 1 "$work/time"
}
echo "quorvel -d:                $(measure "$build/quorvel" -d "$work/tree" -s "$work/c.sha")"
echo "verify --threads 1:        $(measure "$build/quorvel-verify" --threads 1 "$work/a.sha")"
echo "verify (all threads):      $(measure "$build/quorvel-verify" "$work/a.sha")"
echo "verify --against:          $(measure "$build/quorvel-verify" --against "$work/b.sha" "$work/a.sha")"
