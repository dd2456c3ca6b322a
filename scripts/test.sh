#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UBSan, runs every test.
# (The Windows build's tests under Wine: scripts/build-windows.sh --test.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug
