// Extended add and subtract. Both reduce to adding or subtracting magnitudes, chosen by the
// operand signs, with the first operand's sign on the result, as the x87 unit does.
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
