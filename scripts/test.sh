#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UBSan, runs every test; then the
# Windows build and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug
# The Windows build and its tests under Wine: about 4 minutes cold, 20 seconds warm.
scripts/build-windows.sh --test
