// The host's own x87 running the very instruction bytes the VM runs: ST(0) = a, ST(1) = b, a
// memory operand at [rax] (the same ModRM bytes mean [eax] in the VM), then FNSAVE for the whole
// unit state.
#pragma once

#include "host/script_vm/xfloat/xfloat.h"

#include <cstdint>

struct SHostFpuImage
{
  uint32_t eflags;      ///< after the instruction
  uint16_t status;
  uint16_t tags;        ///< the chip's full tag word (2 bits per physical register)
  SXFloat80 st[8];      ///< by stack position
};

/// False on hosts without an x87.
bool HostFpu_Available();

/// Runs escape byte b0 with ModRM b1 (a member without displacement) under control word cw, with
/// the arithmetic flags CF, PF, ZF (and the others of 0x8D5) taken from `eflags`. A memory form
/// reads and writes `memory`, which must hold 108 bytes for the state images. Returns false when
/// the pair is not in the oracle's list.
bool HostFpu_Run(uint8_t b0, uint8_t b1, uint16_t cw, SXFloat80 a, SXFloat80 b, void* memory,
                 SHostFpuImage* out, uint32_t eflags = 0);
