#!/bin/sh
# The About show as a user meets it: in the menu's "Information", About opens its dialog; typing
# "zorvane" there starts the show, whose page rises over blue, and Escape closes the dialog and
# ends the show. The window with the show is kept for a person to look at.
# Usage: e2e_about_show.sh <program> <demo image> <kept screenshot>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
kept=$3

. "$(dirname "$0")/e2e_menu_lib.sh"
menu_demo_begin "$image"

# blue_share SHOT: the share of the window's pixels that are strongly blue.
blue_share() {
  convert "$1" -scale '64x64!' -fx 'b > 0.5 && r < 0.25 && g < 0.25 ? 1 : 0' -colorspace Gray -format '%[fx:mean]' info:
}

# wait_blue above|below LIMIT: waits (10 s at most) until the blue share is above or below LIMIT.
wait_blue() {
  _tries=0
  while :; do
    import -window "$ZORV_WID" "$work/probe.png" 2> /dev/null || true
    share=$(blue_share "$work/probe.png" 2> /dev/null || echo 0)
    if [ "$1" = above ]; then _op='>'; else _op='<'; fi
    awk -v s="$share" -v l="$2" "BEGIN { exit !(s $_op l) }" && return 0
    [ $_tries -lt 50 ] || zorv_fail "the blue share stayed at $share, not $1 $2"
    zorv_is_running "$ZORV_PID" || zorv_fail "the program ended"
    _tries=$((_tries + 1))
    sleep 0.2
  done
}

zorv_demo_start "$program" "$work/demo.zorhard" 1
sleep 1
# The first opening selects "Load game"; the Escape that closes the menu also goes back a level,
# so the second opens at the top level on "System", five rows above "Information".
tap Escape
wait_menu shown
tap Escape
wait_menu hidden
tap Escape
wait_menu shown
before=$(blue_share "$work/probe.png")
for key in Down Down Down Down Down Return Return; do
  tap "$key"
done
sleep 0.5
for key in z o r v a n e; do
  tap "$key"
done
wait_blue above 0.5
echo "blue share: $before in the menu, $share with the show"
import -window "$ZORV_WID" "$kept"
tap Escape
wait_blue below 0.1
echo "blue share after Escape closed the dialog: $share"
echo "typing the word in the About dialog starts the show, and closing the dialog ends it"
