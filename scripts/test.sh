#!/usr/bin/env bash
# Sets up this machine, builds everything and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
preset=${1:-default}
bash scripts/build.sh "$preset"
ctest --preset "$preset"
