// The host CPU as an oracle for integer results and flags (x86-64 only: the ALU rows of the
// one-byte map compute the same results and flags in 64-bit mode).
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#define VMTEST_HOST_ORACLE 1
#else
#define VMTEST_HOST_ORACLE 0
#endif

/// Operations the oracle runs, on 8 or 32 bits: a := a op b with the given input flags.
enum EVMHostOp : uint32_t
{
  kHostOp_Add,
  kHostOp_Or,
  kHostOp_Adc,
  kHostOp_Sbb,
  kHostOp_And,
  kHostOp_Sub,
  kHostOp_Xor,
  kHostOp_Cmp,
  kHostOp_Inc,
  kHostOp_Dec,
  kHostOp_Test,
  kHostOp_Imul,
};

/// Result (a after the operation) and the EFLAGS after it; flagsIn holds CF PF AF ZF SF OF.
/// Imul is 32-bit only (a := a * b, signed, low 32 bits).
uint32_t VMTest_HostOp(EVMHostOp op, uint32_t width, uint32_t a, uint32_t b, uint32_t flagsIn, uint32_t* flagsOut);
/// Whether condition cc (the low nibble of Jcc) holds under the given flags.
bool VMTest_HostCondition(uint32_t cc, uint32_t flags);
