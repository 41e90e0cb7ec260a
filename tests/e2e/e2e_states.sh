#!/bin/sh
# Save states end to end on the demo image, as a user meets them: the quick save key writes the
# slot's state file, the quick load key brings back exactly that moment (the next screenshot is
# byte-identical to the one taken when it was saved), in this run and the next; a damaged slot
# file is refused with its reason in the log and changes nothing. Then the saved state and an
# input stream written by movie_stream.py make a movie, which "-playmovie -playbackexit" plays to
# its end before the program exits by itself with a screenshot of the last frame.
# Usage: e2e_states.sh <program> <demo image> <zorv_e2e_expected>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
expected=$3

work=$(mktemp -d)
cleanup() {
  if [ -n "$ZORV_PID" ]; then
    zorv_stop_program "$ZORV_PID" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
zorv_demo_setup "$work" ""
cp "$image" "$work/demo.zorhard"
here=$(dirname "$0")

# wait_notice PATTERN MESSAGE: waits (20 s at most) until the first run's log has a line matching
# PATTERN; fails with MESSAGE otherwise.
wait_notice() {
  _waits=0
  until grep -q "$1" "$ZORV_WORK/program1.log"; do
    [ $_waits -lt 200 ] || zorv_fail "$2"
    _waits=$((_waits + 1))
    sleep 0.1
  done
}

# slot_file: the path of slot 0's state file (per-game names are the default).
slot_file() {
  ls "$ZORV_USERDIR"/game*_state000.zorvstate 2> /dev/null | head -n 1
}

# press_until_saved: presses the save key until the slot file changes (a press during start-up
# may not be taken); prints the file's path.
press_until_saved() {
  _before=$(slot_file)
  _before_sum=
  [ -z "$_before" ] || _before_sum=$(md5sum < "$_before")
  _presses=0
  while [ $_presses -lt 5 ]; do
    zorv_press "$ZORV_SAVE_KEY" 0.3
    _tries=0
    while [ $_tries -lt 20 ]; do
      _now=$(slot_file)
      if [ -n "$_now" ] && [ "$(md5sum < "$_now")" != "$_before_sum" ]; then
        echo "$_now"
        return 0
      fi
      _tries=$((_tries + 1))
      sleep 0.1
    done
    _presses=$((_presses + 1))
  done
  zorv_fail "the save key wrote no slot file"
}

zorv_demo_start "$program" "$work/demo.zorhard" 1
zorv_expect_picture "$expected" 1
zorv_press Right 0.3
zorv_press Right 0.3
zorv_expect_picture "$expected" 1 right right
saved_shot="$work/saved.tga"
cp "$_zorv_shot" "$saved_shot"
state=$(press_until_saved)
cp "$state" "$work/saved.zorvstate"
echo "ok: saved $state"
# The notices of the save and of the screenshots went through the front end, which logs each; the
# save's may follow its file by a while on a loaded machine.
wait_notice 'Notify: \[[0-9:]*\] State saved to slot' "the log has no notice of the save"
wait_notice 'Notify: \[[0-9:]*\] Screenshot saved:' "the log has no notice of the screenshot"

zorv_press Down 0.3
zorv_press Left 0.3
zorv_expect_picture "$expected" 1 right right down left

zorv_press "$ZORV_LOAD_KEY" 0.3
zorv_expect_picture "$expected" 1 right right
cmp "$_zorv_shot" "$saved_shot" || zorv_fail "the picture after loading differs from the one saved"
echo "ok: the load brought back the saved picture"
zorv_demo_stop

# The next run: the state still loads.
zorv_demo_start "$program" "$work/demo.zorhard" 2
zorv_expect_picture "$expected" 2
zorv_press "$ZORV_LOAD_KEY" 0.3
zorv_expect_picture "$expected" 1 right right
cmp "$_zorv_shot" "$saved_shot" || zorv_fail "the picture after a restart and a load differs from the one saved"
echo "ok: a restart and a load give the saved picture"

# A truncated slot file: the load changes nothing and the log says why. The picture is looked at
# once the refusal is logged, so a load that went ahead anyway would already show.
head -c 200 "$state" > "$work/cut" && mv "$work/cut" "$state"
zorv_press Down 0.3
zorv_expect_picture "$expected" 1 right right down
zorv_press "$ZORV_LOAD_KEY" 0.3
zorv_wait_log "$ZORV_WORK/program2.log" "refused: damaged"
zorv_expect_picture "$expected" 1 right right down
[ "$(wc -c < "$state")" -eq 200 ] || zorv_fail "the refused slot file was changed"
echo "ok: a truncated slot file is refused"
zorv_demo_stop

# The movie: the saved state, then Down and Left pressed by the recorded input (board elements
# 6 and 7: button bits 0x40 and 0x80), each held for several frames and let go.
movie=$(echo "$state" | sed 's/_state000\.zorvstate$/_recording000.zorvmovie/')
python3 "$here/movie_stream.py" "$work/stream" 180 20:40 20 20:80 60
cat "$work/saved.zorvstate" "$work/stream" > "$movie"
find "$ZORV_USERDIR" -maxdepth 1 -name 'game*_screen*.tga' -delete
zorv_demo_start "$program" "$work/demo.zorhard" 3 -playmovie -playbackexit
waited=0
while zorv_is_running "$ZORV_PID" && [ $waited -lt 900 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
zorv_is_running "$ZORV_PID" && zorv_fail "the program did not exit after the movie"
status=0
wait "$ZORV_PID" || status=$?
ZORV_PID=
[ $status -eq 0 ] || zorv_fail "the program exited with status $status after the movie"
last=$(ls -t "$ZORV_USERDIR"/game*_screen*.tga | head -n 1)
[ -n "$last" ] || zorv_fail "no screenshot at the end of the movie"
"$expected" compare "$last" 1 right right down left || zorv_fail "the movie's last picture is not the expected one"
echo "ok: the movie played to its end and the program exited"
echo "save states run end to end"
