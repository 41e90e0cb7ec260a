// The floating-point unit's register models and latency marks, shared by the COP1 move/branch
// handlers and the arithmetic tables.
//
// FR (Status bit 26) picks the register model. With FR set there are 32 registers of 64 bits.
// With FR clear there are 16 even/odd pairs: arithmetic sees an odd single register as the high
// word of its pair, but the moves and word loads always use the low word of the pair. Guest code
// written for this board relies on that mismatch, so it is kept.
#pragma once

#include "machine_ki/cpu/mips_cpu_private.h"

namespace mips
{
constexpr uint64_t kStatusFR = 1ull << 26;

inline uint32_t Fd(uint32_t w)
{
  return (w >> 6) & 31;
}

/// The slot of `fpr` that a double, long or move register `n` lives in.
template<bool kFR> inline uint64_t& FprSlot(SMIPSState& s, uint32_t n)
{
  return s.fpr[kFR ? n : (n & ~1u)];
}

/// Byte offset of single/word register `n` inside its slot, for arithmetic and conversions.
template<bool kFR> constexpr uint32_t ArithWordShift(uint32_t n)
{
  return kFR ? 0 : (n & 1) * 32;
}

template<bool kFR> inline uint32_t ReadArithWord(SMIPSState& s, uint32_t n)
{
  return static_cast<uint32_t>(FprSlot<kFR>(s, n) >> ArithWordShift<kFR>(n));
}

/// Writes 32 bits into the word of a single/word register; the other half of the slot stays.
template<bool kFR> inline void WriteArithWord(SMIPSState& s, uint32_t n, uint32_t v)
{
  uint64_t& slot = FprSlot<kFR>(s, n);
  uint32_t shift = ArithWordShift<kFR>(n);
  slot = (slot & ~(0xFFFFFFFFull << shift)) | (static_cast<uint64_t>(v) << shift);
}

/// The marks count in `executed` units: a busy unit stalls the instruction until it is free.
inline void WaitFor(SMIPSState& s, uint32_t ready)
{
  if (s.executed < ready)
    s.executed = ready;
}
inline void Occupy(SMIPSState& s, uint32_t& ready, uint32_t latency)
{
  WaitFor(s, ready);
  ready = s.executed + latency;
}

/// The four arithmetic tables of 64 handlers by funct: [FR set][rs bit 0] (rs bit 0 set: the
/// double/long formats).
extern const MIPSHandler* const kCop1ArithTables[2][2];
} // namespace mips
