#!/bin/sh
# The master service end to end, on an X server (run under xvfb_session.sh): the test master service with
# one account (its digest made by the argon2 program), the real program on the demo image with
# the account sealed into its user folder by the seal tool, AdvertiseServer on and the login
# address pointing at the service. The host row of the Network menu, reached with the keyboard,
# logs in behind the waiting dialog and hosts; the service then hears announces with 1 player,
# and with 2 once a second program joins directly. A program with an account of its own, started
# with the join link "harrowquill://joinmaster=<id>" (the id the service gave the host, from its
# log), logs in, looks the id up and joins; so does a first "-singleinst" instance showing its
# menu when a second one hands it the link. No log holds the password or its digest. A service
# that ignores announces makes the host say once that the master server has not answered.
# Usage: e2e_master.sh <program> <demo image> <zorv_test_master> <zorv_seal_account> <oracle.py>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
image=$2
service=$3
seal=$4
oracle=$5

. "$(dirname "$0")/e2e_menu_lib.sh"
menu_demo_begin "$image"
port=$((20000 + $$ % 20000))
password='correct horse'
service_pid=
client_pid=

end_all() {
  [ -z "$client_pid" ] || zorv_stop_program "$client_pid" || true
  [ -z "$service_pid" ] || kill "$service_pid" 2> /dev/null || true
  _zorv_work_end
}
trap end_all EXIT

digest=$(ZORV_SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd) python3 "$oracle" Ivy "$password" | head -n 1)
[ ${#digest} -eq 64 ] || zorv_fail "the oracle gave no digest"
echo "Ivy $digest ok" > "$work/users.txt"

# start_service ARGS...: starts the service; $http is its web port, its log service.log. The files
# of an earlier service go first: the new one's redirections empty them only once its process
# runs, and until then their old lines (the ports, "request: hello") would pass for the new one's.
start_service() {
  rm -f "$work/service.out" "$work/service.log"
  "$service" --users "$work/users.txt" "$@" > "$work/service.out" 2> "$work/service.log" &
  service_pid=$!
  _tries=0
  until grep -q '^udp ' "$work/service.out" 2> /dev/null; do
    [ $_tries -lt 100 ] || zorv_fail "the test master service did not start"
    _tries=$((_tries + 1))
    sleep 0.1
  done
  http=$(sed -n 's/^http //p' "$work/service.out")
}

stop_service() {
  kill "$service_pid" 2> /dev/null || true
  wait "$service_pid" 2> /dev/null || true
  service_pid=
}

# advertise: the configuration lists the session with the service's login address, and holds the
# account (the password sealed with the user folder's key).
advertise() {
  python3 - "$config" "http://127.0.0.1:$http" << 'PY'
import json, sys
path, login = sys.argv[1:3]
d = json.load(open(path))
net = d["ZorvaneConfig"].setdefault("Network", {})
net.update({"AdvertiseServer": 1, "ZorMasterLogin": login, "NetName": "Ivy"})
json.dump(d, open(path, "w"))
PY
  printf '%s\n' "$password" | "$seal" --user-folder "$ZORV_USERDIR" --name Ivy || zorv_fail "the seal tool failed"
  grep -qF "$password" "$config" && zorv_fail "the configuration holds the password in the clear"
  return 0
}

# wait_file FILE TEXT [SECONDS]: waits (60 s unless told) until FILE holds TEXT. The limit only ends
# a hung run: a loaded machine can take many seconds to start a program and join it.
wait_file() {
  _tries=0
  until grep -qF "$2" "$1" 2> /dev/null; do
    [ $_tries -lt $((${3:-60} * 10)) ] || zorv_fail "$(basename "$1") never showed: $2"
    zorv_is_running "$ZORV_PID" || zorv_fail "the program ended"
    _tries=$((_tries + 1))
    sleep 0.1
  done
}

# host_from_menu LOGNAME: the first opening of the menu shows the system rows; closing it goes back a
# level, so the next opening is on "System", four rows above "Network". The host row is the
# seventeenth row there (the rows of Steam, of a running session and of its host are hidden).
host_from_menu() {
  menu_session "$work/opened.json"
  wait_menu hidden
  tap Escape
  wait_menu shown
  sleep 0.5
  for _key in Down Down Down Down Return Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down; do
    tap "$_key"
  done
  # A tap a slow machine did not take leaves the cursor on the connect row just above, which says
  # it is not available: one more Down then.
  _refused=$(grep -c "is not available in this build" "$ZORV_WORK/program$1.log" || true)
  _moves=0
  while :; do
    tap Return
    _waited=0
    while [ $_waited -lt 50 ] && ! grep -qF "request: hello" "$work/service.log"; do
      _waited=$((_waited + 1))
      sleep 0.1
    done
    grep -qF "request: hello" "$work/service.log" && break
    [ "$(grep -c "is not available in this build" "$ZORV_WORK/program$1.log" || true)" -gt "$_refused" ] ||
      zorv_fail "service.log never showed: request: hello"
    [ $_moves -lt 2 ] || zorv_fail "the host row was not reached"
    _refused=$(grep -c "is not available in this build" "$ZORV_WORK/program$1.log" || true)
    _moves=$((_moves + 1))
    tap Down
  done
  wait_file "$ZORV_WORK/program$1.log" "Hosting a netplay session on port $port"
  tap Escape
}

start_service
advertise
zorv_demo_start "$program" "$work/demo.zorhard" host -netport "$port"
sleep 1
host_from_menu host
echo "the host row logged in and hosts"
wait_file "$work/service.log" "announce: 1 players"
echo "listed with 1 player"

# A second program joins directly, with user folders of its own.
mkdir -m 700 "$ZORV_TMP/client" "$ZORV_TMP/client/run" "$ZORV_TMP/client/config"
mkdir -p "$ZORV_TMP/client/data/Harrowquill"
XDG_DATA_HOME=$ZORV_TMP/client/data XDG_CONFIG_HOME=$ZORV_TMP/client/config XDG_RUNTIME_DIR=$ZORV_TMP/client/run \
  SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$program" "" -conout -netport "$port" -netconnect 127.0.0.1 \
  > "$work/programclient.log" 2>&1 &
client_pid=$!
wait_file "$ZORV_WORK/programhost.log" "has joined."
wait_file "$work/service.log" "announce: 2 players"
echo "listed with 2 players"
zorv_stop_program "$client_pid" || true
client_pid=

# The join link the host's "Copy join link" row gives, with the id the service handed the host.
join_id=$(sed -n 's/^announce: .*, join id \([0-9]*\)$/\1/p' "$work/service.log" | head -n 1)
[ -n "$join_id" ] || zorv_fail "the service log names no join id"
link="harrowquill://joinmaster=$join_id"

# link_client NAME ARGS...: a program with user folders of its own, the account sealed into them
# and the login address pointing at the service, started with ARGS; its log in programNAME.log.
link_client() {
  _home=$ZORV_TMP/$1
  shift
  mkdir -m 700 "$_home" "$_home/run" "$_home/config"
  mkdir -p "$_home/data/Harrowquill"
  printf '{"ZorvaneConfig": {"Network": {"ZorMasterLogin": "http://127.0.0.1:%s", "NetName": "Ivy"}}}\n' "$http" \
    > "$_home/data/Harrowquill/HarrowquillConfig.zorvcfg"
  printf '%s\n' "$password" | "$seal" --user-folder "$_home/data/Harrowquill" --name Ivy || zorv_fail "the seal tool failed"
  XDG_DATA_HOME=$_home/data XDG_CONFIG_HOME=$_home/config XDG_RUNTIME_DIR=$_home/run \
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$program" "$@" -conout > "$work/program$(basename "$_home").log" 2>&1 &
  client_pid=$!
}

# joins_seen: how many joins the host has logged.
joins_seen() {
  grep -c "has joined." "$ZORV_WORK/programhost.log" || true
}

# wait_join BEFORE WHAT: waits (60 s at most) until the host has logged more than BEFORE joins.
wait_join() {
  _tries=0
  until [ "$(joins_seen)" -gt "$1" ]; do
    [ $_tries -lt 600 ] || zorv_fail "the host never saw $2 join"
    _tries=$((_tries + 1))
    sleep 0.1
  done
}

# A client started with the link logs in, looks the id up and joins the host.
joins=$(joins_seen)
link_client linked "$link"
wait_file "$work/programlinked.log" "has joined."
wait_join "$joins" "the linked client"
grep -qF "join lookup" "$work/service.log" || zorv_fail "the linked client never looked the id up"
echo "a client started with the join link joined"
zorv_stop_program "$client_pid" || true
client_pid=

# The same link handed by a second "-singleinst" instance to a first one showing its menu.
joins=$(joins_seen)
link_client handed "" -singleinst
first_pid=$client_pid
_tries=0
until xdotool search --onlyvisible --pid "$first_pid" > /dev/null 2>&1; do
  zorv_is_running "$first_pid" || zorv_fail "the first instance ended"
  [ $_tries -lt 600 ] || zorv_fail "the first instance showed no window in 60 s"
  _tries=$((_tries + 1))
  sleep 0.1
done
# The first instance acts on a link only once its menu shows: a link handed before that is
# dropped, so it is handed again (at most three times) until the service hears a lookup.
lookups=$(grep -c "join lookup" "$work/service.log" || true)
_hands=0
while [ "$(grep -c "join lookup" "$work/service.log" || true)" -le "$lookups" ]; do
  [ $_hands -lt 3 ] || zorv_fail "the first instance never looked up the link handed to it"
  XDG_DATA_HOME=$ZORV_TMP/handed/data XDG_CONFIG_HOME=$ZORV_TMP/handed/config XDG_RUNTIME_DIR=$ZORV_TMP/handed/run \
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy timeout 60 "$program" "$link" -singleinst -conout \
    > "$work/programsecond.log" 2>&1 || zorv_fail "the second instance did not hand its link over and end"
  _hands=$((_hands + 1))
  _waited=0
  while [ $_waited -lt 100 ] && [ "$(grep -c "join lookup" "$work/service.log" || true)" -le "$lookups" ]; do
    _waited=$((_waited + 1))
    sleep 0.1
  done
done
wait_join "$joins" "the client the link was handed to"
wait_file "$work/programhanded.log" "has joined."
echo "a link handed over by a second instance joined"
client_pid=$first_pid
zorv_stop_program "$client_pid" || true
client_pid=
zorv_demo_stop

# A service that never acknowledges: the host hosts and says once, after 10 s, that the master
# server has not answered.
stop_service
start_service --ignore-announces
advertise
zorv_demo_start "$program" "$work/demo.zorhard" nocomms -netport "$port"
sleep 1
host_from_menu nocomms
wait_file "$ZORV_WORK/programnocomms.log" "The master server has not answered"
sleep 5
[ "$(grep -cF "The master server has not answered" "$ZORV_WORK/programnocomms.log")" -eq 1 ] ||
  zorv_fail "the no-answer notice came more than once"
echo "no acknowledgement: told once"
zorv_demo_stop
stop_service

for _log in "$ZORV_WORK"/program*.log "$work/service.log"; do
  if grep -qiF -e "$password" -e "$digest" "$_log"; then
    zorv_fail "$(basename "$_log") holds a secret"
  fi
done
echo "no log holds the password or its digest"
