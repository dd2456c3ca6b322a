#!/usr/bin/env bash
# Start-up benchmark: the release program against the sample site under Xvfb, five starts,
# and as many of the floor (bench/floor.cpp: a bare GLFW + Dear ImGui window, one text line).
# Prints the median time from exec to the window being mapped, from exec to the first
# frame drawn, and the resident memory after 5 s idle, with the load average beside them,
# and the program's first frame as a multiple of the floor's.
# Runs itself in a private network namespace (the sample site binds fixed ports); each
# start gets an X server of its own, and a start the machine spoils is tried again.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${TRELVO_BENCH_NETNS:-}" ]]; then
    cmake --preset release -DTRELVO_BUILD_SAMPLE_SITE=ON >/dev/null
    cmake --build --preset release --target trelvo-sample-site trelvo-quick-query-sample \
        bench_floor >/dev/null
    exec unshare --net env TRELVO_BENCH_NETNS=1 "$0" "$@"
fi
ip link set lo up

runs=${RUNS:-5}
idle_seconds=${IDLE_SECONDS:-5}
work=$(mktemp -d)
site_pid=""
xvfb_pid=""
program_pid=""
stop() { [[ -n "$1" ]] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }
cleanup() {
    stop "$program_pid"
    stop "$xvfb_pid"
    stop "$site_pid"
    rm -rf "$work"
}
trap cleanup EXIT

build/release/tools/trelvo-sample-site --quote-port 18080 --second-port 18081 >"$work/site.log" 2>&1 &
site_pid=$!
until grep -q '^second site:' "$work/site.log"; do sleep 0.05; done

now() { date +%s.%N; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ms_between() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f\n", (b - a) * 1000}'; }

# One start of "$program" (window title "$title"); writes "mapped_ms first_ms rss_mb" to
# $work/result, or a reason on stderr and returns 1. Not in a subshell: the caller stops the
# processes it leaves.
one_start() {
    local i=$1 display stamp="$work/first_frame_$i" home="$work/home_$i"
    rm -rf "$stamp" "$home" "$work/display" "$work/result"
    mkdir -p "$home"
    # Xvfb picks a free display and tells it on fd 3.
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    until [[ -s "$work/display" ]]; do sleep 0.05; done
    display=":$(head -n1 "$work/display")"

    local start mapped first rss_kb deadline=$(($(date +%s) + 30))
    start=$(now)
    # A fresh home: the page cache of one start does not speed up the next.
    DISPLAY="$display" HOME="$home" XDG_CACHE_HOME="$home/.cache" \
        TRELVO_FIRST_FRAME_FILE="$stamp" "$program" \
        >"$work/out_$i" 2>&1 &
    program_pid=$!
    until DISPLAY="$display" xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
        if ! kill -0 "$program_pid" 2>/dev/null || (($(date +%s) >= deadline)); then
            echo "start $i: no window: $(cat "$work/out_$i")" >&2
            return 1
        fi
        sleep 0.005
    done
    mapped=$(now)
    until [[ -s "$stamp" ]]; do
        if ! kill -0 "$program_pid" 2>/dev/null || (($(date +%s) >= deadline)); then
            echo "start $i: no first frame: $(cat "$work/out_$i")" >&2
            return 1
        fi
        sleep 0.005
    done
    first=$(cat "$stamp")
    sleep "$idle_seconds"
    rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$program_pid/status")
    echo "$(ms_between "$start" "$mapped") $(ms_between "$start" "$first") $((rss_kb / 1024))" \
        >"$work/result"
}

# Runs $runs starts of "$program"; prints each and the medians under the heading "$1".
measure() {
    : >"$work/results"
    for ((i = 1; i <= runs; ++i)); do
        for attempt in 1 2 3; do
            result=""
            if one_start "$i"; then result=$(cat "$work/result"); fi
            stop "$program_pid"
            program_pid=""
            stop "$xvfb_pid"
            xvfb_pid=""
            [[ -n "$result" ]] && break
        done
        [[ -n "$result" ]] || { echo "start $i failed three times" >&2; exit 1; }
        echo "$result" >>"$work/results"
        read -r m f r <<<"$result"
        echo "start $i: window mapped $m ms, first frame $f ms, RSS $r MB"
    done
    echo "$1: median of $runs starts (load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores)"
    echo "  exec -> window mapped:     $(cut -d' ' -f1 "$work/results" | median) ms"
    echo "  exec -> first frame drawn: $(cut -d' ' -f2 "$work/results" | median) ms"
    echo "  RSS after ${idle_seconds} s idle:     $(cut -d' ' -f3 "$work/results" | median) MB"
    cut -d' ' -f2 "$work/results" | median >"$work/first_median"
}

program=build/release/bench/bench_floor
title="floor"
measure "floor"
floor_first=$(cat "$work/first_median")
program=build/release/trelvo-quick-query-sample
title="鹭汀商行快速查询系统"
measure "program"
program_first=$(cat "$work/first_median")
awk -v p="$program_first" -v f="$floor_first" \
    'BEGIN { printf "first frame: program %.2fx the floor (target: at most 1.15x)\n", p / f }'
