#!/bin/sh
# Netplay under loss and latency between three real programs on one X server (run under
# xvfb_session.sh): a host and two clients on the fake machine and one .fake image, each pressing
# keys on its own seeded schedule (ZORV_FAKE_INPUT_SEED, with "-bginput", as no window holds the
# focus), with the shipped network plug-in and the shipped netplay settings (input sync with
# rollback). One client connects straight to the host, the other through the test relay:
#   udp: 10% loss each way, 100 ms delay, 20 ms jitter, 5% reordering, 2% duplication;
#   tcp: "-nettcp" on every program, 100 ms delay and a 150 ms stall every 2 s.
# Every peer's fake machine logs each frame it runs with its checksum (ZORV_FAKE_MACHINE_LOG); a
# frame run again after a rollback logs again. Once every peer ran 1,800 frames past the moment
# both clients were in, the last checksum of each of the last 1,200 of those frames must be the
# same on all three; some frame must have been re-run, the relay must have spoilt traffic, and no
# log may report a possible desync.
# ZORV_LOSS_FRAMES (1,800 unless set) shortens the run, for the sanitizer builds' slower
# programs; the last two thirds of those frames are compared.
# Usage: e2e_netplay_loss.sh <Zorvane_Multi_Test> <network plug-in> <zorv_net_relay> udp|tcp
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1
network=$2
relay=$3
transport=$4

zorv_work_begin
ZORV_WORK=$ZORV_TMP
port=$((20000 + $$ % 20000))
frames=${ZORV_LOSS_FRAMES:-1800}
compared=$((frames * 2 / 3))
# Frames a peer runs past the last compared one before it stops: more than a rollback reaches
# back, so no compared frame can still change.
margin=60
ZORV_PIDS=
relay_pid=

trap 'zorv_stop_programs; [ -z "$relay_pid" ] || kill "$relay_pid" 2> /dev/null || true; rm -rf "$ZORV_TMP"' EXIT

# The test program's folder with the shipped network plug-in beside the fakes; the program finds
# its plug-ins and strings next to its own file.
bin=$ZORV_TMP/bin
src=$(dirname "$program")
mkdir -p "$bin/Plugins"
cp "$program" "$bin/"
# A copy, not a link: a program that finds the font cache stale rebuilds it beside the strings,
# and three instances must not write into the build tree at once.
cp -r "$src/Strings" "$bin/Strings"
for _plugin in Zorvane_Video_Recording Zorvane_Audio_Fake Zorvane_Input_Fake Zorvane_Machine_Fake; do
  cp "$src/Plugins/$_plugin.so" "$bin/Plugins/"
done
cp "$network" "$bin/Plugins/"
network_name=$(basename "$network" .so)
printf 'fake game for the netplay loss test\n' > "$ZORV_TMP/game.fake"

tcp_flag=
relay_faults="--udp --loss=0.1 --delay=100 --jitter=20 --reorder=0.05 --duplicate=0.02"
if [ "$transport" = tcp ]; then
  tcp_flag=-nettcp
  relay_faults="--tcp --delay=100 --stall-every=2000 --stall=150"
fi

# start NAME SEED PORT ARGS...: the program on the game with its own folders, its log in
# program-NAME.log and its frames in frames-NAME.log.
start() {
  _name=$1
  _seed=$2
  _port=$3
  shift 3
  _home=$ZORV_TMP/$_name
  mkdir -p "$_home/data/Harrowquill"
  mkdir -m 700 "$_home/run" "$_home/config"
  printf '{"ZorvaneConfig": {"VideoPlugin": "Zorvane_Video_Recording", "AudioPlugin": "Zorvane_Audio_Fake",
  "InputPlugin": "Zorvane_Input_Fake", "MachinePlugin": "Zorvane_Machine_Fake", "NetworkPlugin": "%s",
  "System": {"RunAhead": 0}}}\n' "$network_name" > "$_home/data/Harrowquill/HarrowquillConfig.zorvcfg"
  # shellcheck disable=SC2086 # the transport flag is one word or none
  ZORV_FAKE_INPUT_SEED=$_seed ZORV_FAKE_MACHINE_LOG=$ZORV_TMP/frames-$_name.log \
    XDG_DATA_HOME=$_home/data XDG_CONFIG_HOME=$_home/config XDG_RUNTIME_DIR=$_home/run \
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$bin/Zorvane_Multi_Test" "$ZORV_TMP/game.fake" -conout -bginput \
    -netport "$_port" $tcp_flag "$@" > "$ZORV_TMP/program-$_name.log" 2>&1 &
  ZORV_PIDS="$ZORV_PIDS $!"
}

wait_log() {
  zorv_wait_log "$ZORV_TMP/program-$1.log" "$2" 60
}

# last_frame NAME: the highest frame NAME's machine has logged (0 before the first).
last_frame() {
  awk 'BEGIN { n = 0 } $1 == "frame" && $2 + 0 > n { n = $2 + 0 } END { print n }' "$ZORV_TMP/frames-$1.log" 2> /dev/null ||
    echo 0
}

start host 11 "$port" -netlisten
wait_log host "Hosting a netplay session on port $port"

# shellcheck disable=SC2086 # the fault options are separate words
"$relay" $relay_faults --to=127.0.0.1:$port --listen=0 --seed=7 --idle-exit=3000 --max-seconds=600 \
  > "$ZORV_TMP/relay.log" 2>&1 &
relay_pid=$!
zorv_wait_log "$ZORV_TMP/relay.log" "ready " 20
relay_port=$(sed -n 's/^ready \([0-9]*\)$/\1/p' "$ZORV_TMP/relay.log")

start near 22 "$port" -netconnect 127.0.0.1
wait_log near "Connected to 127.0.0.1:$port"
wait_log near "Game state transfer finished."
start far 33 "$relay_port" -netconnect 127.0.0.1
wait_log far "Connected to 127.0.0.1:$relay_port"
wait_log far "Game state transfer finished."
echo "both clients joined ($transport)"

first=$(last_frame host)
end=$((first + frames))
for _name in host near far; do
  _waits=0
  until [ "$(last_frame $_name)" -ge $((end + margin)) ]; do
    for _pid in $ZORV_PIDS; do
      zorv_is_running "$_pid" || zorv_fail "a program ended before frame $((end + margin))"
    done
    # 1,800 frames take 30 s at full speed; a lossy link and a loaded machine slow them down.
    [ $_waits -lt 1500 ] || zorv_fail "$_name reached frame $(last_frame $_name) of $((end + margin)) in 150 s"
    _waits=$((_waits + 1))
    sleep 0.1
  done
done
zorv_stop_programs
echo "every peer ran frames $first to $end"

# checksums NAME: "frame checksum" for each compared frame, the last logged line for each.
checksums() {
  awk -v from=$((end - compared)) -v to=$end '$1 == "frame" && $2 >= from && $2 < to { last[$2] = $4 }
    END { for (f = from; f < to; f++) print f, (f in last ? last[f] : "missing") }' "$ZORV_TMP/frames-$1.log"
}
checksums host > "$ZORV_TMP/host.sums"
for _name in near far; do
  checksums $_name > "$ZORV_TMP/$_name.sums"
  if ! cmp -s "$ZORV_TMP/host.sums" "$ZORV_TMP/$_name.sums"; then
    diff "$ZORV_TMP/host.sums" "$ZORV_TMP/$_name.sums" | head -n 10 >&2
    zorv_fail "$_name's checksums differ from the host's over the last $compared frames"
  fi
done
grep -q missing "$ZORV_TMP/host.sums" && zorv_fail "a compared frame was never logged"
echo "the last $compared frames agree on all three peers"

reruns=$(cat "$ZORV_TMP"/frames-*.log | awk '$1 == "frame" { if (seen[$2]++) n++ } END { print n + 0 }')
[ "$reruns" -gt 0 ] || zorv_fail "no peer ran a frame again: the rollback was never exercised"
echo "$reruns frames were run again"

# The relay prints its counters once the traffic has stopped.
zorv_wait_log "$ZORV_TMP/relay.log" "down packets=" 20
if [ "$transport" = udp ]; then
  grep -Eq '^up .*dropped=[1-9]' "$ZORV_TMP/relay.log" || zorv_fail "the relay dropped nothing: $(cat "$ZORV_TMP/relay.log")"
else
  grep -Eq 'stalls=[1-9]' "$ZORV_TMP/relay.log" || zorv_fail "the relay never stalled: $(cat "$ZORV_TMP/relay.log")"
fi
relay_pid=
for _name in host near far; do
  if grep -qF "Possible desync" "$ZORV_TMP/program-$_name.log"; then
    zorv_fail "program-$_name.log reports a possible desync"
  fi
done
echo "no desync under $transport loss"
