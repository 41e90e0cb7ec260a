#!/bin/sh
# The menu's selected row and the notice panel in the real program with its shipped plug-ins and
# display mode (a borderless window over the 1280 x 1024 screen of xvfb_session.sh), driven with
# xdotool:
# - Started with a content path that names nothing, the menu opens with a two-line notice. Its
#   lines stay out of the input-help footer in the bottom-right corner: the footer's text pixels
#   are the same while the notice shows as after it has gone.
# - System > Script modules, with no module installed, says so in a notice when accepted.
# - Video > "Display mode" and "Disable screensaver", selected and so drawn large, end inside the
#   screen: the rightmost columns of the selected row's band hold no text pixels, while its value
#   is drawn. Again in an 800 x 600 window.
# Usage: e2e_menu_fit.sh <program> [window picture.png]
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
. "$(dirname "$0")/e2e_menu_lib.sh"
program=$1
look=${2:-}

zorv_work_begin
work=$ZORV_TMP/fit
mkdir "$work"
zorv_demo_setup "$work"

shot() {
  import -window "$ZORV_WID" "$work/shot.png" 2> /dev/null || zorv_fail "no picture of the window"
  _size=$(identify -format '%w %h' "$work/shot.png")
  W=${_size% *}
  H=${_size#* }
}

# text_pixels X Y WIDTH HEIGHT (fractions of the window in thousandths): how many pixels of that
# part of the last shot are text (white or yellow: red and green both bright; the backdrop is red).
text_pixels() {
  convert "$work/shot.png" -crop "$(($3 * W / 1000))x$(($4 * H / 1000))+$(($1 * W / 1000))+$(($2 * H / 1000))" +repage \
    -fx '(r > 0.6 && g > 0.6) ? 1 : 0' -format '%[fx:round(mean * w * h)]' info:
}

# text_mask X Y WIDTH HEIGHT FILE: the text pixels of that part (as text_pixels) as a picture.
text_mask() {
  convert "$work/shot.png" -crop "$(($3 * W / 1000))x$(($4 * H / 1000))+$(($1 * W / 1000))+$(($2 * H / 1000))" +repage \
    -fx '(r > 0.6 && g > 0.6) ? 1 : 0' "$5"
}

# wait_for WHAT COMMAND...: polls (every 0.2 s, 15 s at most) until the command succeeds.
wait_for() {
  _what=$1
  shift
  _tries=0
  until "$@"; do
    [ $_tries -lt 75 ] || zorv_fail "$_what"
    zorv_is_running "$ZORV_PID" || zorv_fail "the program ended"
    _tries=$((_tries + 1))
    sleep 0.2
  done
}

# The notice's text in the left part of the bottom quarter (the footer is further right).
notice_shown() { shot; [ "$(text_pixels 0 750 550 250)" -gt 300 ]; }
notice_gone() { shot; [ "$(text_pixels 0 750 550 250)" -lt 20 ]; }

# The selected row's band: the camera keeps the selected row 150 units down the 480-unit UI.
# Settled when the band's text pixels are the same in two pictures 0.3 s apart.
row_settled() {
  shot
  text_mask 0 290 1000 130 "$work/band1.png"
  sleep 0.3
  shot
  text_mask 0 290 1000 130 "$work/band2.png"
  _moved=$(compare -metric AE "$work/band1.png" "$work/band2.png" null: 2>&1 || true)
  [ "${_moved%%.*}" -eq 0 ] && [ "$(text_pixels 500 290 500 130)" -gt 200 ]
}

# check_row NAME: once the row has settled, its band's rightmost columns (6 of the 480 units'
# height, about the 8-unit margin the row keeps) hold no text.
check_row() {
  wait_for "the selected row never settled ($1)" row_settled
  _edge=$(text_pixels $((1000 - 6 * 1000 * H / 480 / W)) 290 $((6 * 1000 * H / 480 / W)) 130)
  echo "$1 at ${W}x${H}: $_edge text pixels in the rightmost columns"
  if [ -n "$look" ]; then cp "$work/shot.png" "$look"; fi
  [ "$_edge" -eq 0 ] || zorv_fail "the selected row runs off the right edge ($1 at ${W}x${H})"
}

# Video > Display mode, then four rows down to Disable screensaver. The menu opens on
# System > Load game: back a level, one down to Video, into it.
walk_video_rows() {
  tap BackSpace
  tap Down
  tap Return
  check_row "Display mode"
  tap Down
  tap Down
  tap Down
  tap Down
  check_row "Disable screensaver"
}

zorv_demo_start "$program" /nonexistent/game.zorhard 1
wait_for "the notice about the missing file never showed" notice_shown
text_mask 690 930 310 70 "$work/footer_notice.png"
cp "$work/shot.png" "$work/with_notice.png"
wait_for "the notice never went" notice_gone
text_mask 690 930 310 70 "$work/footer_alone.png"
covered=$(compare -metric AE "$work/footer_notice.png" "$work/footer_alone.png" null: 2>&1 || true)
echo "footer pixels that differ while the notice shows: $covered"
[ "${covered%%.*}" -le 10 ] || zorv_fail "the notice is drawn over the input-help footer"

# System > Script modules with no module installed: accept says so in a notice. The menu is on
# System > Load game; the next row is Script modules (no recent files yet).
tap Down
tap Return
wait_for "accept on an empty Script modules list showed no notice" notice_shown
convert "$work/shot.png" -crop "$((W * 700 / 1000))x$((H * 250 / 1000))+0+$((H * 750 / 1000))" +repage -negate \
  -resize 200% "$work/notice_ocr.png"
# One OCR thread: tesseract's thread pool can stall on a loaded machine with many cores.
read=$(OMP_THREAD_LIMIT=1 timeout 30 tesseract "$work/notice_ocr.png" - 2> /dev/null || true)
echo "notice reads: $read"
printf '%s\n' "$read" | grep -qi 'no script modules' || zorv_fail "the notice does not say that no module is installed"

walk_video_rows
zorv_demo_stop

# A small window: the shipped settings but a window of 800 x 600.
python3 - "$ZORV_USERDIR/HarrowquillConfig.zorvcfg" << 'PY'
import json, sys
with open(sys.argv[1]) as f:
    config = json.load(f)
config["ZorvaneConfig"]["Video"] = {"DisplayMode": 1, "DisplayWidth": 800, "DisplayHeight": 600}
with open(sys.argv[1], "w") as f:
    json.dump(config, f)
PY
look=
zorv_demo_start "$program" /nonexistent/game.zorhard 2
zorv_wait_window_size 800 600 || zorv_fail "the window did not appear at 800x600"
wait_for "the menu never showed" notice_shown
walk_video_rows
zorv_demo_stop
echo "the selected row fits the screen and the notice keeps above the footer"
