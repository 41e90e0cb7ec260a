#!/bin/sh
# The Direct3D 12 video plug-in in the real program (run under xvfb_session.sh): the demo's first screen
# is shown once with "VideoPlugin" set to Zorvane_Video_D3D12_Multi and once with the OpenGL
# plug-in, every other setting shipped. The machine's frame must be the demo's own picture in both
# (the screenshot hot key), and the two windows, read back from the X server, must agree within
# the renderers' tolerance (pictures_agree.py): the frame and the screenshot notice's text, which
# names the same file in both runs since each runs in the same folder.
# Usage: e2e_d3d12_window.sh <program> <demo image> <zorv_e2e_expected> <python3 with numpy> <pictures_agree.py>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
expected=$3
python=$4
agree=$5

top=$(mktemp -d)
cleanup() {
  if [ -n "$ZORV_PID" ]; then
    zorv_stop_program "$ZORV_PID" || true
  fi
  rm -rf "$top"
}
trap cleanup EXIT

# show NAME ROOT_MEMBERS: the first screen in a fresh user folder and disk (at one path for every
# run, moved to NAME afterwards), read back into NAME.rgb (raw 8-bit RGB) with its size in NAME.size.
show() {
  mkdir "$top/shown"
  zorv_demo_setup "$top/shown" ""
  sed -i "s/^{\"ZorvaneConfig\": {/{\"ZorvaneConfig\": {$2, /" "$ZORV_USERDIR/HarrowquillConfig.zorvcfg"
  cp "$image" "$top/shown/demo.zorhard"
  zorv_demo_start "$program" "$top/shown/demo.zorhard" 1
  zorv_expect_picture "$expected" 1
  # The screenshot is the machine's frame; the window may show it a frame later.
  sleep 0.5
  import -window "$ZORV_WID" "$top/$1.png"
  zorv_demo_stop
  mv "$top/shown" "$top/$1"
  convert "$top/$1.png" -format '%w %h' info: > "$top/$1.size"
  convert "$top/$1.png" -depth 8 "rgb:$top/$1.rgb"
}

show d3d12 '"VideoPlugin": "Zorvane_Video_D3D12_Multi"'
show opengl '"VideoPlugin": "Zorvane_Video_OpenGL_Multi"'
if ! "$python" "$agree" "$top" d3d12 opengl; then
  cp "$top/d3d12.png" d3d12_window.png
  cp "$top/opengl.png" opengl_window.png
  zorv_fail "the Direct3D 12 window differs from the OpenGL window (both copied to $(pwd))"
fi
echo "the Direct3D 12 renderer's window agrees with the OpenGL renderer's"
