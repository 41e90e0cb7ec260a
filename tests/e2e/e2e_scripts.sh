#!/bin/sh
# A script module in the real program, as a user installs one: the module in the program's
# Scripts folder and its name in "ScriptsEnabled". The module logs the machine's start, counts 60
# frames and writes a file in its data folder; its setting is saved with the configuration and
# read back by the next run; a quick save keeps its counter and the quick load brings it back; a
# frame callback added in machine context runs with the frames shown, one added elsewhere never;
# in the second run the menu's script settings directory steps the setting, and the configuration
# the menu saves on closing holds the new value.
# The program's folder is a copy of the build's (the program linked in, the rest by links), so
# the test's Scripts folder is its own.
# Usage: e2e_scripts.sh <program> <demo image> <module container>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
. "$(dirname "$0")/e2e_menu_lib.sh"
program=$1
image=$2
module=$3

zorv_demo_work
work=$ZORV_DEMO_DIR
zorv_demo_setup "$work" ""
cp "$image" "$work/demo.zorhard"
config="$ZORV_USERDIR/HarrowquillConfig.zorvcfg"
sed -i 's/^{"ZorvaneConfig": {/{"ZorvaneConfig": {"ScriptsEnabled": ["e2e_counter"], /' "$config"
grep -q '"ScriptsEnabled": \["e2e_counter"\]' "$config" || zorv_fail "the test configuration has no ScriptsEnabled"

zorv_program_copy "$work/program" "$program"
cp "$module" "$work/program/Scripts/e2e_counter.zorvcvm"
run=$ZORV_PROGRAM_COPY

# wait_for_log LOG PATTERN WHAT: waits up to 20 s for a line matching PATTERN.
wait_for_log() {
  _tries=0
  until grep -q "$2" "$1"; do
    [ $_tries -lt 200 ] || zorv_fail "the log never showed $3"
    _tries=$((_tries + 1))
    sleep 0.1
  done
}

# press_until_logged KEY PATTERN FAILURE: presses KEY until the first run's log shows PATTERN (a
# press during start-up may not be taken), at most 5 times.
press_until_logged() {
  _presses=0
  until grep -q "$2" "$work/program1.log"; do
    [ $_presses -lt 5 ] || zorv_fail "$3"
    zorv_press "$1" 0.3
    sleep 0.5
    _presses=$((_presses + 1))
  done
}

zorv_demo_start "$run" "$work/demo.zorhard" 1
log1="$work/program1.log"
wait_for_log "$log1" 'e2e script: machine started, setting 5$' "the machine's start with the default setting"
wait_for_log "$log1" 'e2e script: 60 frames$' "60 frames"
data="$ZORV_USERDIR/ScriptData/e2e_frames.txt"
[ -f "$data" ] || zorv_fail "no file in the script data folder"
[ "$(cat "$data")" = "frames 60" ] || zorv_fail "the data file holds '$(cat "$data")'"
echo "ok: the start was logged, 60 frames passed and the data file holds what the script wrote"
wait_for_log "$log1" 'e2e script: frame callback ran with 7$' "the frame callback"
echo "ok: the frame callback ran"

# The quick save writes the counter into the state; more frames pass; the quick load brings the
# saved counter back.
press_until_logged "$ZORV_SAVE_KEY" 'e2e script: saved counter ' "the save key never reached the script"
saved=$(grep 'e2e script: saved counter ' "$log1" | tail -n 1 | sed 's/.*e2e script: saved counter //')
sleep 1
press_until_logged "$ZORV_LOAD_KEY" 'e2e script: loaded counter ' "the load key never reached the script"
loaded=$(grep 'e2e script: loaded counter ' "$log1" | head -n 1 | sed 's/.*e2e script: loaded counter //')
before=$(grep 'e2e script: counter before the load ' "$log1" | head -n 1 | sed 's/.*e2e script: counter before the load //')
[ "$loaded" = "$saved" ] || zorv_fail "the load restored counter $loaded, the save kept $saved"
[ "$before" -gt "$saved" ] || zorv_fail "the counter was $before before the load, not past the saved $saved"
echo "ok: the load restored the counter $saved (it had reached $before)"
zorv_demo_stop
! grep -q 'outside machine context ran' "$log1" || zorv_fail "a frame callback added outside machine context ran"

grep -q '"Starts": 6' "$config" || zorv_fail "the configuration does not hold the script's setting: $(grep -A3 "\"ScriptSettings\"" "$config" || true)"
zorv_demo_start "$run" "$work/demo.zorhard" 2
wait_for_log "$work/program2.log" 'e2e script: machine started, setting 6$' "the saved setting in the next run"
echo "ok: the script's setting was saved and read back"
# The module left 7 and gave its setting no limits or step: stepped right in the menu, the value
# passes the maximum of 0 and wraps to the minimum, 0.
menu_session "$work/stepped.json" Up Up Return Right
grep -q '"Starts": 0' "$work/stepped.json" ||
  zorv_fail "the menu did not step the script's setting: $(grep -A3 '"ScriptSettings"' "$work/stepped.json" || true)"
zorv_demo_stop
echo "ok: the script settings directory stepped the setting and the configuration kept it"
echo "scripts run end to end"
