#!/bin/sh
# Two real programs on the KI e2e image under one X server (run under xvfb_session.sh), with the
# shipped plug-ins and the shipped netplay settings (state sync with rollback): a host, and a
# client that joins through the test relay (UDP: 10% loss each way, 100 ms delay, 20 ms jitter, 5%
# reordering, 2% duplication). Once the client has the host's state, each window gets arrow
# presses of its own. The two programs' screenshots must settle on byte-identical pictures before
# the presses and after the last one (20 s at most each), the host's presses must have changed its
# picture, and neither log may report a possible desync.
# Usage: e2e_netplay_ki.sh <program> <e2e image> <zorv_net_relay>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
relay=$3

work=$(mktemp -d)
port=$((20000 + $$ % 20000))
ZORV_PIDS=
relay_pid=
trap 'zorv_stop_programs; [ -z "$relay_pid" ] || kill "$relay_pid" 2> /dev/null || true; rm -rf "$work"' EXIT
cp "$image" "$work/e2e.zorhard"

# start NAME PORT ARGS...: the program on the image with its own folders (the screenshot key on P),
# its log in program-NAME.log; NAME_pid is its process id.
start() {
  _name=$1
  _port=$2
  shift 2
  zorv_demo_setup "$work/$_name"
  XDG_DATA_HOME=$work/$_name/data XDG_CONFIG_HOME=$work/$_name/config XDG_RUNTIME_DIR=$work/$_name/run \
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ZORV_REPORT_KEYS=1 "$program" "$work/e2e.zorhard" -conout -netport "$_port" "$@" \
    > "$work/program-$_name.log" 2>&1 &
  ZORV_PIDS="$ZORV_PIDS $!"
  eval "${_name}_pid=$!"
  # zorv_fail shows the end of every log in this folder.
  ZORV_WORK=$work
}

wait_log() {
  zorv_wait_log "$work/program-$1.log" "$2" 60
}

# window NAME: the id of NAME's shown main window (20 s at most).
window() {
  eval "_pid=\$${1}_pid"
  _tries=0
  until _wid=$(xdotool search --all --onlyvisible --pid "$_pid" --name '^Harrowquill$' 2> /dev/null | head -n 1) &&
    [ -n "$_wid" ]; do
    zorv_is_running "$_pid" || zorv_fail "$1 ended before showing its window"
    [ $_tries -lt 200 ] || zorv_fail "$1 showed no window in 20 s"
    _tries=$((_tries + 1))
    sleep 0.1
  done
  echo "$_wid"
}

# focus NAME: gives NAME's window the keyboard focus (a program reads keys only then) and points
# the screenshot and press helpers at NAME.
focus() {
  eval "ZORV_PID=\$${1}_pid"
  ZORV_USERDIR=$work/$1/data/Harrowquill
  ZORV_KEYLOG=$work/program-$1.log
  timeout 10 xdotool windowfocus --sync "$(window "$1")" || zorv_fail "$1's window did not take the focus"
}

# shot NAME COPY: a screenshot of NAME's window, copied to COPY.
shot() {
  focus "$1"
  _file=$(zorv_screenshot) || zorv_fail "no screenshot from $1"
  cp "$_file" "$2"
}

start host "$port" -netlisten
wait_log host "Hosting a netplay session on port $port"
# shellcheck disable=SC2086 # the fault options are separate words
"$relay" --udp --loss=0.1 --delay=100 --jitter=20 --reorder=0.05 --duplicate=0.02 --to=127.0.0.1:$port --listen=0 \
  --seed=5 --idle-exit=3000 --max-seconds=300 > "$work/relay.log" 2>&1 &
relay_pid=$!
zorv_wait_log "$work/relay.log" "ready " 20
relay_port=$(sed -n 's/^ready \([0-9]*\)$/\1/p' "$work/relay.log")
start client "$relay_port" -netconnect 127.0.0.1
wait_log client "Connected to 127.0.0.1:$relay_port"
wait_log client "Game state transfer finished."
echo "the client joined through the lossy relay"

# same_pictures NAME WHEN: waits (20 s at most) until both programs' screenshots, kept as
# host-NAME.tga and client-NAME.tga, are equal; fails naming WHEN.
same_pictures() {
  _tries=0
  until shot host "$work/host-$1.tga" && shot client "$work/client-$1.tga" &&
    cmp -s "$work/host-$1.tga" "$work/client-$1.tga"; do
    [ $_tries -lt 20 ] || zorv_fail "the two programs' screenshots differ $2"
    _tries=$((_tries + 1))
    sleep 1
  done
}

# After the state transfer, before any press, both settle on the same picture: the client shows
# the host's moment only once it has applied the state and run on to a frame the host has shown,
# which a loaded machine can hold up for a few seconds.
same_pictures before "after the state transfer"
echo "both windows show the same picture after the state transfer"

focus host
zorv_press Right 0.3
focus client
zorv_press Down 0.3
# The host's last press is held until its own picture moves: behind the lossy link a frame can
# wait seconds for the other player's input, and a short press that falls inside such a wait is
# never seen by any frame.
focus host
xdotool keydown Right
_tries=0
while shot host "$work/host-after.tga"; cmp -s "$work/host-after.tga" "$work/host-before.tga"; do
  if [ $_tries -ge 40 ]; then
    xdotool keyup Right
    zorv_fail "the host's presses changed nothing on its screen"
  fi
  _tries=$((_tries + 1))
  sleep 0.5
done
xdotool keyup Right
# Once the presses have crossed the link both programs settle on one picture; until then the one
# that waits for the other's input can be a few frames behind.
same_pictures after "after the presses"
echo "both windows show the same picture after presses in each"
for _name in host client; do
  if grep -qF "Possible desync" "$work/program-$_name.log"; then
    zorv_fail "program-$_name.log reports a possible desync"
  fi
done
zorv_stop_programs
echo "no desync between the two KI programs"
