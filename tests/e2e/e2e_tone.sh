#!/bin/sh
# The demo's tone end to end: the real program with its shipped settings on the demo image, on an
# X server (run under xvfb_session.sh). The tone key (S, player 1's button 1) makes the game send the
# sound board its tone command; SDL's disk audio driver records what the program plays, and an
# outside tool (sox) finds the tone's frequency and level in the recording. The quiet key (D)
# must silence it again.
# Usage: e2e_tone.sh <program> <demo image> <zorv_e2e_expected> <tone_check.py>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
expected=$3
check=$4
command -v sox > /dev/null || { echo "sox is missing: nothing to measure the tone with" >&2; exit 1; }

work=$(mktemp -d)
cleanup() {
  if [ -n "$ZORV_PID" ]; then
    zorv_stop_program "$ZORV_PID" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
ZORV_DEMO_RUNAHEAD=shipped zorv_demo_setup "$work" ""
cp "$image" "$work/demo.zorhard"

# The start helper runs the program with the dummy audio driver; this wrapper, which replaces
# itself with the program, gives it the disk driver instead. The driver writes interleaved
# 16-bit stereo at the output rate the host opens (48,000 Hz) in real time.
recording=$work/played.raw
cat > "$work/with_disk_audio.sh" << WRAPPER
#!/bin/sh
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='$recording' exec '$program' "\$@"
WRAPPER
chmod +x "$work/with_disk_audio.sh"

# wait_recorded SECONDS: until the driver has written that much more sound (it writes in real
# time; 30 s at most).
wait_recorded() {
  _target=$(($(stat -c %s "$recording") + $1 * 48000 * 4))
  _tries=0
  while [ "$(stat -c %s "$recording")" -lt $_target ] && [ $_tries -lt 300 ]; do
    sleep 0.1
    _tries=$((_tries + 1))
  done
}

zorv_demo_start "$work/with_disk_audio.sh" "$work/demo.zorhard" 1
zorv_expect_picture "$expected" 1
[ -s "$recording" ] || zorv_fail "the disk audio driver wrote nothing"
# The frame where the press is seen: bytes written so far are before it.
quiet_bytes=$(stat -c %s "$recording")
zorv_press s 0.3
wait_recorded 3
tone_end_bytes=$(stat -c %s "$recording")
zorv_press d 0.3
wait_recorded 3
# The sound keys leave the picture alone.
zorv_expect_picture "$expected" 1
zorv_demo_stop

python3 "$check" "$recording" 48000 "$quiet_bytes" "$tone_end_bytes" 488.28 || zorv_fail "the tone check failed"
echo "the demo's tone comes out of the program"
