#!/usr/bin/env bash
# Fuzzes the targets in fuzz/ with AFL++'s GCC plugin and its libFuzzer driver (or its
# classic GCC instrumentation where Debian's plugin does not load), under
# AddressSanitizer + UBSan, each for MINUTES minutes on its corpus (seeds and regressions),
# all targets at once. An input that takes more than 1 s counts as a finding (a hang), like
# a crash. Prints executions, coverage and findings per target; findings are kept under
# build/fuzz-afl/findings/<target>/default/{crashes,hangs}.
#
# Usage: scripts/fuzz.sh [MINUTES] [TARGET...]     (default: 10 minutes, every target)
# FUZZ_SANITIZE=0 builds without the sanitizers: several times the executions per second
# where each run is a fresh process (the classic build), at the cost of the memory checks.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

minutes=${1:-10}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(quote_line html charset image cache_file manifest)

scripts/setup.sh
# AFL++ is needed here only, so it is installed here rather than with the build packages.
if ! command -v afl-g++-fast >/dev/null || [ ! -f /usr/lib/afl/libAFLDriver.a ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends afl++
fi

# The GCC plugin; where Debian's plugin refuses the installed GCC build ("incompatible
# versions"), AFL++'s classic GCC instrumentation (through its assembler) instead.
# The plugin build links the libFuzzer driver (persistent mode); the classic build keeps
# the corpus-replay main and reads one input file per run.
cc=afl-gcc-fast cxx=afl-g++-fast driver=/usr/lib/afl/libAFLDriver.a input=()
probe=$(mktemp -d)
echo 'int main() { return 0; }' >"$probe/p.cpp"
if ! afl-g++-fast "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "AFL++ GCC plugin unusable with this GCC; using afl-g++ (classic instrumentation)"
  cc=afl-gcc cxx=afl-g++ driver="" input=(@@)
fi
rm -rf "$probe"

sanitize=${FUZZ_SANITIZE:-1}
build="$root/build/fuzz-afl-$cxx-san$sanitize"
CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVO_SANITIZE=$([ "$sanitize" = 1 ] && echo ON || echo OFF) \
  -DTRELVO_BUILD_TESTS=OFF -DTRELVO_BUILD_BENCH=OFF \
  -DTRELVO_FUZZ_DRIVER="$driver" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export AFL_SKIP_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
pids=()
for t in "${targets[@]}"; do
  out="$build/findings/$t"
  rm -rf "$out"
  mkdir -p "$out"
  afl-fuzz -i "fuzz/corpus/$t" -o "$out" -t 1000 -V $((minutes * 60)) \
    -- "$build/fuzz/fuzz_$t" "${input[@]}" >"$out/afl.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

stat() { sed -n "s/^$1 *: *//p" "$2"; }
printf '%-11s %12s %8s %7s %8s %8s %7s\n' target executions exec/s edges coverage crashes hangs
findings=0
for t in "${targets[@]}"; do
  stats="$build/findings/$t/default/fuzzer_stats"
  if [ ! -f "$stats" ]; then
    echo "$t: afl-fuzz did not run, see $build/findings/$t/afl.log"
    status=1
    continue
  fi
  crashes=$(stat saved_crashes "$stats")
  hangs=$(stat saved_hangs "$stats")
  findings=$((findings + crashes + hangs))
  printf '%-11s %12s %8s %7s %8s %8s %7s\n' "$t" "$(stat execs_done "$stats")" \
    "$(stat execs_per_sec "$stats")" "$(stat edges_found "$stats")" "$(stat bitmap_cvg "$stats")" \
    "$crashes" "$hangs"
done
[ "$findings" -eq 0 ] || status=1
exit $status
