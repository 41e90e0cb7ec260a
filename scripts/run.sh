#!/usr/bin/env bash
# Sets up this machine, builds everything and starts the program. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default
exec build/bin/Zorvane_Multi "$@"
