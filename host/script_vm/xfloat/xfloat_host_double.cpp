// Double-precision add, subtract, multiply and divide: the host's road (xfloat_host_double.h)
// where it gives the soft-float's bits and flags, the soft-float otherwise.
#include "host/script_vm/xfloat/xfloat_host_double.h"
#include "host/script_vm/xfloat/xfloat_private.h"

using namespace xfloat;

namespace
{

template<EHostDoubleOp op> SXFloat80 InDouble(SXFloatEnv& env, SXFloat80 a, SXFloat80 b)
{
  SXFloat80 result;
  if (HostInDouble<op>(env, a, b, &result)) [[likely]]
    return result;
  return SoftInDouble(env, op, a, b);
}

} // namespace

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
