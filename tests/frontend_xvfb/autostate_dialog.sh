#!/bin/sh
# An automatic-state file in the user data folder with "PreserveState" on: the real program started
# with no arguments (run under xvfb_session.sh) opens its menu with the yes/no dialog over it; tesseract
# reads the prompt in the middle of the window, Escape answers it, the dialog goes and the file is
# deleted. The window with the dialog is kept for a person to look at.
# Usage: autostate_dialog.sh <program> <kept screenshot>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
. "$(dirname "$0")/frontend_start.sh"
program=$1
kept=$2

zorv_work_begin
userdir="$ZORV_TMP/data/Harrowquill"
mkdir -m 700 "$userdir"
printf '{"ZorvaneConfig": {"Video": {"DisplayMode": 1, "DisplayWidth": 960, "DisplayHeight": 720}, "DevMode": {"PreserveState": 1}}}\n' \
  > "$userdir/HarrowquillConfig.zorvcfg"
printf 'state' > "$userdir/_zorv_auto_state.zorvauto"
start_without_arguments "$program"

ocr_middle() {
  convert "$1" -crop 960x240+0+240 +repage -negate -resize 200% "$ZORV_TMP/middle_ocr.png"
  OMP_THREAD_LIMIT=1 timeout 30 tesseract "$ZORV_TMP/middle_ocr.png" - 2> /dev/null || true
}

zorv_wait_window_size 960 720 || fail "the window did not appear at 960x720"
wid=$(xdotool search --onlyvisible --name '^Harrowquill$' | head -n 1)
timeout 10 xdotool windowfocus --sync "$wid" || fail "the window did not take the focus"
sleep 1
import -window "$wid" "$ZORV_TMP/dialog.png"
cp "$ZORV_TMP/dialog.png" "$kept"
text=$(ocr_middle "$ZORV_TMP/dialog.png")
echo "dialog reads: $text"
printf '%s\n' "$text" | grep -qi 'automatic save state' || fail "tesseract did not read the prompt"

zorv_press Escape 0.2
sleep 0.5
[ ! -e "$userdir/_zorv_auto_state.zorvauto" ] || fail "Escape did not delete the automatic-state file"
import -window "$wid" "$ZORV_TMP/after.png"
text=$(ocr_middle "$ZORV_TMP/after.png")
if printf '%s\n' "$text" | grep -qi 'automatic save state'; then
  fail "the dialog is still shown after Escape"
fi

status=0
zorv_stop_program "$ZORV_PID" || status=$?
ZORV_PID=
[ $status -eq 0 ] || fail "the program exited with status $status on SIGTERM"
echo "the automatic-state dialog shows, and Escape removes it with its file"
