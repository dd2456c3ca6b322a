#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UBSan, runs every test.
# (The Windows build's tests under Wine: scripts/build-windows.sh --test.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset debug
cmake --build --preset debug
# The real-window tests each start a program of their own already, and take minutes: they
# run once, as one process, below.
ctest --preset debug -LE '^window$'

# Each test binary (once more) as one process, four at a time: ctest starts every test in a
# process of its own, which hides a test that leaves process-wide state (a limit, a
# variable, a handler) to the tests after it.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
started=$SECONDS
find build/debug/tests -maxdepth 1 -type f -name 'test_*' -perm -u+x -printf '%f\n' | sort |
    xargs -P 4 -I{} sh -c '
        if (cd build/debug/tests && ./"$1") >"$2/$1.log" 2>&1; then
            echo "test.sh: $1 passed as one process"
        else
            tail -n 80 "$2/$1.log"
            echo "test.sh: $1 FAILED as one process (run it alone: build/debug/tests/$1)"
            exit 1
        fi' sh {} "$logs"
echo "test.sh: every test binary passed as one process in $((SECONDS - started)) s"
