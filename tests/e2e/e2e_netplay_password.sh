#!/bin/sh
# A netplay password between real programs with the shipped network plug-in, on one X server (run
# under xvfb_session.sh). The passwords are sealed into each program's own configuration by the
# seal tool, as the program itself stores them (the command line has no password option). The
# host has one; a client with the same one joins; a client with another, behind the test relay
# (UDP with loss and delay), is refused with the host's refusal text and never joins. No log holds
# either password or the digest either one sends.
# Usage: e2e_netplay_password.sh <program> <zorv_seal_account> <zorv_net_relay>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
seal=$2
relay=$3

zorv_work_begin
ZORV_WORK=$ZORV_TMP
port=$((20000 + $$ % 20000))
relay_pid=
good=Sesame-4711
wrong=Sesame-4712

# start NAME PASSWORD PORT ARGS...: starts the program with PASSWORD sealed into its user folder.
start() {
  zorv_netplay_home "$1"
  printf '%s\n' "$2" | "$seal" --user-folder "$ZORV_TMP/$1/data/Harrowquill" --netplay ||
    zorv_fail "the seal tool failed"
  _name=$1
  shift 2
  zorv_netplay_start "$_name" "$program" "$@"
}

wait_log() {
  zorv_wait_log "$ZORV_TMP/program-$1.log" "$2"
}

stop_all() {
  zorv_stop_programs
  if [ -n "$relay_pid" ]; then
    kill "$relay_pid" 2> /dev/null || true
    wait "$relay_pid" 2> /dev/null || true
    relay_pid=
  fi
}
trap 'stop_all; rm -rf "$ZORV_TMP"' EXIT

start host "$good" "$port" -netlisten
wait_log host "Hosting a netplay session on port $port"

start friend "$good" "$port" -netconnect 127.0.0.1
wait_log friend "Connected to 127.0.0.1:$port"
wait_log host "has joined."
wait_log friend "has joined."
echo "the client with the password joined"

"$relay" --udp --loss=0.05 --delay=30 --jitter=5 --to=127.0.0.1:$port --listen=0 --seed=11 --idle-exit=2000 \
  --max-seconds=120 > "$ZORV_TMP/relay.log" 2>&1 &
relay_pid=$!
zorv_wait_log "$ZORV_TMP/relay.log" "ready " 20
relay_port=$(sed -n 's/^ready \([0-9]*\)$/\1/p' "$ZORV_TMP/relay.log")
start stranger "$wrong" "$relay_port" -netconnect 127.0.0.1
wait_log stranger "Wrong netplay password."
wait_log stranger "The connection to the host ended."
joins=$(grep -c "has joined." "$ZORV_TMP/program-host.log" || true)
[ "$joins" -eq 1 ] || zorv_fail "the host showed $joins joins, expected only the first client's"
if grep -qF "has joined." "$ZORV_TMP/program-stranger.log"; then
  zorv_fail "the refused client saw a join"
fi
# The refusal came the whole way through the relay: it carried traffic both ways and stops
# once the refused client has nothing more to say.
zorv_wait_log "$ZORV_TMP/relay.log" "down packets=" 30
cat "$ZORV_TMP/relay.log"
grep -Eq '^up packets=[1-9]' "$ZORV_TMP/relay.log" && grep -Eq '^down packets=[1-9]' "$ZORV_TMP/relay.log" ||
  zorv_fail "the relay did not carry the refused client's traffic both ways"
echo "the client with another password was refused through the relay"
stop_all

# The digests as the peers send them (FNV-1a over the UTF-16 text), in every usual spelling. Every
# file the programs left is searched: logs, and the configurations, which hold only sealed forms.
python3 - "$good" "$wrong" > "$ZORV_TMP/secrets" << 'EOF'
import sys
for text in sys.argv[1:]:
    h = 0xcbf29ce484222325
    for b in text.encode("utf-16-le"):
        h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
    signed = h - (1 << 64) if h >= 1 << 63 else h
    print(text)
    for form in (str(h), str(signed), "%x" % h, "%X" % h, "%016x" % h):
        print(form)
EOF
found=$(grep -rlF -D skip -f "$ZORV_TMP/secrets" "$ZORV_TMP" | grep -v "/secrets$" || true)
[ -z "$found" ] || zorv_fail "these files hold a password or its digest: $found"
echo "no file holds a password or a digest"
