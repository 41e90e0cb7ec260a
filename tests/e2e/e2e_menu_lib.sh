# Shared by the menu's end-to-end scripts (sourced after tests/shell/zorv_program.sh): the demo's
# folder, keys as a user taps them, whether the menu shows, and waiting for the configuration the
# menu saves when it closes.

# menu_demo_begin IMAGE: a fresh folder ($work, removed with the program stopped when the script
# ends) set up for the demo with IMAGE as demo.zorhard; $config is the configuration file.
menu_demo_begin() {
  zorv_work_begin
  work=$ZORV_TMP/demo
  mkdir "$work"
  zorv_demo_setup "$work"
  cp "$1" "$work/demo.zorhard"
  config="$ZORV_USERDIR/HarrowquillConfig.zorvcfg"
}

# A key held for a few frames (input is sampled once per frame), shorter than the key repeat.
tap() {
  zorv_press "$1" 0.25
}

# The open menu darkens the game's picture: the window's mean grey level tells whether it shows.
window_is_dark() {
  import -window "$ZORV_WID" "$work/probe.png" 2> /dev/null || return 1
  _mean=$(convert "$work/probe.png" -colorspace Gray -format '%[fx:mean]' info:)
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < 0.2 else 1)' "$_mean"
}

# wait_menu shown|hidden: waits (10 s at most) until the menu is in that state.
wait_menu() {
  _tries=0
  while :; do
    if window_is_dark; then _state=shown; else _state=hidden; fi
    [ "$_state" != "$1" ] || return 0
    [ $_tries -lt 50 ] || zorv_fail "the menu was never $1"
    zorv_is_running "$ZORV_PID" || zorv_fail "the program ended"
    _tries=$((_tries + 1))
    sleep 0.2
  done
}

# config_stamp FILE: the file's time stamp and size, or "none".
config_stamp() {
  stat -c %Y.%s "$1" 2> /dev/null || echo none
}

# wait_saved FILE STAMP: waits (20 s at most: the limit only ends a hung run, and a loaded machine
# can take seconds to fade the menu out and save) until FILE's stamp differs from STAMP.
wait_saved() {
  _tries=0
  while [ "$(config_stamp "$1")" = "$2" ]; do
    [ $_tries -lt 200 ] || zorv_fail "the configuration was not saved when the menu closed"
    zorv_is_running "$ZORV_PID" || zorv_fail "the program ended"
    _tries=$((_tries + 1))
    sleep 0.1
  done
  sleep 0.3
}

# menu_session COPY KEYS...: opens the menu with its hot key, taps the keys, closes it with the hot
# key and waits until the configuration saved on closing ($config) differs from the file before
# (20 s at most), then keeps a copy. With $look set, the window is kept there before closing.
menu_session() {
  _copy=$1
  shift
  _before=$(config_stamp "$config")
  sleep 1.1 # the file's time stamp has whole seconds
  wait_menu hidden
  tap Escape
  wait_menu shown
  for _key in "$@"; do
    tap "$_key"
  done
  if [ -n "${look:-}" ] && [ $# -gt 0 ]; then
    import -window "$ZORV_WID" "$look" && echo "window picture: $look"
  fi
  zorv_is_running "$ZORV_PID" || zorv_fail "the program ended while the menu was open"
  tap Escape
  wait_menu hidden
  wait_saved "$config" "$_before"
  cp "$config" "$_copy"
}

# expect_exit_status_0: after Exit was accepted in the menu, the program must end by itself
# (10 s at most) with status 0.
expect_exit_status_0() {
  _tries=0
  while zorv_is_running "$ZORV_PID"; do
    [ $_tries -lt 100 ] || zorv_fail "the program did not end after Exit"
    _tries=$((_tries + 1))
    sleep 0.1
  done
  _status=0
  wait "$ZORV_PID" || _status=$?
  ZORV_PID=
  [ $_status -eq 0 ] || zorv_fail "the program ended with status $_status after Exit"
  echo "Exit in the menu ends the program with status 0"
}
