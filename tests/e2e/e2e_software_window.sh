#!/bin/sh
# The software video plug-in in the real program (run under xvfb_session.sh): the demo's first screen is
# shown once with "VideoPlugin" set to Zorvane_Video_Software_Multi (every other setting shipped)
# and once with the OpenGL plug-in sampling the frame nearest ("ScreenFilter" 1). The frame is
# scaled by a whole number either way, so the two windows, read back from the X server, must be
# the same picture.
# Usage: e2e_software_window.sh <program> <demo image> <zorv_e2e_expected>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
expected=$3

top=$(mktemp -d)
cleanup() {
  if [ -n "$ZORV_PID" ]; then
    zorv_stop_program "$ZORV_PID" || true
  fi
  rm -rf "$top"
}
trap cleanup EXIT

# show NAME ROOT_MEMBERS: the first screen in a fresh user folder and disk, read back into NAME.png.
show() {
  mkdir "$top/$1"
  zorv_demo_setup "$top/$1" ""
  sed -i "s/^{\"ZorvaneConfig\": {/{\"ZorvaneConfig\": {$2, /" "$ZORV_USERDIR/HarrowquillConfig.zorvcfg"
  cp "$image" "$top/$1/demo.zorhard"
  zorv_demo_start "$program" "$top/$1/demo.zorhard" 1
  zorv_expect_picture "$expected" 1
  # The screenshot is the machine's frame; the window may show it a frame later.
  sleep 0.5
  import -window "$ZORV_WID" "$top/$1.png"
  zorv_demo_stop
}

show software '"VideoPlugin": "Zorvane_Video_Software_Multi"'
show opengl '"VideoPlugin": "Zorvane_Video_OpenGL_Multi", "Video": {"ScreenFilter": 1}'
# The screenshot notice at the bottom names its own file and time, which differ between the runs:
# the pictures are compared above its panel.
for name in software opengl; do
  convert "$top/$name.png" -gravity North -crop 100%x80%+0+0 +repage "$top/$name-top.png"
done
differ=$(compare -metric AE "$top/software-top.png" "$top/opengl-top.png" null: 2>&1 || true)
if [ "$differ" != 0 ]; then
  cp "$top/software.png" software_window.png
  cp "$top/opengl.png" opengl_window.png
  zorv_fail "the software window differs from the OpenGL window in $differ pixels (both copied to $(pwd))"
fi
echo "the software renderer's window equals the OpenGL renderer's"
