#!/bin/sh
# With "TouchUI" 1 the real program (shipped plug-ins, no arguments, under xvfb_session.sh) shows its menu
# with the on-screen menu buttons: the menu opens on a row below the root, which brings up "Back"
# at the top left, where tesseract reads it, while the same corner without the touch UI shows no
# such button. The touch window is kept for a person to look at.
# Usage: touch_buttons.sh <program> <kept screenshot>
PROGRAM=$1
KEPT=$2
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
. "$(dirname "$0")/frontend_start.sh"
zorv_work_begin
config="$(user_folder)/HarrowquillConfig.zorvcfg"

# corner_text <TouchUI>: the text tesseract reads in the window's top-left corner.
corner_text() {
  printf '{"ZorvaneConfig": {"Video": {"DisplayMode": 1, "DisplayWidth": 960, "DisplayHeight": 720}, "Input": {"TouchUI": %s}}}\n' \
    "$1" > "$config"
  start_without_arguments "$PROGRAM"
  zorv_wait_window_size 960 720 || fail "the window did not appear at 960x720"
  wid=$(xdotool search --onlyvisible --name '^Harrowquill$' | head -n 1)
  # The buttons fade in over 200 ms; the first frames may come a little after the map.
  sleep 1
  import -window "$wid" "$ZORV_TMP/window$1.png"
  # Inside the first button of the top column: 32 units from the left and 24 from the top of the
  # 480-unit UI (48 and 36 pixels here), 192 x 48 units in size; the crop leaves out its frame.
  convert "$ZORV_TMP/window$1.png" -crop 260x56+62+44 +repage -negate -resize 300% "$ZORV_TMP/corner$1.png"
  OMP_THREAD_LIMIT=1 timeout 30 tesseract "$ZORV_TMP/corner$1.png" - 2> /dev/null || true
  status=0
  zorv_stop_program "$ZORV_PID" || status=$?
  ZORV_PID=
  [ $status -eq 0 ] || fail "the program exited with status $status on SIGTERM"
}

touch=$(corner_text 1)
cp "$ZORV_TMP/window1.png" "$KEPT"
echo "with the touch UI the corner reads: $touch"
printf '%s\n' "$touch" | grep -qi 'back' || fail "no \"Back\" button at the top left with TouchUI 1"
plain=$(corner_text 0)
echo "without it the corner reads: $plain"
printf '%s\n' "$plain" | grep -qi 'back' && fail "a \"Back\" button shows without the touch UI"
echo "the touch menu buttons show with the touch UI"
