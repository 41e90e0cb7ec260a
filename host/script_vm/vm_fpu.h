// The script VM's x87 unit: the escape dispatch for opcodes 0xD8-0xDF and the control-word load
// that keeps the soft-float's rounding mode in step with RC.
#pragma once

#include "host/script_vm/vm_cpu.h"

/// One handler per escape byte (0xD8 + row) and whole ModRM byte; filled by VMCpu_InitTables.
extern VMCpuOpHandler VMFpu_EscapeTables[8][256];

/// The mnemonic of the member at an escape entry (escape 0xD8-0xDF, the whole ModRM byte), lower
/// case as disassemblers print it; null for an empty entry or out-of-range arguments. Valid after
/// VMCpu_InitTables.
const char* VMFpu_Mnemonic(uint32_t escape, uint32_t modrm);

/// The one-byte opcode handler of 0xD8-0xDF: latches the ModRM byte at EIP, steps past it and runs
/// that escape's entry. Adds no cycles itself.
void VMFpu_Escape(SVMCpuState* state, uint32_t opcode);

/// Loads the control word and sets the soft-float's rounding mode from its RC field.
void VMFpu_SetControlWord(SVMCpuState* state, uint16_t controlWord);

/// What FNINIT does: CW 0x037F (and nearest rounding), SW 0, all tags empty, FIP, FDP and FOP 0;
/// FCS, FDS and the register contents stay.
void VMFpu_Initialise(SVMCpuState* state);

/// FSCALE's core: x times 2 to the integer part of y (|y| of 2^16 and more saturates the
/// exponent), rounded and packed by env's mode with its flags; raises the denormal flag for
/// denormal operands. Invalid combinations give the soft-float's default NaN.
SXFloat80 VMFpu_Scale(SXFloatEnv& env, SXFloat80 x, SXFloat80 y);

/// Register access in the unit's slot layout: sign-and-exponent at byte 0, significand at byte 8.
SXFloat80 VMFpu_ReadReg(const SVMCpuState* state, uint32_t physical);
void VMFpu_WriteReg(SVMCpuState* state, uint32_t physical, SXFloat80 value);
