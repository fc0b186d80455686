#!/usr/bin/env bash
# Builds Release quorvel and quorvel-verify (so build-release/ installs both) when missing or
# stale, then runs quorvel with the given arguments.
#   scripts/run.sh -f some/file        scripts/run.sh -d some/folder -s report.sha
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
fi
# The build itself decides what is stale; it is quick when nothing changed.
cmake --build "$build" --target quorvel quorvel-verify -j"$(nproc)" >/dev/null
exec "$build/quorvel" "$@"
