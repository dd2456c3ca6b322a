#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it.
# With --sample-site: builds the sample site and a program build pointing at it, serves the
# site on 127.0.0.1:18080/18081 while the program runs.
# Other arguments (-DTRELVO_QUOTE_SITE_ORIGIN=... and the other site settings) go to
# `cmake --preset release`; they stay in build/release's cache for later runs.
# Only the program (and with --sample-site the site) is built, not the benchmarks or fuzz
# targets the release tree also holds.
set -euo pipefail
cd "$(dirname "$0")/.."

sample_site=0
cmake_args=()
for arg in "$@"; do
  case $arg in
    --sample-site) sample_site=1 ;;
    -D*) cmake_args+=("$arg") ;;
    *) echo "usage: scripts/run.sh [--sample-site] [-DNAME=VALUE...]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh
if [[ $sample_site == 1 ]]; then
    cmake --preset release -DTRELVO_BUILD_SAMPLE_SITE=ON "${cmake_args[@]}"
    cmake --build --preset release --target trelvo-sample-site trelvo-quick-query-sample
    site_log=$(mktemp)
    build/release/tools/trelvo-sample-site --quote-port 18080 --second-port 18081 >"$site_log" 2>&1 &
    site_pid=$!
    trap 'kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true; rm -f "$site_log"' EXIT
    # The site prints its origins once both ports are bound.
    until grep -q '^second site:' "$site_log"; do
        if ! kill -0 "$site_pid" 2>/dev/null; then
            cat "$site_log" >&2
            exit 1
        fi
        sleep 0.1
    done
    cat "$site_log"
    build/release/trelvo-quick-query-sample
    exit 0
fi
cmake --preset release -DTRELVO_BUILD_SAMPLE_SITE=OFF "${cmake_args[@]}"
cmake --build --preset release --target trelvo-quick-query
# The default hosts are placeholders that resolve nowhere: say so before the window shows
# nothing but errors.
for setting in TRELVO_QUOTE_SITE_ORIGIN TRELVO_SECOND_SITE_ORIGIN; do
    origin=$(sed -n "s/^$setting:[A-Z]*=//p" build/release/CMakeCache.txt)
    if [[ $origin == *.example ]]; then
        echo "run.sh: this build asks the placeholder host $origin, which does not exist, so" \
             "its pages fail with \"Could not resolve host\". See the sample site with" \
             "scripts/run.sh --sample-site, or build for the real sites with" \
             "scripts/run.sh -D$setting=https://... (README, Site settings)." >&2
    fi
done
exec build/release/trelvo-quick-query
