// COP1: the group handler, moves between the register files, bc1x and the word loads and
// stores. The group handler reads FR once and hands the word to the handlers of that register
// model, so nothing below it tests the mode.
//
// Deliberate deviations from the real chip (kept; guest code depends on them):
// - Status.CU1 is not checked: COP1 instructions always execute.
// - With FR clear, mfc1, mtc1, lwc1 and swc1 on an odd register use the low word of the pair,
//   while arithmetic on the same register uses the high word.
// - The control registers are storage only; cfc1 logs and leaves rt alone, and the rounding mode
//   written by ctc1 never reaches the host.
// - ldc1 and sdc1 are unimplemented operations.
#include "machine_ki/cpu/mips_fpu_private.h"

namespace mips
{
namespace
{
// The move model: with FR clear every register n names the low word of slot (n AND NOT 1).
template<bool kFR> uint32_t ReadMoveWord(SMIPSState& s, uint32_t n)
{
  return static_cast<uint32_t>(FprSlot<kFR>(s, n));
}
template<bool kFR> void WriteMoveWord(SMIPSState& s, uint32_t n, uint32_t v)
{
  uint64_t& slot = FprSlot<kFR>(s, n);
  slot = kFR ? v : ((slot & 0xFFFFFFFF00000000ull) | v);
}

template<bool kFR> void Op_Mfc1RtFs(CMIPSCpu& cpu, uint32_t w)
{
  SetReg(cpu, Rt(w), Sext32(ReadMoveWord<kFR>(cpu.state, Rd(w))));
}
template<bool kFR> void Op_Dmfc1RtFs(CMIPSCpu& cpu, uint32_t w)
{
  SetReg(cpu, Rt(w), FprSlot<kFR>(cpu.state, Rd(w)));
}
void Op_Cfc1RtFs(CMIPSCpu& cpu, uint32_t)
{
  cpu.Log(2, "cfc1 unimplemented\n");
}
template<bool kFR> void Op_Mtc1RtFs(CMIPSCpu& cpu, uint32_t w)
{
  WriteMoveWord<kFR>(cpu.state, Rd(w), static_cast<uint32_t>(cpu.state.gpr[Rt(w)]));
}
template<bool kFR> void Op_Dmtc1RtFs(CMIPSCpu& cpu, uint32_t w)
{
  FprSlot<kFR>(cpu.state, Rd(w)) = cpu.state.gpr[Rt(w)];
}
void Op_Ctc1RtFs(CMIPSCpu& cpu, uint32_t w)
{
  cpu.state.fcr[Rd(w)] = static_cast<uint32_t>(cpu.state.gpr[Rt(w)]);
}

/// bc1f, bc1t, bc1fl, bc1tl: rt bits 4..2 pick the condition code, bit 0 the sense, bit 1 the
/// likely form.
void Op_Bc1(CMIPSCpu& cpu, uint32_t w)
{
  bool condition = (cpu.state.fpuCond >> ((w >> 18) & 7)) & 1;
  bool taken = condition == ((w >> 16) & 1);
  if (w & (1u << 17))
    BranchLikelyIf(cpu, w, taken);
  else
    BranchIf(cpu, w, taken);
}

template<bool kFR> void Op_Cop1Arith(CMIPSCpu& cpu, uint32_t w)
{
  kCop1ArithTables[kFR][Rs(w) & 1][Funct(w)](cpu, w);
}

template<bool kFR> struct SCop1Group
{
  static constexpr MIPSHandler Mfc1 = Op_Mfc1RtFs<kFR>;
  static constexpr MIPSHandler Dmfc1 = Op_Dmfc1RtFs<kFR>;
  static constexpr MIPSHandler Mtc1 = Op_Mtc1RtFs<kFR>;
  static constexpr MIPSHandler Dmtc1 = Op_Dmtc1RtFs<kFR>;
  static constexpr MIPSHandler A = Op_Cop1Arith<kFR>;

  // clang-format off
  static constexpr MIPSHandler kTable[32] = {
    /*00*/ Mfc1,   Dmfc1, Op_Cfc1RtFs, A, Mtc1, Dmtc1, Op_Ctc1RtFs, A,
    /*08*/ Op_Bc1, A,     A,           A, A,    A,     A,           A,
    /*10*/ A,      A,     A,           A, A,    A,     A,           A,
    /*18*/ A,      A,     A,           A, A,    A,     A,           A,
  };
  // clang-format on
};

/// The load/store path of the unit is the adder's: a word transfer takes one cycle of it.
void OccupyForTransfer(CMIPSCpu& cpu)
{
  Occupy(cpu.state, cpu.state.fpuReady, 1);
}

template<bool kFR> void LoadWordToFt(CMIPSCpu& cpu, uint32_t w)
{
  WriteMoveWord<kFR>(cpu.state, Rt(w), static_cast<uint32_t>(Load<4>(cpu, EffectiveAddress(cpu, w))));
}
template<bool kFR> void StoreWordOfFt(CMIPSCpu& cpu, uint32_t w)
{
  Store<4>(cpu, EffectiveAddress(cpu, w), ReadMoveWord<kFR>(cpu.state, Rt(w)));
}

/// The one test of FR per instruction: picks the handler of the current register model.
template<MIPSHandler kWithFR, MIPSHandler kWithoutFR> void ByRegisterModel(CMIPSCpu& cpu, uint32_t w)
{
  if (cpu.state.cop0[kCop0Status] & kStatusFR)
    kWithFR(cpu, w);
  else
    kWithoutFR(cpu, w);
}

template<bool kFR> void Op_Cop1Group(CMIPSCpu& cpu, uint32_t w)
{
  SCop1Group<kFR>::kTable[Rs(w)](cpu, w);
}
} // namespace

void Op_Cop1(CMIPSCpu& cpu, uint32_t w)
{
  ByRegisterModel<Op_Cop1Group<true>, Op_Cop1Group<false>>(cpu, w);
}

void Op_Lwc1(CMIPSCpu& cpu, uint32_t w)
{
  ByRegisterModel<LoadWordToFt<true>, LoadWordToFt<false>>(cpu, w);
  OccupyForTransfer(cpu);
}

// The unit is taken even when the store is dropped (unwritable page): the transfer happened.
void Op_Swc1(CMIPSCpu& cpu, uint32_t w)
{
  ByRegisterModel<StoreWordOfFt<true>, StoreWordOfFt<false>>(cpu, w);
  OccupyForTransfer(cpu);
}
} // namespace mips
