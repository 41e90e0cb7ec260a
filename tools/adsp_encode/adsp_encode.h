// Encoder of ADSP-2105 instruction words, one helper per instruction class, with the field
// positions of the ADSP-2100 family encoding. Tests and the tools that build sound ROMs write DSP
// programs with it; the machine plug-in never links it.
#pragma once

#include <cstdint>

namespace adspenc
{
/// Condition codes of every conditional class.
enum ECondition : uint32_t
{
  kEq, kNe, kGt, kLe, kLt, kGe, kAv, kNotAv, kAc, kNotAc, kNeg, kPos, kMv, kNotMv, kNotCE, kAlways,
};

/// ALU functions (AMF 16-31) and MAC functions (AMF 0-15) by their assembler forms.
enum EAluFunction : uint32_t
{
  kAluY = 16, kAluYPlus1, kAluXPlusYPlusC, kAluXPlusY, kAluNotY, kAluNegY, kAluXMinusYPlusCMinus1, kAluXMinusY,
  kAluYMinus1, kAluYMinusX, kAluYMinusXPlusCMinus1, kAluNotX, kAluAnd, kAluOr, kAluXor, kAluAbs,
};
enum EMacFunction : uint32_t
{
  kMacNone, kMacMulRnd, kMacAddRnd, kMacSubRnd,
  kMacMulSS, kMacMulSU, kMacMulUS, kMacMulUU,
  kMacAddSS, kMacAddSU, kMacAddUS, kMacAddUU,
  kMacSubSS, kMacSubSU, kMacSubUS, kMacSubUU,
};
/// ALU X operands (3 bits) and Y operands (2 bits).
enum EAluX : uint32_t { kAX0, kAX1, kXAR, kXMR0, kXMR1, kXMR2, kXSR0, kXSR1 };
enum EAluY : uint32_t { kAY0, kAY1, kAF, kYZero };
/// MAC X operands share codes 2-7 with the ALU's; these name codes 0 and 1, and the Y operands.
enum EMacX : uint32_t { kMX0, kMX1 };
enum EMacY : uint32_t { kMY0, kMY1, kMF, kMYZero };

uint32_t Nop();
/// Escape to an owner's native routine: the low 16 bits carry its argument.
uint32_t Escape(uint32_t argument);
uint32_t Jump(uint32_t target, ECondition cond = kAlways);
uint32_t Call(uint32_t target, ECondition cond = kAlways);
/// Jump or call through I4 + n (n 0-3).
uint32_t JumpIndirect(uint32_t n, ECondition cond = kAlways);
uint32_t CallIndirect(uint32_t n, ECondition cond = kAlways);
uint32_t Return(ECondition cond = kAlways);
uint32_t ReturnFromInterrupt(ECondition cond = kAlways);
/// DO <loop end> UNTIL <cond>.
uint32_t DoUntil(uint32_t loopEnd, ECondition cond);
/// ENA/DIS mode control: MSTAT bit masks to set and to clear (bits 0-6).
uint32_t ModeControl(uint32_t setBits, uint32_t clearBits);
/// [IF cond] AR|AF = <function> of X and Y.
uint32_t Alu(EAluFunction function, uint32_t x, uint32_t y, bool toAF = false, ECondition cond = kAlways);
/// [IF cond] MR|MF = <function> of X and Y.
uint32_t Mac(EMacFunction function, uint32_t x, uint32_t y, bool toMF = false, ECondition cond = kAlways);
uint32_t SatMR();
/// DIVS Y, X (ALU operand codes).
uint32_t Divs(uint32_t y, uint32_t x);
/// DIVQ X (ALU X operand code).
uint32_t Divq(uint32_t x);
} // namespace adspenc
