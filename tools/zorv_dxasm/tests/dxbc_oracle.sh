#!/usr/bin/env bash
# Outside oracle for the assembler: every shader source of the layer, assembled to DXBC, must be
# accepted by vkd3d's own DXBC reader (vkd3d-compiler, which checks the checksum) and its SPIR-V
# must pass spirv-val; the same container with one checksum byte flipped must be refused.
# Usage: dxbc_oracle.sh ASSEMBLER SHADER_DIR WORK_DIR
set -euo pipefail
asm=$1 shaders=$2 work=$3
mkdir -p "$work"
count=0
for src in "$shaders"/*.asm; do
  name=$(basename "$src" .asm)
  "$asm" --dxbc "$work/$name.dxbc" "$src"
  vkd3d-compiler -x dxbc-tpf -b spirv-binary -o "$work/$name.spv" "$work/$name.dxbc"
  spirv-val "$work/$name.spv"
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "no shader sources in $shaders"; exit 1; }
# (the flipped copy is not named .dxbc, so a second run does not pick it as the first)
first=$(ls "$work"/*.dxbc | head -1)
python3 - "$first" "$work/flipped.bad" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
data[4 + 7] ^= 0x10  # inside the 16-byte checksum
open(sys.argv[2], 'wb').write(data)
PY
if vkd3d-compiler -x dxbc-tpf -b spirv-binary -o "$work/flipped.spv" "$work/flipped.bad" 2>/dev/null; then
  echo "a container with a wrong checksum was accepted"
  exit 1
fi
echo "$count shaders pass vkd3d-compiler and spirv-val; a flipped checksum is refused"
