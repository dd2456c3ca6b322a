#!/usr/bin/env bash
# Fuzzes the targets in fuzz/ in process with libFuzzer, built by Debian's clang-16 against
# libc++ 16 (which has <expected>), under AddressSanitizer + UBSan, each for MINUTES minutes
# on a copy of its corpus (seeds and regressions), all targets at once. An input that takes
# more than 1 s counts as a finding (a hang, kept in hangs/), like a crash, unless it runs
# in half that alone (the machine was busy: such inputs go to busy/); after a hang the
# fuzzing goes on. Prints executions per second over the whole time, coverage and findings
# per target; logs and findings are kept under build/fuzz-clang-san<0|1>/findings/<target>/
# (crash-*, oom-*, leak-*, hangs/, busy/).
#
# Usage: scripts/fuzz.sh [MINUTES] [TARGET...]     (default: 10 minutes, every target)
# FUZZ_SANITIZE=0 builds without the sanitizers (faster, no memory checks).
# FUZZ_TIMEOUT=N makes an input a hang after N seconds of wall-clock time (default 1); on a
# loaded machine the instrumented build may need more.
# Seeds that take longer than FUZZ_SLOW_SEED_MS (default 300) in the instrumented build stay
# out of the mutation corpus (their mutants would mostly be hangs); the test command still
# replays them. The summary names them.
# The test command replays the same corpora with the GCC build (FuzzReplay.* in CTest).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

minutes=${1:-10}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] &&
  targets=(quote_line html charset image cache_file manifest css_selector http_response cache_lookup)

scripts/setup.sh
# The fuzzing compiler is needed here only, so it is installed here rather than with the
# build packages.
if ! command -v clang++-16 >/dev/null || [ ! -f /usr/lib/llvm-16/include/c++/v1/expected ] ||
  ! ls /usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends \
    clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev
fi

sanitize=${FUZZ_SANITIZE:-1}
# Debian builds the libFuzzer runtime against libstdc++; it links beside libc++ (the two
# keep their names in separate namespaces).
flags="-stdlib=libc++ -fsanitize=fuzzer-no-link -gline-tables-only"
build="$root/build/fuzz-clang-san$sanitize"
CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVO_SANITIZE=$([ "$sanitize" = 1 ] && echo ON || echo OFF) \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++" \
  -DTRELVO_BUILD_TESTS=OFF -DTRELVO_BUILD_BENCH=OFF \
  -DTRELVO_FUZZ_DRIVER="-fsanitize=fuzzer;-Wl,--push-state,--no-as-needed,-lstdc++,--pop-state" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=abort_on_error=1:symbolize=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
timeout_s=${FUZZ_TIMEOUT:-1}
slow_ms=${FUZZ_SLOW_SEED_MS:-300}
pids=()
for t in "${targets[@]}"; do
  out="$build/findings/$t"
  rm -rf "$out"
  mkdir -p "$out/corpus"
  # New inputs go to a working copy; the committed corpus only gets regressions by hand.
  cp -r "fuzz/corpus/$t/." "$out/corpus/"
  (
    cd "$out"
    # One timed run of each seed, each in a process of its own; the slow ones (and any
    # that fail or do not finish) leave the working copy.
    : >slow_seeds.txt
    for seed in corpus/*; do
      ms=$(timeout 60 "$build/fuzz/fuzz_$t" -rss_limit_mb=4096 "$seed" 2>&1 |
        sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p') || true
      if [ -z "$ms" ] || [ "$ms" -gt "$slow_ms" ]; then
        if [ -n "$ms" ]; then echo "$seed $ms ms"; else echo "$seed failed"; fi >>slow_seeds.txt
        rm -f "$seed"
      fi
    done
    # libFuzzer stops at its first hang. A hang that its input alone repeats (taking at
    # least half the bound) is a finding and goes to hangs/; one it does not repeat came
    # from a busy machine and goes to busy/. Either way fuzzing goes on, on the grown corpus,
    # for the time left (at most 20 restarts). A crash, leak or memory finding ends the run.
    end=$((SECONDS + minutes * 60))
    : >fuzz.log
    mkdir -p busy hangs
    restarts=0
    while [ "$SECONDS" -lt "$end" ] && [ "$restarts" -le 20 ]; do
      "$build/fuzz/fuzz_$t" -max_total_time=$((end - SECONDS)) -timeout="$timeout_s" \
        -rss_limit_mb=4096 -max_len=262144 -print_final_stats=1 -artifact_prefix="$out/" \
        corpus >>fuzz.log 2>&1 || true
      again=0
      for hang in timeout-*; do
        [ -e "$hang" ] || continue
        ms=$(timeout 60 "$build/fuzz/fuzz_$t" -rss_limit_mb=4096 "$hang" 2>&1 |
          sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p') || true
        if [ -n "$ms" ] && [ "$ms" -lt $((timeout_s * 500)) ]; then
          mv "$hang" busy/
        else
          mv "$hang" hangs/
        fi
        again=1
      done
      [ "$again" -eq 1 ] || break
      restarts=$((restarts + 1))
    done
  ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

# The summary prints a row for every target, whatever its log holds.
set +e +o pipefail
final() { sed -n "s/^stat::$1: *//p" "$2" | tail -1; }
# Executions over every run of the target.
total_runs() { sed -n "s/^stat::number_of_executed_units: *//p" "$1" | awk '{ n += $1 } END { if (NR) print n }'; }
last_field() { grep -o "$1 [0-9]*" "$2" | tail -1 | cut -d' ' -f2; }
printf '%-14s %12s %8s %8s %8s %9s %6s  %s\n' target executions exec/s edges features findings \
  busy 'slow seeds left out'
status=0
for t in "${targets[@]}"; do
  out="$build/findings/$t"
  log="$out/fuzz.log"
  runs=$(total_runs "$log")
  rate=
  [ -n "$runs" ] && rate=$((runs / (minutes * 60)))
  # The last status line carries the coverage: "cov: N ft: M".
  cov=$(last_field 'cov:' "$log")
  ft=$(last_field 'ft:' "$log")
  found=$(find "$out" "$out/hangs" -maxdepth 1 -type f \( -name 'crash-*' -o \
    -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' -o -name 'slow-unit-*' \) | wc -l)
  slow=$(sed 's|^corpus/||; s| | (|; s|$|)|' "$out/slow_seeds.txt" 2>/dev/null | paste -sd, -)
  busy=$(find "$out/busy" -type f 2>/dev/null | wc -l)
  if [ -z "$runs" ]; then
    # No final statistics: the fuzzer stopped early; its last status line still counts.
    runs="stopped:$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')"
    status=1
  fi
  [ "$found" -eq 0 ] || status=1
  printf '%-14s %12s %8s %8s %8s %9s %6s  %s\n' "$t" "$runs" "${rate:-?}" "${cov:-?}" \
    "${ft:-?}" "$found" "$busy" "${slow:--}"
done
exit $status
