#!/bin/sh
# A layer window on a real X server (run under xvfb_session.sh): the colour the layer clears to and
# presents must be what the X server shows in the window, read back with import.
# Usage: layer_window_xvfb.sh <zorv_layer_window>
set -eu
program=$1
title="layer window $$"
out=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$out"
}
trap cleanup EXIT

SDL_VIDEODRIVER=x11 "$program" "$title" 0.2 0.6 0.8 &
pid=$!
wid=""
for _ in $(seq 1 600); do
  wid=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "the layer program ended before its window appeared"; exit 1; }
  sleep 0.1
done
[ -n "$wid" ] || { echo "the layer window never appeared"; exit 1; }
# The first frames may still be on their way: look until the colour shows, or give up.
want="51,153,204"
got=""
for _ in $(seq 1 300); do
  import -window "$wid" "$out/window.png" 2>/dev/null || true
  if [ -s "$out/window.png" ]; then
    got=$(convert "$out/window.png" -format '%[fx:int(255*p{100,75}.r)],%[fx:int(255*p{100,75}.g)],%[fx:int(255*p{100,75}.b)]' info:)
    [ "$got" = "$want" ] && break
  fi
  sleep 0.1
done
if [ "$got" != "$want" ]; then
  echo "the window shows $got, wanted $want"
  exit 1
fi
echo "the X server shows the layer's clear colour ($want)"
