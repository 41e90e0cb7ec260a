#!/bin/sh
# The demo end to end, as a user runs it: the real program with its real plug-ins on the demo
# image, on an X server (run under xvfb_session.sh), driven only from outside. It checks the game's first
# screen, the marker after arrow-key presses (one step per press, however long the key is held),
# a clean exit on SIGTERM, and the disk counter after a restart. Pictures come from the host's
# screenshot hot key and are compared exactly with the scene the demo's own drawing code gives
# for the same presses (zorv_e2e_expected).
# Usage: e2e_demo.sh <program> <demo image> <zorv_e2e_expected> [window picture.png]
# With the last argument it also saves an X screenshot of the whole window, for a person to look.
# ZORV_DEMO_RUNAHEAD chooses where frames run (see zorv_demo_setup; 0 when unset) and
# ZORV_E2E_SYSTEM adds members to the configuration's "System" section (e.g. "RunForward": 2).
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
expected=$3
look=${4:-}

work=$(mktemp -d)
cleanup() {
  if [ -n "$ZORV_PID" ]; then
    zorv_stop_program "$ZORV_PID" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
zorv_demo_setup "$work" "${ZORV_E2E_SYSTEM:-}"
cp "$image" "$work/demo.zorhard"

# First start: the counter on the disk becomes 1.
zorv_demo_start "$program" "$work/demo.zorhard" 1
zorv_expect_picture "$expected" 1
# Each press is held for several frames: a slow build (sanitizers, a loaded machine) gathers input
# less often, and a press that starts and ends between two gatherings is never seen.
zorv_press Right 0.3
zorv_press Right 0.3
zorv_press Down 0.3
zorv_expect_picture "$expected" 1 right right down
# Held for half a second, a key still makes one step.
zorv_press Left 0.5
zorv_expect_picture "$expected" 1 right right down left
if [ -n "$look" ]; then
  import -window "$ZORV_WID" "$look" && echo "window picture: $look"
fi
zorv_demo_stop

# The counter was written back to the disk and survives the restart.
zorv_demo_start "$program" "$work/demo.zorhard" 2
zorv_expect_picture "$expected" 2
zorv_demo_stop
echo "the demo runs end to end"
