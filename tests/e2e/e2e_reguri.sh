#!/bin/sh
# "-reguri" through the real program (run under xvfb_session.sh): it registers its join-link scheme in
# the user's XDG folders, keeps the other lines of an existing mimeapps.list, and the desktop's
# own query names the program's desktop entry as the scheme's handler.
# Usage: e2e_reguri.sh <program>
set -eu
. "$(dirname "$0")/../shell/zorv_program.sh"
program=$1

zorv_work_begin
mkdir -p "$ZORV_TMP/data/Harrowquill"
printf '[Default Applications]\ntext/html=browser.desktop\n' > "$ZORV_TMP/config/mimeapps.list"
XDG_DATA_HOME=$ZORV_TMP/data XDG_CONFIG_HOME=$ZORV_TMP/config XDG_RUNTIME_DIR=$ZORV_TMP/run \
  SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$program" "" -conout -reguri > "$ZORV_TMP/program.log" 2>&1 &
ZORV_PID=$!

tries=0
until grep -q "Registered the .*: scheme for " "$ZORV_TMP/program.log" 2> /dev/null; do
  [ $tries -lt 200 ] || zorv_fail "the program never registered its scheme"
  tries=$((tries + 1))
  sleep 0.1
done
zorv_stop_program "$ZORV_PID" || true
ZORV_PID=

scheme=$(sed -n 's/.*Registered the \(.*\): scheme for .*/\1/p' "$ZORV_TMP/program.log" | head -n 1)
entry=$ZORV_TMP/data/applications/$scheme.desktop
[ -f "$entry" ] || zorv_fail "no desktop entry $entry"
grep -qx "MimeType=x-scheme-handler/$scheme;" "$entry" || zorv_fail "the entry names no scheme"
grep -q '^Exec="/.*" %u$' "$entry" || zorv_fail "the entry's Exec is not the quoted program"
grep -qx "text/html=browser.desktop" "$ZORV_TMP/config/mimeapps.list" || zorv_fail "mimeapps.list lost a line"
grep -qx "x-scheme-handler/$scheme=$scheme.desktop" "$ZORV_TMP/config/mimeapps.list" ||
  zorv_fail "mimeapps.list names no handler"
if command -v xdg-mime > /dev/null 2>&1; then
  handler=$(XDG_DATA_HOME=$ZORV_TMP/data XDG_CONFIG_HOME=$ZORV_TMP/config xdg-mime query default "x-scheme-handler/$scheme")
  [ "$handler" = "$scheme.desktop" ] || zorv_fail "xdg-mime names $handler"
fi
echo "scheme $scheme registered"
