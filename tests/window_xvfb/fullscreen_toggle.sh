#!/bin/sh
# Starts the real program (real plug-ins, no content) windowed on an X server (run under
# xvfb-run), presses Alt+Enter as a user does and checks with xwininfo that the main window goes
# to borderless full screen and comes back to 960 x 720.
# Usage: fullscreen_toggle.sh <program> <screen width> <screen height>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
screen_width=$2
screen_height=$3

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then
    zorv_stop_program "$pid" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run" "$work/data" "$work/config"

config="$work/window.zorvcfg"
printf '{"ZorvaneConfig": {"Video": {"DisplayMode": 1, "DisplayWidth": 960, "DisplayHeight": 720}}}\n' > "$config"

XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" SDL_VIDEODRIVER=x11 \
  SDL_AUDIODRIVER=dummy "$program" "" -cfgpathabs "$config" > "$work/program.log" 2>&1 &
pid=$!

# wait_for_size WIDTH HEIGHT: true once the shown main window has that size (10 s at most).
wait_for_size() {
  tries=0
  while [ $tries -lt 100 ]; do
    zorv_is_running "$pid" || return 1
    info=$(xwininfo -name Harrowquill 2> /dev/null || true)
    width=$(printf '%s\n' "$info" | sed -n 's/^ *Width: *//p')
    height=$(printf '%s\n' "$info" | sed -n 's/^ *Height: *//p')
    state=$(printf '%s\n' "$info" | sed -n 's/^ *Map State: *//p')
    if [ "$state" = "IsViewable" ] && [ "$width" = "$1" ] && [ "$height" = "$2" ]; then
      echo "window ${width}x${height}"
      return 0
    fi
    tries=$((tries + 1))
    sleep 0.1
  done
  echo "expected a shown $1x$2 window; last seen:" >&2
  printf '%s\n' "$info" >&2
  return 1
}

fail() {
  echo "FAILED: $*" >&2
  tail -n 40 "$work/program.log" >&2
  exit 1
}

# alt_enter: both keys held for about 100 ms (the host samples the keyboard once per frame).
alt_enter() {
  xdotool keydown Alt_L
  xdotool keydown Return
  sleep 0.1
  xdotool keyup Return
  xdotool keyup Alt_L
}

wait_for_size 960 720 || fail "the window did not appear at 960x720"
wid=$(xdotool search --onlyvisible --name '^Harrowquill$' | head -n 1)
timeout 10 xdotool windowfocus --sync "$wid" || fail "the window did not take the focus"
alt_enter
wait_for_size "$screen_width" "$screen_height" || fail "Alt+Enter did not switch to full screen"
timeout 10 xdotool windowfocus --sync "$wid" || fail "the window did not keep the focus"
alt_enter
wait_for_size 960 720 || fail "Alt+Enter did not switch back to the window"
status=0
zorv_stop_program "$pid" || status=$?
pid=
[ $status -eq 0 ] || fail "the program exited with status $status on SIGTERM"
