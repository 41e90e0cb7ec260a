#!/bin/sh
# The menu over a running game, as a user meets it: the menu key (bound to M here; the other keys
# keep their shipped bindings) opens the menu, and soon the game's picture behind it has gone grey
# and then red: no green or blue is left in a block right of the menu's rows, where the demo's
# colour cells were. Each state is waited for (up to 20 s, for slow builds). The window is kept for a
# person to look at.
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

# The largest green and blue values (0 to 1) of a 320 x 400 block right of the menu's rows (their
# white text would count as green and blue) and above its input-help box.
middle_green_blue() {
  for channel in G B; do
    convert "$1" -crop 320x400+760+100 +repage -channel "$channel" -separate -format "%[fx:maxima] " info:
  done
}

# wait_for_middle CONDITION SHOT: takes screenshots for up to 20 s until the middle block's green
# ($1) and blue ($2) meet the awk CONDITION; the last one is kept in SHOT. False when they never do.
wait_for_middle() {
  _tries=0
  while [ $_tries -lt 40 ]; do
    import -window "$ZORV_WID" "$2"
    set -- "$1" "$2" $(middle_green_blue "$2")
    echo "middle block: green $3, blue $4"
    if awk -v g="$3" -v b="$4" "BEGIN { exit !($1) }"; then
      return 0
    fi
    _tries=$((_tries + 1))
    sleep 0.5
  done
  return 1
}

zorv_demo_start "$program" "$work/demo.zorhard" 1
wait_for_middle "g > 0.5 || b > 0.5" "$work/before.png" || zorv_fail "the game's picture shows no colour"
zorv_press m 0.2
# The menu's background tint adds a little blue (at most 0.1 x 0.75); the embers are red only.
wait_for_middle "g < 0.1 && b < 0.15" "$work/after.png" || zorv_fail "the game's colours still show behind the open menu"
cp "$work/after.png" "$kept"
zorv_demo_stop
echo "the open menu burns the game's picture red"
