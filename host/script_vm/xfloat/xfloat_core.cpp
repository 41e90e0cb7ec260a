// Classification, NaN propagation, compares and the one rounding step every extended result goes
// through. The compares are quiet equality (invalid only for a signalling NaN) and the
// signalling less-than and less-or-equal (invalid for any NaN); unsupported encodings are
// unordered and invalid in both, as the chip treats them.
#include "host/script_vm/xfloat/xfloat_private.h"

using namespace xfloat;

namespace
{

constexpr uint64_t kHalf = 0x8000000000000000ull;

/// Masked overflow: infinity when the mode rounds away from zero on this side, else the largest
/// finite value.
SXFloat80 OverflowResult(SXFloatEnv& env, bool sign)
{
  env.flags |= kXFloatFlag_Overflow | kXFloatFlag_Inexact;
  const uint8_t mode = env.roundingMode;
  const bool toInfinity = mode == kXFloatRound_NearestEven || (mode == kXFloatRound_Down && sign) ||
                          (mode == kXFloatRound_Up && !sign);
  return toInfinity ? Infinity(sign) : XFloat80_Make(sign, kXFloat80_ExpMax - 1, ~0ull);
}

/// exp <= 0: the result lands in the denormal range unless rounding carries it up to the
/// smallest normal.
SXFloat80 RoundPackTiny(SXFloatEnv& env, bool sign, int32_t exp, U128 sig)
{
  // Tininess after rounding: only a value that rounds (at full precision) up to 2^-16382 is not
  // tiny.
  const bool tiny = exp < 0 || sig.hi != ~0ull || !RoundsUp(env.roundingMode, sign, sig.lo);
  sig = ShiftRightJam128(sig, static_cast<uint32_t>(1 - exp));
  if (sig.lo == 0)
    return XFloat80_Make(sign, (sig.hi >> 63) != 0 ? 1 : 0, sig.hi);
  env.flags |= kXFloatFlag_Inexact;
  if (tiny)
    env.flags |= kXFloatFlag_Underflow;
  if (RoundsUp(env.roundingMode, sign, sig.lo))
  {
    ++sig.hi;
    if (env.roundingMode == kXFloatRound_NearestEven && sig.lo == kHalf)
      sig.hi &= ~1ull;
  }
  // A carry into bit 63 makes the smallest normal, which the chip writes with exponent 1.
  return XFloat80_Make(sign, (sig.hi >> 63) != 0 ? 1 : 0, sig.hi);
}

}  // namespace

bool XFloat80_IsNaN(SXFloat80 a)
{
  return XFloat80_Exp(a) == kXFloat80_ExpMax && (a.signif & kIntegerBit) != 0 && (a.signif << 1) != 0;
}

bool XFloat80_IsSignalingNaN(SXFloat80 a)
{
  return XFloat80_IsNaN(a) && (a.signif & kQuietBit) == 0;
}

bool XFloat80_IsUnsupported(SXFloat80 a)
{
  return XFloat80_Exp(a) != 0 && (a.signif & kIntegerBit) == 0;
}

SXFloat80 XFloat80_PropagateNaN(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  if (XFloat80_IsSignalingNaN(a) || XFloat80_IsSignalingNaN(b))
    env.flags |= kXFloatFlag_Invalid;
  const bool aNaN = XFloat80_IsNaN(a), bNaN = XFloat80_IsNaN(b);
  SXFloat80 pick = aNaN ? a : b;
  if (aNaN && bNaN)
  {
    const bool aQuiet = (a.signif & kQuietBit) != 0, bQuiet = (b.signif & kQuietBit) != 0;
    if (aQuiet != bQuiet)
      pick = aQuiet ? a : b;
    else if (a.signif != b.signif)
      pick = a.signif > b.signif ? a : b;
    else
      pick = XFloat80_Sign(a) ? b : a;
  }
  pick.signif |= kQuietBit;
  return pick;
}

void XFloat80_NormaliseSubnormal(uint64_t signif, int32_t* exp, uint64_t* normalised)
{
  const int shift = signif == 0 ? 0 : std::countl_zero(signif);
  *exp = 1 - shift;
  *normalised = signif << shift;
}

SXFloat80 XFloat80_RoundPack(SXFloatEnv& env, bool sign, int32_t exp, uint64_t signif, uint64_t extra)
{
  U128 sig{signif, extra};
  if (sig.hi == 0 && sig.lo == 0)
    return Zero(sign);
  // Normalise to bit 63 in 64-bit arithmetic so that an exponent near INT32_MIN cannot wrap.
  int64_t e = exp;
  const int shift = sig.hi != 0 ? std::countl_zero(sig.hi) : 64 + std::countl_zero(sig.lo);
  sig = ShiftLeft128(sig, static_cast<uint32_t>(shift));
  e -= shift;
  if (e <= 0)
    return RoundPackTiny(env, sign, e < -1000 ? -1000 : static_cast<int32_t>(e), sig);
  if (e >= kXFloat80_ExpMax)
    return OverflowResult(env, sign);
  if (sig.lo == 0)
    return XFloat80_Make(sign, static_cast<uint16_t>(e), sig.hi);
  env.flags |= kXFloatFlag_Inexact;
  if (RoundsUp(env.roundingMode, sign, sig.lo))
  {
    ++sig.hi;
    if (sig.hi == 0)
    {
      sig.hi = kIntegerBit;
      if (++e >= kXFloat80_ExpMax)
        return OverflowResult(env, sign);
    }
    else if (env.roundingMode == kXFloatRound_NearestEven && sig.lo == kHalf)
    {
      sig.hi &= ~1ull;
    }
  }
  return XFloat80_Make(sign, static_cast<uint16_t>(e), sig.hi);
}

namespace xfloat
{

bool ScreenOperands(SXFloatEnv& env, SXFloat80 a, SXFloat80 b, SXFloat80* result)
{
  if (XFloat80_IsUnsupported(a) || XFloat80_IsUnsupported(b))
  {
    *result = InvalidResult(env);
    return true;
  }
  if (XFloat80_IsNaN(a) || XFloat80_IsNaN(b))
  {
    *result = XFloat80_PropagateNaN(env, a, b);
    return true;
  }
  return false;
}

}  // namespace xfloat

// --- compares -----------------------------------------------------------------------------------

namespace
{

enum class Order
{
  Less,
  Equal,
  Greater,
  Unordered,
};

bool IsUnordered(SXFloat80 a)
{
  return XFloat80_IsNaN(a) || XFloat80_IsUnsupported(a);
}

/// Orders two ordered operands by value: +0 equals -0, a pseudo-denormal equals the normal of
/// the same value.
Order OrderOf(SXFloat80 a, SXFloat80 b)
{
  const Unpacked ua = UnpackNormalised(a), ub = UnpackNormalised(b);
  const bool aZero = ua.signif == 0, bZero = ub.signif == 0;
  if (aZero && bZero)
    return Order::Equal;
  if (ua.sign != ub.sign || aZero || bZero)
  {
    // Different signs, or one zero: the sign of the nonzero one decides.
    const bool aBelow = aZero ? !ub.sign : ua.sign;
    return aBelow ? Order::Less : Order::Greater;
  }
  if (ua.exp == ub.exp && ua.signif == ub.signif)
    return Order::Equal;
  const bool magnitudeBelow = ua.exp < ub.exp || (ua.exp == ub.exp && ua.signif < ub.signif);
  return magnitudeBelow != ua.sign ? Order::Less : Order::Greater;
}

Order Compare(SXFloatEnv& env, SXFloat80 a, SXFloat80 b, bool signalling)
{
  if (IsUnordered(a) || IsUnordered(b))
  {
    const bool raise = signalling || XFloat80_IsSignalingNaN(a) || XFloat80_IsSignalingNaN(b) ||
                       XFloat80_IsUnsupported(a) || XFloat80_IsUnsupported(b);
    if (raise)
      env.flags |= kXFloatFlag_Invalid;
    return Order::Unordered;
  }
  return OrderOf(a, b);
}

}  // namespace

bool XFloat80_Eq(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return Compare(env, a, b, false) == Order::Equal;
}

bool XFloat80_Lt(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  return Compare(env, a, b, true) == Order::Less;
}

bool XFloat80_Le(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  const Order order = Compare(env, a, b, true);
  return order == Order::Less || order == Order::Equal;
}
