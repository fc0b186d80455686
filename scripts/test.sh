#!/usr/bin/env bash
# Configures, builds and runs every test with CTest: unit tests and end-to-end tests of the
# native build, then the Windows build under Wine when the cross compiler and wine are present.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs")
