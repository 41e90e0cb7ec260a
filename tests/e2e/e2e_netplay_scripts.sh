#!/bin/sh
# Script sockets between three real programs with the shipped network plug-in: a host and two
# clients, each with "NetDevice" 3 and the same script module enabled. In the netplay update event
# each client sends its player number until the host answers; the host's script data event logs it
# and its next update event answers that client on a channel of its own. Every log shows the blocks
# its script received, with the channel, the sender and the value, and no script mismatch; the
# host also passes each client's blocks on to the other. A fourth program, Carol, has the module in
# its Scripts folder but not enabled: the host's other scripts end her connection and the box
# offers them; accepting (Return) enables the host's list, she connects again and her script
# gets the host's answer.
# Usage: e2e_netplay_scripts.sh <program> <module container>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
module=$2

work=$(mktemp -d)
ZORV_WORK=$work
trap 'zorv_stop_programs; rm -rf "$work"' EXIT
port=$((20000 + $$ % 20000))
# The program's folder is a copy of the build's, so the Scripts folder is the test's own.
zorv_program_copy "$work/program" "$program"
cp "$module" "$work/program/Scripts/e2e_netscript.zorvcvm"
run=$ZORV_PROGRAM_COPY

# start NAME ENABLED ARGS...: starts the program without content, with its own user data, script
# sockets and the enabled scripts ENABLED (a JSON list); its log in program-NAME.log.
start() {
  _name=$1
  _enabled=$2
  shift 2
  zorv_demo_setup "$work/$_name"
  ZORV_WORK=$work
  _config="$ZORV_USERDIR/HarrowquillConfig.zorvcfg"
  sed -i "s/^{\"ZorvaneConfig\": {/{\"ZorvaneConfig\": {\"ScriptsEnabled\": $_enabled, \"Network\": {\"NetDevice\": 3}, /" "$_config"
  grep -q '"NetDevice": 3' "$_config" || zorv_fail "the test configuration has no NetDevice"
  XDG_DATA_HOME=$work/$_name/data XDG_CONFIG_HOME=$work/$_name/config XDG_RUNTIME_DIR=$work/$_name/run \
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$run" "" -conout -netport "$port" "$@" \
    > "$work/program-$_name.log" 2>&1 &
  ZORV_PIDS="${ZORV_PIDS:-} $!"
  ZORV_PID=$!
}

wait_log() {
  zorv_wait_log "$work/program-$1.log" "$2" 60
}

start host '["e2e_netscript"]' -netlisten
wait_log host "Hosting a netplay session on port $port"
start alice '["e2e_netscript"]' -netconnect 127.0.0.1
wait_log alice "Connected to 127.0.0.1:$port"
wait_log host "has joined."
start bob '["e2e_netscript"]' -netconnect 127.0.0.1
wait_log bob "Connected to 127.0.0.1:$port"
echo "both clients connected"

wait_log host "e2e net: player 0 got channel 11 from 1 value 1"
wait_log host "e2e net: player 0 got channel 12 from 2 value 2"
echo "the host's script received both clients' blocks"
wait_log alice "e2e net: player 1 got channel 21 from 0 value 101"
wait_log bob "e2e net: player 2 got channel 22 from 0 value 102"
echo "each client's script received the host's answer"
# The host passes a client's block on to the other clients (the sender is then the host, the
# only peer a client has): Bob's blocks, sent once Alice had joined, reach Alice.
wait_log alice "e2e net: player 1 got channel 12 from 0 value 2"
echo "the host passed Bob's block on to Alice"
for _name in host alice bob; do
  for _bad in "Host script" "a block that is not the test's" "STR_NET_BADNETDEV"; do
    if grep -qF "$_bad" "$work/program-$_name.log"; then
      zorv_fail "program-$_name.log shows: $_bad"
    fi
  done
done
# An answer goes to the one client it names.
if grep -q "e2e net: player 1 got channel 22" "$work/program-alice.log" ||
  grep -q "e2e net: player 2 got channel 21" "$work/program-bob.log"; then
  zorv_fail "an answer reached the other client"
fi

start carol '[]' -netconnect 127.0.0.1
carol=$ZORV_PID
wait_log carol "Host script mismatch: e2e_netscript not in client list."
wait_log carol "The connection to the host ended."
echo "Carol's other scripts ended her connection"
wid=
_tries=0
until [ -n "$wid" ]; do
  [ $_tries -lt 200 ] || zorv_fail "Carol's window never showed"
  wid=$(xdotool search --all --onlyvisible --pid "$carol" --name '^Harrowquill$' 2> /dev/null | head -n 1 || true)
  _tries=$((_tries + 1))
  [ -n "$wid" ] || sleep 0.1
done
timeout 10 xdotool windowfocus --sync "$wid" || zorv_fail "Carol's window did not take the focus"
# The box shows once the menu has opened; a press before that is not taken, so Return is pressed
# again when she has not connected again 10 s after it (3 presses at most).
reconnected() {
  [ "$(grep -c "Connected to 127.0.0.1:$port" "$work/program-carol.log")" -ge 2 ]
}
_presses=0
until reconnected; do
  [ $_presses -lt 3 ] || zorv_fail "accepting the host's scripts never connected Carol again"
  zorv_press Return 0.3
  _presses=$((_presses + 1))
  _waits=0
  while ! reconnected && [ $_waits -lt 100 ]; do
    sleep 0.1
    _waits=$((_waits + 1))
  done
done
wait_log carol "e2e net: player 3 got channel 23 from 0 value 103"
echo "Carol took the host's scripts, connected again and her script got the host's answer"
if grep -qF "failed to load" "$work/program-carol.log"; then
  zorv_fail "program-carol.log shows a script that failed to load"
fi
zorv_stop_programs
echo "ok"
