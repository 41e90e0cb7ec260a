#!/bin/sh
# The menu in the real program with its real plug-ins on the demo image, on an X server (run under
# xvfb_session.sh), driven with xdotool as a user drives it: the menu hot key (Escape by default) opens
# the menu, Enter and Up reach the system settings, Right twice steps StateSlot, Up twice reaches a setting of the
# KI machine's own (KI_PreserveCache) and Right steps it, the hot key closes the menu. The saved
# configuration must differ from the one an earlier open-and-close saved in exactly those two
# keys, and after a restart another open-and-close saves both values again. A name typed into the
# netplay name's keyboard prompt is saved. Then Exit in the menu ends the program with status 0.
# Usage: e2e_menu.sh <program> <demo image> [window picture.png]
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
look=${3:-}

. "$(dirname "$0")/e2e_menu_lib.sh"
menu_demo_begin "$image"

# Prints "key: old -> new" for every leaf that differs between two configuration files.
diff_configs() {
  python3 - "$1" "$2" << 'PY'
import json, sys
def flat(v, p=''):
    if isinstance(v, dict):
        out = {}
        for k, x in v.items():
            out.update(flat(x, p + '/' + k))
        return out
    return {p: json.dumps(v)}
a, b = (flat(json.load(open(f))) for f in sys.argv[1:3])
for k in sorted(set(a) | set(b)):
    if a.get(k) != b.get(k):
        print('%s: %s -> %s' % (k, a.get(k), b.get(k)))
PY
}

value_of() {
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["ZorvaneConfig"]["System"]["KI"]["KI_PreserveCache"] if sys.argv[2]=="ki" else d["ZorvaneConfig"]["System"]["StateSlot"])' "$1" "$2"
}

zorv_demo_start "$program" "$work/demo.zorhard" 1
sleep 1
menu_session "$work/before.json"
# The first opening selected "Load game"; the Escape that closed the menu also went back a level,
# so this one opens on "System": Enter returns to "Load game", Up wraps to "System settings".
menu_session "$work/after.json" Return Up Return Right Right Up Up Right
changes=$(diff_configs "$work/before.json" "$work/after.json")
echo "changed in the menu:"
echo "$changes"
printf '%s\n' "$changes" | grep -q '^/ZorvaneConfig/System/StateSlot: 0 -> 2$' || zorv_fail "StateSlot did not step twice"
printf '%s\n' "$changes" | grep -q '^/ZorvaneConfig/System/KI/KI_PreserveCache: ' || zorv_fail "the KI setting did not change"
[ "$(printf '%s\n' "$changes" | wc -l)" -eq 2 ] || zorv_fail "other keys changed as well"
zorv_demo_stop

# After a restart both values are still there: an open-and-close saves them again.
zorv_demo_start "$program" "$work/demo.zorhard" 2
sleep 1
menu_session "$work/restarted.json"
[ "$(value_of "$work/restarted.json" slot)" = 2 ] || zorv_fail "StateSlot was not kept over the restart"
[ "$(value_of "$work/restarted.json" ki)" = "$(value_of "$work/after.json" ki)" ] ||
  zorv_fail "the KI setting was not kept over the restart"
echo "a setting changed in the menu is saved and survives a restart"

# A text row: the menu opens at the top level (the Escape that closed it went back a level) on
# "System"; four rows down is "Network", whose fifth row is the netplay name. Return opens the
# keyboard prompt with the name in it, k a y are typed after it and Return confirms; closing the
# menu saves the longer name.
look= # the kept window picture stays the one of the system settings
menu_session "$work/named.json" Down Down Down Down Return Down Down Down Down Return k a y Return
name=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ZorvaneConfig"]["Network"]["NetName"])' "$work/named.json")
echo "netplay name after typing: $name"
[ "$name" = "ZorPlayerkay" ] || zorv_fail "the typed netplay name was not saved"

# Exit in the menu ends the program with status 0. The menu opens on "Network" (the Escape that
# closed it went back a level): two rows down is Exit, the last one.
wait_menu hidden
tap Escape
wait_menu shown
tap Down
tap Down
tap Return
expect_exit_status_0
