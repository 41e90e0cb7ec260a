#!/bin/sh
# The touch overlay over a running game, as a user with "TouchUI" 1 meets it: the d-pad shows at the
# bottom left, its arms lighter than the game's picture there, and the number buttons' labels
# show along the top, where tesseract reads them. The same run with "TouchUI" 0 shows neither.
# The window is kept for a person to look at.
# Usage: e2e_touch_overlay.sh <program> <demo image> <kept screenshot>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
kept=$3

zorv_demo_work
work=$ZORV_DEMO_DIR
cp "$image" "$work/demo.zorhard"

# shot TOUCHUI: a screenshot of the demo with the touch UI on or off, in $work/touch<TOUCHUI>.png.
shot() {
  rm -rf "$work/data" "$work/run" "$work/config"
  zorv_demo_setup "$work" ""
  python3 - "$ZORV_USERDIR/HarrowquillConfig.zorvcfg" "$1" <<'PY'
import json
import sys
path = sys.argv[1]
with open(path) as f:
    config = json.load(f)
config["ZorvaneConfig"]["Input"]["TouchUI"] = int(sys.argv[2])
with open(path, "w") as f:
    json.dump(config, f)
PY
  zorv_demo_start "$program" "$work/demo.zorhard" "$1"
  sleep 2
  import -window "$ZORV_WID" "$work/touch$1.png"
  zorv_demo_stop
}

shot 1
cp "$work/touch1.png" "$kept"
shot 0

# The UI is 480 units high. The fitted landscape d-pad's centre lies at (123, H - 180) units and
# the label "1" of the first number button at ((W - 540) / 2 + 45, 35).
set -- $(identify -format '%w %h' "$work/touch1.png")
read -r dpad label <<EOF2
$(awk -v w="$1" -v h="$2" 'BEGIN {
  s = h / 480; d = int(64 * s); l = int(24 * s)
  printf "%dx%d+%d+%d %dx%d+%d+%d\n", d, d, 123 * s - d / 2, (480 - 180) * s - d / 2,
    l, l, ((w / s - 540) / 2 + 45) * s - l / 2, 35 * s - l / 2 }')
EOF2
echo "window $1 x $2: d-pad centre $dpad, first label $label"

# saturation SHOT: the mean colour saturation at the d-pad's centre (the game's green there).
saturation() {
  convert "$1" -crop "$dpad" +repage -colorspace HSL -channel G -separate -format '%[fx:mean]' info:
}
# white SHOT: the share of white pixels where the first label is drawn.
white() {
  convert "$1" -crop "$label" +repage -fx 'min(r, min(g, b)) > 0.94 ? 1 : 0' -format '%[fx:mean]' info:
}

on_sat=$(saturation "$work/touch1.png")
off_sat=$(saturation "$work/touch0.png")
on_white=$(white "$work/touch1.png")
off_white=$(white "$work/touch0.png")
echo "d-pad saturation: $on_sat with the touch UI, $off_sat without"
echo "label white share: $on_white with the touch UI, $off_white without"
awk -v a="$on_sat" -v b="$off_sat" 'BEGIN { exit !(b > 0.3 && a < b - 0.2) }' ||
  zorv_fail "no grey d-pad over the game's picture at the bottom left"
awk -v a="$on_white" -v b="$off_white" 'BEGIN { exit !(a > 0.02 && b < 0.005) }' ||
  zorv_fail "no label on the first number button"
echo "the touch overlay shows over the game"
