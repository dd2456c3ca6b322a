#!/usr/bin/env bash
# A day of use (bench/day_of_use.cpp) and the same measures of the floor, a bare GLFW +
# Dear ImGui window (bench/floor.cpp), each under an Xvfb of its own with software OpenGL.
# Run by hand; not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target bench_floor bench_day_of_use >/dev/null

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Runs "$@" with DISPLAY set to a new Xvfb, which it stops afterwards.
with_xvfb() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    until [[ -s "$work/display" ]]; do sleep 0.05; done
    DISPLAY=":$(head -n1 "$work/display")" "$@"
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
}

echo "== floor"
with_xvfb build/release/bench/bench_floor --measure | tee "$work/floor"
echo "== program (load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores)"
with_xvfb build/release/bench/bench_day_of_use | tee "$work/program"

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'
}
floor_notch=$(sed -n 's/^floor: frames per wheel notch \([0-9.]*\).*/\1/p' "$work/floor")
floor_cpu=$(sed -n 's/^floor: .*CPU per notch \([0-9.]*\) ms/\1/p' "$work/floor")
notch=$(sed -n 's/^frames per wheel notch \([0-9.]*\).*/\1/p' "$work/program")
cpu=$(sed -n 's/^frames per wheel notch .*CPU per notch \([0-9.]*\) ms/\1/p' "$work/program")
echo "== ratios to the floor"
echo "frames per notch: $(ratio "$notch" "$floor_notch")x, CPU per notch: $(ratio "$cpu" "$floor_cpu")x"
echo "targets: RSS growth <= 40 MB; 3,000-character page <= 0.25 s; <= 1.5 frames per notch; idle CPU 0;"
echo "  typing, medians: a new Chinese character <= 3x an ASCII letter, a character on the page <= 1.5x"
