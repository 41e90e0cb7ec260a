#!/bin/sh
# Started with no arguments at all, the real program (shipped plug-ins and settings, run under
# xvfb_session.sh) opens its menu and shows "Harrowquill version ..." in the notification panel at the
# bottom left: the panel's pixels differ from the menu background above it and tesseract reads
# "version" there. (Any argument marks the first screen as already started, so no notice shows;
# that is also why no option turns the log on here.) The window is kept for a person to look at.
# Usage: version_notice.sh <program> <kept screenshot>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
. "$(dirname "$0")/frontend_start.sh"
program=$1
kept=$2

zorv_work_begin
# A window of 960 x 720 (the shipped display mode would cover the screen); the file sits where the
# program looks for its configuration, so no option is needed.
mkdir -m 700 "$ZORV_TMP/data/Harrowquill"
printf '{"ZorvaneConfig": {"Video": {"DisplayMode": 1, "DisplayWidth": 960, "DisplayHeight": 720}}}\n' \
  > "$ZORV_TMP/data/Harrowquill/HarrowquillConfig.zorvcfg"
start_without_arguments "$program"

zorv_wait_window_size 960 720 || fail "the window did not appear at 960x720"
wid=$(xdotool search --onlyvisible --name '^Harrowquill$' | head -n 1)
# The notice fades in over 200 ms and stays 3 s; the first frames may come a little after the map.
sleep 1
import -window "$wid" "$ZORV_TMP/window.png"
cp "$ZORV_TMP/window.png" "$kept"

# The panel: the bottom of the 480-unit-high UI (the panel sits above the menu's input-help
# footer there), against a band of the same size mid-screen.
width=960
height=720
band=$((height / 6))
convert "$ZORV_TMP/window.png" -crop "$((width * 3 / 4))x${band}+0+$((height - band))" +repage "$ZORV_TMP/panel.png"
convert "$ZORV_TMP/window.png" -crop "$((width * 3 / 4))x${band}+0+$((height / 2))" +repage "$ZORV_TMP/above.png"
differ=$(compare -metric AE "$ZORV_TMP/panel.png" "$ZORV_TMP/above.png" null: 2>&1 || true)
[ "${differ%%.*}" -gt $((width * band / 20)) ] || fail "the notice area looks like the background ($differ pixels differ)"
# White text on a dark panel: inverted and enlarged for the OCR.
convert "$ZORV_TMP/panel.png" -negate -resize 300% "$ZORV_TMP/panel_ocr.png"
# One OCR thread: tesseract's thread pool can stall on a loaded machine with many cores.
text=$(OMP_THREAD_LIMIT=1 timeout 30 tesseract "$ZORV_TMP/panel_ocr.png" - 2> /dev/null || true)
echo "panel reads: $text"
printf '%s\n' "$text" | grep -qi 'version' || fail "tesseract did not read \"version\" in the panel"

status=0
zorv_stop_program "$ZORV_PID" || status=$?
ZORV_PID=
[ $status -eq 0 ] || fail "the program exited with status $status on SIGTERM"
echo "the version notice shows in the bottom-left panel"
