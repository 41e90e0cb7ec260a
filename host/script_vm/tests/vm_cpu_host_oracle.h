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
  kHostOp_Neg,
  kHostOp_Not,
  kHostOp_Bt,  ///< 32-bit only, like the three after it; b is the bit offset
  kHostOp_Bts,
  kHostOp_Btr,
  kHostOp_Btc,
  kHostOp_Bsf, ///< 32-bit only: a := scan of b (a unchanged when b is 0)
  kHostOp_Bsr,
  kHostOp_Xadd, ///< a := a + b; the old a is not returned
};

/// Result (a after the operation) and the EFLAGS after it; flagsIn holds CF PF AF ZF SF OF.
/// Imul is 32-bit only (a := a * b, signed, low 32 bits).
uint32_t VMTest_HostOp(EVMHostOp op, uint32_t width, uint32_t a, uint32_t b, uint32_t flagsIn, uint32_t* flagsOut);
/// Whether condition cc (the low nibble of Jcc) holds under the given flags.
bool VMTest_HostCondition(uint32_t cc, uint32_t flags);

/// Shift or rotate group member `op` (the ModRM reg field, 0-7) of a width-bit a by count (the
/// instruction's CL, cut to 5 bits by the chip).
uint32_t VMTest_HostShift(uint32_t op, uint32_t width, uint32_t a, uint32_t count, uint32_t flagsIn,
                          uint32_t* flagsOut);
/// SHLD (left) or SHRD of d with source src by count.
uint32_t VMTest_HostShiftDouble(bool left, uint32_t d, uint32_t src, uint32_t count, uint32_t flagsIn,
                                uint32_t* flagsOut);

/// MUL, IMUL, DIV or IDIV (group reg field 4-7) of EDX:EAX (8-bit: AX) by x; the caller keeps
/// divides that would fault away. Returns EAX and EDX after it.
struct SVMHostMulDiv
{
  uint32_t eax;
  uint32_t edx;
  uint32_t flags;
};
SVMHostMulDiv VMTest_HostMulDiv(uint32_t op, uint32_t width, uint32_t eax, uint32_t edx, uint32_t x, uint32_t flagsIn);
