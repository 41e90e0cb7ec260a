// The shifter: logical and arithmetic shifts of a 16-bit operand into SR, by SE or an immediate,
// optionally ORed into the old SR, and the exponent detect EXP (HI).
//
// A shift by 32 or more either way leaves 0 (ASHIFT of a negative value too), and an OR variant
// ORs that 0 into SR, so SR keeps its value. The normalise functions and EXP (HIX), EXP (LO) and
// EXPADJ are left out: the KI sound program never uses them.
#include "machine_ki/dsp/adsp_ops.h"

namespace
{
constexpr uint32_t kShiftArithmetic = 4; // SF bit 2: ASHIFT
constexpr uint32_t kShiftLow = 2;        // SF bit 1: (LO)
constexpr uint32_t kShiftOr = 1;         // SF bit 0: (OR)
constexpr uint32_t kFirstNorm = 8;
constexpr uint32_t kExpHi = 12;
constexpr int32_t kExpOfZero = -15;

uint32_t ShiftBy(uint32_t v, int32_t n, bool arithmetic)
{
  if (n > 0)
    return n < 32 ? v << n : 0;
  if (n <= -32)
    return 0;
  return arithmetic ? static_cast<uint32_t>(static_cast<int32_t>(v) >> -n) : v >> -n;
}

void ExponentDetect(SADSPState& s, uint16_t x)
{
  const int16_t value = static_cast<int16_t>(x);
  s.astat = value < 0 ? (s.astat | kAstatSS) : (s.astat & ~kAstatSS);
  const uint32_t m = value < 0 ? static_cast<uint16_t>(~x) : x;
  if (m == 0)
  {
    s.bank.se = kExpOfZero;
    return;
  }
  const int32_t highest = 31 - __builtin_clz(m);
  s.bank.se = static_cast<int16_t>(highest - 14);
}
} // namespace

namespace adsp
{
void ExecuteShiftFunction(CADSPCore& core, uint32_t word, int32_t amount, bool immediate)
{
  const uint32_t sf = (word >> 11) & 15;
  SADSPState& s = core.State();
  const uint16_t x = ReadX(s.bank, kShiftXSlots, word);
  if (sf < kFirstNorm)
  {
    const bool arithmetic = sf & kShiftArithmetic;
    uint32_t v = uint32_t{x} << 16;
    if (sf & kShiftLow)
      v = arithmetic ? static_cast<uint32_t>(int32_t{static_cast<int16_t>(x)}) : x;
    const uint32_t shifted = ShiftBy(v, amount, arithmetic);
    s.bank.sr = (sf & kShiftOr) ? (s.bank.sr | shifted) : shifted;
    return;
  }
  if (immediate && sf >= kExpHi)
    return;
  if (sf == kExpHi)
  {
    ExponentDetect(s, x);
    return;
  }
  core.LogUnimplementedFunction(1, "ADSP unimplemented shifter op: %i\n", sf);
}

void Op_ShiftCond(CADSPCore& core, uint32_t word)
{
  if (core.EvaluateCondition(word))
    ExecuteShiftFunction(core, word, core.State().bank.se, false);
}

void Op_ShiftImmediate(CADSPCore& core, uint32_t word)
{
  ExecuteShiftFunction(core, word, static_cast<int8_t>(word & 0xFF), true);
}

void Op_ShiftMove(CADSPCore& core, uint32_t word)
{
  // The move runs after the shift, so a move from SR0 or SR1 sees the new SR.
  ExecuteShiftFunction(core, word, core.State().bank.se, false);
  core.WriteRegister(0, (word >> 4) & 15, core.ReadRegister(0, word & 15));
}

void Op_ShiftDag(CADSPCore& core, uint32_t word)
{
  const bool dag2 = word & (1u << 16);
  const uint32_t reg = (word >> 4) & 15;
  if (word & (1u << 15))
  {
    WriteThroughDag(core, dag2, word, static_cast<uint16_t>(core.ReadRegister(0, reg)));
    ExecuteShiftFunction(core, word, core.State().bank.se, false);
    return;
  }
  ExecuteShiftFunction(core, word, core.State().bank.se, false);
  core.WriteRegister(0, reg, ReadThroughDag(core, dag2, word));
}
} // namespace adsp
