#!/bin/sh
# Starts the real program (real plug-ins, no content) windowed on an X server (run under
# xvfb_session.sh), presses Alt+Enter as a user does and checks with xwininfo that the main window goes
# to borderless full screen and comes back to 960 x 720.
# Usage: fullscreen_toggle.sh <program> <screen width> <screen height>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
screen_width=$2
screen_height=$3

zorv_work_begin
config="$ZORV_TMP/window.zorvcfg"
printf '{"ZorvaneConfig": {"Video": {"DisplayMode": 1, "DisplayWidth": 960, "DisplayHeight": 720}}}\n' > "$config"

XDG_DATA_HOME="$ZORV_TMP/data" XDG_CONFIG_HOME="$ZORV_TMP/config" XDG_RUNTIME_DIR="$ZORV_TMP/run" \
  SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$program" "" -cfgpathabs "$config" > "$ZORV_TMP/program.log" 2>&1 &
ZORV_PID=$!

fail() {
  echo "FAILED: $*" >&2
  tail -n 40 "$ZORV_TMP/program.log" >&2
  exit 1
}

# alt_enter_until WIDTH HEIGHT: holds Alt+Enter until the window shows WIDTH x HEIGHT (10 s at most),
# then releases both and gives the host a second to read them up. The host toggles when it reads
# Enter down after reading it up; it reads the keyboard once per frame, and on a loaded machine a
# frame can outlast a release and the next press, so a press that brought no switch is made once
# more after the keys have been up a while. Holding is safe: a held Enter toggles only once.
alt_enter_until() {
  _attempt=0
  while [ $_attempt -lt 2 ]; do
    _attempt=$((_attempt + 1))
    xdotool keydown Alt_L
    xdotool keydown Return
    _switched=0
    zorv_wait_window_size "$1" "$2" && _switched=1
    xdotool keyup Return
    xdotool keyup Alt_L
    sleep 1
    [ $_switched -eq 0 ] || return 0
  done
  return 1
}

zorv_wait_window_size 960 720 || fail "the window did not appear at 960x720"
wid=$(xdotool search --onlyvisible --name '^Harrowquill$' | head -n 1)
for size in "$screen_width $screen_height" "960 720"; do
  timeout 10 xdotool windowfocus --sync "$wid" || fail "the window did not take the focus"
  # shellcheck disable=SC2086 # the pair splits into width and height
  alt_enter_until $size || fail "Alt+Enter did not switch the window to $size"
done
status=0
zorv_stop_program "$ZORV_PID" || status=$?
ZORV_PID=
[ $status -eq 0 ] || fail "the program exited with status $status on SIGTERM"
