#!/usr/bin/env bash
# Builds the tests and the tool with ThreadSanitizer and runs the threaded cases: the threaded
# walk and read-ahead unit tests, the end-to-end suite of the threaded walk, and the check's
# digest workers (unit cases with four workers, and random trees end to end).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-tsan"
compiler=()
if command -v clang++-14 >/dev/null; then
  compiler=(-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON \
  -DQUORVEL_WERROR="${QUORVEL_WERROR:-OFF}" "${compiler[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target unit_tests quorvel quorvel-verify
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
# Kernels with a wide address-space randomisation break the sanitizer's memory layout.
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
"${run[@]}" "$build/tests/unit_tests" --gtest_brief=1 \
  --gtest_filter='*Pipeline*:*Engine*:*OrderedRing*:*DigestFile*:*Walker*:*DigestAndReport*:Verify.*'
"${run[@]}" python3 "$root/tests/e2e/threads_e2e.py" --binary "$build/quorvel"
"${run[@]}" python3 "$root/tests/e2e/verify_e2e.py" --binary "$build/quorvel" \
  --verify "$build/quorvel-verify" -k Findings
# The check's workers over random trees and changes.
"${run[@]}" python3 "$root/tests/e2e/differential_e2e.py" --binary "$build/quorvel" \
  --verify "$build/quorvel-verify" --trials 60
echo "tsan: clean"
