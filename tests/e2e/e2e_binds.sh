#!/bin/sh
# The binding editor in the real program with its real plug-ins on the demo image, on an X server
# (run under xvfb_session.sh), driven with xdotool as a user drives it: in the first input device's
# "Define buttons" editor, ADD on player 1's right captures the key L. After the menu closes the
# saved configuration holds it beside the arrow key, and L moves the demo's marker right exactly
# as the arrow does (screenshot compared with the demo's own drawing). "Back to defaults" of the
# input settings, confirmed, removes it again; then Exit ends the program with status 0.
# Usage: e2e_binds.sh <program> <demo image> <zorv_e2e_expected> [window picture.png]
# The window picture shows the editor with the new key, just before the menu closes.
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
expected=$3
kept=${4:-}
look=

. "$(dirname "$0")/e2e_menu_lib.sh"
menu_demo_begin "$image"

# The KI machine's input 8 is player 1's right; the editor lists it tenth (its bind order).
RIGHT_ROW=8

# keyboard_triggers FILE: how many keyboard bindings device 0's right has in a saved configuration.
keyboard_triggers() {
  python3 - "$1" "$RIGHT_ROW" << 'PY'
import json, sys
config = json.load(open(sys.argv[1]))
rows = config["ZorvaneConfig"]["Input"]["Device0"]["Bindings"]
row = rows[int(sys.argv[2])] if int(sys.argv[2]) < len(rows) else {}
print(sum(1 for t in row.get("Triggers", []) if t.get("B_KB")))
PY
}

zorv_demo_start "$program" "$work/demo.zorhard" 1
zorv_expect_picture "$expected" 1
# The first opening selects "Load game"; the Escape that closes the menu also goes back a level.
menu_session "$work/before.json"
# On "System": down to "Input", into it (its first row), down to the first device, into it, up
# (wrapping) to its last row, "Define buttons", which opens the editor on its first input row.
# Nine rows down is player 1's right; Return on ADD starts the capture, L is captured on release.
look=$kept
menu_session "$work/bound.json" Down Down Down Return Down Return Up Return \
  Down Down Down Down Down Down Down Down Down Return l
look=
before=$(keyboard_triggers "$work/before.json")
bound=$(keyboard_triggers "$work/bound.json")
echo "keyboard bindings of player 1's right: $before before, $bound after the editor"
[ "$bound" -eq $((before + 1)) ] || zorv_fail "the editor did not add a key to player 1's right"

# L now moves the marker one step right, as the arrow key does.
zorv_press l 0.3
zorv_expect_picture "$expected" 1 right

# The menu reopens in the editor, which the first Escape took back to its first input row: the
# next closes it. Then, on "Define buttons", Escape goes back to the device row: Up twice wraps
# to the input settings' "Back to defaults", Return asks and Return confirms.
menu_session "$work/editor_left.json"
menu_session "$work/device_row.json"
menu_session "$work/reset.json" Up Up Return Return
reset=$(keyboard_triggers "$work/reset.json")
echo "keyboard bindings of player 1's right after the reset: $reset"
[ "$reset" -eq "$before" ] || zorv_fail "resetting the input settings did not remove the added key"

# Exit: the last Escape went back to the top level's "Input"; three rows down is Exit.
wait_menu hidden
tap Escape
wait_menu shown
tap Down
tap Down
tap Down
tap Return
expect_exit_status_0
