#!/usr/bin/env bash
# Builds the Windows program (build/windows/trelvo-quick-query.exe) on Debian 12: installs
# the cross compiler and Wine, cross-builds the libraries from Debian's source packages
# once (scripts/windows-deps.sh; kept in ~/.cache/trelvo-win-deps), then the program.
# With --test: also builds the Linux sample site and runs the Windows tests under Wine.
# Other arguments (-DTRELVO_QUOTE_SITE_ORIGIN=... and the other site settings) go to
# `cmake --preset windows`.
# Exits non-zero when the program is not linked or any Wine test fails or cannot run.
set -euo pipefail
cd "$(dirname "$0")/.."

testing=0
cmake_args=()
for arg in "$@"; do
  case $arg in
    --test) testing=1 ;;
    -D*) cmake_args+=("$arg") ;;
    *) echo "usage: scripts/build-windows.sh [--test] [-DNAME=VALUE...]" >&2; exit 2 ;;
  esac
done

packages=(
  cmake ninja-build dpkg-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xdotool imagemagick x11-utils locales fonts-noto-cjk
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
  # One retry: a fresh machine's first download can fail on a busy mirror.
  for attempt in 1 2; do
    if $sudo apt-get update &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends \
        "${missing[@]}"; then
      break
    fi
    [ $attempt -eq 2 ] && { echo "windows build: cannot install ${missing[*]}" >&2; exit 1; }
    echo "windows build: installing ${missing[*]} failed; trying once more" >&2
    sleep 10
  done
fi

site_args=()
if [ $testing -eq 1 ]; then
  # The window run talks to the Linux sample site.
  scripts/setup.sh
  cmake --preset release -DTRELVO_BUILD_SAMPLE_SITE=ON
  cmake --build --preset release --target trelvo-sample-site
  site_args=(-DTRELVO_SAMPLE_SITE_BIN="$PWD/build/release/tools/trelvo-sample-site")
fi

# The prefix stays held (a shared lock) while this build uses it, so another run never
# deletes it; if one did just before the lock was taken, it is built again.
for attempt in 1 2; do
  prefix=$(scripts/windows-deps.sh | tail -n 1)
  exec 8<"$prefix.lock"
  flock -s 8
  [ -f "$prefix/versions.txt" ] && break
  exec 8<&-
  [ $attempt -eq 2 ] && { echo "windows build: the dependency prefix vanished twice" >&2; exit 1; }
done
touch "$prefix.lock"
export TRELVO_WIN_DEPS="$prefix"
cmake --preset windows -DTRELVO_WIN_DEPS="$prefix" "${site_args[@]}" "${cmake_args[@]}"
cmake --build --preset windows
if [ ! -f build/windows/trelvo-quick-query.exe ]; then
  echo "windows build: build/windows/trelvo-quick-query.exe was not linked" >&2
  exit 1
fi
echo "built build/windows/trelvo-quick-query.exe"
if [ $testing -eq 1 ]; then
  # Every Wine test must be there and run: a test left out of the build is a failure too.
  listed=$(ctest --preset windows -N | sed -n 's/^ *Test *#[0-9]*: *//p')
  for name in wine_unit wine_restart_chinese_paths wine_window windows_exe_contents; do
    grep -qx "$name" <<<"$listed" || { echo "windows build: the test $name was not built" >&2; exit 1; }
  done
  ctest --preset windows --no-tests=error
fi
