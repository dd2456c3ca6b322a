#!/usr/bin/env bash
# Builds the Windows program (build/windows/trelvo-quick-query.exe) on Debian 12: installs
# the cross compiler and Wine, cross-builds the libraries from Debian's source packages
# once (scripts/windows-deps.sh; kept in ~/.cache/trelvo-win-deps), then the program.
# With --test: also builds the Linux sample site and runs the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build dpkg-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xdotool imagemagick x11-utils
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

testing=0
[[ "${1:-}" == "--test" ]] && testing=1
site_args=()
if [ $testing -eq 1 ]; then
  # The window run talks to the Linux sample site.
  scripts/setup.sh
  cmake --preset release -DTRELVO_BUILD_SAMPLE_SITE=ON
  cmake --build --preset release --target trelvo-sample-site
  site_args=(-DTRELVO_SAMPLE_SITE_BIN="$PWD/build/release/tools/trelvo-sample-site")
fi

prefix=$(scripts/windows-deps.sh | tail -n 1)
export TRELVO_WIN_DEPS="$prefix"
cmake --preset windows -DTRELVO_WIN_DEPS="$prefix" "${site_args[@]}"
cmake --build --preset windows
if [ -f build/windows/trelvo-quick-query.exe ]; then
  echo "built build/windows/trelvo-quick-query.exe"
else
  echo "the program was not built: see the missing libraries above" >&2
fi
if [ $testing -eq 1 ]; then
  ctest --preset windows
fi
