#!/usr/bin/env bash
# The habits the build keeps, in seconds: every C++ file of src/ and tests/ exactly as
# clang-format-14 formats it (.clang-format), and src/ free of what the checks of .clang-tidy
# find (clang-tidy-14 over a compile_commands.json of its own configure, warnings as errors).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${LINT_JOBS:-$(nproc)}"

mapfile -t files < <(git ls-files 'src/*.cc' 'src/*.h' 'tests/*.cc' 'tests/*.h')
clang-format-14 --dry-run -Werror "${files[@]}"
echo "clang-format: ${#files[@]} files as .clang-format has them"

tidy="$root/build-tidy"
cmake -S "$root" -B "$tidy" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DQUORVEL_TESTS=OFF >/dev/null
run-clang-tidy-14 -p "$tidy" -j"$jobs" -quiet "${root}/src/" >"$tidy/tidy.log" 2>&1 ||
  { sed 's/\x1b\[[0-9;]*m//g' "$tidy/tidy.log" | grep -E "(warning|error): " | sort -u
    echo "clang-tidy: findings above (the whole output is in $tidy/tidy.log)"; exit 1; }
echo "clang-tidy: nothing found in src/"
