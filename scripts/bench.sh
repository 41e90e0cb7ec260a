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
# The script VM beside qemu-i386 on whole programs, in the same run.
if [ -x build/bench-bin/zorv_bench_script_vm ] && command -v qemu-i386 > /dev/null; then
  echo "== script VM beside qemu-i386"
  python3 bench/script_vm/vm_vs_qemu.py build/bench-bin/zorv_bench_script_vm build/host/script_vm/tests
fi
