// COP1 arithmetic, conversions and compares: four tables of 64 handlers by funct, one per
// register model (FR) and format group (rs bit 0), so no handler tests the mode.
//
// Deliberate deviations from the real chip, kept because guest code is tuned to them:
// - No floating-point exception is ever raised and the rounding mode in FCR31 is ignored: the
//   host's IEEE single and double arithmetic with round-to-nearest gives every result.
// - cvt.w and cvt.l add one half in the source precision and truncate (-1.5 gives -1); values
//   out of range saturate and NaN gives 0. The host's own conversion of such values is
//   undefined in C++ (and 0x80000000 on x86-64), so the limits are applied here explicitly.
// - Compares are ordered host compares: the unordered forms behave like their ordered twins and
//   c.un is always false.
// - round, trunc, ceil and floor are unimplemented operations.
// - In the single/word table every operation but the conversions treats its operands as single,
//   and cvt.s.s reads its operand as a double.
#include "machine_ki/cpu/mips_fpu_ops.h"
#include "machine_ki/cpu/mips_ops.h"

#include <cmath>
#include <limits>

namespace mips
{
namespace
{
/// rs 20 and 21 (bit 2 of rs) mark the integer formats, word and long.
bool IntegerFormat(uint32_t w)
{
  return (Rs(w) & 4) != 0;
}

// The adder path also serves divide and square root.
template<bool kD> constexpr uint32_t kDivLatency = kD ? 61 : 32;
template<bool kD> constexpr uint32_t kSqrtLatency = kD ? 60 : 31;

template<bool kFR, bool kD> void Op_SqrtFmtFdFs(CMIPSCpu& cpu, uint32_t w)
{
  using Fmt = SFormat<kFR, kD>;
  SMIPSState& s = cpu.state;
  Occupy(s, s.fpuReady, kSqrtLatency<kD>);
  // The single form is computed in double and rounded once, which is the correctly rounded result.
  Fmt::Write(s, Fd(w), static_cast<typename Fmt::Float>(std::sqrt(static_cast<double>(Fmt::Read(s, Rd(w))))));
}

// Conversions wait for the adder path but leave it free.

template<bool kFR, bool kD> void Op_CvtSFmtFdFs(CMIPSCpu& cpu, uint32_t w)
{
  SMIPSState& s = cpu.state;
  WaitFor(s, s.fpuReady);
  float r;
  if (!IntegerFormat(w))
    r = static_cast<float>(SFormat<kFR, true>::Read(s, Rd(w)));
  else if (kD)
    r = static_cast<float>(static_cast<int64_t>(FprSlot<kFR>(s, Rd(w))));
  else
    r = static_cast<float>(static_cast<int32_t>(ReadArithWord<kFR>(s, Rd(w))));
  SFormat<kFR, false>::Write(s, Fd(w), r);
}

template<bool kFR, bool kD> void Op_CvtDFmtFdFs(CMIPSCpu& cpu, uint32_t w)
{
  SMIPSState& s = cpu.state;
  WaitFor(s, s.fpuReady);
  double r;
  if (kD)
    r = IntegerFormat(w) ? static_cast<double>(static_cast<int64_t>(FprSlot<kFR>(s, Rd(w))))
                         : SFormat<kFR, true>::Read(s, Rd(w));
  else
    r = IntegerFormat(w) ? static_cast<double>(static_cast<int32_t>(ReadArithWord<kFR>(s, Rd(w))))
                         : static_cast<double>(SFormat<kFR, false>::Read(s, Rd(w)));
  SFormat<kFR, true>::Write(s, Fd(w), r);
}

/// trunc(x + 0.5) in the precision of x, saturated to I's range; NaN gives 0.
template<typename I, typename F> I RoundHalfUpTruncate(F x)
{
  F y = x + F(0.5);
  constexpr F kLimit = F(std::numeric_limits<I>::max()) + F(1); // 2^31 or 2^63, exact
  if (y != y)
    return 0;
  if (y >= kLimit)
    return std::numeric_limits<I>::max();
  if (y < -kLimit)
    return std::numeric_limits<I>::min();
  return static_cast<I>(y);
}

template<bool kFR, bool kD> void Op_CvtWFmtFdFs(CMIPSCpu& cpu, uint32_t w)
{
  using Fmt = SFormat<kFR, kD>;
  SMIPSState& s = cpu.state;
  WaitFor(s, s.fpuReady);
  WriteArithWord<kFR>(s, Fd(w), static_cast<uint32_t>(RoundHalfUpTruncate<int32_t>(Fmt::Read(s, Rd(w)))));
}

template<bool kFR, bool kD> void Op_CvtLFmtFdFs(CMIPSCpu& cpu, uint32_t w)
{
  using Fmt = SFormat<kFR, kD>;
  SMIPSState& s = cpu.state;
  WaitFor(s, s.fpuReady);
  FprSlot<kFR>(s, Fd(w)) = static_cast<uint64_t>(RoundHalfUpTruncate<int64_t>(Fmt::Read(s, Rd(w))));
}

constexpr MIPSHandler U = Op_Unimplemented;

template<bool kFR, bool kD> struct STable
{
  static constexpr MIPSHandler Add = Op_ArithFmtFdFsFt<kFR, kD, SAdd, false, kAddLatency>;
  static constexpr MIPSHandler Sub = Op_ArithFmtFdFsFt<kFR, kD, SSub, false, kAddLatency>;
  static constexpr MIPSHandler Mul = Op_ArithFmtFdFsFt<kFR, kD, SMul, true, kMulLatency>;
  static constexpr MIPSHandler Div = Op_ArithFmtFdFsFt<kFR, kD, SDiv, false, kDivLatency<kD>>;
  static constexpr MIPSHandler Sqrt = Op_SqrtFmtFdFs<kFR, kD>;
  static constexpr MIPSHandler Abs = Op_SignFmtFdFs<kFR, kD, ESignOp::kAbs>;
  static constexpr MIPSHandler Mov = Op_SignFmtFdFs<kFR, kD, ESignOp::kMov>;
  static constexpr MIPSHandler Neg = Op_SignFmtFdFs<kFR, kD, ESignOp::kNeg>;
  static constexpr MIPSHandler CvtS = Op_CvtSFmtFdFs<kFR, kD>;
  static constexpr MIPSHandler CvtD = Op_CvtDFmtFdFs<kFR, kD>;
  static constexpr MIPSHandler CvtW = Op_CvtWFmtFdFs<kFR, kD>;
  static constexpr MIPSHandler CvtL = Op_CvtLFmtFdFs<kFR, kD>;
  static constexpr MIPSHandler C = Op_CFmtFsFt<kFR, kD>;

  // clang-format off
  static constexpr MIPSHandler kTable[64] = {
    /*00*/ Add,  Sub,  Mul, Div, Sqrt, Abs,  Mov, Neg,
    /*08*/ U,    U,    U,   U,   U,    U,    U,   U,
    /*10*/ U,    U,    U,   U,   U,    U,    U,   U,
    /*18*/ U,    U,    U,   U,   U,    U,    U,   U,
    /*20*/ CvtS, CvtD, U,   U,   CvtW, CvtL, U,   U,
    /*28*/ U,    U,    U,   U,   U,    U,    U,   U,
    /*30*/ C,    C,    C,   C,   C,    C,    C,   C,
    /*38*/ C,    C,    C,   C,   C,    C,    C,   C,
  };
  // clang-format on
};
} // namespace

const MIPSHandler* const kCop1ArithTables[2][2] = {
    {STable<false, false>::kTable, STable<false, true>::kTable},
    {STable<true, false>::kTable, STable<true, true>::kTable},
};
} // namespace mips
