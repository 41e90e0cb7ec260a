#!/bin/sh
# Runs a command against a fresh X server of its own (Xvfb, one screen, 1280 x 1024 x 24 unless
# --screen says otherwise) and exits with the command's status.
# Usage: xvfb_session.sh [--screen <width>x<height>x<depth>] <command> [arguments...]
#
# The server picks its display itself (-displayfd): it takes the first number whose lock file and
# every listening socket it can claim, the abstract-namespace socket included. Choosing a number
# from the lock files alone, as a wrapper would, can land on a display whose abstract socket is
# already held by a server this machine's /tmp does not show (another container on the same
# network namespace); the client then reaches that server, is refused, and the program under test
# reports that X is not available.
set -eu

screen=1280x1024x24
if [ "${1:-}" = --screen ]; then
  screen=$2
  shift 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/zorv-xvfb.XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2> /dev/null || true
    wait "$server" 2> /dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server accepts every cookie in its authority file whatever display an entry names; the
# client looks one up by display, so the entry for the chosen number is added once it is known.
cookie=$(mcookie)
XAUTHORITY="$dir/auth"
export XAUTHORITY
: > "$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie"

# -noreset: by default the server resets when its last client leaves, and the probe below is its
# first client; a program connecting during that reset is refused and reports that X is not
# available.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" \
  3> "$dir/display" > "$dir/server.log" 2>&1 &
server=$!

# The number is written (with a newline) once the server accepts connections.
tries=0
until grep -q '^[0-9][0-9]*$' "$dir/display" 2> /dev/null; do
  if ! kill -0 "$server" 2> /dev/null; then
    echo "xvfb_session: Xvfb did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ $tries -gt 300 ]; then
    echo "xvfb_session: Xvfb gave no display within 30 s" >&2
    cat "$dir/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(cat "$dir/display")
export DISPLAY
xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
# A client must get in with the cookie before the command starts.
if ! xdpyinfo > /dev/null 2>&1; then
  echo "xvfb_session: no client can connect to $DISPLAY:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi

status=0
"$@" || status=$?
if [ $status -ne 0 ] && [ -s "$dir/server.log" ]; then
  echo "xvfb_session: the X server's log ($DISPLAY):" >&2
  cat "$dir/server.log" >&2
fi
exit $status
