#!/bin/sh
# The menu over a running game, as a user meets it: the menu key (bound to M here; the shipped
# binding is kept otherwise) opens the menu, and two seconds later the game's picture behind it has
# gone grey and then red: no green or blue is left in the middle of the window, where the demo's
# colour cells were. The window is kept for a person to look at.
# Usage: e2e_menu_backdrop.sh <program> <demo image> <kept screenshot>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
kept=$3

zorv_demo_work
work=$ZORV_DEMO_DIR
zorv_demo_setup "$work" ""
# Device 0's row 37 (the menu) on M (scan code 0x32).
python3 - "$ZORV_USERDIR/HarrowquillConfig.zorvcfg" <<'PY'
import json
import sys
path = sys.argv[1]
with open(path) as f:
    config = json.load(f)
config["ZorvaneConfig"]["Input"]["Device0"]["Bindings"][37] = {
    "Triggers": [{"B_KB": True, "B_ID": 50, "B_AH": 0.0}]}
with open(path, "w") as f:
    json.dump(config, f)
PY
cp "$image" "$work/demo.zorhard"

# The largest green and blue values (0 to 1) of a 640 x 480 block in the middle of the window.
middle_green_blue() {
  for channel in G B; do
    convert "$1" -crop 640x480+320+272 +repage -channel "$channel" -separate -format "%[fx:maxima] " info:
  done
}

zorv_demo_start "$program" "$work/demo.zorhard" 1
sleep 1
import -window "$ZORV_WID" "$work/before.png"
set -- $(middle_green_blue "$work/before.png")
echo "before the menu: green $1, blue $2"
awk "BEGIN { exit !($1 > 0.5 || $2 > 0.5) }" || zorv_fail "the game's picture shows no colour before the menu opens"

zorv_press m 0.2
sleep 2
import -window "$ZORV_WID" "$work/after.png"
cp "$work/after.png" "$kept"
set -- $(middle_green_blue "$work/after.png")
echo "with the menu open: green $1, blue $2"
# The menu's background tint adds a little blue (at most 0.1 x 0.75); the embers are red only.
awk "BEGIN { exit !($1 < 0.1 && $2 < 0.15) }" || zorv_fail "the game's colours still show behind the open menu"
zorv_demo_stop
echo "the open menu burns the game's picture red"
