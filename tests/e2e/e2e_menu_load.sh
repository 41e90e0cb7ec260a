#!/bin/sh
# Loading content from the menu in the real program with the shipped defaults, on an X server
# (run under xvfb_session.sh), driven with xdotool: the program starts without content, the menu's Load
# row opens the list at ROMPath, the user walks into a sub-folder and picks the demo image, and the
# demo's first screen appears (compared exactly with zorv_e2e_expected). The folder becomes ROMPath
# and the image the newest recent file in the saved configuration; after a restart without
# content the Recent row loads the image again.
# Usage: e2e_menu_load.sh <program> <demo image> <zorv_e2e_expected>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
expected=$3

zorv_work_begin
work=$ZORV_TMP/load
mkdir "$work"
zorv_demo_setup "$work"
games=$work/games
mkdir -p "$games/sub"
cp "$image" "$games/sub/demo.zorhard"
config="$ZORV_USERDIR/HarrowquillConfig.zorvcfg"
# ROMPath is a root-level key: the list opens there.
python3 - "$config" "$games" << 'PY'
import json, sys
path, games = sys.argv[1:3]
config = json.load(open(path))
config["ZorvaneConfig"]["ROMPath"] = games
json.dump(config, open(path, "w"))
PY

tap() {
  zorv_press "$1" 0.25
}

# setting KEY: prints a root-level key of the saved configuration as JSON.
setting() {
  python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["ZorvaneConfig"].get(sys.argv[2])))' \
    "$config" "$1"
}

# wait_saved KEY VALUE: waits (10 s at most) until the configuration holds VALUE (JSON) for KEY.
wait_saved() {
  _tries=0
  while [ "$(setting "$1" 2> /dev/null || echo none)" != "$2" ]; do
    [ $_tries -lt 100 ] || zorv_fail "$1 is $(setting "$1" 2> /dev/null || echo unreadable), expected $2"
    zorv_is_running "$ZORV_PID" || zorv_fail "the program ended"
    _tries=$((_tries + 1))
    sleep 0.1
  done
}

# Without content the menu is open on "Load game". Return opens the list at ROMPath on its first
# row, "..": Down reaches the folder "sub", Return enters it, Down reaches the image, Return
# loads it.
zorv_demo_start "$program" - 1
sleep 2
tap Return
sleep 1
tap Down
tap Return
sleep 1
tap Down
tap Return
zorv_expect_picture "$expected" 1
wait_saved ROMPath "\"$games/sub\""
wait_saved RecentFiles "[\"$games/sub/demo.zorhard\"]"
echo "the demo image picked in the menu runs; ROMPath and the recent files are saved"
zorv_demo_stop

# After a restart without content: Down reaches "Recent", Return opens its list (the clear row,
# then the newest file, which is selected), Return loads it.
zorv_demo_start "$program" - 2
sleep 2
tap Down
tap Return
sleep 1
tap Return
zorv_expect_picture "$expected" 2
zorv_demo_stop
echo "the recent file loads again"
