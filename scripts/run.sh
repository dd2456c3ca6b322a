#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it.
# With --sample-site: builds the sample site and a program build pointing at it, serves the
# site on 127.0.0.1:18080/18081 while the program runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [[ "${1:-}" == "--sample-site" ]]; then
    cmake --preset release -DTRELVO_BUILD_SAMPLE_SITE=ON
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
cmake --preset release -DTRELVO_BUILD_SAMPLE_SITE=OFF
cmake --build --preset release
exec build/release/trelvo-quick-query
