#!/usr/bin/env bash
# The processor suite and the KI board's tests on a build whose plug-in links the empty block
# table: the MIPS interpreter alone must pass all of them (the default build runs them with the
# demo's precompiled blocks).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh noblocks
ctest --test-dir build-noblocks --output-on-failure -j"${ZORV_TEST_JOBS:-8}" \
  -R '^(Mips|Kernels/|KI|Stereo|State|Sound|Script(Hooks|Command|Breakpoint|Cpu)|Frame|Interrupt|Board|Disk|Ata)' \
  --no-tests=error
