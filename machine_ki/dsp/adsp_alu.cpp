// The ALU: one table of 16 functions (AMF 16-31) with their ASTAT flags, and AR saturation.
//
// Every function reads X and Y before anything is written, so an operand may name the result
// register. AZ, AN and AC always clear first; AV clears unless AV_LATCH keeps it. Only ABS touches
// AS. The carry forms (X + Y + C, X - Y + C - 1, Y - X + C - 1) and NOT Y are left out: the KI
// sound program never uses them.
#include "machine_ki/dsp/adsp_ops.h"

namespace
{
struct SAluResult
{
  uint16_t r;
  uint32_t flags; // AZ, AN, AC, AV and (ABS only) AS to set
};

using AluFunction = SAluResult (*)(uint32_t x, uint32_t y);

uint32_t ZeroNeg(uint32_t r)
{
  r &= 0xFFFF;
  return (r == 0 ? kAstatAZ : 0) | ((r & 0x8000) ? kAstatAN : 0);
}

SAluResult Logic(uint32_t r)
{
  return {static_cast<uint16_t>(r), ZeroNeg(r)};
}

// Signed overflow of x + y (and x - y as x + ~y + 1): the operands agree in sign and r does not.
uint32_t AddOverflow(uint32_t x, uint32_t y, uint32_t r)
{
  return (~(x ^ y) & (x ^ r) & 0x8000) ? kAstatAV : 0;
}

uint32_t SubOverflow(uint32_t x, uint32_t y, uint32_t r)
{
  return ((x ^ y) & (x ^ r) & 0x8000) ? kAstatAV : 0;
}

SAluResult Alu_PassY(uint32_t, uint32_t y)
{
  return Logic(y);
}

SAluResult Alu_YPlus1(uint32_t, uint32_t y)
{
  const uint32_t r = (y + 1) & 0xFFFF;
  return {static_cast<uint16_t>(r), ZeroNeg(r) | (y == 0xFFFF ? kAstatAC : 0) | (y == 0x7FFF ? kAstatAV : 0)};
}

SAluResult Alu_XPlusY(uint32_t x, uint32_t y)
{
  const uint32_t sum = x + y;
  const uint32_t r = sum & 0xFFFF;
  return {static_cast<uint16_t>(r), ZeroNeg(r) | (sum > 0xFFFF ? kAstatAC : 0) | AddOverflow(x, y, r)};
}

SAluResult Alu_NegY(uint32_t, uint32_t y)
{
  const uint32_t r = (0 - y) & 0xFFFF;
  return {static_cast<uint16_t>(r), ZeroNeg(r) | (y == 0 ? kAstatAC : 0) | (y == 0x8000 ? kAstatAV : 0)};
}

SAluResult Alu_XMinusY(uint32_t x, uint32_t y)
{
  const uint32_t r = (x - y) & 0xFFFF;
  return {static_cast<uint16_t>(r), ZeroNeg(r) | (x >= y ? kAstatAC : 0) | SubOverflow(x, y, r)};
}

SAluResult Alu_YMinus1(uint32_t, uint32_t y)
{
  // Unlike X - Y, the decrement sets AC when it borrows (Y = 0).
  const uint32_t r = (y - 1) & 0xFFFF;
  return {static_cast<uint16_t>(r), ZeroNeg(r) | (y == 0 ? kAstatAC : 0) | (y == 0x8000 ? kAstatAV : 0)};
}

SAluResult Alu_YMinusX(uint32_t x, uint32_t y)
{
  return Alu_XMinusY(y, x);
}

SAluResult Alu_NotX(uint32_t x, uint32_t)
{
  return Logic(~x & 0xFFFF);
}

SAluResult Alu_XAndY(uint32_t x, uint32_t y)
{
  return Logic(x & y);
}

SAluResult Alu_XOrY(uint32_t x, uint32_t y)
{
  return Logic(x | y);
}

SAluResult Alu_XXorY(uint32_t x, uint32_t y)
{
  return Logic(x ^ y);
}

SAluResult Alu_AbsX(uint32_t x, uint32_t)
{
  // ABS 0x8000 stays 0x8000 with AN and AV clear: only AZ and AS report.
  const bool negative = x & 0x8000;
  const uint32_t r = (negative ? 0 - x : x) & 0xFFFF;
  return {static_cast<uint16_t>(r), (x == 0 ? kAstatAZ : 0) | (negative ? kAstatAS : 0)};
}

constexpr uint32_t kAbsFunction = 15;

// clang-format off
constexpr AluFunction kAluFunctions[16] = {
  /*16 Y        */ Alu_PassY,   /*17 Y + 1    */ Alu_YPlus1,
  /*18 X + Y + C*/ nullptr,     /*19 X + Y    */ Alu_XPlusY,
  /*20 NOT Y    */ nullptr,     /*21 -Y       */ Alu_NegY,
  /*22 X-Y+C-1  */ nullptr,     /*23 X - Y    */ Alu_XMinusY,
  /*24 Y - 1    */ Alu_YMinus1, /*25 Y - X    */ Alu_YMinusX,
  /*26 Y-X+C-1  */ nullptr,     /*27 NOT X    */ Alu_NotX,
  /*28 X AND Y  */ Alu_XAndY,   /*29 X OR Y   */ Alu_XOrY,
  /*30 X XOR Y  */ Alu_XXorY,   /*31 ABS X    */ Alu_AbsX,
};
// clang-format on
} // namespace

namespace adsp
{
void ExecuteAluFunction(CADSPCore& core, uint32_t word, bool toAF)
{
  const uint32_t function = (word >> 13) & 15;
  const AluFunction fn = kAluFunctions[function];
  if (!fn) [[unlikely]]
  {
    core.LogUnimplementedFunction(0, "ADSP unimplemented alu op: %i\n", function);
    return;
  }
  SADSPState& s = core.State();
  const SAluResult out = fn(ReadX(s.bank, kAluXSlots, word), ReadY(s.bank, kAluYSlots, word));
  uint32_t cleared = kAstatAZ | kAstatAN | kAstatAC | (function == kAbsFunction ? kAstatAS : 0);
  if (!(s.mstat & kMstatAvLatch))
    cleared |= kAstatAV;
  s.astat = (s.astat & ~cleared) | out.flags;
  if (toAF)
  {
    s.bank.af = out.r;
    return;
  }
  if ((s.mstat & kMstatArSat) && (s.astat & kAstatAV))
    s.bank.ar = (s.astat & kAstatAC) ? 0x8000 : 0x7FFF;
  else
    s.bank.ar = out.r;
}

void Op_ComputeCond(CADSPCore& core, uint32_t word)
{
  if (!core.EvaluateCondition(word))
    return;
  const bool secondResult = word & (1u << 18);
  if (word & (1u << 17))
    ExecuteAluFunction(core, word, secondResult);
  else
    ExecuteMacFunction(core, word, secondResult);
}
} // namespace adsp
