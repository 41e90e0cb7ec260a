// The 64-bit conversions 141 and 142 and the 3-vector services 144-158, in single precision.
// Every operand is read into a temporary before P is written, so P may alias a or b. This file is
// built without floating-point contraction: only the sums written with std::fma are fused.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_vec_access.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

using SVec3 = SVMFloats<3>;

// Toward zero, saturating at the signed 64-bit limits; NaN gives 0. The comparisons come before
// the cast, which is undefined for values out of range.
template<typename F> int64_t ToInt64(F v)
{
  constexpr F kTwo63 = F(9223372036854775808.0);
  if (std::isnan(v))
    return 0;
  if (v >= kTwo63)
    return std::numeric_limits<int64_t>::max();
  if (v <= -kTwo63)
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

template<typename F> int32_t ConvertToInt64(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto v = VMView_Get<F>(s, uint32_t(a));
  if (p != nullptr && v)
    VMView_Put<int64_t>(s, VMView_AddressOf(s, p), ToInt64(*v));
  return 0;
}

std::optional<SVec3> Vec(const SVMCpuState* s, int32_t a)
{
  return VMVec_Read<3>(s, uint32_t(a));
}

int32_t Copy(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (const auto v = Vec(s, a))
    VMVec_Write(s, p, *v);
  return 0;
}

// Per component: P := op(P, a) in place, or P := op(a, b).
template<float (*kOp)(float, float), bool kInPlace> int32_t Componentwise(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto x = kInPlace ? VMVec_ReadP<3>(s, p) : Vec(s, a);
  const auto y = Vec(s, kInPlace ? a : b);
  if (!x || !y)
    return 0;
  SVec3 r;
  for (size_t c = 0; c < 3; ++c)
    r[c] = kOp((*x)[c], (*y)[c]);
  VMVec_Write(s, p, r);
  return 0;
}

float Add(float x, float y)
{
  return x + y;
}
float Sub(float x, float y)
{
  return x - y;
}
float Mul(float x, float y)
{
  return x * y;
}

int32_t Scale(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto v = VMVec_ReadP<3>(s, p);
  const auto f = VMView_Get<float>(s, uint32_t(a));
  if (!v || !f)
    return 0;
  VMVec_Write(s, p, SVec3{(*v)[0] * *f, (*v)[1] * *f, (*v)[2] * *f});
  return 0;
}

// P[c] := a[c] * b[c] + P[c], one rounding per component.
int32_t AddProduct(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto acc = VMVec_ReadP<3>(s, p);
  const auto x = Vec(s, a);
  const auto y = Vec(s, b);
  if (!acc || !x || !y)
    return 0;
  SVec3 r;
  for (size_t c = 0; c < 3; ++c)
    r[c] = std::fma((*x)[c], (*y)[c], (*acc)[c]);
  VMVec_Write(s, p, r);
  return 0;
}

void PutFloat(SVMCpuState* s, const uint8_t* p, float v)
{
  if (p != nullptr)
    VMView_Put<float>(s, VMView_AddressOf(s, p), v);
}

// (x.x y.x + x.y y.y) + x.z y.z, the last two steps fused.
float Dot(const SVec3& x, const SVec3& y)
{
  return std::fma(x[2], y[2], std::fma(x[1], y[1], x[0] * y[0]));
}
float LengthSq(const SVec3& v)
{
  return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

int32_t DotService(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto x = Vec(s, a);
  const auto y = Vec(s, b);
  if (x && y)
    PutFloat(s, p, Dot(*x, *y));
  return 0;
}

int32_t LengthSqService(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (const auto v = Vec(s, a))
    PutFloat(s, p, LengthSq(*v));
  return 0;
}

int32_t LengthService(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (const auto v = Vec(s, a))
    PutFloat(s, p, std::sqrt(LengthSq(*v)));
  return 0;
}

// The length into P; a is scaled by its reciprocal unless the length is 0.
int32_t Normalize(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto v = Vec(s, a);
  if (!v)
    return 0;
  const float length = std::sqrt(LengthSq(*v));
  if (length != 0.0f)
  {
    const float inv = 1.0f / length;
    VMVec_Write(s, VMView_Span(s, uint32_t(a), 0), SVec3{(*v)[0] * inv, (*v)[1] * inv, (*v)[2] * inv});
  }
  PutFloat(s, p, length);
  return 0;
}

int32_t Cross(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto x = Vec(s, a);
  const auto y = Vec(s, b);
  if (!x || !y)
    return 0;
  const SVec3& u = *x;
  const SVec3& v = *y;
  VMVec_Write(s, p, SVec3{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]});
  return 0;
}

// The maximum with lo first, then the minimum with hi: lo > hi gives hi everywhere.
int32_t Clamp(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto v = VMVec_ReadP<3>(s, p);
  const auto lo = VMView_Get<float>(s, uint32_t(a));
  const auto hi = VMView_Get<float>(s, uint32_t(b));
  if (!v || !lo || !hi)
    return 0;
  SVec3 r;
  for (size_t c = 0; c < 3; ++c)
    r[c] = std::min(std::max((*v)[c], *lo), *hi);
  VMVec_Write(s, p, r);
  return 0;
}

} // namespace

void VMHost_FillVectorServices(VMHostServiceFn* table)
{
  table[141] = ConvertToInt64<float>;
  table[142] = ConvertToInt64<double>;
  table[144] = Copy;
  table[145] = Componentwise<Add, true>;
  table[146] = Componentwise<Add, false>;
  table[147] = Componentwise<Sub, true>;
  table[148] = Componentwise<Sub, false>;
  table[149] = Componentwise<Mul, true>;
  table[150] = Componentwise<Mul, false>;
  table[151] = Scale;
  table[152] = AddProduct;
  table[153] = DotService;
  table[154] = LengthSqService;
  table[155] = LengthService;
  table[156] = Normalize;
  table[157] = Cross;
  table[158] = Clamp;
}
