#!/usr/bin/env bash
# Start-up benchmark: the release program against the sample site under Xvfb, five starts.
# Prints the median time from exec to the window being mapped, from exec to the first
# frame drawn, and the resident memory after 5 s idle, with the load average beside them.
# Runs itself in a private network namespace (the sample site binds fixed ports).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${TRELVO_BENCH_NETNS:-}" ]]; then
    cmake --preset release -DTRELVO_BUILD_SAMPLE_SITE=ON >/dev/null
    cmake --build --preset release --target trelvo-sample-site trelvo-quick-query-sample >/dev/null
    exec unshare --net env TRELVO_BENCH_NETNS=1 "$0" "$@"
fi
ip link set lo up

runs=${RUNS:-5}
idle_seconds=${IDLE_SECONDS:-5}
title="鹭汀商行快速查询系统"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and tells it on fd 3.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
until [[ -s "$work/display" ]]; do sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

build/release/tools/trelvo-sample-site --quote-port 18080 --second-port 18081 >"$work/site.log" 2>&1 &
pids+=($!)
until grep -q '^second site:' "$work/site.log"; do sleep 0.05; done

now() { date +%s.%N; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

: >"$work/mapped"; : >"$work/first"; : >"$work/rss"
for ((i = 1; i <= runs; ++i)); do
    stamp="$work/first_frame_$i"
    # A fresh home: the page cache of one run does not speed up the next.
    home="$work/home_$i"
    mkdir -p "$home"
    start=$(now)
    HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
        TRELVO_FIRST_FRAME_FILE="$stamp" build/release/trelvo-quick-query-sample \
        >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do sleep 0.002; done
    mapped=$(now)
    until [[ -s "$stamp" ]]; do sleep 0.002; done
    first=$(cat "$stamp")
    sleep "$idle_seconds"
    rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    awk -v a="$start" -v b="$mapped" 'BEGIN {printf "%.1f\n", (b - a) * 1000}' >>"$work/mapped"
    awk -v a="$start" -v b="$first" 'BEGIN {printf "%.1f\n", (b - a) * 1000}' >>"$work/first"
    echo $((rss_kb / 1024)) >>"$work/rss"
    echo "run $i: mapped $(tail -n1 "$work/mapped") ms, first frame $(tail -n1 "$work/first") ms, RSS $(tail -n1 "$work/rss") MB"
done

echo "median of $runs starts (load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores)"
echo "  exec -> window mapped:     $(median <"$work/mapped") ms"
echo "  exec -> first frame drawn: $(median <"$work/first") ms"
echo "  RSS after ${idle_seconds} s idle:     $(median <"$work/rss") MB"
