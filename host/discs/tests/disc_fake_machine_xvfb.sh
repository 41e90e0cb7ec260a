#!/bin/sh
# A CUE sheet and its BIN handed to the real program on its command line, as a user opens a disc,
# on an X server (run under xvfb_session.sh) with the fake plug-ins and otherwise shipped settings. The
# fake machine in its disc mode logs a hash of the sectors it read: it must be the FNV-1a 64 of
# the BIN's first 16 sectors (the first track starts at the start of the file). A sheet whose BIN
# is missing must be refused with the reader's reason while the program keeps running. The empty
# tray, named on the command line, reaches the machine as a disc without sessions or tracks. A CDI
# image of the same disc reaches it with the same table of contents and sectors, and so does the
# .zorvimg that zorv_disc rips from the sheet.
# Usage: disc_fake_machine_xvfb.sh <program> <zorv_disc>
set -eu
. "$(dirname "$0")/../../../tests/shell/zorv_program.sh"
program=$1
zorv_disc=$2

zorv_work_begin
ZORV_WORK=$ZORV_TMP
discs="$ZORV_TMP/my discs"
mkdir -p "$discs"
# 40 sectors: a data track of 30 then an audio track of 10; the expected hash is printed.
want=$(python3 - "$discs" "$(dirname "$0")/../fuzz" <<'PY'
import sys
folder = sys.argv[1]
sys.path.insert(0, sys.argv[2])
import make_cdi_seeds
data = bytes((i * 7 + i // 2352) & 0xFF for i in range(40 * 2352))
open(folder + "/game.bin", "wb").write(data)
open(folder + "/game.cue", "w").write(
    'FILE "game.bin" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n'
    '  TRACK 02 AUDIO\r\n    INDEX 01 00:00:30\r\n')
open(folder + "/game.cdi", "wb").write(make_cdi_seeds.image(6, [[(150, 30, 0, 2), (180, 10, 0, 2)]], sectors=data))
open(folder + "/lost.cue", "w").write('FILE "lost.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n')
h = 0xCBF29CE484222325
for b in data[:16 * 2352]:
    h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
print("%016x" % h)
PY
)
config="$ZORV_TMP/disc.zorvcfg"
printf '{"ZorvaneConfig": {"VideoPlugin": "Zorvane_Video_Recording", "AudioPlugin": "Zorvane_Audio_Fake",
  "InputPlugin": "Zorvane_Input_Fake", "MachinePlugin": "Zorvane_Machine_Fake",
  "System": {"FAKE": {"FAKE_DiscMode": true}}}}\n' > "$config"

# run_until SHEET LOG TEXT: starts the program on SHEET and waits up to 30 s for TEXT in its log.
run_until() {
  XDG_DATA_HOME="$ZORV_TMP/data" XDG_CONFIG_HOME="$ZORV_TMP/config" XDG_RUNTIME_DIR="$ZORV_TMP/run" \
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$program" "$1" -cfgpathabs "$config" -conout > "$2" 2>&1 &
  ZORV_PID=$!
  _tries=0
  until grep -q "$3" "$2"; do
    zorv_is_running "$ZORV_PID" || zorv_fail "the program ended before logging '$3'"
    [ $_tries -lt 300 ] || zorv_fail "no '$3' in the log after 30 s"
    _tries=$((_tries + 1))
    sleep 0.1
  done
}

run_until "$discs/game.cue" "$ZORV_TMP/program1.log" "Fake machine: loaded a disc"
got=$(sed -n 's/.*Fake machine: loaded a disc, TOC [0-9a-f]*, sectors \([0-9a-f]*\).*/\1/p' "$ZORV_TMP/program1.log")
[ "$got" = "$want" ] || zorv_fail "sector hash $got, the BIN's first sectors hash to $want"
echo "ok: the machine read the BIN's first sectors ($got)"
cue_line=$(sed -n 's/.*Fake machine: loaded a disc, \(.*\)/\1/p' "$ZORV_TMP/program1.log")
zorv_demo_stop

run_until "$discs/game.cdi" "$ZORV_TMP/program4.log" "Fake machine: loaded a disc"
grep -q "loaded a disc, $cue_line" "$ZORV_TMP/program4.log" || zorv_fail "the CDI did not arrive as the CUE did ($cue_line)"
echo "ok: the CDI of the same disc arrives alike"
zorv_demo_stop

"$zorv_disc" rip "$discs/game.cue" "$discs/game.zorvimg" > /dev/null || zorv_fail "zorv_disc could not rip the sheet"
run_until "$discs/game.zorvimg" "$ZORV_TMP/program5.log" "Fake machine: loaded a disc"
grep -q "loaded a disc, $cue_line" "$ZORV_TMP/program5.log" || zorv_fail "the .zorvimg did not arrive as the CUE did ($cue_line)"
echo "ok: the .zorvimg ripped from the sheet arrives alike"
zorv_demo_stop

run_until "$discs/lost.cue" "$ZORV_TMP/program2.log" "Failed to open FILE"
sleep 1
zorv_is_running "$ZORV_PID" || zorv_fail "the program ended after refusing the sheet"
grep -q "Fake machine: loaded" "$ZORV_TMP/program2.log" && zorv_fail "a sheet without its BIN was loaded"
echo "ok: a sheet without its BIN is refused"
zorv_demo_stop

# No sessions, no tracks: the table of contents is two zero words and no sector is read.
empty=$(python3 -c '
h = 0xCBF29CE484222325
for b in bytes(8):
    h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
print("TOC %016x, sectors cbf29ce484222325" % h)')
run_until "*VirtualDisc_EmptyTray" "$ZORV_TMP/program3.log" "Fake machine: loaded a disc"
grep -q "loaded a disc, $empty" "$ZORV_TMP/program3.log" || zorv_fail "the empty tray did not arrive empty ($empty)"
echo "ok: the empty tray mounts"
zorv_demo_stop
