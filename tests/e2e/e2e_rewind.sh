#!/bin/sh
# The rewind key on the demo image, as a user meets it, with "RewindCount" 60 and the shipped
# settings otherwise: Right is held for about 30 frames (the game moves its cursor once), then the
# rewind key (B here, on the host's rewind row, which has no key of its own) for about 30 frames
# and longer: the ring steps back one frame a frame and stops at its oldest, from before the press.
# The next screenshot must be byte-identical to the one taken before Right was pressed, and the
# game then goes on from there (one more Right moves the cursor once). Without "RewindCount" the
# same key changes nothing.
# Usage: e2e_rewind.sh <program> <demo image> <zorv_e2e_expected>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
expected=$3

# Frames on the producer thread, as shipped.
ZORV_DEMO_RUNAHEAD=shipped
zorv_demo_work
work=$ZORV_DEMO_DIR
cp "$image" "$work/demo.zorhard"

# run_case REWIND_COUNT LOGNAME PRESSES...: one run; the presses are what the picture must show
# after the rewind.
run_case() {
  _count=$1
  _log=$2
  shift 2
  rm -rf "$work/data" "$work/run" "$work/config"
  zorv_demo_setup "$work" "\"RewindCount\": $_count"
  # Device 0's row 39 (rewind) on B (scan code 0x30).
  zorv_bind_row "$ZORV_USERDIR/HarrowquillConfig.zorvcfg" 39 48
  zorv_demo_start "$program" "$work/demo.zorhard" "$_log"
  zorv_expect_picture "$expected" 1
  cp "$_zorv_shot" "$work/before.tga"
  # Let the ring fill past its size, so its oldest entry is a full 60 frames back.
  sleep 1.5
  xdotool keydown Right
  sleep 0.5
  xdotool keyup Right
  xdotool keydown b
  sleep 1.5
  xdotool keyup b
  sleep 0.3
  zorv_expect_picture "$expected" 1 "$@"
  if [ $# -eq 0 ]; then
    cmp "$_zorv_shot" "$work/before.tga" || zorv_fail "the picture after the rewind differs from the one before Right"
  fi
  echo "ok: RewindCount $_count: after Right and the rewind key the picture shows: ${*:-the start}"
  zorv_press Right 0.3
  zorv_expect_picture "$expected" 1 "$@" right
  echo "ok: RewindCount $_count: the game goes on after the rewind"
  zorv_demo_stop
}

run_case 60 1
run_case 0 2 right
echo "the rewind key runs end to end"
