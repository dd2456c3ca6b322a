#!/usr/bin/env bash
# Every test CI runs: the Linux tests (scripts/test.sh), then the Windows build and its
# tests under Wine (scripts/build-windows.sh --test). Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
scripts/test.sh
echo "test-all: Linux tests passed in $((SECONDS - started)) s"
windows_started=$SECONDS
scripts/build-windows.sh --test
echo "test-all: Windows build and Wine tests passed in $((SECONDS - windows_started)) s"
