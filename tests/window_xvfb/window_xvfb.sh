#!/bin/sh
# Starts the program on an X server (run under xvfb-run) in a configured display mode and checks
# the main window's size and visibility with xwininfo.
# Usage: window_xvfb.sh <program> <DisplayMode> <expected width> <expected height>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
mode=$2
want_width=$3
want_height=$4

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then
    zorv_stop_program "$pid" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run" "$work/data"

config="$work/window.zorvcfg"
printf '{"ZorvaneConfig": {"VideoPlugin": "Zorvane_Video_Recording", "AudioPlugin": "Zorvane_Audio_Fake",
  "InputPlugin": "Zorvane_Input_Fake", "MachinePlugin": "Zorvane_Machine_Fake",
  "Video": {"DisplayMode": %s, "DisplayWidth": 960, "DisplayHeight": 720}}}\n' "$mode" > "$config"

XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" SDL_VIDEODRIVER=x11 \
  "$program" "" -cfgpathabs "$config" &
pid=$!

tries=0
while [ $tries -lt 100 ]; do
  info=$(xwininfo -name Harrowquill 2>/dev/null || true)
  width=$(printf '%s\n' "$info" | sed -n 's/^ *Width: *//p')
  height=$(printf '%s\n' "$info" | sed -n 's/^ *Height: *//p')
  state=$(printf '%s\n' "$info" | sed -n 's/^ *Map State: *//p')
  if [ "$state" = "IsViewable" ] && [ "$width" = "$want_width" ] && [ "$height" = "$want_height" ]; then
    echo "window ${width}x${height} shown in DisplayMode $mode"
    exit 0
  fi
  tries=$((tries + 1))
  sleep 0.1
done
echo "expected a shown ${want_width}x${want_height} window in DisplayMode $mode; last seen:" >&2
printf '%s\n' "$info" >&2
exit 1
