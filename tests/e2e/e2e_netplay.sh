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
trap 'zorv_stop_programs; rm -rf "$ZORV_TMP"' EXIT

# wait_log NAME TEXT: waits (20 s at most) until the log holds TEXT.
wait_log() {
  zorv_wait_log "$ZORV_TMP/program-$1.log" "$2"
}

zorv_netplay_start host "$program" "$port" -netlisten -netmax 2
wait_log host "Hosting a netplay session on port $port"
zorv_netplay_start client "$program" "$port" -netconnect 127.0.0.1
wait_log client "Connected to 127.0.0.1:$port"
wait_log host "has joined."
wait_log client "has joined."
echo "client joined"

zorv_netplay_start third "$program" "$port" -netconnect 127.0.0.1
wait_log host "Exceeded max connections, rejecting new connection: 1"
wait_log third "The connection to the host ended."
echo "third client refused"
zorv_stop_programs
