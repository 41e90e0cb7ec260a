// Extended arithmetic. Add and subtract reduce to adding or subtracting magnitudes, chosen by
// the operand signs, with the first operand's sign on the result, as the x87 unit does; multiply
// and divide work on normalised 64-bit significands; square root, round to integer and the IEEE
// remainder are exact until the one rounding step at the end.
#include "host/script_vm/xfloat/xfloat_private.h"

#include <utility>

using namespace xfloat;

namespace
{

/// |b| aligned to a's exponent (a.exp >= b.exp), with the bits shifted out kept below.
U128 AlignSmaller(const Unpacked& a, const Unpacked& b)
{
  const int64_t diff = static_cast<int64_t>(a.exp) - b.exp;
  return ShiftRightJam128(U128{b.signif, 0}, static_cast<uint32_t>(diff > 200 ? 200 : diff));
}

SXFloat80 AddFinite(SXFloatEnv& env, const NarrowFormat* format, Unpacked a, Unpacked b, bool sign)
{
  if (a.exp < b.exp)
    std::swap(a, b);
  const U128 sum = Add128(U128{a.signif, 0}, AlignSmaller(a, b));
  if (sum.hi < a.signif)  // carried out of bit 63
  {
    const U128 halved = ShiftRightJam128(sum, 1);
    return RoundTo(env, format, sign, a.exp + 1, U128{halved.hi | 0x8000000000000000ull, halved.lo});
  }
  return RoundTo(env, format, sign, a.exp, sum);
}

SXFloat80 SubFinite(SXFloatEnv& env, const NarrowFormat* format, Unpacked a, Unpacked b, bool sign)
{
  if (a.exp < b.exp || (a.exp == b.exp && a.signif < b.signif))
  {
    std::swap(a, b);
    sign = !sign;
  }
  if (a.exp == b.exp && a.signif == b.signif)
    return Zero(env.roundingMode == kXFloatRound_Down);
  // An aligned b loses bits only when it is shifted by 2 or more, and then the difference
  // needs at most one bit of normalisation, so the jammed bit 0 still reads as a sticky tail.
  const U128 diff = Sub128(U128{a.signif, 0}, AlignSmaller(a, b));
  return RoundTo(env, format, sign, a.exp, diff);
}

}  // namespace

namespace xfloat
{

SXFloat80 AddMagnitudesIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b, bool sign)
{
  SXFloat80 result;
  if (ScreenOperands(env, a, b, &result))
    return result;
  if (IsInfinity(a) || IsInfinity(b))
    return Infinity(sign);
  return AddFinite(env, format, Unpack(a), Unpack(b), sign);
}

SXFloat80 SubMagnitudesIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b, bool sign)
{
  SXFloat80 result;
  if (ScreenOperands(env, a, b, &result))
    return result;
  if (IsInfinity(a) && IsInfinity(b))
    return InvalidResult(env);
  if (IsInfinity(a))
    return Infinity(sign);
  if (IsInfinity(b))
    return Infinity(!sign);
  return SubFinite(env, format, Unpack(a), Unpack(b), sign);
}

SXFloat80 AddIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b)
{
  const bool sign = XFloat80_Sign(a);
  if (sign == XFloat80_Sign(b))
    return AddMagnitudesIn(env, format, a, b, sign);
  return SubMagnitudesIn(env, format, a, b, sign);
}

SXFloat80 SubIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b)
{
  const bool sign = XFloat80_Sign(a);
  if (sign == XFloat80_Sign(b))
    return SubMagnitudesIn(env, format, a, b, sign);
  return AddMagnitudesIn(env, format, a, b, sign);
}

}  // namespace xfloat

// --- multiply and divide ------------------------------------------------------------------------

namespace
{

/// 67 quotient bits of a/b (both with bit 63 set) by restoring division and a 68th that is set
/// when the remainder is not zero, left-aligned in 128 bits: bit 127 stands for 2^0 (a/b lies in
/// (1/2, 2), so the leading one is at bit 127 or 126 and the round bit always lies above the
/// sticky one).
U128 DivideSignificands(uint64_t a, uint64_t b)
{
  // The running remainder needs 65 bits: `top` is its bit 64.
  uint64_t rem = a;
  bool top = false;
  U128 q{0, 0};
  for (int i = 0; i < 67; ++i)
  {
    const bool bit = top || rem >= b;
    if (bit)
      rem -= b;
    q = ShiftLeft128(q, 1);
    q.lo |= bit ? 1u : 0u;
    top = (rem >> 63) != 0;
    rem <<= 1;
  }
  q = ShiftLeft128(q, 1);
  q.lo |= (rem != 0 || top) ? 1u : 0u;
  return ShiftLeft128(q, 128 - 68);
}

}  // namespace

namespace xfloat
{

SXFloat80 MulIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b)
{
  SXFloat80 result;
  if (ScreenOperands(env, a, b, &result))
    return result;
  const bool sign = XFloat80_Sign(a) != XFloat80_Sign(b);
  if (IsInfinity(a) || IsInfinity(b))
  {
    if (a.signif == 0 || b.signif == 0)  // infinity times zero
      return InvalidResult(env);
    return Infinity(sign);
  }
  if (a.signif == 0 || b.signif == 0)
    return Zero(sign);
  const Unpacked ua = UnpackNormalised(a), ub = UnpackNormalised(b);
  // (sa * 2^-63) * (sb * 2^-63) lies in [1, 4): the product's bit 127 stands for 2^1.
  const U128 product = Mul64To128(ua.signif, ub.signif);
  const int32_t exp = ua.exp + ub.exp - kXFloat80_Bias + 1;
  return RoundTo(env, format, sign, exp, product);
}

SXFloat80 DivIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b)
{
  SXFloat80 result;
  if (ScreenOperands(env, a, b, &result))
    return result;
  const bool sign = XFloat80_Sign(a) != XFloat80_Sign(b);
  if (IsInfinity(a))
    return IsInfinity(b) ? InvalidResult(env) : Infinity(sign);
  if (IsInfinity(b))
    return Zero(sign);
  if (b.signif == 0)
  {
    if (a.signif == 0)
      return InvalidResult(env);
    env.flags |= kXFloatFlag_DivideByZero;
    return Infinity(sign);
  }
  if (a.signif == 0)
    return Zero(sign);
  const Unpacked ua = UnpackNormalised(a), ub = UnpackNormalised(b);
  const U128 quotient = DivideSignificands(ua.signif, ub.signif);
  const int32_t exp = ua.exp - ub.exp + kXFloat80_Bias;
  return RoundTo(env, format, sign, exp, quotient);
}

}  // namespace xfloat

// --- square root, round to integer, remainder ----------------------------------------------------

namespace
{

U128 Or128(U128 a, uint64_t low)
{
  return U128{a.hi, a.lo | low};
}

/// Bit q of `signif << shift` (shift >= 0), a number wider than 128 bits.
uint64_t ShiftedBit(uint64_t signif, int shift, int q)
{
  return (q >= shift && q - shift < 64) ? (signif >> (q - shift)) & 1u : 0u;
}

/// floor(sqrt(signif << shift)) by the digit-by-digit method, two radicand bits per step; the
/// remainder never exceeds twice the root, so both fit in 128 bits though the radicand does not.
/// Returns the root with bit 0 OR-ed with "remainder not zero" after one more doubling.
U128 SquareRootSticky(uint64_t signif, int shift, int pairs)
{
  U128 root{0, 0}, rem{0, 0};
  for (int p = 2 * (pairs - 1); p >= 0; p -= 2)
  {
    rem = Or128(ShiftLeft128(rem, 2), (ShiftedBit(signif, shift, p + 1) << 1) | ShiftedBit(signif, shift, p));
    const U128 trial = Or128(ShiftLeft128(root, 2), 1);
    root = ShiftLeft128(root, 1);
    if (!Less128(rem, trial))
    {
      rem = Sub128(rem, trial);
      root = Or128(root, 1);
    }
  }
  return Or128(ShiftLeft128(root, 1), (rem.hi | rem.lo) != 0 ? 1u : 0u);
}

SXFloat80 PackInteger(SXFloatEnv& env, bool sign, uint64_t value)
{
  return XFloat80_RoundPack(env, sign, kIntegerExp, value, 0);
}

}  // namespace

SXFloat80 XFloat80_Sqrt(SXFloatEnv& env, SXFloat80 a)
{
  SXFloat80 result;
  if (ScreenOperands(env, a, a, &result))
    return result;
  if (a.signif == 0)
    return a;  // +-0
  if (XFloat80_Sign(a))
    return InvalidResult(env);
  if (IsInfinity(a))
    return a;
  const Unpacked u = UnpackNormalised(a);
  // value = signif * 2^(u.exp - kIntegerExp); shift the radicand left by an amount that makes
  // the exponent even and leaves 66 or 67 root bits above the sticky bit.
  const int32_t e = u.exp - kIntegerExp;
  const int shift = (e & 1) != 0 ? 69 : 68;
  const U128 root = SquareRootSticky(u.signif, shift, 67);
  // root (with the sticky bit appended) = sqrt(signif << shift) * 2; value = that * 2^((e - shift) / 2 - 1).
  const int32_t halfExp = (e - shift) / 2 - 1;
  return XFloat80_RoundPack(env, false, kIntegerExp + halfExp + 64, root.hi, root.lo);
}

SXFloat80 XFloat80_RoundToInt(SXFloatEnv& env, SXFloat80 a)
{
  SXFloat80 result;
  if (ScreenOperands(env, a, a, &result))
    return result;
  const bool sign = XFloat80_Sign(a);
  if (IsInfinity(a) || a.signif == 0)
    return a;
  const Unpacked u = Unpack(a);
  if (u.exp >= kIntegerExp)
    return a;
  const U128 split = ShiftRightJam128(U128{u.signif, 0}, static_cast<uint32_t>(kIntegerExp - u.exp));
  if (split.lo == 0)
    return PackInteger(env, sign, split.hi);
  env.flags |= kXFloatFlag_Inexact;
  uint64_t whole = split.hi;
  if (RoundsUp(env.roundingMode, sign, split.lo))
  {
    ++whole;
    if (env.roundingMode == kXFloatRound_NearestEven && split.lo == 0x8000000000000000ull)
      whole &= ~1ull;
  }
  return PackInteger(env, sign, whole);
}

SXFloat80 XFloat80_Rem(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  SXFloat80 result;
  if (ScreenOperands(env, a, b, &result))
    return result;
  if (IsInfinity(a) || b.signif == 0)
    return InvalidResult(env);
  const bool sign = XFloat80_Sign(a);
  if (IsInfinity(b) || a.signif == 0)
    return XFloat80_RoundPack(env, sign, Unpack(a).exp, a.signif, 0);
  const Unpacked ua = UnpackNormalised(a), ub = UnpackNormalised(b);
  const int32_t diff = ua.exp - ub.exp;
  if (diff < -1)  // |a| < |b| / 2
    return XFloat80_RoundPack(env, sign, ua.exp, ua.signif, 0);
  // Long division of a's significand by b's, one quotient bit per exponent step; only the
  // remainder and the last quotient bit (for the tie) are kept. `twice` is the partial
  // remainder doubled, a 65-bit value held in 128 bits, at the scale of b's significand / 2.
  U128 twice{0, ua.signif};
  bool odd = false;
  if (diff >= 0)
  {
    // (top, rem) is a 65-bit partial remainder, always below twice b's significand.
    uint64_t rem = ua.signif;
    bool top = false;
    for (int32_t k = diff; k >= 0; --k)
    {
      odd = top || rem >= ub.signif;
      if (odd)
        rem -= ub.signif;
      top = k > 0 && (rem >> 63) != 0;
      if (k > 0)
        rem <<= 1;
    }
    twice = ShiftLeft128(U128{0, rem}, 1);
  }
  const U128 divisor{0, ub.signif};
  const bool roundsUp = Less128(divisor, twice) || (!Less128(twice, divisor) && odd);
  const U128 magnitude = roundsUp ? Sub128(ShiftLeft128(divisor, 1), twice) : twice;
  const bool resultSign = roundsUp ? !sign : sign;
  if (magnitude.hi != 0)
    return XFloat80_RoundPack(env, resultSign, ub.exp, (magnitude.hi << 63) | (magnitude.lo >> 1), magnitude.lo << 63);
  return XFloat80_RoundPack(env, resultSign, ub.exp - 1, magnitude.lo, 0);
}

// --- the extended entry points: the arithmetic above, rounded to extended ------------------------

SXFloat80 XFloat80_AddMagnitudes(SXFloatEnv& env, SXFloat80 a, SXFloat80 b, bool sign)
{
  return AddMagnitudesIn(env, nullptr, a, b, sign);
}

SXFloat80 XFloat80_SubMagnitudes(SXFloatEnv& env, SXFloat80 a, SXFloat80 b, bool sign)
{
  return SubMagnitudesIn(env, nullptr, a, b, sign);
}

SXFloat80 XFloat80_Add(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return AddIn(env, nullptr, a, b);
}

SXFloat80 XFloat80_Sub(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return SubIn(env, nullptr, a, b);
}

SXFloat80 XFloat80_Mul(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return MulIn(env, nullptr, a, b);
}

SXFloat80 XFloat80_Div(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return DivIn(env, nullptr, a, b);
}
