#!/usr/bin/env bash
# Builds the project and runs every benchmark program in bench/. Figures only: never a gate.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default
shopt -s nullglob
for b in build/bench-bin/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
