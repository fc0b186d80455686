#!/usr/bin/env bash
# Makes the Debian package of the native Release build and the zip of the Windows build with
# CPack, and copies both into OUT (build-packages/ unless --out says otherwise).
#   scripts/package.sh [--native-build DIR] [--windows-build DIR] [--out DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
native="$root/build-package"
windows="$root/build-package-win"
out="$root/build-packages"
while [ $# -gt 0 ]; do
  case "$1" in
    --native-build) native="$2"; shift 2 ;;
    --windows-build) windows="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "usage: scripts/package.sh [--native-build DIR] [--windows-build DIR] [--out DIR]" >&2
       exit 2 ;;
  esac
done

missing=()
for tool in cmake cpack g++ dpkg-shlibdeps gzip x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "package.sh: missing ${missing[*]}:" \
       "apt-get install cmake g++ dpkg-dev gzip g++-mingw-w64-x86-64" >&2
  exit 1
fi

# A build directory of its own is configured without the tests, which packages do not hold; one
# given that exists already (CI's) keeps its settings.
build() {
  local dir="$1"; shift
  local tests=()
  [ -f "$dir/CMakeCache.txt" ] || tests=(-DQUORVEL_TESTS=OFF)
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "${tests[@]}" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" >/dev/null
  rm -rf "$dir/packages"
  (cd "$dir" && cpack >/dev/null)
}
build "$native"
build "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"

mkdir -p "$out"
cp "$native"/packages/*.deb "$windows"/packages/*.zip "$out"/
ls -1 "$native"/packages/*.deb "$windows"/packages/*.zip | sed "s|.*/|$out/|"
