#!/bin/sh
# A script reads the running game through the machine: the module's frame-start handler (event 3)
# turns the guest address of the demo game's view, taken here from the game's symbol table, into
# a memory offset and copies the marker's cell out with the KI machine's script commands, and logs
# it. The first cell it logs is the game's start cell; a press of Right moves it one column.
# Usage: e2e_script_marker.sh <program> <demo image> <module container> <game ELF> <nm>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
module=$3
game_elf=$4
nm=$5

# The start cell the game puts its marker on.
start_col=9
start_row=5

address=$("$nm" "$game_elf" | awk '$3 == "E2E_View" { print $1 }')
[ -n "$address" ] || { echo "FAILED: no E2E_View in $game_elf" >&2; exit 1; }

zorv_demo_work
work=$ZORV_DEMO_DIR
zorv_demo_setup "$work" ""
cp "$image" "$work/demo.zorhard"
config="$ZORV_USERDIR/HarrowquillConfig.zorvcfg"
sed -i 's/^{"ZorvaneConfig": {/{"ZorvaneConfig": {"ScriptsEnabled": ["e2e_marker"], /' "$config"
mkdir -p "$ZORV_USERDIR/ScriptData"
printf '%s\n' "$address" > "$ZORV_USERDIR/ScriptData/e2e_marker.txt"

zorv_program_copy "$work/program" "$program"
cp "$module" "$work/program/Scripts/e2e_marker.zorvcvm"
zorv_demo_start "$ZORV_PROGRAM_COPY" "$work/demo.zorhard" 1
log="$work/program1.log"
zorv_wait_log "$log" "e2e marker: column $start_col row $start_row" 30
! grep -q 'e2e marker: no view address' "$log" || zorv_fail "the module found no address file"
echo "ok: the frame event read the start cell ($start_col, $start_row) at 0x$address"

# A press the game does not take yet (start-up) is tried again, at most five times; one press
# moves the marker one column, so the next logged cell is the neighbour.
moved="e2e marker: column $((start_col + 1)) row $start_row"
_presses=0
until grep -qF "$moved" "$log"; do
  [ $_presses -lt 5 ] || zorv_fail "Right never moved the logged cell"
  zorv_press Right 0.3
  sleep 0.5
  _presses=$((_presses + 1))
done
after=$(grep 'e2e marker: column' "$log" | tail -n 1 | sed 's/.*e2e marker:/e2e marker:/')
[ "$after" = "$moved" ] || zorv_fail "after the press the script logged '$after'"
zorv_demo_stop
! grep -q "e2e marker: column $((start_col + 2))" "$log" || zorv_fail "one press moved the cell twice"
echo "ok: Right moved the logged cell to column $((start_col + 1))"
echo "a frame event script reads the marker cell end to end"
