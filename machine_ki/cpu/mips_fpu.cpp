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
#include "machine_ki/cpu/mips_hot_ops.h"

namespace mips
{
namespace
{
void Op_Cfc1RtFs(CMIPSCpu& cpu, uint32_t)
{
  cpu.Log(2, "cfc1 unimplemented\n");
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

template<bool kFR> void Op_Cop1Group(CMIPSCpu& cpu, uint32_t w)
{
  SCop1Group<kFR>::kTable[Rs(w)](cpu, w);
}

/// The handler that the group table, and after it the arithmetic table, run for `w` in one
/// register model.
template<bool kFR> MIPSHandler Cop1Handler(uint32_t w)
{
  MIPSHandler h = SCop1Group<kFR>::kTable[Rs(w)];
  return h == SCop1Group<kFR>::A ? kCop1ArithTables[kFR][Rs(w) & 1][Funct(w)] : h;
}
} // namespace

int Cop1FormOf(uint32_t w)
{
  MIPSHandler withFR = Cop1Handler<true>(w);
  MIPSHandler withoutFR = Cop1Handler<false>(w);
  for (uint32_t i = 0; i < kCop1Forms; ++i)
    if (kCop1FormModels[i].withFR == withFR && kCop1FormModels[i].withoutFR == withoutFR)
      return static_cast<int>(i);
  return -1;
}

void Op_Cop1(CMIPSCpu& cpu, uint32_t w)
{
  ByRegisterModel<Op_Cop1Group<true>, Op_Cop1Group<false>>(cpu, w);
}

} // namespace mips
