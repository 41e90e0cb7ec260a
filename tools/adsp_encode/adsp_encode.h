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
  kEq,
  kNe,
  kGt,
  kLe,
  kLt,
  kGe,
  kAv,
  kNotAv,
  kAc,
  kNotAc,
  kNeg,
  kPos,
  kMv,
  kNotMv,
  kNotCE,
  kAlways,
};

/// ALU functions (AMF 16-31) and MAC functions (AMF 0-15) by their assembler forms.
enum EAluFunction : uint32_t
{
  kAluY = 16,
  kAluYPlus1,
  kAluXPlusYPlusC,
  kAluXPlusY,
  kAluNotY,
  kAluNegY,
  kAluXMinusYPlusCMinus1,
  kAluXMinusY,
  kAluYMinus1,
  kAluYMinusX,
  kAluYMinusXPlusCMinus1,
  kAluNotX,
  kAluAnd,
  kAluOr,
  kAluXor,
  kAluAbs,
};
enum EMacFunction : uint32_t
{
  kMacNone,
  kMacMulRnd,
  kMacAddRnd,
  kMacSubRnd,
  kMacMulSS,
  kMacMulSU,
  kMacMulUS,
  kMacMulUU,
  kMacAddSS,
  kMacAddSU,
  kMacAddUS,
  kMacAddUU,
  kMacSubSS,
  kMacSubSU,
  kMacSubUS,
  kMacSubUU,
};
/// ALU X operands (3 bits) and Y operands (2 bits).
enum EAluX : uint32_t
{
  kAX0,
  kAX1,
  kXAR,
  kXMR0,
  kXMR1,
  kXMR2,
  kXSR0,
  kXSR1
};
enum EAluY : uint32_t
{
  kAY0,
  kAY1,
  kAF,
  kYZero
};
/// MAC X operands share codes 2-7 with the ALU's; these name codes 0 and 1, and the Y operands.
enum EMacX : uint32_t
{
  kMX0,
  kMX1
};
enum EMacY : uint32_t
{
  kMY0,
  kMY1,
  kMF,
  kMYZero
};

/// Group 0 register codes.
enum ERegister : uint32_t
{
  kRegAX0,
  kRegAX1,
  kRegMX0,
  kRegMX1,
  kRegAY0,
  kRegAY1,
  kRegMY0,
  kRegMY1,
  kRegSI,
  kRegSE,
  kRegAR,
  kRegMR0,
  kRegMR1,
  kRegMR2,
  kRegSR0,
  kRegSR1,
};
/// Shift functions (SF).
enum EShift : uint32_t
{
  kLshiftHi,
  kLshiftHiOr,
  kLshiftLo,
  kLshiftLoOr,
  kAshiftHi,
  kAshiftHiOr,
  kAshiftLo,
  kAshiftLoOr,
  kNormHi,
  kNormHiOr,
  kNormLo,
  kNormLoOr,
  kExpHi,
  kExpHix,
  kExpLo,
  kExpAdj,
};
/// Shifter X operands: SI for codes 0 and 1, then as the ALU's.
inline constexpr uint32_t kShiftSI = 0;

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

/// [IF cond] SR = [SR OR] <shift> X BY SE.
uint32_t Shift(EShift function, uint32_t x, ECondition cond = kAlways);
/// SR = [SR OR] <shift> X BY amount (-128 to 127).
uint32_t ShiftImmediate(EShift function, uint32_t x, int32_t amount);
/// Shift by SE, then dst = src (group 0).
uint32_t ShiftMove(EShift function, uint32_t x, ERegister dst, ERegister src);
/// Shift by SE with DM(I, M) = reg (write) or reg = DM(I, M); i and m 0-3 within the DAG.
uint32_t ShiftDag(EShift function, uint32_t x, bool dag2, bool write, ERegister reg, uint32_t i, uint32_t m);

/// reg = 16-bit value (group 0).
uint32_t LoadData(ERegister reg, uint32_t value);
/// Register of group 1, 2 or 3 = 14-bit value.
uint32_t LoadRegister(uint32_t group, uint32_t code, uint32_t value);
/// dst = src across groups.
uint32_t Move(uint32_t dstGroup, uint32_t dst, uint32_t srcGroup, uint32_t src);
/// reg = DM(address) / DM(address) = reg.
uint32_t LoadDirect(uint32_t group, uint32_t code, uint32_t address);
uint32_t StoreDirect(uint32_t group, uint32_t code, uint32_t address);
/// DM(I, M) = 16-bit value.
uint32_t StoreImmediateDag(bool dag2, uint32_t i, uint32_t m, uint32_t value);
/// MODIFY (I, M).
uint32_t ModifyAddress(bool dag2, uint32_t i, uint32_t m);

// Multifunction forms: `operation` is an Alu() or Mac() word whose operation fields are taken.
uint32_t ComputeMove(uint32_t operation, ERegister dst, ERegister src);
uint32_t ComputePMRead(uint32_t operation, ERegister reg, uint32_t i, uint32_t m);
uint32_t MacPMWrite(uint32_t operation, ERegister reg, uint32_t i, uint32_t m);
uint32_t ComputeDM(uint32_t operation, bool dag2, bool write, ERegister reg, uint32_t i, uint32_t m);
} // namespace adspenc
