#!/bin/sh
# Netplay between real programs with the shipped network plug-in, on one X server (run under
# xvfb_session.sh): one instance started with "-netlisten", two with "-netconnect 127.0.0.1", each with
# its own user data and runtime folders (so none hands its command line to another). The host
# allows two player slots ("-netmax 2"): the first client joins, and every log shows it; the
# second is refused.
# Usage: e2e_netplay.sh <program>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1

zorv_work_begin
ZORV_WORK=$ZORV_TMP
port=$((20000 + $$ % 20000))
pids=

# start NAME ARGS...: starts the program without content (an empty first argument, where content
# would be named), its log in program-NAME.log.
start() {
  _name=$1
  shift
  mkdir -m 700 "$ZORV_TMP/$_name" "$ZORV_TMP/$_name/run" "$ZORV_TMP/$_name/config"
  mkdir -p "$ZORV_TMP/$_name/data/Harrowquill"
  XDG_DATA_HOME=$ZORV_TMP/$_name/data XDG_CONFIG_HOME=$ZORV_TMP/$_name/config XDG_RUNTIME_DIR=$ZORV_TMP/$_name/run \
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$program" "" -conout -netport "$port" "$@" \
    > "$ZORV_TMP/program-$_name.log" 2>&1 &
  pids="$pids $!"
}

# wait_log NAME TEXT: waits (20 s at most) until the log holds TEXT.
wait_log() {
  zorv_wait_log "$ZORV_TMP/program-$1.log" "$2"
}

stop_all() {
  for _pid in $pids; do
    zorv_stop_program "$_pid" || true
  done
  pids=
}

start host -netlisten -netmax 2
wait_log host "Hosting a netplay session on port $port"
start client -netconnect 127.0.0.1
wait_log client "Connected to 127.0.0.1:$port"
wait_log host "has joined."
wait_log client "has joined."
echo "client joined"

start third -netconnect 127.0.0.1
wait_log host "Exceeded max connections, rejecting new connection: 1"
wait_log third "The connection to the host ended."
echo "third client refused"
stop_all
