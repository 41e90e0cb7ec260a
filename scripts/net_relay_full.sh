#!/bin/sh
# The network plug-in's relay conformance at full size on both transports: 8 MiB arrive exact
# over ENet through the lossy relay (10% loss, 5% reorder, 2% duplicates, 50 ms delay), and over
# TCP through the stalling one (as in the suite). Works on the default, asan and tsan builds.
# Kept outside the suite because a lost datagram waits for ENet's resend timeout, which a loaded
# machine stretches: 25 s alone, minutes under load.
# Usage: scripts/net_relay_full.sh [build folder, default build]
set -eu
build=${1:-build}
bin=$(cd "$build/tests-bin" && pwd)
ZORV_TEST_BIN_DIR=$bin ZORV_NET_RELAY_MIB=8 \
  "$bin/zorv_network_ws2_tests" --gtest_filter='Transports/NetPluginTest.StreamArrivesExactThroughASpoilingRelay/*'
