#!/bin/sh
# The menu in the real program with its real plug-ins on the demo image, on an X server (run under
# xvfb-run), driven with xdotool as a user drives it: the menu hot key (Escape by default) opens
# the menu, Enter and Up reach the system settings, Right twice steps StateSlot, Up twice reaches a setting of the
# KI machine's own (KI_PreserveCache) and Right steps it, the hot key closes the menu. The saved
# configuration must differ from the one an earlier open-and-close saved in exactly those two
# keys, and after a restart another open-and-close saves both values again. Then Exit in the
# menu ends the program with status 0.
# Usage: e2e_menu.sh <program> <demo image> [window picture.png]
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
look=${3:-}

# A fresh folder, removed (with the program stopped) when the script ends.
zorv_work_begin
work=$ZORV_TMP/demo
mkdir "$work"
zorv_demo_setup "$work"
cp "$image" "$work/demo.zorhard"
config="$ZORV_USERDIR/HarrowquillConfig.zorvcfg"

# A key held for a few frames (input is sampled once per frame), shorter than the key repeat.
tap() {
  zorv_press "$1" 0.25
}

# The open menu darkens the game's picture: the window's mean grey level tells whether it shows.
window_is_dark() {
  import -window "$ZORV_WID" "$work/probe.png" 2> /dev/null || return 1
  _mean=$(convert "$work/probe.png" -colorspace Gray -format '%[fx:mean]' info:)
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < 0.2 else 1)' "$_mean"
}

# wait_menu shown|hidden: waits (10 s at most) until the menu is in that state.
wait_menu() {
  _tries=0
  while :; do
    if window_is_dark; then _state=shown; else _state=hidden; fi
    [ "$_state" != "$1" ] || return 0
    [ $_tries -lt 50 ] || zorv_fail "the menu was never $1"
    zorv_is_running "$ZORV_PID" || zorv_fail "the program ended"
    _tries=$((_tries + 1))
    sleep 0.2
  done
}

# menu_session COPY KEYS...: opens the menu with its hot key, taps the keys, closes it with the hot
# key and waits until the configuration saved on closing differs from the file before (5 s at
# most), then keeps a copy.
menu_session() {
  _copy=$1
  shift
  _before=$(stat -c %Y.%s "$config" 2> /dev/null || echo none)
  sleep 1.1 # the file's time stamp has whole seconds
  wait_menu hidden
  tap Escape
  wait_menu shown
  for _key in "$@"; do
    tap "$_key"
  done
  if [ -n "$look" ] && [ $# -gt 0 ]; then
    import -window "$ZORV_WID" "$look" && echo "window picture: $look"
  fi
  zorv_is_running "$ZORV_PID" || zorv_fail "the program ended while the menu was open"
  tap Escape
  wait_menu hidden
  _tries=0
  while [ "$(stat -c %Y.%s "$config" 2> /dev/null || echo none)" = "$_before" ]; do
    [ $_tries -lt 50 ] || zorv_fail "the configuration was not saved when the menu closed"
    zorv_is_running "$ZORV_PID" || zorv_fail "the program ended"
    _tries=$((_tries + 1))
    sleep 0.1
  done
  sleep 0.3
  cp "$config" "$_copy"
}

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

# Exit in the menu ends the program with status 0. The menu opens at the top level (the Escape
# that closed it went back a level), on its first row: Up wraps to Exit, the last one.
wait_menu hidden
tap Escape
wait_menu shown
tap Up
tap Return
_tries=0
while zorv_is_running "$ZORV_PID"; do
  [ $_tries -lt 100 ] || zorv_fail "the program did not end after Exit"
  _tries=$((_tries + 1))
  sleep 0.1
done
_status=0
wait "$ZORV_PID" || _status=$?
ZORV_PID=
[ $_status -eq 0 ] || zorv_fail "the program ended with status $_status after Exit"
echo "Exit in the menu ends the program with status 0"
