#!/bin/sh
# Starts the program on an X server (run under xvfb_session.sh) in a configured display mode and checks
# the main window's size and visibility with xwininfo.
# Usage: window_xvfb.sh <program> <DisplayMode> <expected width> <expected height>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
mode=$2
want_width=$3
want_height=$4

zorv_work_begin
config="$ZORV_TMP/window.zorvcfg"
printf '{"ZorvaneConfig": {"VideoPlugin": "Zorvane_Video_Recording", "AudioPlugin": "Zorvane_Audio_Fake",
  "InputPlugin": "Zorvane_Input_Fake", "MachinePlugin": "Zorvane_Machine_Fake",
  "Video": {"DisplayMode": %s, "DisplayWidth": 960, "DisplayHeight": 720}}}\n' "$mode" > "$config"

XDG_DATA_HOME="$ZORV_TMP/data" XDG_RUNTIME_DIR="$ZORV_TMP/run" SDL_VIDEODRIVER=x11 \
  "$program" "" -cfgpathabs "$config" &
ZORV_PID=$!

zorv_wait_window_size "$want_width" "$want_height" || exit 1
echo "in DisplayMode $mode"
