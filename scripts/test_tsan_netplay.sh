#!/usr/bin/env bash
# The netplay tests under the thread sanitizer: the input exchange, the rollback simulation over
# seeded lossy links, the sessions and the state transfer. Only their test program is built, so
# the step stays short enough for CI.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tsan >/dev/null
cmake --build build-tsan --target zorv_host_netplay_tests -- -j"${ZORV_BUILD_JOBS:-$(nproc)}"
# Every other test of the tree is left out by name: only this program was built.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir build-tsan --output-on-failure -j"${ZORV_TEST_JOBS:-8}" \
  -R '^(Peers/NetSyncSimulation|NetInputSync|NetFrameRing|NetSessionTest|NetStateTransferTest|NetDesync|NetScript|NetAdoptScripts|NetProtocol|NetReader)\.' \
  --no-tests=error
