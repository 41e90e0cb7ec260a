#!/bin/sh
# zorv_disc against the disc tests' fixtures: each disc rips and verifies equal; a second rip to the
# same name leaves the first alone; a rip killed with SIGKILL leaves no .zorvimg behind.
# Usage: zorv_disc_tests.sh <zorv_disc> <fixture folder>
set -eu
tool=$1
fixtures=$2
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$fixtures/mixed.cue" ] || { echo "fixture tools missing: skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tool" info "$fixtures/mixed.cue" > "$work/info.txt"
grep -q "^track  3: start " "$work/info.txt" || fail "info lists no third track"
grep -q "^disc id " "$work/info.txt" || fail "info prints no disc id"

for disc in mixed.cue audio.cue multi.cue twosession.cue cdg.cue dix.cue mixed_v4.cdi mixed_v5.cdi mixed_v6.cdi; do
  [ -f "$fixtures/$disc" ] || { echo "skipped: $disc (its tool is missing)"; continue; }
  out="$work/${disc%.*}.zorvimg"
  "$tool" rip --survey "$fixtures/$disc" "$out" > /dev/null || fail "rip of $disc"
  "$tool" verify "$fixtures/$disc" "$out" > /dev/null || fail "verify of $disc"
  [ "$("$tool" info "$out" | head -1)" = "$("$tool" info "$fixtures/$disc" | head -1)" ] \
    || fail "the rip of $disc carries another id"
  echo "ok: $disc"
done

before=$(cksum < "$work/mixed.zorvimg")
if "$tool" rip "$fixtures/multi.cue" "$work/mixed.zorvimg" 2> /dev/null; then fail "a rip replaced an existing file"; fi
[ "$(cksum < "$work/mixed.zorvimg")" = "$before" ] || fail "an existing file was changed"
echo "ok: an existing output is left alone"

# About 50 MB of noise: long enough to be caught half-way.
python3 - "$work" <<'PY'
import os, sys
folder = sys.argv[1]
with open(folder + "/big.bin", "wb") as f:
    for _ in range(200):
        f.write(os.urandom(100 * 2352))
open(folder + "/big.cue", "w").write('FILE "big.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n')
PY
"$tool" rip "$work/big.cue" "$work/big.zorvimg" > /dev/null 2>&1 &
pid=$!
tries=0
until [ -s "$work/big.zorvimg.part" ]; do
  [ $tries -lt 200 ] || fail "no partial file appeared"
  tries=$((tries + 1))
  sleep 0.05
done
kill -9 "$pid"
wait "$pid" 2> /dev/null || true
[ ! -e "$work/big.zorvimg" ] || fail "a killed rip left a .zorvimg"
echo "ok: a killed rip leaves no .zorvimg"
