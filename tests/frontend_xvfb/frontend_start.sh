# Shared by the front-end Xvfb scripts (sourced after zorv_program.sh and zorv_work_begin).

# start_without_arguments: the program with no arguments at all (the first screen it shows then is
# the one under test), its XDG folders in ZORV_TMP and its output in ZORV_TMP/program.log.
start_without_arguments() {
  XDG_DATA_HOME="$ZORV_TMP/data" XDG_CONFIG_HOME="$ZORV_TMP/config" XDG_RUNTIME_DIR="$ZORV_TMP/run" \
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$1" > "$ZORV_TMP/program.log" 2>&1 &
  ZORV_PID=$!
}

fail() {
  echo "FAILED: $*" >&2
  tail -n 40 "$ZORV_TMP/program.log" >&2
  exit 1
}

# user_folder: the program's user data folder in ZORV_TMP, made as the program would make it; its
# path is printed.
user_folder() {
  mkdir -m 700 "$ZORV_TMP/data/Harrowquill"
  echo "$ZORV_TMP/data/Harrowquill"
}
