// The COP1 handlers that replay runs inline (moves, bc1, word transfers, add, sub, mul, mov and
// compares) and the register views and latency marks they share with the rest of the unit.
#pragma once

#include "machine_ki/cpu/mips_fpu_private.h"

#include <bit>
#include <type_traits>

namespace mips
{
// The move model: with FR clear every register n names the low word of slot (n AND NOT 1).
template<bool kFR> inline uint32_t ReadMoveWord(SMIPSState& s, uint32_t n)
{
  return static_cast<uint32_t>(FprSlot<kFR>(s, n));
}
template<bool kFR> inline void WriteMoveWord(SMIPSState& s, uint32_t n, uint32_t v)
{
  uint64_t& slot = FprSlot<kFR>(s, n);
  slot = kFR ? v : ((slot & 0xFFFFFFFF00000000ull) | v);
}

template<bool kFR> inline void Op_Mfc1RtFs(CMIPSCpu& cpu, uint32_t w)
{
  SetReg(cpu, Rt(w), Sext32(ReadMoveWord<kFR>(cpu.state, Rd(w))));
}
template<bool kFR> inline void Op_Dmfc1RtFs(CMIPSCpu& cpu, uint32_t w)
{
  SetReg(cpu, Rt(w), FprSlot<kFR>(cpu.state, Rd(w)));
}
template<bool kFR> inline void Op_Mtc1RtFs(CMIPSCpu& cpu, uint32_t w)
{
  WriteMoveWord<kFR>(cpu.state, Rd(w), static_cast<uint32_t>(cpu.state.gpr[Rt(w)]));
}
template<bool kFR> inline void Op_Dmtc1RtFs(CMIPSCpu& cpu, uint32_t w)
{
  FprSlot<kFR>(cpu.state, Rd(w)) = cpu.state.gpr[Rt(w)];
}
inline void Op_Ctc1RtFs(CMIPSCpu& cpu, uint32_t w)
{
  cpu.state.fcr[Rd(w)] = static_cast<uint32_t>(cpu.state.gpr[Rt(w)]);
}

/// bc1f, bc1t, bc1fl, bc1tl: rt bits 4..2 pick the condition code, bit 0 the sense, bit 1 the
/// likely form.
inline void Op_Bc1(CMIPSCpu& cpu, uint32_t w)
{
  bool condition = (cpu.state.fpuCond >> ((w >> 18) & 7)) & 1;
  bool taken = condition == ((w >> 16) & 1);
  if (w & (1u << 17))
    BranchLikelyIf(cpu, w, taken);
  else
    BranchIf(cpu, w, taken);
}

/// The load/store path of the unit is the adder's: a word transfer takes one cycle of it.
inline void OccupyForTransfer(CMIPSCpu& cpu)
{
  Occupy(cpu.state, cpu.state.fpuReady, 1);
}

template<bool kFR> inline void LoadWordToFt(CMIPSCpu& cpu, uint32_t w)
{
  WriteMoveWord<kFR>(cpu.state, Rt(w), static_cast<uint32_t>(Load<4>(cpu, EffectiveAddress(cpu, w))));
}
template<bool kFR> inline void StoreWordOfFt(CMIPSCpu& cpu, uint32_t w)
{
  Store<4>(cpu, EffectiveAddress(cpu, w), ReadMoveWord<kFR>(cpu.state, Rt(w)));
}

/// The one test of FR per instruction: picks the handler of the current register model.
template<MIPSHandler kWithFR, MIPSHandler kWithoutFR> inline void ByRegisterModel(CMIPSCpu& cpu, uint32_t w)
{
  if (cpu.state.cop0[kCop0Status] & kStatusFR)
    kWithFR(cpu, w);
  else
    kWithoutFR(cpu, w);
}

inline void Op_Lwc1(CMIPSCpu& cpu, uint32_t w)
{
  ByRegisterModel<LoadWordToFt<true>, LoadWordToFt<false>>(cpu, w);
  OccupyForTransfer(cpu);
}

// The unit is taken even when the store is dropped (unwritable page): the transfer happened.
inline void Op_Swc1(CMIPSCpu& cpu, uint32_t w)
{
  ByRegisterModel<StoreWordOfFt<true>, StoreWordOfFt<false>>(cpu, w);
  OccupyForTransfer(cpu);
}

/// A format's view of the registers: single/word registers are words, double/long ones slots.
template<bool kFR, bool kD> struct SFormat
{
  using Float = std::conditional_t<kD, double, float>;
  using Bits = std::conditional_t<kD, uint64_t, uint32_t>;
  static constexpr Bits kSign = Bits{1} << (sizeof(Bits) * 8 - 1);

  static Bits ReadBits(SMIPSState& s, uint32_t n)
  {
    if constexpr (kD)
      return FprSlot<kFR>(s, n);
    else
      return ReadArithWord<kFR>(s, n);
  }
  static void WriteBits(SMIPSState& s, uint32_t n, Bits v)
  {
    if constexpr (kD)
      FprSlot<kFR>(s, n) = v;
    else
      WriteArithWord<kFR>(s, n, v);
  }
  static Float Read(SMIPSState& s, uint32_t n) { return std::bit_cast<Float>(ReadBits(s, n)); }
  static void Write(SMIPSState& s, uint32_t n, Float v) { WriteBits(s, n, std::bit_cast<Bits>(v)); }
};

// Unit latencies in cycles: the adder path also serves divide, square root and the sign
// operations; the multiplier is separate, so a multiply overlaps an add.
inline constexpr uint32_t kAddLatency = 4;
inline constexpr uint32_t kMulLatency = 8;
inline constexpr uint32_t kSignLatency = 1;

struct SAdd
{
  template<typename F> static F Apply(F a, F b) { return a + b; }
};
struct SSub
{
  template<typename F> static F Apply(F a, F b) { return a - b; }
};
struct SMul
{
  template<typename F> static F Apply(F a, F b) { return a * b; }
};
struct SDiv
{
  template<typename F> static F Apply(F a, F b) { return a / b; }
};

template<bool kFR, bool kD, typename Operation, bool kMultiplier, uint32_t kLatency>
inline void Op_ArithFmtFdFsFt(CMIPSCpu& cpu, uint32_t w)
{
  using Fmt = SFormat<kFR, kD>;
  SMIPSState& s = cpu.state;
  Occupy(s, kMultiplier ? s.fpuMulReady : s.fpuReady, kLatency);
  Fmt::Write(s, Fd(w), Operation::Apply(Fmt::Read(s, Rd(w)), Fmt::Read(s, Rt(w))));
}

/// abs, mov and neg are bit operations on the sign, so a NaN keeps its payload.
enum class ESignOp
{
  kAbs,
  kMov,
  kNeg,
};
template<bool kFR, bool kD, ESignOp kOp> inline void Op_SignFmtFdFs(CMIPSCpu& cpu, uint32_t w)
{
  using Fmt = SFormat<kFR, kD>;
  SMIPSState& s = cpu.state;
  Occupy(s, s.fpuReady, kSignLatency);
  auto v = Fmt::ReadBits(s, Rd(w));
  if (kOp == ESignOp::kAbs)
    v &= ~Fmt::kSign;
  else if (kOp == ESignOp::kNeg)
    v ^= Fmt::kSign;
  Fmt::WriteBits(s, Fd(w), v);
}

/// funct bits 2..1 choose the predicate; bit 0 (unordered) and bit 3 (signalling) change
/// nothing here.
template<bool kFR, bool kD> inline void Op_CFmtFsFt(CMIPSCpu& cpu, uint32_t w)
{
  using Fmt = SFormat<kFR, kD>;
  SMIPSState& s = cpu.state;
  WaitFor(s, s.fpuReady);
  auto a = Fmt::Read(s, Rd(w));
  auto b = Fmt::Read(s, Rt(w));
  bool c = false;
  switch ((w >> 1) & 3)
  {
  case 1: c = a == b; break;
  case 2: c = a < b; break;
  case 3: c = a <= b; break;
  default: break;
  }
  uint32_t bit = 1u << ((w >> 8) & 7);
  s.fpuCond = c ? (s.fpuCond | bit) : (s.fpuCond & ~bit);
}

// What each register model runs for the COP1 words that replay runs inline (see
// MIPS_COP1_FORMS): the arithmetic tables hold these same handlers.
template<bool kFR> inline constexpr MIPSHandler kModelCop1Mfc1 = Op_Mfc1RtFs<kFR>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1Dmfc1 = Op_Dmfc1RtFs<kFR>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1Mtc1 = Op_Mtc1RtFs<kFR>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1Dmtc1 = Op_Dmtc1RtFs<kFR>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1Bc1 = Op_Bc1;
template<bool kFR>
inline constexpr MIPSHandler kModelCop1AddS = Op_ArithFmtFdFsFt<kFR, false, SAdd, false, kAddLatency>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1AddD = Op_ArithFmtFdFsFt<kFR, true, SAdd, false, kAddLatency>;
template<bool kFR>
inline constexpr MIPSHandler kModelCop1SubS = Op_ArithFmtFdFsFt<kFR, false, SSub, false, kAddLatency>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1SubD = Op_ArithFmtFdFsFt<kFR, true, SSub, false, kAddLatency>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1MulS = Op_ArithFmtFdFsFt<kFR, false, SMul, true, kMulLatency>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1MulD = Op_ArithFmtFdFsFt<kFR, true, SMul, true, kMulLatency>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1MovS = Op_SignFmtFdFs<kFR, false, ESignOp::kMov>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1MovD = Op_SignFmtFdFs<kFR, true, ESignOp::kMov>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1CompareS = Op_CFmtFsFt<kFR, false>;
template<bool kFR> inline constexpr MIPSHandler kModelCop1CompareD = Op_CFmtFsFt<kFR, true>;

/// Which COP1 form (counted from 0 in MIPS_COP1_FORMS' order) runs COP1 word `w`, or -1 when
/// it has none: the word's handlers in both register models must be the form's.
int Cop1FormOf(uint32_t w);
} // namespace mips
