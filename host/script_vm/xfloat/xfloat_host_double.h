// The host's road for the double-precision add, subtract, multiply and divide, in line: the
// script VM's x87 arithmetic runs it once per instruction, where a call would cost as much as the
// operation. XFloat80_AddInDouble and the others take it first too, and fall back to the
// soft-float when it declines.
//
// The host's own SSE2 arithmetic stands in for the soft-float where its answer is provably the
// soft-float's, bits and flags:
// - Rounding to nearest even only, in the env and on the host: the host's mode is probed by two
//   sums that tell the four modes apart (cheaper than reading MXCSR, whose store and reload
//   stall), at each call or once where nothing between could have changed it. The soft-float's rounding to double is the correctly rounded IEEE
//   result, and so is SSE2's.
// - Operands that narrow to normal doubles or zeros: normal extended values in double's exponent
//   range, rounded to 53 bits here (to nearest even, inexact when bits go) unless the rounding
//   carries them out of the range, and true zeros. So no invalid operation, no division by zero
//   and no NaN to pick; a square root's extended result, or a product's zero, keeps the road.
// - The host result's exponent field in 2..2046: a finite result rounded to nearest did not
//   overflow, and a result of 2^-1021 and above was never tiny, so overflow and underflow are
//   clear; denormals, the lowest normal binade and infinities go the long road. A zero result
//   stays when it is exact: any zero sum or difference of such operands is, and a product or
//   quotient is zero without underflow only when an operand (the dividend) is zero. Zero signs
//   follow IEEE's rules under rounding to nearest, which are the soft-float's.
// - Inexact comes from the narrowing and an exact test: the rounding error of a sum by the
//   two-sum steps, and for a product or quotient the integer significands (a product is exact
//   when it has at most 53 significant bits; a quotient q of x / y is exact when q * y has x's
//   odd part).
#pragma once

#include "host/script_vm/xfloat/xfloat.h"

#include <bit>
#include <cstdint>

namespace xfloat
{

/// The four double operations the host's arithmetic can stand in for.
enum class EHostDoubleOp : uint8_t
{
  Add,
  Sub,
  Mul,
  Div
};

inline constexpr uint64_t kIntegerBit = 0x8000000000000000ull;

/// Whether a is a normal double exactly: an extended exponent in double's normal range, the
/// integer bit set and nothing below double's 53 bits.
inline bool HeldAsNormalDouble(SXFloat80 a)
{
  const uint32_t e = XFloat80_Exp(a);
  return e - (kXFloat80_Bias - 1022u) < 2046u && (a.signif >> 63) != 0 && (a.signif & 0x7FFu) == 0;
}

// The road's steps, for HostInDouble alone.
namespace host_road
{

using u128 = unsigned __int128;

inline constexpr uint64_t kFracMask = (1ull << 52) - 1;

/// The double that a narrows to under rounding to nearest even, when that is a normal double or a
/// zero: its bits, with *inexact set when bits were rounded away; false for anything else (a
/// denormal or out-of-range result, an unnormal, an infinity or a NaN).
[[gnu::always_inline]] inline bool NarrowedBits(SXFloat80 a, uint64_t* bits, bool* inexact)
{
  const uint64_t sign = static_cast<uint64_t>(XFloat80_Sign(a)) << 63;
  const uint32_t e = XFloat80_Exp(a);
  if (e - (kXFloat80_Bias - 1022u) >= 2046u || (a.signif >> 63) == 0) [[unlikely]]
  {
    if (e != 0 || a.signif != 0)
      return false;
    *bits = sign;
    return true;
  }
  uint64_t exp = e - kXFloat80_Bias + 1023u;
  uint64_t m = a.signif >> 11;
  const uint64_t dropped = a.signif & 0x7FFu;
  if (dropped != 0) [[unlikely]]
  {
    *inexact = true;
    if (dropped > 0x400u || (dropped == 0x400u && (m & 1u) != 0))
      ++m;
    // A carry out of the top leaves the fraction bits zero and moves to the next binade, which
    // may be past double's.
    if ((m >> 53) != 0 && ++exp > 2046u)
      return false;
  }
  *bits = sign | (exp << 52) | (m & kFracMask);
  return true;
}

/// The 53-bit significand of a normal double, integer bit included.
inline uint64_t Significand(uint64_t bits)
{
  return (bits & kFracMask) | (1ull << 52);
}

inline uint64_t OddPart(uint64_t v)
{
  return v >> std::countr_zero(v);
}

/// Whether the host rounds to nearest even: 1 + 3/4 ulp must round up (not toward zero or
/// down) and 1 + 1/4 ulp down (not up). The barrier keeps the compiler from folding the sums.
/// Without SSE2 the road is closed, and this says so.
inline bool HostRoundsToNearest()
{
#if defined(__SSE2__)
  double one = 1.0;
  asm("" : "+x"(one));
  return one + 0x1.8p-53 == 1.0 + 0x1p-52 && one + 0x1p-54 == 1.0;
#else
  return false;
#endif
}

inline bool SumIsExact(double x, double y, double s)
{
  // Two-sum: with no overflow, err is exactly x + y - s.
  const double yPart = s - x;
  const double xPart = s - yPart;
  const double err = (x - xPart) + (y - yPart);
  return err == 0.0;
}

inline bool ProductIsExact(uint64_t xb, uint64_t yb)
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

inline bool QuotientIsExact(uint64_t xb, uint64_t yb, uint64_t qb)
{
  const u128 p = static_cast<u128>(OddPart(Significand(qb))) * OddPart(Significand(yb));
  return p == OddPart(Significand(xb));
}

/// a op b by the host for operands that narrow to normal doubles or zeros, when that gives the
/// soft-float's bits and flags (only inexact can be raised then): the result and *inexact; false,
/// with nothing changed, when the soft-float must decide. The caller has found that the host
/// rounds to nearest (HostRoundsToNearest, since nothing could have changed it). A caller whose
/// inexact flag is already raised passes !wantInexact and skips the exactness test (*inexact is
/// then not reliable).
template<EHostDoubleOp op>
[[gnu::always_inline]] inline bool HostDoubleOp(const SXFloatEnv& env, SXFloat80 a, SXFloat80 b, SXFloat80* result,
                                                bool* inexact, bool wantInexact = true)
{
#if defined(__SSE2__)
  if (env.roundingMode != kXFloatRound_NearestEven)
    return false;
  uint64_t xb = 0, yb = 0;
  bool narrowed = false;
  if (!NarrowedBits(a, &xb, &narrowed) || !NarrowedBits(b, &yb, &narrowed))
    return false;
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
  if (expField - 2u > 2044u) [[unlikely]]
  {
    // Only an exact zero stays: a sum's always is, a product's or quotient's when an operand
    // (the dividend) is zero.
    const bool zeroOperand = (xb << 1) == 0 || (yb << 1) == 0; // a zero divisor never gets here
    if ((rb << 1) != 0 || (op != EHostDoubleOp::Add && op != EHostDoubleOp::Sub && !zeroOperand))
      return false;
    *inexact = narrowed;
    *result = XFloat80_Make((rb >> 63) != 0, 0, 0);
    return true;
  }
  bool exact = true;
  if (wantInexact)
  {
    if constexpr (op == EHostDoubleOp::Add)
      exact = SumIsExact(x, y, r);
    else if constexpr (op == EHostDoubleOp::Sub)
      exact = SumIsExact(x, -y, r);
    else if constexpr (op == EHostDoubleOp::Mul)
      exact = ProductIsExact(xb, yb);
    else
      exact = QuotientIsExact(xb, yb, rb);
  }
  *inexact = narrowed || !exact;
  *result = XFloat80_Make((rb >> 63) != 0, static_cast<uint16_t>(expField - 1023 + kXFloat80_Bias),
                          kIntegerBit | ((rb & kFracMask) << 11));
  return true;
#else
  (void)env, (void)a, (void)b, (void)result, (void)inexact;
  return false;
#endif
}

} // namespace host_road

/// a op b for any operands by the host when that gives the soft-float's answer (inexact raised in
/// env's flags); false, with nothing changed, otherwise. A caller that has found the host rounding
/// to nearest, with nothing since that could change it, passes hostNearest and saves the probe.
template<EHostDoubleOp op>
[[gnu::always_inline]] inline bool HostInDouble(SXFloatEnv& env, SXFloat80 a, SXFloat80 b, SXFloat80* result,
                                                bool hostNearest = false)
{
  bool inexact = false;
  if (!(hostNearest || host_road::HostRoundsToNearest()) || !host_road::HostDoubleOp<op>(env, a, b, result, &inexact))
    return false;
  if (inexact)
    env.flags |= kXFloatFlag_Inexact;
  return true;
}

} // namespace xfloat
