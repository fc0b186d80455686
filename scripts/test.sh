#!/usr/bin/env bash
# Configures, builds and runs every test with CTest: unit tests and end-to-end tests of the
# native build, then of the Windows build under Wine when the cross compiler and wine are there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
# Warnings fail the build where QUORVEL_WERROR=ON (CI); people building the tool get them shown.
werror="-DQUORVEL_WERROR=${QUORVEL_WERROR:-OFF}"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$werror" >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs")

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  win="$root/build-win"
  cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$werror" -DQUORVEL_NATIVE_VERIFY="$build/quorvel-verify" >/dev/null
  cmake --build "$win" -j"$jobs"
  export WINEDEBUG=-all
  export WINEPREFIX="${WINEPREFIX:-$win/wineprefix}"
  # Start the server and Wine's own processes once, detached from CTest's output pipes, which
  # they would otherwise hold open after every test.
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  (cd "$win" && ctest --output-on-failure -j"$jobs")
else
  echo "Windows build and tests SKIPPED: they need x86_64-w64-mingw32-g++-posix and wine" \
       "(apt-get install g++-mingw-w64-x86-64 wine)."
fi
