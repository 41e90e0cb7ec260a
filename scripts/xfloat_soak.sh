#!/usr/bin/env bash
# The soft-float's random sweeps against the host x87 and SSE at soak size, outside CI:
#   scripts/xfloat_soak.sh [cases per sweep, default 1000000] [seed, default 1]
# Each seed meets new operands; a mismatch prints the operands that differ.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh default
ZORV_XFLOAT_SOAK_CASES="${1:-1000000}" ZORV_XFLOAT_SOAK_SEED="${2:-1}" \
  build/tests-bin/xfloat_tests --gtest_filter='*RandomSweep:*EdgePairsAndRandom:XFloatConvertVsHostX87.*'
