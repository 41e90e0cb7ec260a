// Extended multiply and divide on normalised 64-bit significands.
#include "host/script_vm/xfloat/xfloat_private.h"

using namespace xfloat;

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

SXFloat80 XFloat80_Mul(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return MulIn(env, nullptr, a, b);
}

SXFloat80 XFloat80_Div(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return DivIn(env, nullptr, a, b);
}
