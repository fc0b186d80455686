#!/usr/bin/env bash
# Runs folder listings, single-file digests and checks of a fixture tree under valgrind memcheck:
# any invalid access or leak fails the script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-memcheck"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvel quorvel-verify -j"$(nproc)" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
PYTHONPATH="$root/tests/e2e" python3 -c "import fixtures, sys; fixtures.build_tree(sys.argv[1])" "$work/tree"
mkfifo "$work/tree/fifo"
cd "$work"
memcheck() {
  echo "memcheck: quorvel $*"
  valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "$build/quorvel" "$@" >/dev/null
}
memcheck -d tree
memcheck -d tree -o -t -s terse.sha
memcheck -d tree -i -b -v
memcheck -d tree -y -p -s timed.sha
memcheck -d absent
memcheck -f tree/big.bin -p
memcheck -f tree/l55 -o
QUORVEL_SHA1=portable memcheck -f tree/big.bin -s portable.sha
verify() {
  echo "memcheck: quorvel-verify $*"
  valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "$build/quorvel-verify" "$@" >/dev/null || [ $? -eq 1 ]
}
"$build/quorvel" -d tree -s check.sha >/dev/null
verify --threads 4 check.sha
verify --threads 1 terse.sha
echo changed > tree/b.txt
verify --all check.sha
verify --against check.sha terse.sha
echo "memcheck: clean"
