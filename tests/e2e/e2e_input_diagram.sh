#!/bin/sh
# The input diagram over a running game, as a user meets it: its key (O here, on the host's
# diagram row; the other keys keep their shipped bindings) shows the controller picture with its
# leader lines at the top right, and a second press hides it again. The picture's grey body takes
# the place of the game's colours there. The window with the diagram is kept for a person to look at.
# Usage: e2e_input_diagram.sh <program> <demo image> <kept screenshot>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
kept=$3

zorv_demo_work
work=$ZORV_DEMO_DIR
zorv_demo_setup "$work" ""
# Device 0's row 43 (the input diagram) on O (scan code 0x18).
zorv_bind_row "$ZORV_USERDIR/HarrowquillConfig.zorvcfg" 43 24
cp "$image" "$work/demo.zorhard"

zorv_demo_start "$program" "$work/demo.zorhard" 1
sleep 1
import -window "$ZORV_WID" "$work/before.png"
zorv_press o 0.2
sleep 0.5
import -window "$ZORV_WID" "$work/shown.png"
cp "$work/shown.png" "$kept"
zorv_press o 0.2
sleep 0.5
import -window "$ZORV_WID" "$work/hidden.png"
zorv_demo_stop

# saturation SHOT: the mean colour saturation of the window's top-right block (its right 40 % and
# top half), where the game shows its blue title bar and green cells.
saturation() {
  set -- "$1" $(identify -format '%w %h' "$1")
  convert "$1" -crop "$(($2 * 2 / 5))x$(($3 / 2))+$(($2 * 3 / 5))+0" +repage -colorspace HSL -channel G -separate \
    -format '%[fx:mean]' info:
}
before=$(saturation "$work/before.png")
shown=$(saturation "$work/shown.png")
hidden=$(saturation "$work/hidden.png")
echo "top-right saturation: $before before the key, $shown after it, $hidden after the second press"
awk -v a="$before" -v b="$shown" 'BEGIN { exit !(b < a - 0.15) }' ||
  zorv_fail "the diagram key showed no grey controller picture at the top right"
awk -v b="$shown" -v c="$hidden" 'BEGIN { exit !(c > b + 0.15) }' ||
  zorv_fail "the second press of the diagram key did not hide the picture"
echo "the diagram key shows the controller picture and hides it again"
