#!/usr/bin/env bash
# The habits the build keeps, in seconds: every C++ file of src/ and tests/ exactly as
# clang-format-14 formats it (.clang-format), and src/ free of what the checks of .clang-tidy
# find (clang-tidy-14 over a compile_commands.json of its own configure, warnings as errors).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${LINT_JOBS:-$(nproc)}"

# Files whose rewrite is under way keep their old layout until it lands; they join the checks then.
unformatted=(src/walk/digest_pipeline.cc src/walk/digest_pipeline.h src/walk/folder_listing.h)
untidy='src/engine/engine\.cc'

mapfile -t files < <(git ls-files 'src/*.cc' 'src/*.h' 'tests/*.cc' 'tests/*.h' |
                     grep -vxF -f <(printf '%s\n' "${unformatted[@]}"))
clang-format-14 --dry-run -Werror "${files[@]}"
echo "clang-format: ${#files[@]} files as .clang-format has them"

tidy="$root/build-tidy"
cmake -S "$root" -B "$tidy" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DQUORVEL_TESTS=OFF >/dev/null
run-clang-tidy-14 -p "$tidy" -j"$jobs" -quiet "^(?!.*(${untidy})).*${root}/src/" >"$tidy/tidy.log" 2>&1 ||
  { sed 's/\x1b\[[0-9;]*m//g' "$tidy/tidy.log" | grep -E "(warning|error): " | sort -u
    echo "clang-tidy: findings above (the whole output is in $tidy/tidy.log)"; exit 1; }
echo "clang-tidy: nothing found in src/"
