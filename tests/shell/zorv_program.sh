# Shell helpers of the scripts that start the real program on an X server and drive it from
# outside (end-to-end tests, the demo benchmark); sourced, POSIX sh.

# zorv_is_running PID: true while the process runs. A child that has exited stays a zombie until
# it is waited for, and kill -0 still succeeds on a zombie: the state letter tells them apart.
zorv_is_running() {
  [ -r "/proc/$1/stat" ] || return 1
  _zorv_state=$(sed 's/^.*) //' "/proc/$1/stat" 2> /dev/null | cut -c1)
  [ -n "$_zorv_state" ] && [ "$_zorv_state" != Z ]
}

# zorv_stop_program PID: asks the program to shut down in order (SIGTERM), kills it when it has
# not ended after 10 s, and returns its exit status (137 when it had to be killed).
zorv_stop_program() {
  kill -TERM "$1" 2> /dev/null || true
  _zorv_waited=0
  while zorv_is_running "$1" && [ $_zorv_waited -lt 100 ]; do
    sleep 0.1
    _zorv_waited=$((_zorv_waited + 1))
  done
  kill -KILL "$1" 2> /dev/null || true
  _zorv_status=0
  wait "$1" 2> /dev/null || _zorv_status=$?
  return $_zorv_status
}

# ---- The demo image in the real program ----
# zorv_demo_setup sets these; zorv_demo_start sets ZORV_PID, ZORV_WID and ZORV_KEYLOG (the log
# zorv_press reads).
ZORV_WORK=
ZORV_USERDIR=
ZORV_PID=
ZORV_WID=
ZORV_KEYLOG=
# The screenshot hot key has no default key: the configuration zorv_demo_setup writes binds it to
# P (scan code 0x19), a key no machine input uses by default. The quick save and load keys get F5
# (0x3F) and F8 (0x42) the same way.
ZORV_SHOT_KEY=p
ZORV_SAVE_KEY=F5
ZORV_LOAD_KEY=F8

# zorv_demo_work: a fresh folder in ZORV_DEMO_DIR for zorv_demo_setup, removed at exit after the
# program (when still running) is stopped.
zorv_demo_work() {
  ZORV_DEMO_DIR=$(mktemp -d)
  trap _zorv_demo_cleanup EXIT
}
_zorv_demo_cleanup() {
  if [ -n "$ZORV_PID" ]; then
    zorv_stop_program "$ZORV_PID" || true
  fi
  rm -rf "$ZORV_DEMO_DIR"
}

# zorv_demo_setup WORK [SYSTEM JSON MEMBERS]: a fresh user data folder in WORK holding the main
# configuration: the quick save and load keys on device 0's rows 40 and 41 and the screenshot key
# on row 42 (the rows before them keep their defaults), RunAhead 0, and the given members of "System" (for example
# "KI": {"KI_MIPSClock": 3}). RunAhead is set here: "-setcfgprop RunAhead 0" cannot set it, as
# that override looks for the key at the configuration's root and RunAhead lives in "System".
# With ZORV_DEMO_RUNAHEAD set it is that value instead; set to "shipped" the key is left out, so
# the program's own default applies (frames on the producer thread).
zorv_demo_setup() {
  ZORV_WORK=$1
  ZORV_USERDIR=$1/data/Harrowquill
  mkdir -p "$1/data"
  mkdir -m 700 "$1/run" "$1/config" "$ZORV_USERDIR"
  _zorv_rows=
  _zorv_i=0
  while [ $_zorv_i -lt 40 ]; do
    _zorv_rows="$_zorv_rows{}, "
    _zorv_i=$((_zorv_i + 1))
  done
  _zorv_system="\"RunAhead\": ${ZORV_DEMO_RUNAHEAD:-0}${2:+, $2}"
  if [ "${ZORV_DEMO_RUNAHEAD:-}" = shipped ]; then
    _zorv_system=${2:-}
  fi
  printf '{"ZorvaneConfig": {"System": {%s}, "Input": {"InputVer": 2, "Device0": {"Bindings": [%s%s]}}}}\n' \
    "$_zorv_system" "$_zorv_rows" \
    '{"Triggers": [{"B_KB": true, "B_ID": 63, "B_AH": 0.0}]}, {"Triggers": [{"B_KB": true, "B_ID": 66, "B_AH": 0.0}]}, {"Triggers": [{"B_KB": true, "B_ID": 25, "B_AH": 0.0}]}' \
    > "$ZORV_USERDIR/HarrowquillConfig.zorvcfg"
}

# zorv_fail MESSAGE: reports a failure with the end of each program log and exits the script.
zorv_fail() {
  echo "FAILED: $*" >&2
  for _zorv_log in "$ZORV_WORK"/program*.log; do
    [ -e "$_zorv_log" ] || continue
    echo "--- $_zorv_log" >&2
    tail -n 40 "$_zorv_log" >&2
  done
  exit 1
}

# zorv_demo_start PROGRAM IMAGE LOGNAME [ARGS...]: starts the program on the image ("-": none) with the user
# data folder of zorv_demo_setup and its log on standard output (kept in WORK/program<LOGNAME>.log),
# waits for its window and gives it the keyboard focus (the host reads keys only then). Screenshots
# of earlier runs are removed first: every run numbers its screenshots from 0 again.
# Known problem: now and then (a few starts in a hundred, on a loaded machine) the program ends
# with status 1 before it creates its window; it then writes why to standard error, which its log
# keeps. Two X servers started at once on one display number are a likely cause (the CTest tests
# that start one take turns). Such a start is reported and tried once more; a second one fails
# the script.
zorv_demo_start() {
  _zorv_attempt=1
  while ! _zorv_launch "$@"; do
    [ $_zorv_attempt -lt 2 ] || zorv_fail "the program ended with status $_zorv_status before showing its window"
    echo "NOTE: the program ended with status $_zorv_status before showing its window; starting it again" >&2
    _zorv_attempt=$((_zorv_attempt + 1))
  done
  timeout 30 xdotool windowfocus --sync "$ZORV_WID" || zorv_fail "the window did not take the focus"
}

# One start; returns 1 (status in _zorv_status) when the program ends before showing its window.
_zorv_launch() {
  _zorv_program=$1
  _zorv_image=$2
  _zorv_logname=$3
  shift 3
  find "$ZORV_USERDIR" -maxdepth 1 -name 'game*_screen*.tga' -delete
  # The image "-" starts the program without content.
  if [ "$_zorv_image" = - ]; then set -- -conout "$@"; else set -- "$_zorv_image" -conout "$@"; fi
  ZORV_KEYLOG=$ZORV_WORK/program$_zorv_logname.log
  XDG_DATA_HOME=$ZORV_WORK/data XDG_CONFIG_HOME=$ZORV_WORK/config XDG_RUNTIME_DIR=$ZORV_WORK/run \
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ZORV_REPORT_KEYS=1 "$_zorv_program" "$@" > "$ZORV_KEYLOG" 2>&1 &
  ZORV_PID=$!
  ZORV_WID=
  _zorv_tries=0
  while [ -z "$ZORV_WID" ]; do
    if ! zorv_is_running "$ZORV_PID"; then
      _zorv_status=0
      wait "$ZORV_PID" || _zorv_status=$?
      ZORV_PID=
      return 1
    fi
    # The limit only ends a hung start: a loaded machine can take many seconds to show the window.
    [ $_zorv_tries -lt 600 ] || zorv_fail "no window after 60 s"
    ZORV_WID=$(xdotool search --onlyvisible --name '^Harrowquill$' 2> /dev/null | head -n 1 || true)
    _zorv_tries=$((_zorv_tries + 1))
    [ -n "$ZORV_WID" ] || sleep 0.1
  done
}

# zorv_demo_stop: SIGTERM, as a user's session ending; the program must exit with status 0.
zorv_demo_stop() {
  _zorv_status=0
  zorv_stop_program "$ZORV_PID" || _zorv_status=$?
  ZORV_PID=
  [ $_zorv_status -eq 0 ] || zorv_fail "the program exited with status $_zorv_status on SIGTERM"
}

# _zorv_key_code KEY: the virtual-key code (two hex digits) the program reads for an xdotool key
# name, or nothing for a key without one here.
_zorv_key_code() {
  case $1 in
    Left) echo 25 ;;
    Up) echo 26 ;;
    Right) echo 27 ;;
    Down) echo 28 ;;
    Return) echo 0D ;;
    Escape) echo 1B ;;
    BackSpace) echo 08 ;;
    F[1-9]) printf '%02X\n' $((0x6F + ${1#F})) ;;
    [a-zA-Z0-9]) printf '%02X\n' "'$(printf '%s' "$1" | tr a-z A-Z)" ;;
  esac
}

# _zorv_wait_key_read KEY down|up: waits (10 s at most, while ZORV_PID runs) until the program's
# last step read KEY in that state, as the "keys down:" lines of its log (ZORV_KEYLOG, written
# with ZORV_REPORT_KEYS set) say. Without that log or a code for the key it returns at once;
# a step that never comes only ends the wait, and what the press did is for the caller to check.
_zorv_wait_key_read() {
  [ -n "${ZORV_KEYLOG:-}" ] || return 0
  _zorv_code=$(_zorv_key_code "$1")
  [ -n "$_zorv_code" ] || return 0
  _zorv_waits=0
  while [ $_zorv_waits -lt 100 ]; do
    _zorv_last=$(grep '^keys down:' "$ZORV_KEYLOG" 2> /dev/null | tail -n 1)
    case "$_zorv_last " in
      *" $_zorv_code "*) [ "$2" = down ] && return 0 ;;
      *) [ "$2" = up ] && return 0 ;;
    esac
    [ -n "${ZORV_PID:-}" ] && zorv_is_running "$ZORV_PID" || return 0
    _zorv_waits=$((_zorv_waits + 1))
    sleep 0.1
  done
}

# zorv_press KEY SECONDS: holds a key down for at least SECONDS, and on until a step of the program
# has read it (input is read once per frame), then lets it go for as long, and on until a step has
# read the release: on a loaded machine steps can be further apart than a short press, and a press
# that starts and ends between two of them is never seen (nor two presses of a key whose release
# was not seen in between).
zorv_press() {
  xdotool keydown "$1"
  sleep "$2"
  _zorv_wait_key_read "$1" down
  xdotool keyup "$1"
  sleep "$2"
  _zorv_wait_key_read "$1" up
}

_zorv_count_screenshots() {
  set -- "$ZORV_USERDIR"/game*_screen*.tga
  if [ -e "$1" ]; then echo $#; else echo 0; fi
}

# zorv_screenshot: presses the screenshot hot key and prints the new screenshot's path. A press
# the program does not take (it may still be starting: the window shows before the first frame)
# is repeated after 2 s, five times at most; then it returns 1.
zorv_screenshot() {
  _zorv_before=$(_zorv_count_screenshots)
  _zorv_presses=0
  while [ $_zorv_presses -lt 5 ]; do
    zorv_press "$ZORV_SHOT_KEY" 0.3
    _zorv_presses=$((_zorv_presses + 1))
    _zorv_tries=0
    while [ $_zorv_tries -lt 20 ]; do
      if [ "$(_zorv_count_screenshots)" -gt "$_zorv_before" ]; then
        ls -t "$ZORV_USERDIR"/game*_screen*.tga | head -n 1
        return 0
      fi
      zorv_is_running "$ZORV_PID" || return 1
      _zorv_tries=$((_zorv_tries + 1))
      sleep 0.1
    done
  done
  return 1
}

# zorv_expect_picture EXPECTED_TOOL DISK_COUNTER [PRESSES...]: takes screenshots until one shows
# the picture zorv_e2e_expected draws for them (the game may still be starting, or the last frame
# not yet shown); one that never comes fails the script.
zorv_expect_picture() {
  _zorv_tool=$1
  shift
  _zorv_tries=0
  while :; do
    _zorv_shot=$(zorv_screenshot) || zorv_fail "no screenshot appeared in $ZORV_USERDIR (expecting: $*)"
    if "$_zorv_tool" compare "$_zorv_shot" "$@" 2> "$ZORV_WORK/compare.txt"; then
      echo "ok: disk counter and presses $*"
      return 0
    fi
    if [ $_zorv_tries -ge 30 ]; then
      cat "$ZORV_WORK/compare.txt" >&2
      cp "$_zorv_shot" "$_zorv_shot.expected.tga" . 2> /dev/null || true
      zorv_fail "the window never showed the expected picture (disk counter and presses $*; last screenshot and" \
        "the expected picture copied to $(pwd))"
    fi
    _zorv_tries=$((_zorv_tries + 1))
    sleep 0.2
  done
}

# ---- The main window on an X server ----
# zorv_work_begin: a fresh temporary folder in ZORV_TMP with run/, data/ and config/ for the XDG
# folders, removed when the script exits; a program still running in ZORV_PID is stopped first.
ZORV_TMP=
zorv_work_begin() {
  ZORV_TMP=$(mktemp -d)
  mkdir -m 700 "$ZORV_TMP/run" "$ZORV_TMP/data" "$ZORV_TMP/config"
  trap _zorv_work_end EXIT
}

_zorv_work_end() {
  if [ -n "$ZORV_PID" ]; then
    zorv_stop_program "$ZORV_PID" || true
  fi
  rm -rf "$ZORV_TMP"
}

# zorv_wait_window_size WIDTH HEIGHT: true once the main window is shown with that size (10 s at
# most); false, with what was last seen on standard error, otherwise or when ZORV_PID has ended.
zorv_wait_window_size() {
  _zorv_tries=0
  while [ $_zorv_tries -lt 100 ]; do
    [ -z "$ZORV_PID" ] || zorv_is_running "$ZORV_PID" || break
    _zorv_info=$(xwininfo -name Harrowquill 2> /dev/null || true)
    _zorv_width=$(printf '%s\n' "$_zorv_info" | sed -n 's/^ *Width: *//p')
    _zorv_height=$(printf '%s\n' "$_zorv_info" | sed -n 's/^ *Height: *//p')
    _zorv_map=$(printf '%s\n' "$_zorv_info" | sed -n 's/^ *Map State: *//p')
    if [ "$_zorv_map" = "IsViewable" ] && [ "$_zorv_width" = "$1" ] && [ "$_zorv_height" = "$2" ]; then
      echo "window ${_zorv_width}x${_zorv_height} shown"
      return 0
    fi
    _zorv_tries=$((_zorv_tries + 1))
    sleep 0.1
  done
  echo "expected a shown $1x$2 window; last seen:" >&2
  printf '%s\n' "$_zorv_info" >&2
  return 1
}

# zorv_bind_row CONFIG ROW SCANCODE: binds device 0's row ROW of the configuration file CONFIG to
# the keyboard key SCANCODE alone (rows up to ROW that are missing are added unbound).
zorv_bind_row() {
  python3 - "$1" "$2" "$3" <<'PY'
import json
import sys
path, row, code = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path) as f:
    config = json.load(f)
rows = config["ZorvaneConfig"]["Input"]["Device0"]["Bindings"]
while len(rows) <= row:
    rows.append({})
rows[row] = {"Triggers": [{"B_KB": True, "B_ID": code, "B_AH": 0.0}]}
with open(path, "w") as f:
    json.dump(config, f)
PY
}

# zorv_wait_log FILE TEXT [SECONDS]: waits (20 s unless told) until the log FILE holds TEXT; one
# that never does fails the script.
zorv_wait_log() {
  _zorv_waits=0
  _zorv_limit=$((${3:-20} * 10))
  until grep -qF "$2" "$1" 2> /dev/null; do
    [ $_zorv_waits -lt $_zorv_limit ] || zorv_fail "$(basename "$1") never showed: $2"
    _zorv_waits=$((_zorv_waits + 1))
    sleep 0.1
  done
}

# zorv_program_copy FOLDER PROGRAM: makes FOLDER a copy of the program's build folder (the program
# linked in, the rest by links) with an empty Scripts folder of its own; ZORV_PROGRAM_COPY is the
# copied program.
zorv_program_copy() {
  _zorv_bin=$(dirname "$2")
  mkdir "$1"
  for _zorv_entry in "$_zorv_bin"/*; do
    _zorv_name=$(basename "$_zorv_entry")
    [ "$_zorv_name" = Scripts ] || [ "$_zorv_name" = "$(basename "$2")" ] || ln -s "$_zorv_entry" "$1/$_zorv_name"
  done
  ln "$2" "$1/" 2> /dev/null || cp "$2" "$1/"
  mkdir "$1/Scripts"
  ZORV_PROGRAM_COPY="$1/$(basename "$2")"
}

# zorv_stop_programs: stops every program whose process id is in ZORV_PIDS (see zorv_stop_program)
# and empties the list.
zorv_stop_programs() {
  for _zorv_pid in ${ZORV_PIDS:-}; do
    zorv_stop_program "$_zorv_pid" || true
  done
  ZORV_PIDS=
}

# ---- Netplay between programs on one X server ----
# zorv_netplay_home NAME: user data, configuration and runtime folders of their own for program
# NAME in ZORV_TMP/NAME, so no instance hands its command line to another; its user folder is
# ZORV_TMP/NAME/data/Harrowquill.
zorv_netplay_home() {
  mkdir -m 700 "$ZORV_TMP/$1" "$ZORV_TMP/$1/run" "$ZORV_TMP/$1/config"
  mkdir -p "$ZORV_TMP/$1/data/Harrowquill"
}

# zorv_netplay_start NAME PROGRAM PORT ARGS...: starts PROGRAM without content (an empty first
# argument, where content would be named) in NAME's folders (made first when missing), with
# "-netport PORT" and ARGS; its log is ZORV_TMP/program-NAME.log and its process id joins ZORV_PIDS.
zorv_netplay_start() {
  _zorv_name=$1
  _zorv_program=$2
  _zorv_port=$3
  shift 3
  [ -d "$ZORV_TMP/$_zorv_name" ] || zorv_netplay_home "$_zorv_name"
  XDG_DATA_HOME=$ZORV_TMP/$_zorv_name/data XDG_CONFIG_HOME=$ZORV_TMP/$_zorv_name/config \
    XDG_RUNTIME_DIR=$ZORV_TMP/$_zorv_name/run SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    "$_zorv_program" "" -conout -netport "$_zorv_port" "$@" > "$ZORV_TMP/program-$_zorv_name.log" 2>&1 &
  ZORV_PIDS="${ZORV_PIDS:-} $!"
}
