// Double-precision add, subtract, multiply and divide of two normal doubles by the host's own
// SSE2 arithmetic, used where its answer is provably the soft-float's, bits and flags:
// - Rounding to nearest even only, in the env and on the host: the host's mode is probed at
//   each call by two sums that tell the four modes apart (cheaper than reading MXCSR, whose
//   store and reload stall). The soft-float's rounding to double is the correctly rounded IEEE
//   result, and so is SSE2's.
// - Operands normal doubles, so no invalid operation, no division by zero and no NaN to pick.
// - The host result's exponent field in 2..2046: a finite result rounded to nearest did not
//   overflow, and a result of 2^-1021 and above was never tiny, so overflow and underflow are
//   clear; zeros, denormals, the lowest normal binade and infinities go the long road.
// - Inexact comes from an exact test: the rounding error of a sum by the two-sum steps, and for
//   a product or quotient the integer significands (a product is exact when it has at most 53
//   significant bits; a quotient q of x / y is exact when q * y has x's odd part).
#include "host/script_vm/xfloat/xfloat_private.h"

using namespace xfloat;

#include <bit>


namespace
{

using u128 = unsigned __int128;

constexpr uint64_t kFracMask = (1ull << 52) - 1;

uint64_t DoubleBitsOf(SXFloat80 a)
{
  const uint64_t sign = static_cast<uint64_t>(XFloat80_Sign(a)) << 63;
  const uint64_t exp = static_cast<uint64_t>(XFloat80_Exp(a) - kXFloat80_Bias + 1023);
  return sign | (exp << 52) | ((a.signif & ~xfloat::kIntegerBit) >> 11);
}

/// The 53-bit significand of a normal double, integer bit included.
uint64_t Significand(uint64_t bits)
{
  return (bits & kFracMask) | (1ull << 52);
}

uint64_t OddPart(uint64_t v)
{
  return v >> std::countr_zero(v);
}

#if defined(__SSE2__)
/// Whether the host rounds to nearest even: 1 + 3/4 ulp must round up (not toward zero or
/// down) and 1 + 1/4 ulp down (not up). The barrier keeps the compiler from folding the sums.
bool HostRoundsToNearest()
{
  double one = 1.0;
  asm("" : "+x"(one));
  return one + 0x1.8p-53 == 1.0 + 0x1p-52 && one + 0x1p-54 == 1.0;
}
#endif

bool SumIsExact(double x, double y, double s)
{
  // Two-sum: with no overflow, err is exactly x + y - s.
  const double yPart = s - x;
  const double xPart = s - yPart;
  const double err = (x - xPart) + (y - yPart);
  return err == 0.0;
}

bool ProductIsExact(uint64_t xb, uint64_t yb)
{
  const uint64_t mx = Significand(xb), my = Significand(yb);
  // The product has 105 or 106 bits and as many trailing zeros as its factors together: fewer
  // than 52 of them leave more than 53 significant bits, whatever its length.
  const int trailing = std::countr_zero(mx) + std::countr_zero(my);
  if (trailing < 52)
    return false;
  const u128 p = static_cast<u128>(mx) * my;
  const int length = 128 - std::countl_zero(static_cast<uint64_t>(p >> 64));
  return length - trailing <= 53;
}

bool QuotientIsExact(uint64_t xb, uint64_t yb, uint64_t qb)
{
  const u128 p = static_cast<u128>(OddPart(Significand(qb))) * OddPart(Significand(yb));
  return p == OddPart(Significand(xb));
}

/// a op b by the host for a and b that double holds as normals, when that gives the soft-float's
/// bits and flags (only inexact can be raised then); false, with nothing changed, when the
/// soft-float must decide.
template<EHostDoubleOp op> bool HostDoubleOp(SXFloatEnv& env, SXFloat80 a, SXFloat80 b, SXFloat80* result)
{
#if defined(__SSE2__)
  if (env.roundingMode != kXFloatRound_NearestEven || !HostRoundsToNearest())
    return false;
  const uint64_t xb = DoubleBitsOf(a), yb = DoubleBitsOf(b);
  const double x = std::bit_cast<double>(xb), y = std::bit_cast<double>(yb);
  double r = 0;
  if constexpr (op == EHostDoubleOp::Add)
    r = x + y;
  else if constexpr (op == EHostDoubleOp::Sub)
    r = x - y;
  else if constexpr (op == EHostDoubleOp::Mul)
    r = x * y;
  else
    r = x / y;
  const uint64_t rb = std::bit_cast<uint64_t>(r);
  const uint32_t expField = static_cast<uint32_t>(rb >> 52) & 0x7FFu;
  if (expField < 2 || expField > 2046)
    return false;
  bool exact = false;
  if constexpr (op == EHostDoubleOp::Add)
    exact = SumIsExact(x, y, r);
  else if constexpr (op == EHostDoubleOp::Sub)
    exact = SumIsExact(x, -y, r);
  else if constexpr (op == EHostDoubleOp::Mul)
    exact = ProductIsExact(xb, yb);
  else
    exact = QuotientIsExact(xb, yb, rb);
  if (!exact)
    env.flags |= kXFloatFlag_Inexact;
  *result = XFloat80_Make((rb >> 63) != 0, static_cast<uint16_t>(expField - 1023 + kXFloat80_Bias),
                          kIntegerBit | ((rb & kFracMask) << 11));
  return true;
#else
  (void)env, (void)a, (void)b, (void)result;
  return false;
#endif
}

template<EHostDoubleOp op> SXFloat80 InDouble(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  SXFloat80 result;
  if (HeldAsNormal(kDouble, a) && HeldAsNormal(kDouble, b) && HostDoubleOp<op>(env, a, b, &result)) [[likely]]
    return result;
  return SoftInDouble(env, op, a, b);
}

}  // namespace

SXFloat80 XFloat80_AddInDouble(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return InDouble<EHostDoubleOp::Add>(env, a, b);
}

SXFloat80 XFloat80_SubInDouble(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return InDouble<EHostDoubleOp::Sub>(env, a, b);
}

SXFloat80 XFloat80_MulInDouble(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return InDouble<EHostDoubleOp::Mul>(env, a, b);
}

SXFloat80 XFloat80_DivInDouble(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return InDouble<EHostDoubleOp::Div>(env, a, b);
}
