// Single and double add, subtract, multiply and divide, for the unit's precision control. The
// operands widen exactly to extended without quietening (so the NaN rule still sees which NaN
// signals), the extended code runs with the narrow format as its rounding target, and the exact
// result narrows back. NaNs follow the x87 rule, not the SSE one (which prefers the first
// operand), because these stand for x87 operations under PC 0 and PC 2.
#include "host/script_vm/xfloat/xfloat_private.h"

using namespace xfloat;

namespace
{

using ArithIn = SXFloat80 (*)(SXFloatEnv&, const NarrowFormat*, SXFloat80, SXFloat80);

uint64_t RunNarrow(SXFloatEnv& env, const NarrowFormat& f, ArithIn op, uint64_t a, uint64_t b)
{
  const SXFloat80 wa = WidenNarrow(env, f, a, false), wb = WidenNarrow(env, f, b, false);
  return NarrowExtended(env, f, op(env, &f, wa, wb));
}

uint32_t Single(SXFloatEnv& env, ArithIn op, uint32_t a, uint32_t b)
{
  return static_cast<uint32_t>(RunNarrow(env, kSingle, op, a, b));
}

}  // namespace

uint32_t XFloat32_Add(SXFloatEnv& env, uint32_t a, uint32_t b)
{
  return Single(env, AddIn, a, b);
}

uint32_t XFloat32_Sub(SXFloatEnv& env, uint32_t a, uint32_t b)
{
  return Single(env, SubIn, a, b);
}

uint32_t XFloat32_Mul(SXFloatEnv& env, uint32_t a, uint32_t b)
{
  return Single(env, MulIn, a, b);
}

uint32_t XFloat32_Div(SXFloatEnv& env, uint32_t a, uint32_t b)
{
  return Single(env, DivIn, a, b);
}

uint64_t XFloat64_Add(SXFloatEnv& env, uint64_t a, uint64_t b)
{
  return RunNarrow(env, kDouble, AddIn, a, b);
}

uint64_t XFloat64_Sub(SXFloatEnv& env, uint64_t a, uint64_t b)
{
  return RunNarrow(env, kDouble, SubIn, a, b);
}

uint64_t XFloat64_Mul(SXFloatEnv& env, uint64_t a, uint64_t b)
{
  return RunNarrow(env, kDouble, MulIn, a, b);
}

uint64_t XFloat64_Div(SXFloatEnv& env, uint64_t a, uint64_t b)
{
  return RunNarrow(env, kDouble, DivIn, a, b);
}
