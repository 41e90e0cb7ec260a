#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a short while
# (ZORV_FUZZ_SECONDS, 20 by default). Exits non-zero when a target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${ZORV_FUZZ_SECONDS:-20}
bash scripts/build.sh fuzz
shopt -s nullglob
targets=(build-fuzz/fuzz-bin/*)
if [ ${#targets[@]} -eq 0 ]; then echo "no fuzz targets"; exit 0; fi
mkdir -p build-fuzz/corpus build-fuzz/artifacts
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz_seeds/$name" ] && seeds=("fuzz_seeds/$name")
  [ -d "build-fuzz/fuzz-seeds/$name" ] && seeds+=("build-fuzz/fuzz-seeds/$name")
  echo "fuzzing $name for ${seconds}s"
  "$t" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix=build-fuzz/artifacts/"$name"- \
    "$corpus" "${seeds[@]}" > "build-fuzz/$name.log" 2>&1 || { tail -50 "build-fuzz/$name.log"; exit 1; }
done
echo "fuzzing: ${#targets[@]} targets ran clean"
