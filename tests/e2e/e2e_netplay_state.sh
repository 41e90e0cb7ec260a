#!/bin/sh
# A client joining a state-sync session mid-game gets the host's game state, between real
# programs on one X server (run under xvfb_session.sh): both run the demo image with the shipped
# plug-ins and defaults, each with its own user data and runtime folders. The host, started with
# "-netlisten", sends its state once the client joins; the client receives it whole and loads it,
# and neither reports a damaged, foreign or oversized state.
# Usage: e2e_netplay_state.sh <program> <demo image>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2

work=$(mktemp -d)
port=$((20000 + $$ % 20000))
ZORV_PIDS=
trap 'zorv_stop_programs; rm -rf "$work"' EXIT
cp "$image" "$work/demo.zorhard"

# start NAME ARGS...: the program on the demo image with its own folders, its log in
# program-NAME.log.
start() {
  _name=$1
  shift
  zorv_demo_setup "$work/$_name"
  XDG_DATA_HOME=$work/$_name/data XDG_CONFIG_HOME=$work/$_name/config XDG_RUNTIME_DIR=$work/$_name/run \
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$program" "$work/demo.zorhard" -conout -netport "$port" "$@" \
    > "$work/program-$_name.log" 2>&1 &
  ZORV_PIDS="$ZORV_PIDS $!"
  # zorv_fail shows the end of every log in this folder.
  ZORV_WORK=$work
}

# wait_log NAME TEXT: waits until NAME's log holds TEXT (60 s at most: both programs run the
# machine).
wait_log() {
  zorv_wait_log "$work/program-$1.log" "$2" 60
}

start host -netlisten
wait_log host "Hosting a netplay session on port $port"
start client -netconnect 127.0.0.1
wait_log client "Connected to 127.0.0.1:$port"
wait_log host "has joined."
wait_log host "Sending the game state to the clients:"
wait_log host "Game state transfer finished."
echo "host sent its state"
wait_log client "Receiving the host's game state:"
wait_log client "Game state transfer finished."
echo "client received the state"
for _name in host client; do
  for _bad in "damaged and was not loaded" "is for other content" "larger than this machine's states"; do
    if grep -qF "$_bad" "$work/program-$_name.log"; then
      zorv_fail "program-$_name.log reports a state that $_bad"
    fi
  done
done
zorv_stop_programs
echo "the host's state reached the client"
