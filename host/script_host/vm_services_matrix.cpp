// The 4x4 matrix services 159-165, in single precision. Element k of a matrix lies at byte 4k;
// read as column-major, 4c + r is row r of column c and 12-14 hold the translation. Operands are
// read into temporaries before P is written, so P may alias any of them. This file is built
// without floating-point contraction: only the sums written with std::fma are fused.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_vec_access.h"

#include <cmath>

namespace
{

using SMat4 = SVMFloats<16>;

std::optional<SMat4> Mat(const SVMCpuState* s, int32_t a)
{
  return VMVec_Read<16>(s, uint32_t(a));
}

int32_t Identity(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  SMat4 r{};
  r[0] = r[5] = r[10] = r[15] = 1.0f;
  VMVec_Write(s, p, r);
  return 0;
}

// r[4i + j] := sum over k of x[4i + k] * y[4k + j].
SMat4 Product(const SMat4& x, const SMat4& y)
{
  SMat4 r;
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = 0; j < 4; ++j)
    {
      float sum = x[4 * i] * y[j];
      for (size_t k = 1; k < 4; ++k)
        sum = std::fma(x[4 * i + k], y[4 * k + j], sum);
      r[4 * i + j] = sum;
    }
  return r;
}

int32_t Multiply(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto x = Mat(s, a);
  const auto y = Mat(s, b);
  if (x && y)
    VMVec_Write(s, p, Product(*x, *y));
  return 0;
}

// The adjugate from the 2x2 minors of the two column pairs, scaled by 1 / determinant; a singular
// matrix scales by 0, so the result is all zeros.
SMat4 Inverse(const SMat4& m)
{
  // Minors of rows {0,1} (s) and rows {2,3} (c), for each pair of the columns 0-3; element
  // m[4c + r].
  auto e = [&](int r, int c) { return m[size_t(4 * c + r)]; };
  const float s0 = e(0, 0) * e(1, 1) - e(1, 0) * e(0, 1);
  const float s1 = e(0, 0) * e(1, 2) - e(1, 0) * e(0, 2);
  const float s2 = e(0, 0) * e(1, 3) - e(1, 0) * e(0, 3);
  const float s3 = e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2);
  const float s4 = e(0, 1) * e(1, 3) - e(1, 1) * e(0, 3);
  const float s5 = e(0, 2) * e(1, 3) - e(1, 2) * e(0, 3);
  const float c5 = e(2, 2) * e(3, 3) - e(3, 2) * e(2, 3);
  const float c4 = e(2, 1) * e(3, 3) - e(3, 1) * e(2, 3);
  const float c3 = e(2, 1) * e(3, 2) - e(3, 1) * e(2, 2);
  const float c2 = e(2, 0) * e(3, 3) - e(3, 0) * e(2, 3);
  const float c1 = e(2, 0) * e(3, 2) - e(3, 0) * e(2, 2);
  const float c0 = e(2, 0) * e(3, 1) - e(3, 0) * e(2, 1);

  // adj(r, c): the cofactor of element (c, r).
  float adj[4][4];
  adj[0][0] = e(1, 1) * c5 - e(1, 2) * c4 + e(1, 3) * c3;
  adj[0][1] = -e(0, 1) * c5 + e(0, 2) * c4 - e(0, 3) * c3;
  adj[0][2] = e(3, 1) * s5 - e(3, 2) * s4 + e(3, 3) * s3;
  adj[0][3] = -e(2, 1) * s5 + e(2, 2) * s4 - e(2, 3) * s3;
  adj[1][0] = -e(1, 0) * c5 + e(1, 2) * c2 - e(1, 3) * c1;
  adj[1][1] = e(0, 0) * c5 - e(0, 2) * c2 + e(0, 3) * c1;
  adj[1][2] = -e(3, 0) * s5 + e(3, 2) * s2 - e(3, 3) * s1;
  adj[1][3] = e(2, 0) * s5 - e(2, 2) * s2 + e(2, 3) * s1;
  adj[2][0] = e(1, 0) * c4 - e(1, 1) * c2 + e(1, 3) * c0;
  adj[2][1] = -e(0, 0) * c4 + e(0, 1) * c2 - e(0, 3) * c0;
  adj[2][2] = e(3, 0) * s4 - e(3, 1) * s2 + e(3, 3) * s0;
  adj[2][3] = -e(2, 0) * s4 + e(2, 1) * s2 - e(2, 3) * s0;
  adj[3][0] = -e(1, 0) * c3 + e(1, 1) * c1 - e(1, 2) * c0;
  adj[3][1] = e(0, 0) * c3 - e(0, 1) * c1 + e(0, 2) * c0;
  adj[3][2] = -e(3, 0) * s3 + e(3, 1) * s1 - e(3, 2) * s0;
  adj[3][3] = e(2, 0) * s3 - e(2, 1) * s1 + e(2, 2) * s0;

  // Expansion along the first row of the array form: elements 0, 4, 8 and 12 against the
  // adjugate's first column.
  const float det = m[0] * adj[0][0] + m[4] * adj[1][0] + m[8] * adj[2][0] + m[12] * adj[3][0];
  const float factor = det != 0.0f ? 1.0f / det : 0.0f;
  SMat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      r[size_t(4 * c + row)] = adj[row][c] * factor;
  return r;
}

int32_t InverseService(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (const auto m = Mat(s, a))
    VMVec_Write(s, p, Inverse(*m));
  return 0;
}

// P := P times Rz Ry Rx, the angles the axis components scaled by the angle in radians. The sine
// of the y rotation enters its first row negated, as scripts written for this host expect.
SMat4 Rotated(const SMat4& m, float degrees, const SVMFloats<3>& axis)
{
  const float radians = degrees * 0.017453292f;
  const double alpha = radians * axis[0], beta = radians * axis[1], gamma = radians * axis[2];
  const double ca = std::cos(alpha), sa = std::sin(alpha);
  const double cb = std::cos(beta), sb = std::sin(beta);
  const double cg = std::cos(gamma), sg = std::sin(gamma);
  const double rx[3][3] = {{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}};
  const double ry[3][3] = {{cb, 0, -sb}, {0, 1, 0}, {sb, 0, cb}};
  const double rz[3][3] = {{cg, -sg, 0}, {sg, cg, 0}, {0, 0, 1}};
  double zy[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        zy[i][j] += rz[i][k] * ry[k][j];
  float rot[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
    {
      double sum = 0;
      for (int k = 0; k < 3; ++k)
        sum += zy[i][k] * rx[k][j];
      rot[i][j] = float(sum);
    }
  SMat4 r;
  for (size_t j = 0; j < 4; ++j)
    for (size_t i = 0; i < 4; ++i)
    {
      float sum = m[i] * rot[0][j];
      for (size_t k = 1; k < 4; ++k)
        sum = std::fma(m[4 * k + i], rot[k][j], sum);
      r[4 * j + i] = sum;
    }
  return r;
}

int32_t Rotate(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto m = VMVec_ReadP<16>(s, p);
  const auto angle = VMView_Get<float>(s, uint32_t(a));
  const auto axis = VMVec_Read<3>(s, uint32_t(b));
  if (m && angle && axis)
    VMVec_Write(s, p, Rotated(*m, *angle, *axis));
  return 0;
}

int32_t Translate(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  auto m = VMVec_ReadP<16>(s, p);
  const auto t = VMVec_Read<3>(s, uint32_t(a));
  if (!m || !t)
    return 0;
  SMat4& r = *m;
  for (size_t i = 0; i < 3; ++i)
    r[12 + i] = r[i] * (*t)[0] + r[4 + i] * (*t)[1] + r[8 + i] * (*t)[2] + r[12 + i];
  VMVec_Write(s, p, r);
  return 0;
}

// M applied to (v, 1) for a point, to v itself for a 4-vector; the first N components.
template<size_t N> int32_t Transform(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  const auto m = Mat(s, a);
  const auto v = VMVec_Read<N>(s, uint32_t(b));
  if (!m || !v)
    return 0;
  const SMat4& x = *m;
  const float w = N == 4 ? (*v)[N - 1] : 1.0f;
  SVMFloats<N> r;
  for (size_t i = 0; i < N; ++i)
    r[i] = x[i] * (*v)[0] + x[4 + i] * (*v)[1] + x[8 + i] * (*v)[2] + x[12 + i] * w;
  VMVec_Write(s, p, r);
  return 0;
}

} // namespace

void VMHost_FillMatrixServices(VMHostServiceFn* table)
{
  table[159] = Identity;
  table[160] = Multiply;
  table[161] = InverseService;
  table[162] = Rotate;
  table[163] = Translate;
  table[164] = Transform<3>;
  table[165] = Transform<4>;
}
