#!/usr/bin/env bash
# The netplay simulation (two and three peers, rollback on and off, seeded link delays) at full
# size, outside CI:
#   scripts/netplay_simulation.sh [seeds, default 200]
# CI runs a fixed sample of 24 seeds; a failure names the seed, delay, peer and first frame.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default
ZORV_NETSIM_SEEDS="${1:-200}" build/tests-bin/zorv_host_netplay_tests --gtest_filter='*NetSyncSimulation*'
