#!/bin/sh
# The shipped screen effects in the real program (run under xvfb_session.sh): the demo's first screen is
# read back from the X server with no effect, with "Scanlines" and with "Afterglow" (every other
# setting shipped, the frame sampled nearest), and effects_check.py compares each with what the
# effect computes from the plain picture. A last run names Afterglow in the main configuration and
# Scanlines in a configuration beside the content: the content's effect must replace the first.
# Usage: e2e_effects.sh <program> <demo image> <zorv_e2e_expected> <python3 with numpy> <effects_check.py>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
expected=$3
python=$4
check=$5

top=$(mktemp -d)
cleanup() {
  if [ -n "$ZORV_PID" ]; then
    zorv_stop_program "$ZORV_PID" || true
  fi
  rm -rf "$top"
}
trap cleanup EXIT

# show NAME ROOT_MEMBERS [CONTENT_MEMBERS]: the first screen in a fresh user folder and disk, read
# back into NAME.rgb (raw 8-bit RGB) with its size in NAME.size; with CONTENT_MEMBERS the content
# brings its own configuration holding them.
show() {
  mkdir "$top/$1"
  zorv_demo_setup "$top/$1" ""
  sed -i "s#^{\"ZorvaneConfig\": {#{\"ZorvaneConfig\": {$2, #" "$ZORV_USERDIR/HarrowquillConfig.zorvcfg"
  cp "$image" "$top/$1/demo.zorhard"
  if [ -n "${3:-}" ]; then
    printf '{"ZorvaneConfig": {%s}}\n' "$3" > "$top/$1/demo.zorvcfg"
  fi
  zorv_demo_start "$program" "$top/$1/demo.zorhard" "$1"
  zorv_expect_picture "$expected" 1
  # The screenshot is the machine's frame; the window may show it a frame or two later, and the
  # glow needs a few frames to settle on a still picture.
  sleep 1
  import -window "$ZORV_WID" "$top/$1.png"
  zorv_demo_stop
  if grep -q "screen effect\|Failed to load effect\|Error parsing screen effect" "$top/$1/program$1.log"; then
    zorv_fail "the effect of $1 did not load"
  fi
  convert "$top/$1.png" -format '%w %h' info: > "$top/$1.size"
  convert "$top/$1.png" -depth 8 "rgb:$top/$1.rgb"
}

show plain '"Video": {"ScreenFilter": 1}'
show scanlines '"ScreenEffect": "Scanlines/Scanlines.dstack", "Video": {"ScreenFilter": 1}'
show afterglow '"ScreenEffect": "Afterglow/Afterglow.dstack", "Video": {"ScreenFilter": 1}'
show percontent '"ScreenEffect": "Afterglow/Afterglow.dstack", "Video": {"ScreenFilter": 1}' \
  '"ScreenEffect": "Scanlines/Scanlines.dstack"'
if ! "$python" "$check" "$top"; then
  cp "$top"/*.png . 2> /dev/null || true
  zorv_fail "a shipped effect's window differs from what it computes (windows copied to $(pwd))"
fi
