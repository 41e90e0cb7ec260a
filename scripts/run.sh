#!/usr/bin/env bash
# Sets up this machine, builds everything and starts the program. Arguments go to the program;
# with none, it starts on the project's own demo image (build/bin/Content/ki_e2e_demo.zorhard).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
run.sh: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set).
To run without a desktop, start it on a virtual X server and look at it through screenshots:
  Xvfb :99 -screen 0 1280x1024x24 &
  DISPLAY=:99 bash scripts/run.sh
  DISPLAY=:99 import -window root shot.png     (in another shell, while it runs)
MSG
  exit 1
fi
bash scripts/install-deps.sh
bash scripts/build.sh default
if [ "$#" -eq 0 ]; then
  set -- build/bin/Content/ki_e2e_demo.zorhard
fi
exec build/bin/Zorvane_Multi "$@"
