// Instruction handlers, named after the manual's mnemonics; the dispatch tables list them.
#pragma once

#include "machine_ki/cpu/mips_cpu_private.h"

namespace mips
{
// Immediate ALU and lui.
void Op_Addiu(CMIPSCpu& cpu, uint32_t word);
void Op_Slti(CMIPSCpu& cpu, uint32_t word);
void Op_Sltiu(CMIPSCpu& cpu, uint32_t word);
void Op_Andi(CMIPSCpu& cpu, uint32_t word);
void Op_Ori(CMIPSCpu& cpu, uint32_t word);
void Op_Xori(CMIPSCpu& cpu, uint32_t word);
void Op_Lui(CMIPSCpu& cpu, uint32_t word);
void Op_Daddiu(CMIPSCpu& cpu, uint32_t word);
// SPECIAL ALU, shifts, HI/LO.
void Op_Sll(CMIPSCpu& cpu, uint32_t word);
void Op_Srl(CMIPSCpu& cpu, uint32_t word);
void Op_Sra(CMIPSCpu& cpu, uint32_t word);
void Op_Sllv(CMIPSCpu& cpu, uint32_t word);
void Op_Srlv(CMIPSCpu& cpu, uint32_t word);
void Op_Srav(CMIPSCpu& cpu, uint32_t word);
void Op_Mfhi(CMIPSCpu& cpu, uint32_t word);
void Op_Mthi(CMIPSCpu& cpu, uint32_t word);
void Op_Mflo(CMIPSCpu& cpu, uint32_t word);
void Op_Mtlo(CMIPSCpu& cpu, uint32_t word);
void Op_Dsllv(CMIPSCpu& cpu, uint32_t word);
void Op_Dsrlv(CMIPSCpu& cpu, uint32_t word);
void Op_Dsrav(CMIPSCpu& cpu, uint32_t word);
void Op_Mult(CMIPSCpu& cpu, uint32_t word);
void Op_Multu(CMIPSCpu& cpu, uint32_t word);
void Op_Div(CMIPSCpu& cpu, uint32_t word);
void Op_Divu(CMIPSCpu& cpu, uint32_t word);
void Op_Dmult(CMIPSCpu& cpu, uint32_t word);
void Op_Dmultu(CMIPSCpu& cpu, uint32_t word);
void Op_Ddiv(CMIPSCpu& cpu, uint32_t word);
void Op_Ddivu(CMIPSCpu& cpu, uint32_t word);
void Op_Addu(CMIPSCpu& cpu, uint32_t word);
void Op_Subu(CMIPSCpu& cpu, uint32_t word);
void Op_And(CMIPSCpu& cpu, uint32_t word);
void Op_Or(CMIPSCpu& cpu, uint32_t word);
void Op_Xor(CMIPSCpu& cpu, uint32_t word);
void Op_Nor(CMIPSCpu& cpu, uint32_t word);
void Op_Slt(CMIPSCpu& cpu, uint32_t word);
void Op_Sltu(CMIPSCpu& cpu, uint32_t word);
void Op_Daddu(CMIPSCpu& cpu, uint32_t word);
void Op_Dsubu(CMIPSCpu& cpu, uint32_t word);
void Op_Dsll(CMIPSCpu& cpu, uint32_t word);
void Op_Dsrl(CMIPSCpu& cpu, uint32_t word);
void Op_Dsra(CMIPSCpu& cpu, uint32_t word);
void Op_Dsll32(CMIPSCpu& cpu, uint32_t word);
void Op_Dsrl32(CMIPSCpu& cpu, uint32_t word);
void Op_Dsra32(CMIPSCpu& cpu, uint32_t word);
// Branches, jumps, exceptions.
void Op_J(CMIPSCpu& cpu, uint32_t word);
void Op_Jal(CMIPSCpu& cpu, uint32_t word);
void Op_Jr(CMIPSCpu& cpu, uint32_t word);
void Op_Jalr(CMIPSCpu& cpu, uint32_t word);
void Op_Syscall(CMIPSCpu& cpu, uint32_t word);
void Op_Break(CMIPSCpu& cpu, uint32_t word);
// Loads and stores.
void Op_Lb(CMIPSCpu& cpu, uint32_t word);
void Op_Lh(CMIPSCpu& cpu, uint32_t word);
void Op_Lwl(CMIPSCpu& cpu, uint32_t word);
void Op_Lw(CMIPSCpu& cpu, uint32_t word);
void Op_Lbu(CMIPSCpu& cpu, uint32_t word);
void Op_Lhu(CMIPSCpu& cpu, uint32_t word);
void Op_Lwr(CMIPSCpu& cpu, uint32_t word);
void Op_Lwu(CMIPSCpu& cpu, uint32_t word);
void Op_Ldl(CMIPSCpu& cpu, uint32_t word);
void Op_Ldr(CMIPSCpu& cpu, uint32_t word);
void Op_Ld(CMIPSCpu& cpu, uint32_t word);
void Op_Sb(CMIPSCpu& cpu, uint32_t word);
void Op_Sh(CMIPSCpu& cpu, uint32_t word);
void Op_Swl(CMIPSCpu& cpu, uint32_t word);
void Op_Sw(CMIPSCpu& cpu, uint32_t word);
void Op_Sdl(CMIPSCpu& cpu, uint32_t word);
void Op_Sdr(CMIPSCpu& cpu, uint32_t word);
void Op_Swr(CMIPSCpu& cpu, uint32_t word);
void Op_Sd(CMIPSCpu& cpu, uint32_t word);
void Op_Cache(CMIPSCpu& cpu, uint32_t word);
} // namespace mips
