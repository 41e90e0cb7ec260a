// Extended arithmetic. Add and subtract reduce to adding or subtracting magnitudes, chosen by
// the operand signs, with the first operand's sign on the result, as the x87 unit does; multiply
// and divide work on normalised 64-bit significands; square root, round to integer and the IEEE
// remainder are exact until the one rounding step at the end.
#include "host/script_vm/xfloat/xfloat_private.h"

#include <cmath>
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

using u128 = unsigned __int128;

/// floor(sqrt(m)) for m in [2^126, 2^128): the host's double square root gives about 53 bits,
/// one correction step on the exact remainder brings it within a few units, and the loops end
/// on the exact integer answer whatever the estimate was.
uint64_t IntegerSquareRoot(u128 m)
{
  const double estimate = std::sqrt(static_cast<double>(m));
  uint64_t r = estimate >= 18446744073709551615.0 ? ~0ull : static_cast<uint64_t>(estimate);
  const u128 square = static_cast<u128>(r) * r;
  const double gap = square <= m ? static_cast<double>(m - square) : -static_cast<double>(square - m);
  const double step = gap / (2.0 * static_cast<double>(r));
  if (step >= 0)
    r = step >= static_cast<double>(~0ull - r) ? ~0ull : r + static_cast<uint64_t>(step);
  else
    r = -step >= static_cast<double>(r) ? 0 : r - static_cast<uint64_t>(-step);
  while (static_cast<u128>(r) * r > m)
    --r;
  while (r != ~0ull && static_cast<u128>(r + 1) * (r + 1) <= m)
    ++r;
  return r;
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
  // value = signif * 2^e. m = signif << k, with k 63 or 64 to make e - k even, lies in
  // [2^126, 2^128), so r = floor(sqrt(m)) has bit 63 set and sqrt(value) = sqrt(m) * 2^((e-k)/2).
  // With rem = m - r^2, the fraction sqrt(m) - r is zero when rem is, and above one half exactly
  // when rem > r (it is never exactly one half, (r + 1/2)^2 being no integer).
  const int32_t e = u.exp - kIntegerExp;
  const int k = (e & 1) != 0 ? 63 : 64;
  const u128 m = static_cast<u128>(u.signif) << k;
  const uint64_t r = IntegerSquareRoot(m);
  const u128 rem = m - static_cast<u128>(r) * r;
  const uint64_t extra = rem > r ? 0x8000000000000001ull : rem != 0 ? 1u : 0u;
  return XFloat80_RoundPack(env, false, kIntegerExp + (e - k) / 2, r, extra);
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
