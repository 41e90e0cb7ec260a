// Instruction handlers, named after the manual's mnemonics; the dispatch tables list them.
#pragma once

#include "machine_ki/cpu/mips_cpu_private.h"
#include "machine_ki/cpu/mips_hot_ops.h"

namespace mips
{
// SPECIAL shifts by register, 64-bit multiply/divide.
void Op_Sllv(CMIPSCpu& cpu, uint32_t word);
void Op_Srlv(CMIPSCpu& cpu, uint32_t word);
void Op_Srav(CMIPSCpu& cpu, uint32_t word);
void Op_Dsllv(CMIPSCpu& cpu, uint32_t word);
void Op_Dsrlv(CMIPSCpu& cpu, uint32_t word);
void Op_Dsrav(CMIPSCpu& cpu, uint32_t word);
void Op_Dmult(CMIPSCpu& cpu, uint32_t word);
void Op_Dmultu(CMIPSCpu& cpu, uint32_t word);
void Op_Ddiv(CMIPSCpu& cpu, uint32_t word);
void Op_Ddivu(CMIPSCpu& cpu, uint32_t word);
// Branches, jumps, exceptions.
void Op_Syscall(CMIPSCpu& cpu, uint32_t word);
void Op_Break(CMIPSCpu& cpu, uint32_t word);
// Loads and stores.
void Op_Lwl(CMIPSCpu& cpu, uint32_t word);
void Op_Lwr(CMIPSCpu& cpu, uint32_t word);
void Op_Lwu(CMIPSCpu& cpu, uint32_t word);
void Op_Ldl(CMIPSCpu& cpu, uint32_t word);
void Op_Ldr(CMIPSCpu& cpu, uint32_t word);
void Op_Swl(CMIPSCpu& cpu, uint32_t word);
void Op_Sdl(CMIPSCpu& cpu, uint32_t word);
void Op_Sdr(CMIPSCpu& cpu, uint32_t word);
void Op_Swr(CMIPSCpu& cpu, uint32_t word);
void Op_Cache(CMIPSCpu& cpu, uint32_t word);
} // namespace mips
