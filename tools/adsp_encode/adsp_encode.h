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
} // namespace adspenc
