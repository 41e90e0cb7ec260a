// Extended compares: quiet equality (invalid only for a signalling NaN) and the signalling
// less-than and less-or-equal (invalid for any NaN). Unsupported encodings are unordered and
// invalid in both, as the chip treats them.
#include "host/script_vm/xfloat/xfloat_private.h"

using namespace xfloat;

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
