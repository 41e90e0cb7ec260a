#!/bin/sh
# The software renderer's present on a real X server (run under xvfb_session.sh): the window, read back
# by outside tools (xwd, converted to raw RGB by ImageMagick), must equal the back buffer exactly.
# Usage: soft_present_xvfb.sh <soft_present_probe> <0 plain window | 1 window made for OpenGL>
set -eu
probe=$1
opengl=$2
work=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2> /dev/null || true
  [ -z "$pid" ] || wait "$pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

SDL_VIDEODRIVER=x11 "$probe" "$work/expected.rgb" "$opengl" > "$work/probe.log" 2>&1 &
pid=$!
tries=0
wid=
while [ -z "$wid" ] || [ ! -e "$work/expected.rgb" ]; do
  if ! kill -0 "$pid" 2> /dev/null; then
    cat "$work/probe.log" >&2
    echo "FAILED: the probe ended before showing its picture" >&2
    exit 1
  fi
  [ $tries -lt 200 ] || { echo "FAILED: no window after 20 s" >&2; exit 1; }
  wid=$(xdotool search --onlyvisible --name '^soft present probe$' 2> /dev/null | head -n 1 || true)
  tries=$((tries + 1))
  sleep 0.1
done

# The window may not be drawn on the first look: read it back until it matches, for 10 s at most.
tries=0
while :; do
  xwd -silent -id "$wid" | convert xwd:- -depth 8 rgb:"$work/window.rgb"
  if cmp -s "$work/expected.rgb" "$work/window.rgb"; then
    echo "the window shows the back buffer exactly"
    exit 0
  fi
  if [ $tries -ge 50 ]; then
    echo "FAILED: the window differs from the back buffer" >&2
    cmp "$work/expected.rgb" "$work/window.rgb" >&2 || true
    ls -l "$work" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.2
done
