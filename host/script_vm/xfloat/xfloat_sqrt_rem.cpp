// Extended square root, round to integer and IEEE remainder.
#include "host/script_vm/xfloat/xfloat_private.h"

using namespace xfloat;

namespace
{

constexpr int32_t kIntegerExp = kXFloat80_Bias + 63;  // from here up every value is an integer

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
