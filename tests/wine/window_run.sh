#!/usr/bin/env bash
# The Windows program in a real window: started with Wine under Xvfb against the Linux
# sample site on free ports of 127.0.0.1, found by its title, a category clicked (its page
# is fetched, lands in the page cache and shows as a table), closed with Alt+F4, exit code
# 0. At a display scale of 150 % (LogPixels 144) the sample build's window is then 1.5
# times its 1400 x 900 points in pixels, and so is the pitch of its category cards. The
# shipped build (fixed sites, no environment read) is then started too, found by its title
# and closed with exit code 0.
# Usage: window_run.sh SAMPLE_PROGRAM.exe SAMPLE_SITE_BINARY PROGRAM.exe
# Runs in a network namespace of its own where the system allows one to any user
# (unshare -rn), so the program reaches nothing but the sample site.
set -euo pipefail
sample_program=$1
site=$2
program=$3
export PATH="$PATH:/usr/sbin:/sbin"
if [ -z "${TRELVO_WINE_NETNS:-}" ]; then
  if ! command -v ip >/dev/null; then
    echo "window run: no network namespace (the ip command is missing); running without one" >&2
  elif ! unshare -rn true 2>/dev/null; then
    echo "window run: no network namespace (unshare -rn is refused here); running without one" >&2
  else
    exec unshare -rn env TRELVO_WINE_NETNS=1 "$0" "$@"
  fi
  TRELVO_WINE_NETNS=0
fi
[ "$TRELVO_WINE_NETNS" = 0 ] || ip link set lo up

: "${WINEPREFIX:?WINEPREFIX must name the test Wine prefix}"
export WINEDEBUG=-all
title="鹭汀商行快速查询系统"
work=$(mktemp -d)
pids=()
# The display scale of the prefix's user: Wine reads it when a program starts.
set_log_pixels() {
  if [ -n "$1" ]; then
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  fi
}
scaled=0
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ "$scaled" = 0 ] || set_log_pixels "" || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The Parts' first CJK candidate, so the Chinese texts are drawn as on Windows.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
noto=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
mkdir -p "$fonts"
[ -f "$fonts/msyh.ttc" ] || { [ -f "$noto" ] && cp "$noto" "$fonts/msyh.ttc"; } || true
# A page cache left by an earlier run would answer the click without a fetch.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/trelvo-quick-query

"$site" --quote-port 0 --second-port 0 >"$work/site.log" 2>&1 &
pids+=($!)
exec 3>"$work/display"
# Large enough for the window at 150 %.
Xvfb -displayfd 3 -screen 0 2400x1600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && grep -q '^second site:' "$work/site.log" && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
second_origin=$(sed -n 's/^second site: *//p' "$work/site.log")
[ -n "$second_origin" ] || fail "the sample site did not start: $(cat "$work/site.log")"
# Only the sample build reads these.
export TRELVO_SAMPLE_QUOTE_ORIGIN=$(sed -n 's/^quote site: *//p' "$work/site.log")
export TRELVO_SAMPLE_SECOND_ORIGIN=$second_origin
export TRELVO_SAMPLE_SECOND_DOMAIN=${second_origin#http://}
# Wine's own start-up (the desktop process) needs the display, so it comes after Xvfb.
wineserver -k 2>/dev/null || true
wineboot -i >/dev/null 2>&1 || true

# Starts a program and sets `app` and `window`.
start_program() {
  wine "$1" >"$work/out" 2>"$work/err" &
  app=$!
  pids+=($app)
  window=""
  for _ in $(seq 120); do
    window=$(xdotool search --name "$title" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && return 0
    kill -0 "$app" 2>/dev/null || fail "$1 ended before its window opened: $(cat "$work/err")"
    sleep 0.5
  done
  fail "$1: no window titled $title"
}

# Alt+F4, then the exit code must be 0 with no error written.
close_program() {
  xdotool windowfocus --sync "$window" key alt+F4
  local code=""
  for _ in $(seq 60); do
    if ! kill -0 "$app" 2>/dev/null; then
      set +e
      wait "$app"
      code=$?
      set -e
      break
    fi
    sleep 0.5
  done
  [ -n "$code" ] || fail "$1 did not end after Alt+F4"
  [ "$code" -eq 0 ] || fail "$1: exit code $code: $(cat "$work/err")"
  ! grep -q "^Error: " "$work/err" || fail "$(cat "$work/err")"
}

start_program "$sample_program"

# Rows (y) from $4 over $5 rows in which column $2 of the picture $1 has exactly the
# colour $3 ("r,g,b").
rows_of_colour() {
  convert "$1" -crop "1x$5+$2+$4" +repage -depth 8 txt:- |
    awk -F'[(),:]' -v want="$3" -v top="$4" \
      'NR > 1 && ($4 + 0) "," ($5 + 0) "," ($6 + 0) == want { print $2 + top }'
}
# The first row of each run of consecutive rows.
run_starts() { awk 'NR == 1 || $1 != prev + 1 { print } { prev = $1 }'; }

# The third category card of the left panel (the third run of the card fill near its right
# edge, below the header): a page without images, so it shows as a table. Its page job
# fetches and caches the page.
sleep 2
import -window "$window" "$work/start.png"
[ -n "${TRELVO_WINE_SHOT:-}" ] && cp "$work/start.png" "${TRELVO_WINE_SHOT%.png}-start.png"
card_y=$(rows_of_colour "$work/start.png" 255 245,247,250 40 400 | run_starts | sed -n 3p)
[ -n "$card_y" ] || fail "no category card in the left panel"
xdotool mousemove --window "$window" 120 $((card_y + 8)) click 1
cached=""
for _ in $(seq 100); do
  cached=$(grep -l "\"url\":\"$second_origin/thinkpad-dh\"" \
    "$WINEPREFIX"/drive_c/users/*/AppData/Local/trelvo-quick-query/cache/*.json 2>/dev/null || true)
  [ -n "$cached" ] && break
  sleep 0.2
done
[ -n "$cached" ] || fail "the click fetched no page"

# The page is shown as a table: its header band's colour runs across the central area, in
# its middle and at its right edge (a page of images has no band there).
band_rows() {
  comm -12 <(rows_of_colour "$1" 1000 240,242,245 30 300 | sort) \
    <(rows_of_colour "$1" 1360 240,242,245 30 300 | sort) | wc -l
}
band=0
for _ in $(seq 20); do
  import -window "$window" "$work/window.png"
  band=$(band_rows "$work/window.png")
  [ "$band" -ge 5 ] && break
  sleep 0.5
done
[ -n "${TRELVO_WINE_SHOT:-}" ] && cp "$work/window.png" "$TRELVO_WINE_SHOT"
[ "$band" -ge 5 ] || fail "no table header band in the central area"

close_program "$sample_program"
echo "window run: page fetched and shown as a table, closed with 0"

scaled=1
set_log_pixels 144
start_program "$sample_program"
sleep 2
size=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: *//p')
[ "$size" = 2100x1350 ] || fail "at LogPixels 144 the window is $size pixels, not 2100x1350"
import -window "$window" "$work/scaled.png"
[ -n "${TRELVO_WINE_SHOT:-}" ] && cp "$work/scaled.png" "${TRELVO_WINE_SHOT%.png}-144.png"
# The category cards' fills near the panel's right edge (clear of their texts): 38 points
# from one card's top to the next, 57 pixels.
cards=$(rows_of_colour "$work/scaled.png" 390 245,247,250 60 630 | run_starts)
[ "$(echo "$cards" | wc -l)" -eq 10 ] || fail "at LogPixels 144: not ten category cards: $cards"
pitches=$(echo "$cards" | awk 'NR > 1 { print $1 - prev } { prev = $1 }' | sort -u)
[ "$pitches" = 57 ] || fail "at LogPixels 144 the cards stand $pitches pixels apart, not 57"
close_program "$sample_program"
set_log_pixels ""
scaled=0
echo "window run: at LogPixels 144 the window is 2100x1350 and the cards 57 pixels apart"

start_program "$program"
sleep 1
close_program "$program"
echo "window run: $(basename "$program") opened its window and closed with 0"
