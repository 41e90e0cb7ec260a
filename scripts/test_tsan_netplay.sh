#!/usr/bin/env bash
# The netplay tests under the thread sanitizer: the input exchange, the rollback simulation over
# seeded lossy links, the sessions and the state transfer; then three real programs under loss
# (the tcp loss test, shortened), whose network thread, runner and main loop all meet the
# netplay locks. Only what they need is built, so the step stays short enough for CI.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tsan >/dev/null
cmake --build build-tsan --target zorv_host_netplay_tests Zorvane_Multi_Test Zorvane_Network_WS2_Multi zorv_net_relay \
  Zorvane_Video_Recording Zorvane_Audio_Fake Zorvane_Input_Fake Zorvane_Machine_Fake -- -j"${ZORV_BUILD_JOBS:-$(nproc)}"
# Every other test of the tree is left out by name: only this program was built.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir build-tsan --output-on-failure -j"${ZORV_TEST_JOBS:-8}" \
  -R '^(Peers/NetSyncSimulation|NetInputSync|NetFrameRing|NetSessionTest|NetStateTransferTest|NetDesync|NetScript|NetAdoptScripts|NetProtocol|NetReader)\.' \
  --no-tests=error
# A race in any of the three programs ends it at once, and the loss test then fails.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" ZORV_LOSS_FRAMES=900 \
  tests/shell/xvfb_session.sh tests/e2e/e2e_netplay_loss.sh build-tsan/tests-bin/Zorvane_Multi_Test \
  build-tsan/bin/Plugins/Zorvane_Network_WS2_Multi.so build-tsan/tests-bin/zorv_net_relay tcp
