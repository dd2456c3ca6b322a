#!/usr/bin/env bash
# Cross-builds the Windows build's libraries from Debian's own source packages into a
# prefix outside the repository, and prints that prefix on the last line of its output.
# The prefix is keyed by the source versions and reused while they stay the same.
#
# Sources come through a private apt configuration (its own deb-src list and lists
# folder, same mirror and suites as the system's), so the system's apt setup is untouched.
set -euo pipefail

triple=x86_64-w64-mingw32
cache_root=${TRELVO_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trelvo-win-deps}
toolchain="$(cd "$(dirname "$0")/.." && pwd)/cmake/toolchain-mingw.cmake"
jobs=$(nproc)

# Source package, in build order.
packages=(zlib libpng1.6 libjpeg-turbo freetype glfw3 gumbo-parser imgui googletest
  nlohmann-json3 libstb)

# --- Private apt configuration ------------------------------------------------------------
apt_dir="$cache_root/apt"
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
# The same mirrors and suites as the system's own deb entries, as deb-src.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*deb([ \n]|$)/ && !/Enabled: *no/ {
         sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
done >"$apt_dir/parts/system.sources"
cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' >"$apt_dir/parts/system.list" || true
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Etc::Preferences=/dev/null" -o "Dir::Etc::PreferencesParts=/dev/null"
  -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
# Offline, the lists of the last run still name the versions a built prefix was made from.
if ! apt-get "${apt_opts[@]}" -qq update; then
  ls "$apt_dir"/lists/*Sources* >/dev/null 2>&1 || exit 1
  echo "dependencies: the mirror cannot be reached; using the package lists of the last run" >&2
fi

# Newest version first, so a version the mirror cannot serve falls back to an older one.
versions_of() {
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' |
    sort -u -V -r
}

key_text=""
for p in "${packages[@]}"; do key_text+="$p=$(versions_of "$p" | head -n1);"; done
key_text+="$("$triple-g++-posix" -dumpversion);"
# A change of the recipes below builds afresh.
key_text+="recipes=$(sha256sum "$0" | cut -c1-16);"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
prefix="$cache_root/prefix-$key"
work="$cache_root/work-$key"
# Prefixes of other versions or recipes are not used again.
find "$cache_root" -maxdepth 1 \( -name 'prefix-*' -o -name 'work-*' \) ! -name "*-$key" \
  -exec rm -rf {} +
mkdir -p "$prefix/include" "$prefix/lib"
# Downloads and unpacks a source package; prints the unpacked folder.
fetch() {
  local p=$1 v dir
  for v in $(versions_of "$p"); do
    rm -rf "$work/dl-$p"
    mkdir -p "$work/dl-$p"
    if (cd "$work/dl-$p" && apt-get "${apt_opts[@]}" -qq source --download-only "$p=$v" \
        >/dev/null 2>&1); then
      (cd "$work/dl-$p" && dpkg-source --no-check -x ./*.dsc src >/dev/null)
      echo "$work/dl-$p/src"
      return 0
    fi
    echo "dependencies: $p $v cannot be fetched from the mirror" >&2
  done
  echo "dependencies: no version of the source package $p can be fetched" >&2
  return 1
}

cmake_build() {
  local src=$1
  shift
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTRELVO_WIN_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -Wno-dev "$@" >/dev/null
  cmake --build "$src/_build" -j "$jobs" >/dev/null
  cmake --install "$src/_build" >/dev/null
}

build_zlib() {
  # Debian's source drops win32/ (the DLL's resource file): build the static library alone.
  # Static only: the program is one .exe without library DLLs beside it.
  cmake -S "$1" -B "$1/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTRELVO_WIN_DEPS="$prefix" >/dev/null
  cmake --build "$1/_build" -j "$jobs" --target zlibstatic >/dev/null
  cp "$1/zlib.h" "$1/_build/zconf.h" "$prefix/include/"
  cp "$1/_build/libzlibstatic.a" "$prefix/lib/libz.a"
}

build_libpng1.6() {
  cmake_build "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_ROOT="$prefix" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$prefix/include"
}

build_libjpeg-turbo() {
  # No SIMD: it needs nasm and buys nothing for a few images.
  cmake_build "$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF
}

build_freetype() {
  # Against our zlib: its own copy would clash with it at link time.
  cmake_build "$1" -DFT_REQUIRE_ZLIB=ON -DZLIB_ROOT="$prefix" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_glfw3() {
  cmake_build "$1" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
}

build_gumbo-parser() {
  # The package builds with autotools; its sources are plain C99, so a two-line CMake
  # project is enough.
  cat >"$1/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.13)
project(gumbo C)
file(GLOB sources src/*.c)
add_library(gumbo STATIC ${sources})
set_target_properties(gumbo PROPERTIES C_STANDARD 99)
install(TARGETS gumbo ARCHIVE DESTINATION lib)
install(FILES src/gumbo.h src/tag_enum.h DESTINATION include)
EOF
  cmake_build "$1"
}

build_imgui() {
  # Laid out as Debian's libimgui-dev: headers in include/imgui and include/imgui/backends,
  # one static library with the GLFW and OpenGL 3 back ends and the FreeType rasteriser.
  cat >"$1/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.13)
project(imgui CXX)
find_package(Freetype REQUIRED)
find_package(glfw3 REQUIRED)
add_library(imgui STATIC imgui.cpp imgui_demo.cpp imgui_draw.cpp imgui_tables.cpp
  imgui_widgets.cpp misc/freetype/imgui_freetype.cpp backends/imgui_impl_glfw.cpp
  backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui PRIVATE . backends)
target_link_libraries(imgui PRIVATE Freetype::Freetype glfw)
install(TARGETS imgui ARCHIVE DESTINATION lib)
install(FILES imgui.h imconfig.h imgui_internal.h imstb_rectpack.h imstb_textedit.h
  imstb_truetype.h misc/freetype/imgui_freetype.h misc/cpp/imgui_stdlib.h
  DESTINATION include/imgui)
install(FILES backends/imgui_impl_glfw.h backends/imgui_impl_opengl3.h
  backends/imgui_impl_opengl3_loader.h backends/imgui_impl_win32.h
  DESTINATION include/imgui/backends)
EOF
  cmake_build "$1"
}

build_googletest() {
  cmake_build "$1" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_nlohmann-json3() {
  cp -r "$1/single_include/nlohmann" "$prefix/include/"
}

build_libstb() {
  mkdir -p "$prefix/include/stb"
  cp "$1"/stb_*.h "$prefix/include/stb/"
}

# A package that cannot be fetched is left out and tried again on the next run; the
# build says what it cannot make without it.
missing=()
for p in "${packages[@]}"; do
  [ -f "$prefix/.built-$p" ] && continue
  started=$SECONDS
  rm -rf "$work"
  mkdir -p "$work"
  if ! src=$(fetch "$p"); then
    missing+=("$p")
    continue
  fi
  "build_$p" "$src"
  touch "$prefix/.built-$p"
  echo "dependencies: $p built in $((SECONDS - started)) s" >&2
done
rm -rf "$work"
printf '%s\n' "$key_text" | tr ';' '\n' >"$prefix/versions.txt"
[ ${#missing[@]} -gt 0 ] && echo "dependencies: missing ${missing[*]}" >&2
echo "$prefix"
