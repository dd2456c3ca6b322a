#!/usr/bin/env bash
# Installs the Debian packages that the build, the program and the tests need.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libimgui-dev libglfw3-dev libgl-dev libfreetype-dev
  libcurl4-openssl-dev libicu-dev libgumbo-dev nlohmann-json3-dev
  libpng-dev libturbojpeg0-dev libstb-dev libssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xdotool x11-xserver-utils imagemagick xclip xdg-utils fonts-noto-cjk fonts-noto-color-emoji
  clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
