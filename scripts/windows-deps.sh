#!/usr/bin/env bash
# Cross-builds the Windows build's libraries from Debian's own sources into a prefix outside
# the repository, records what it built in the prefix's versions.txt, prints that record,
# and prints the prefix on the last line of its output. The prefix is keyed by the system's
# source versions, the compiler and these recipes, and reused while they stay the same.
#
# Each library's source comes from the first of these that the mirror serves:
#   1. the whole source package from the system's own suites, newest version first;
#   2. the whole source package from Debian's later suites (trixie, sid);
#   3. the upstream tarball alone, from either: apt checks its hash against the signed
#      index, as it does for every file it fetches.
# The sources come through private apt configurations (their own deb-src lists and lists
# folders, the system's mirror), so the system's apt setup is untouched.
#
# Runs may share one cache folder (one home folder, parallel builds): one run at a time
# works in it, a prefix appears whole or not at all (built in a temporary folder, renamed
# into place), and an old prefix is deleted only while no build holds it
# (scripts/build-windows.sh holds a shared lock on "<prefix>.lock" while it uses one).
set -euo pipefail

triple=x86_64-w64-mingw32
cache_root=${TRELVO_WIN_CACHE:-${XDG_CACHE_HOME:-${HOME:?neither XDG_CACHE_HOME nor HOME is set}/.cache}/trelvo-win-deps}
toolchain="$(cd "$(dirname "$0")/.." && pwd)/cmake/toolchain-mingw.cmake"
jobs=$(nproc)
later_suites="trixie sid"

# Source packages, in build order.
packages=(zlib libpng1.6 libjpeg-turbo freetype glfw3 gumbo-parser imgui googletest
  nlohmann-json3 libstb)

say() { echo "dependencies: $*" >&2; }
die() {
  say "$*"
  exit 1
}

mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
if ! flock -n 9; then
  say "another build is working in $cache_root; waiting for it (at most 30 minutes)"
  flock -w 1800 9 || die "gave up waiting for $cache_root/.lock"
fi

# --- Private apt configurations ---------------------------------------------------------
# "system": the system's own deb entries as deb-src. "later": the same Debian mirrors with
# the later suites. apt's own locking stays on; the lock above keeps our runs apart.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
apt_setup() {
  local dir="$cache_root/apt-$1"
  mkdir -p "$dir/parts" "$dir/lists/partial" "$dir/cache/archives/partial"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk -v later="$2" -v codename="$codename" 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*deb([ \n]|$)/ && !/Enabled: *no/ {
        sub(/Types:[^\n]*/, "Types: deb-src")
        if (later != "") {
          # Only the entries that carry the release itself (not its -security or -updates).
          if (!match($0, "(^|\n)Suites:[^\n]*[ \t]" codename "([ \t]|\n|$)")) next
          sub(/Suites:[^\n]*/, "Suites: " later)
        }
        print }' "$f"
  done >"$dir/parts/system.sources"
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v later="$2" -v codename="$codename" '$1 == "deb" {
      $1 = "deb-src"
      if (later == "") { print; next }
      for (i = 2; i <= NF; i++) if ($i == codename) {
        n = split(later, s, " ")
        for (j = 1; j <= n; j++) { $i = s[j]; print }
        break
      }
    }' >"$dir/parts/system.list"
}
# Sets apt_opts for one configuration.
use_apt() {
  local dir="$cache_root/apt-$1"
  apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$dir/parts"
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
    -o "Dir::Etc::Preferences=/dev/null" -o "Dir::Etc::PreferencesParts=/dev/null"
    -o "APT::Sandbox::User=root" -o "Acquire::Retries=1")
}
# Fetches the index of one configuration; one retry after a failure. Offline, the lists
# of the last run still name the versions a built prefix was made from.
apt_update() {
  apt_setup "$1" "$2"
  use_apt "$1"
  local log
  log=$(mktemp)
  if apt-get "${apt_opts[@]}" -qq update >"$log" 2>&1 ||
    { sleep 5 && apt-get "${apt_opts[@]}" -qq update >"$log" 2>&1; }; then
    rm -f "$log"
    return 0
  fi
  if ls "$cache_root/apt-$1"/lists/*Sources* >/dev/null 2>&1; then
    say "the mirror's $1 source index cannot be fetched; using the lists of the last run"
    rm -f "$log"
    return 0
  fi
  say "the mirror's $1 source index cannot be fetched:"
  cat "$log" >&2
  rm -f "$log"
  return 1
}

# Newest version first (as dpkg orders them), so a version the mirror cannot serve falls
# back to an older one.
versions_of() {
  use_apt "$1"
  local v sorted=() i
  for v in $(apt-cache "${apt_opts[@]}" showsrc "$2" 2>/dev/null |
    awk '/^Version:/ && !seen[$2]++ { print $2 }'); do
    for ((i = ${#sorted[@]}; i > 0; i--)); do
      dpkg --compare-versions "${sorted[i - 1]}" ge "$v" && break
      sorted[i]=${sorted[i - 1]}
    done
    sorted[i]=$v
  done
  [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

apt_update system "" || die "no source index: check the network and /etc/apt/sources.list*"
# The later suites' index is fetched only when a package needs it.
later_state=unfetched
need_later() {
  [ $later_state = unfetched ] || return 0
  later_state=missing
  if apt_update later "$later_suites"; then later_state=ready; fi
}

key_text=""
for p in "${packages[@]}"; do
  v=$(versions_of system "$p" | head -n1)
  [ -n "$v" ] || die "the system's source index has no package $p"
  key_text+="$p=$v;"
done
key_text+="$("$triple-g++-posix" -dumpversion);"
# A change of the recipes below builds afresh.
key_text+="recipes=$(sha256sum "$0" | cut -c1-16);"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
final="$cache_root/prefix-$key"
touch "$final.lock"

# Old prefixes: deleted once unused for two days and held by no build.
for old in "$cache_root"/prefix-*; do
  case $old in "$final" | *.lock | *.tmp.*) continue ;; esac
  [ -d "$old" ] || continue
  [ -n "$(find "$old.lock" -mmin -2880 2>/dev/null)" ] && continue
  flock -xn "$old.lock" rm -rf "$old" && rm -f "$old.lock" || true
done
for lock in "$cache_root"/prefix-*.lock; do
  [ -d "${lock%.lock}" ] || [ -n "$(find "$lock" -mmin -2880)" ] || rm -f "$lock"
done
# Half-built prefixes of runs that were killed (no run works here while we hold the lock).
rm -rf "$cache_root"/prefix-*.tmp.* "$cache_root"/work-* "$cache_root"/apt

if [ -f "$final/versions.txt" ]; then
  cat "$final/versions.txt" >&2
  echo "$final"
  exit 0
fi

build_root=$(mktemp -d "$final.tmp.XXXXXX")
trap 'rm -rf "$build_root"' EXIT
prefix="$build_root/prefix"
work="$build_root/work"
mkdir -p "$prefix/include" "$prefix/lib"

# One fetch through apt into the current folder, retried once unless the mirror answered
# 404 (which a retry does not change).
apt_source() {
  use_apt "$1"
  apt-get "${apt_opts[@]}" -qq source --download-only "$2=$3" >apt.log 2>&1 && return 0
  grep -q '404' apt.log && return 1
  sleep 5
  apt-get "${apt_opts[@]}" -qq source --download-only "$2=$3" >apt.log 2>&1
}

# The versions of a package in one configuration, newest first (none when its index is
# missing).
candidates() {
  [ "$1" = system ] || [ $later_state = ready ] || return 0
  versions_of "$1" "$2"
}

# Downloads and unpacks the source of one package into $work/src; sets `built_from`.
fetch() {
  local p=$1 v config where dl="$work/dl" tarball name sum
  # 1 and 2: the whole source package, Debian's patches applied.
  for config in system later; do
    where="the system's suites"
    [ $config = later ] && where="$later_suites" && need_later
    for v in $(candidates $config "$p"); do
      rm -rf "$dl" && mkdir -p "$dl"
      if (cd "$dl" && apt_source $config "$p" "$v"); then
        # (set -e does not reach in here: fetch runs on the left of ||.)
        if ! (cd "$dl" && dpkg-source --no-check -x ./*.dsc "$work/src" >/dev/null); then
          rm -rf "$work/src"
          say "$p $v ($where): the source package does not unpack"
          continue
        fi
        built_from="$p $v: whole source package ($where)"
        [ $config = system ] && [ "$v" != "$(candidates system "$p" | head -n1)" ] &&
          built_from+="; the mirror does not serve the newest, $(candidates system "$p" | head -n1)"
        return 0
      fi
      say "$p $v ($where): the mirror does not serve the whole source package"
    done
  done
  # 3: the upstream tarball alone. apt keeps the files it could fetch, each checked against
  # the signed index; the tarball's SHA-256 is checked against that index once more here.
  for config in system later; do
    where="the system's suites"
    [ $config = later ] && where="$later_suites" && need_later
    for v in $(candidates $config "$p"); do
      rm -rf "$dl" && mkdir -p "$dl"
      (cd "$dl" && apt_source $config "$p" "$v") || true
      tarball=$(find "$dl" -maxdepth 1 -name '*.orig.tar.*' ! -name '*.asc' | head -n1)
      [ -n "$tarball" ] || continue
      name=$(basename "$tarball")
      use_apt $config
      sum=$(apt-cache "${apt_opts[@]}" showsrc "$p" 2>/dev/null | awk -v name="$name" -v v="$v" '
        /^$/ { mine = 0 } /^Version:/ { mine = ($2 == v) }
        /^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
        mine && on && $3 == name { print $1; exit }')
      if [ -z "$sum" ] || [ "$(sha256sum <"$tarball" | cut -d' ' -f1)" != "$sum" ]; then
        say "$name: SHA-256 does not match the index; not used"
        continue
      fi
      mkdir -p "$work/src"
      if ! tar -xf "$tarball" -C "$work/src" --strip-components=1; then
        rm -rf "$work/src"
        say "$name does not unpack"
        continue
      fi
      built_from="$p $v: upstream tarball $name alone ($where), without Debian's patches"
      say "$p: only the upstream tarball $name could be fetched; building it"
      return 0
    done
  done
  return 1
}

# Runs a build step quietly; its output is shown when it fails.
quiet() {
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; die "a build step failed: $*"; }
}

cmake_build() {
  local src=$1
  shift
  quiet cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTRELVO_WIN_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -Wno-dev "$@"
  quiet cmake --build "$src/_build" -j "$jobs"
  quiet cmake --install "$src/_build"
}

build_zlib() {
  # Debian's source drops win32/ (the DLL's resource file): build the static library alone.
  # Static only: the program is one .exe without library DLLs beside it.
  quiet cmake -S "$1" -B "$1/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTRELVO_WIN_DEPS="$prefix"
  quiet cmake --build "$1/_build" -j "$jobs" --target zlibstatic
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
# The input method's candidate window follows the text cursor only with these on; the
# source turns them off for compilers other than MSVC. The program links imm32.
target_compile_definitions(imgui PRIVATE IMGUI_ENABLE_WIN32_DEFAULT_IME_FUNCTIONS)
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


record="$prefix/versions.txt.part"
{
  echo "# Built $(date -u +%Y-%m-%dT%H:%MZ) for x86_64-w64-mingw32 (GCC $("$triple-g++-posix" -dumpversion)) from:"
} >"$record"
for p in "${packages[@]}"; do
  started=$SECONDS
  rm -rf "$work" && mkdir -p "$work"
  fetch "$p" || die "no source of $p can be fetched from the mirror (see above); nothing was kept"
  "build_$p" "$work/src"
  echo "$built_from" >>"$record"
  say "$p built in $((SECONDS - started)) s from: $built_from"
done
rm -rf "$work"
mv "$record" "$prefix/versions.txt"
# Whole or not at all: the rename is atomic within the cache folder.
mv -T "$prefix" "$final"
cat "$final/versions.txt" >&2
echo "$final"
