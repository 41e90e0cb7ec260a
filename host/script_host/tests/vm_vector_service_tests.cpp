// Vector, matrix and clip services called as the gate calls them: their defined values, the
// quirks scripts rely on, results that share memory with an operand, and random operands against a
// long double reference.
#include "host/script_host/tests/vm_test_code.h"
#include "host/script_host/vm_services.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace
{

using SVec3 = std::array<float, 3>;
using SMat4 = std::array<float, 16>;

// Calls vector, matrix and clip services by number on operands placed in VM memory, then compares
// the bytes left there with defined values or a long double reference. The fixture lays operands
// out with Put, passes their addresses through Call and reads results with Get; Reset lets long
// loops reuse the same memory. Because addresses come from a moving cursor, one taken before a
// Reset is overwritten by later Puts. The last test skips the direct call and reaches a service
// from script code through VM_CallFunction, to check the stack and EAX as well.
class ScriptHostVectorServices : public ::testing::Test
{
protected:
  ScriptHostVectorServices() { VMHost_InstallServiceTable(); }

  // Holds the run lock as VM_CallFunction does while script code runs. A p of 0 becomes a null
  // host pointer, while a and b stay raw 32-bit values: VM addresses for most services here, but
  // the stride and count for 207.
  int32_t Call(uint32_t n, uint32_t p, uint32_t a = 0, uint32_t b = 0)
  {
    std::lock_guard run(m.vm.runLock);
    return VMCpu_OpcodeTable.services[n](&m.vm.cpu, p != 0 ? VMView_Span(&m.vm.cpu, p, 0) : nullptr, int32_t(a),
                                         int32_t(b));
  }
  // Copies the value to the cursor and moves the cursor up to the next multiple of 16, so operands
  // never overlap: a 12-byte vector takes 16 bytes, a matrix 64. There is no bounds check, so
  // loops with many rounds must call Reset.
  template<typename T> uint32_t Put(const T& value)
  {
    const uint32_t at = next;
    VMView_Write(&m.vm.cpu, at, &value, uint32_t(sizeof(T)));
    next = (at + uint32_t(sizeof(T)) + 15) & ~15u;
    return at;
  }
  template<typename T> T Get(uint32_t at)
  {
    T v{};
    VMView_Read(&m.vm.cpu, at, &v, uint32_t(sizeof(T)));
    return v;
  }
  // Only the cursor moves; the old bytes stay until the next Put covers them.
  void Reset() { next = m.data; }

  CVMTestMachine m;
  // Initialised from m, so it must stay declared after it.
  uint32_t next = m.data;
};

TEST_F(ScriptHostVectorServices, ConversionsTruncateAndSaturate)
{
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  struct Case
  {
    double in;
    int64_t out;
  };
  // 2^63 is one above the largest int64_t and so saturates, while -2^63 is exactly the smallest.
  // 2^62 is a power of two, hence exact as float and as double, and must pass unchanged through
  // both services.
  const Case cases[] = {{2.9, 2},
                        {-2.9, -2},
                        {1e30, kMax},
                        {-1e30, kMin},
                        {INFINITY, kMax},
                        {-INFINITY, kMin},
                        {std::nan(""), 0},
                        {-0.5, 0},
                        {9223372036854775808.0, kMax},
                        {-9223372036854775808.0, kMin},
                        {4611686018427387904.0, 4611686018427387904}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.in);
    // The result cell starts at 7, a value no case expects, so a service that wrote nothing would
    // fail even where 0 is wanted.
    const uint32_t f = Put(float(c.in)), d = Put(c.in), out = Put(int64_t(7));
    Call(141, out, f);
    EXPECT_EQ(Get<int64_t>(out), c.out) << "141";
    Call(142, out, d);
    EXPECT_EQ(Get<int64_t>(out), c.out) << "142";
  }
  EXPECT_EQ(Call(142, 0, Put(1.0)), 0) << "a null result writes nothing";
}

TEST_F(ScriptHostVectorServices, VectorServicesTable)
{
  const SVec3 u{1.5f, -2.0f, 4.0f}, v{0.5f, 3.0f, -1.0f};
  struct Case
  {
    uint32_t n;
    bool pIsOperand; // P holds u before the call and a holds v; otherwise a = u and b = v
    SVec3 want;
  };
  // The sum, difference and product come in pairs: an odd number works in place on P, the next
  // even number takes both operands separately. The last row is the cross product written out, x
  // being -2 * -1 - 4 * 3 = -10.
  const Case cases[] = {
      {144, false, u},
      {145, true, {2.0f, 1.0f, 3.0f}},
      {146, false, {2.0f, 1.0f, 3.0f}},
      {147, true, {1.0f, -5.0f, 5.0f}},
      {148, false, {1.0f, -5.0f, 5.0f}},
      {149, true, {0.75f, -6.0f, -4.0f}},
      {150, false, {0.75f, -6.0f, -4.0f}},
      {157, false, {2.0f - 12.0f, 2.0f + 1.5f, 4.5f + 1.0f}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.n);
    Reset();
    // For the forms with separate operands P starts as nines, which must neither survive nor enter
    // the result.
    const uint32_t p = Put(c.pIsOperand ? u : SVec3{9, 9, 9});
    if (c.pIsOperand)
      EXPECT_EQ(Call(c.n, p, Put(v)), 0);
    else
      EXPECT_EQ(Call(c.n, p, Put(u), Put(v)), 0);
    EXPECT_EQ(Get<SVec3>(p), c.want);
  }
}

TEST_F(ScriptHostVectorServices, ResultsMayShareMemoryWithAnOperand)
{
  // The cross product with P = a reads a whole before writing.
  const uint32_t x = Put(SVec3{1, 0, 0}), y = Put(SVec3{0, 1, 0});
  // Were x written component by component, its first element would become 0 before z = 1 * 1 - 0 *
  // 0 is formed, and z would come out 0 instead of 1.
  Call(157, x, x, y);
  EXPECT_EQ(Get<SVec3>(x), (SVec3{0, 0, 1}));
  const uint32_t w = Put(SVec3{1, 2, 3});
  Call(146, w, w, w);
  EXPECT_EQ(Get<SVec3>(w), (SVec3{2, 4, 6}));

  // 160 with P = A = B squares the matrix.
  SMat4 a{};
  // Elements are whole numbers from -1 to 3, so the products and sums are exact in float and the
  // comparison can be for equality.
  for (size_t i = 0; i < 16; ++i)
    a[i] = float(i % 5) - 1.0f;
  SMat4 want{};
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = 0; j < 4; ++j)
      for (size_t k = 0; k < 4; ++k)
        want[4 * i + j] += a[4 * i + k] * a[4 * k + j];
  const uint32_t ma = Put(a);
  Call(160, ma, ma, ma);
  EXPECT_EQ(Get<SMat4>(ma), want);

  // 164 with P = v.
  SMat4 t{};
  // Element 15 is 2 as well, yet the expected point is (1 * 2 + 1, 2 * 2, 3 * 2) = (3, 4, 6): 164
  // does not divide by a fourth component, which would have halved it.
  t[0] = t[5] = t[10] = t[15] = 2.0f;
  t[12] = 1.0f;
  const uint32_t mt = Put(t), pt = Put(SVec3{1, 2, 3});
  Call(164, pt, mt, pt);
  EXPECT_EQ(Get<SVec3>(pt), (SVec3{3, 4, 6}));
}

TEST_F(ScriptHostVectorServices, ScalarsLengthsAndClamp)
{
  const uint32_t v = Put(SVec3{3, 4, 0}), out = Put(0.0f);
  Call(155, out, v);
  EXPECT_EQ(Get<float>(out), 5.0f);
  Call(154, out, v);
  EXPECT_EQ(Get<float>(out), 25.0f);
  Call(153, out, v, Put(SVec3{2, -1, 7}));
  EXPECT_EQ(Get<float>(out), 2.0f);

  const uint32_t s = Put(SVec3{1, -2, 0.5f});
  Call(151, s, Put(-2.0f));
  EXPECT_EQ(Get<SVec3>(s), (SVec3{-2, 4, -1}));

  // 156 normalises the vector in place and hands back the length it had before, here 5.
  Call(156, out, v);
  EXPECT_EQ(Get<float>(out), 5.0f);
  EXPECT_EQ(Get<SVec3>(v), (SVec3{3.0f * 0.2f, 4.0f * 0.2f, 0.0f})) << "scaled by the reciprocal";
  const uint32_t zero = Put(SVec3{0, 0, 0});
  // The 0 read back must have been written by the call. A zero vector has no direction, so it has
  // to stay zero rather than turn into NaN from a division by its length.
  VMView_Put<float>(&m.vm.cpu, out, 7.0f);
  Call(156, out, zero);
  EXPECT_EQ(Get<float>(out), 0.0f);
  EXPECT_EQ(Get<SVec3>(zero), (SVec3{0, 0, 0}));

  struct Clamp
  {
    float lo, hi;
    SVec3 want;
  };
  // The second row has its bounds crossed and shows that the upper one is applied last: -3 is
  // raised to 1, then lowered to 0. The other order would give 1.
  const Clamp clamps[] = {{-1.0f, 1.0f, {-1.0f, 0.25f, 1.0f}}, {1.0f, 0.0f, {0, 0, 0}}, {0.5f, 0.5f, {0.5f, 0.5f, 0.5f}}};
  for (const Clamp& c : clamps)
  {
    SCOPED_TRACE(c.lo);
    const uint32_t p = Put(SVec3{-3.0f, 0.25f, 9.0f});
    Call(158, p, Put(c.lo), Put(c.hi));
    EXPECT_EQ(Get<SVec3>(p), c.want);
  }
}

TEST_F(ScriptHostVectorServices, FusedSumsRoundOnce)
{
  // (1 + 2^-13)(1 - 2^-13) = 1 - 2^-26 rounds to 1 alone; fused with -1 it stays exact.
  const float up = 1.0f + 0x1p-13f, down = 1.0f - 0x1p-13f;
  // 152 adds the product to what P already holds, so the -1 here is the addend. With a separately
  // rounded product the first two components would be 0, not -2^-26.
  const uint32_t p = Put(SVec3{-1, -1, -1});
  Call(152, p, Put(SVec3{up, up, 2}), Put(SVec3{down, down, 0.5f}));
  EXPECT_EQ(Get<SVec3>(p), (SVec3{-0x1p-26f, -0x1p-26f, 0.0f}));
  const uint32_t out = Put(0.0f);
  // The x term gives the -1, the y term the product that needs fusing, and the z term is 0. The
  // next call moves that product to z, so each step is tested by itself.
  Call(153, out, Put(SVec3{-1, up, up}), Put(SVec3{1, down, 0}));
  EXPECT_EQ(Get<float>(out), -0x1p-26f) << "the y step is fused";
  Call(153, out, Put(SVec3{-1, 0, up}), Put(SVec3{1, 0, down}));
  EXPECT_EQ(Get<float>(out), -0x1p-26f) << "the z step is fused";
  // The exact square is 1 + 2^-12 + 2^-26; floats just above 1 lie 2^-23 apart, so the last term
  // is lost.
  Call(154, out, Put(SVec3{up, 0, 0}));
  EXPECT_EQ(Get<float>(out), 1.0f + 0x1p-12f) << "squares are rounded alone";
}

TEST_F(ScriptHostVectorServices, MatrixServicesTable)
{
  SMat4 identity{};
  identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
  const uint32_t p = Put(SMat4{});
  Call(159, p);
  EXPECT_EQ(Get<SMat4>(p), identity);

  // A translation then a scale, and the inverse of both.
  SMat4 m{};
  // Elements 12 to 14 hold the translation. Its inverse is the negated translation times the
  // inverse scale: -1 * 0.5, 2 * 0.25 and -3 * 2. The scales are powers of two, so all of this is
  // exact and can be compared for equality.
  m[0] = 2, m[5] = 4, m[10] = 0.5f, m[15] = 1, m[12] = 1, m[13] = -2, m[14] = 3;
  const uint32_t pm = Put(m), inv = Put(SMat4{});
  Call(161, inv, pm);
  const SMat4 wantInv{0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 2, 0, -0.5f, 0.5f, -6, 1};
  EXPECT_EQ(Get<SMat4>(inv), wantInv);
  const uint32_t prod = Put(SMat4{});
  Call(160, prod, pm, inv);
  EXPECT_EQ(Get<SMat4>(prod), identity);

  // Two equal rows (array form), and a zero matrix: all zeros.
  SMat4 singular{1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 9, 2, 1, 0, 1};
  // The result starts as the identity, so the zeros expected below must be written by the service
  // and cannot be leftovers.
  const uint32_t ps = Put(singular), out = Put(identity);
  Call(161, out, ps);
  EXPECT_EQ(Get<SMat4>(out), SMat4{});

  const uint32_t pt = Put(identity);
  Call(163, pt, Put(SVec3{1, 2, 3}));
  SMat4 translated = identity;
  translated[12] = 1, translated[13] = 2, translated[14] = 3;
  EXPECT_EQ(Get<SMat4>(pt), translated);
  // A second call adds to the translation already there: element 12, at byte 48, goes from 1 to 2.
  Call(163, pt, Put(SVec3{1, 1, 1}));
  EXPECT_EQ(Get<float>(pt + 48), 2.0f);
  EXPECT_EQ(Get<float>(pt + 60), 1.0f) << "element 15 stays";

  const uint32_t v4 = Put(std::array<float, 4>{1, 2, 3, 4}), r4 = Put(std::array<float, 4>{});
  Call(165, r4, Put(identity), v4);
  EXPECT_EQ((Get<std::array<float, 4>>(r4)), (std::array<float, 4>{1, 2, 3, 4}));
  // The vector multiplies from the left as a row, and its fourth component scales the translation:
  // x = 1 * 2 + 4 * 1 = 6, y = 2 * 4 - 4 * 2 = 0, z = 3 * 0.5 + 4 * 3 = 13.5. 164 below acts as if
  // that component were 1.
  Call(165, r4, pm, v4);
  EXPECT_EQ((Get<std::array<float, 4>>(r4)), (std::array<float, 4>{6, 0, 13.5f, 4}));
  const uint32_t r3 = Put(SVec3{});
  Call(164, r3, pm, Put(SVec3{1, 1, 2}));
  EXPECT_EQ(Get<SVec3>(r3), (SVec3{3, 2, 4}));
}

TEST_F(ScriptHostVectorServices, RotationComposesWithYNegated)
{
  SMat4 identity{};
  identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
  struct Case
  {
    SVec3 axis;
    SMat4 want;
  };
  // Rows are the images of the axes. A quarter turn about z takes x to y, but about y it takes x
  // to z, where the usual right-handed turn gives -z. In the last case each named axis gets the
  // full 90 degrees, not one turn about a diagonal: x goes to z, and the z turn leaves it there.
  const Case cases[] = {
      {{0, 0, 1}, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {{0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
      {{1, 0, 0}, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
      {{0, 0, 0}, identity},
      // Two axes: Rz(90) Ry(90), so P = R's columns as stored.
      {{0, 1, 1}, {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases)
  {
    // Gives every axis combination its own number, such as 6 for y and z together.
    SCOPED_TRACE(c.axis[0] + 2 * c.axis[1] + 4 * c.axis[2]);
    const uint32_t p = Put(identity);
    EXPECT_EQ(Call(162, p, Put(90.0f), Put(c.axis)), 0);
    const SMat4 r = Get<SMat4>(p);
    for (size_t k = 0; k < 16; ++k)
      EXPECT_NEAR(r[k], c.want[k], 1e-6f) << "element " << k;
  }
  // The rotation multiplies the old matrix from the right: a translation is kept.
  SMat4 moved = identity;
  moved[12] = 5;
  const uint32_t p = Put(moved);
  // In the other order the turn would carry (5, 0, 0) to (0, 5, 0), leaving element 12 near 0.
  Call(162, p, Put(90.0f), Put(SVec3{0, 0, 1}));
  EXPECT_EQ(Get<SMat4>(p)[12], 5.0f);
}

TEST_F(ScriptHostVectorServices, InverseOfDenseMatricesGivesTheIdentity)
{
  std::mt19937 rng(161);
  std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
  double worst = 0;
  for (int round = 0; round < 200; ++round)
  {
    SMat4 a;
    for (float& f : a)
      f = dist(rng);
    // Index 5 * d is the diagonal, which ends up between 4 and 8 while the other elements stay
    // within 2 of zero. Without this a nearly singular matrix could turn up and exceed the error
    // limit through no fault of the inverse.
    for (size_t d = 0; d < 4; ++d)
      a[5 * d] += 6.0f; // well conditioned
    const uint32_t pa = Put(a), inv = Put(SMat4{});
    EXPECT_EQ(Call(161, inv, pa), 0);
    const SMat4 b = Get<SMat4>(inv);
    for (size_t i = 0; i < 4; ++i)
      for (size_t j = 0; j < 4; ++j)
      {
        // Summed in long double so that the check adds next to no rounding of its own to the error
        // it measures.
        long double sum = 0;
        for (size_t k = 0; k < 4; ++k)
          sum += (long double)a[4 * i + k] * b[4 * k + j];
        worst = std::max(worst, double(std::fabs(sum - (i == j ? 1.0L : 0.0L))));
      }
    Reset();
  }
  EXPECT_LT(worst, 1e-5);
}

TEST_F(ScriptHostVectorServices, OperandsOutsideMemoryWriteNothing)
{
  const uint32_t end = m.vm.cpu.memSize;
  const uint32_t p = Put(SVec3{1, 2, 3});
  for (uint32_t n : {144u, 146u, 153u, 157u, 160u, 161u, 164u, 165u})
  {
    SCOPED_TRACE(n);
    // Only 8 bytes remain from this address, too few for a vector of 12, let alone a matrix of 64,
    // so the operand starts inside memory and ends outside it.
    Call(n, p, end - 8, p);
    EXPECT_EQ(Get<SVec3>(p), (SVec3{1, 2, 3}));
  }
  Call(162, p, p, end - 4);
  EXPECT_EQ(Get<SVec3>(p), (SVec3{1, 2, 3}));
  // A matrix needs 64 bytes and only 32 are left.
  EXPECT_EQ(Call(159, end - 32), 0) << "a result that leaves memory is not written";
}

TEST_F(ScriptHostVectorServices, ClipRectTable)
{
  struct Case
  {
    // Position and size of the rectangle, then the width and height of the area it is clipped to,
    // which starts at (0, 0).
    std::array<int32_t, 6> rect;
    int32_t result;
    std::array<int32_t, 4> out; // x, y, w, h
  };
  // Touching an edge counts as empty: -5 + 5 = 0 leaves no width. The rows with INT32_MAX need the
  // far edge computed without 32-bit overflow, since 7 + INT32_MAX would wrap negative and turn a
  // visible 1 by 1 corner into a refusal.
  const Case cases[] = {
      {{-5, 0, 10, 10, 8, 8}, 1, {0, 0, 5, 8}},
      {{10, 0, 5, 5, 8, 8}, 0, {-1, -1, -1, -1}},
      {{2, 3, 4, 4, 8, 8}, 1, {2, 3, 4, 4}},
      {{-5, 0, 5, 5, 8, 8}, 0, {-1, -1, -1, -1}},
      {{0, -3, 4, 10, 8, 8}, 1, {0, 0, 4, 7}},
      {{7, 7, INT32_MAX, INT32_MAX, 8, 8}, 1, {7, 7, 1, 1}},
      {{INT32_MIN, 0, INT32_MAX, 4, 8, 8}, 0, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.rect[0]);
    // The -1 values must survive when the result is 0, which shows that a refused rectangle leaves
    // both outputs alone.
    const uint32_t pos = Put(std::array<int32_t, 2>{-1, -1}), size = Put(std::array<int32_t, 2>{-1, -1});
    // P is not the result itself but a pair of VM addresses, position first, through which the
    // service writes.
    const uint32_t out = Put(std::array<uint32_t, 2>{pos, size});
    EXPECT_EQ(Call(206, out, Put(c.rect)), c.result);
    EXPECT_EQ((Get<std::array<int32_t, 2>>(pos)), (std::array<int32_t, 2>{c.out[0], c.out[1]}));
    EXPECT_EQ((Get<std::array<int32_t, 2>>(size)), (std::array<int32_t, 2>{c.out[2], c.out[3]}));
  }
}

// A point followed by data the clipper does not interpret. The tag shows which record a result was
// copied from; the size of 12 bytes is passed as the stride.
struct SPointRecord
{
  float x, y;
  uint32_t tag;
};

TEST_F(ScriptHostVectorServices, ClipPolygonToUnitSquare)
{
  // Clipping works in place and may return more points than it was given, three becoming four
  // here, so the array needs spare records behind the input.
  std::array<SPointRecord, 8> points{};
  points[0] = {0.5f, 0.5f, 0xA0};
  points[1] = {1.5f, 0.5f, 0xA1};
  points[2] = {0.5f, 1.5f, 0xA2};
  // A marker in the first free slot, which the fourth result point has to replace.
  points[3] = {0, 0, 0xEEEE};
  const uint32_t p = Put(points);
  ASSERT_EQ(Call(207, p, sizeof(SPointRecord), 3), 4);
  const auto out = Get<std::array<SPointRecord, 8>>(p);
  // The corners of the clipped square, in the input's (counter-clockwise) order, from any start.
  const std::array<std::pair<float, float>, 4> corners{{{0.5f, 0.5f}, {1, 0.5f}, {1, 1}, {0.5f, 1}}};
  size_t start = 0;
  // Finds where the result starts in the expected cycle; without a match start reaches 4 and the
  // assertion stops the test.
  while (start < 4 && !(out[0].x == corners[start].first && out[0].y == corners[start].second))
    ++start;
  ASSERT_LT(start, 4u);
  for (size_t l = 0; l < 4; ++l)
  {
    EXPECT_EQ(out[l].x, corners[(start + l) % 4].first) << l;
    EXPECT_EQ(out[l].y, corners[(start + l) % 4].second) << l;
  }
  EXPECT_EQ(out[3].tag, 0xA0u) << "a new record starts as a copy of the first";
  EXPECT_EQ(out[4].tag, 0u) << "nothing past the result";

  // Inside already: unchanged, the count returned.
  const std::array<SPointRecord, 3> inside{{{0, 0, 1}, {1, 0, 2}, {0.5f, 1, 3}}};
  const uint32_t q = Put(inside);
  EXPECT_EQ(Call(207, q, sizeof(SPointRecord), 3), 3);

  // Wholly outside, crossing no edge line within its edges: no cut applies, and the points are
  // limited to the square, which leaves a polygon of no area.
  const std::array<SPointRecord, 3> outside{{{2, 2, 1}, {3, 2, 2}, {2, 3, 3}}};
  const uint32_t o = Put(outside);
  EXPECT_EQ(Call(207, o, sizeof(SPointRecord), 3), 3);
  for (const SPointRecord& r : Get<std::array<SPointRecord, 3>>(o))
    EXPECT_TRUE(r.x == 1.0f && r.y == 1.0f);

  // A square covering the unit square becomes the unit square.
  const std::array<SPointRecord, 8> big{{{-1, -1, 0}, {2, -1, 0}, {2, 2, 0}, {-1, 2, 0}}};
  const uint32_t g = Put(big);
  EXPECT_EQ(Call(207, g, sizeof(SPointRecord), 4), 4);
  for (const SPointRecord& r : Get<std::array<SPointRecord, 4>>(g))
  {
    EXPECT_TRUE(r.x == 0.0f || r.x == 1.0f);
    EXPECT_TRUE(r.y == 0.0f || r.y == 1.0f);
  }

  // Refusals: a stride below one point, no points, and records past memory.
  EXPECT_EQ(Call(207, p, 4, 3), 0);
  EXPECT_EQ(Call(207, p, 12, 0), 0);
  // Two records of 12 bytes fit in the last 24, the third does not.
  EXPECT_EQ(Call(207, m.vm.cpu.memSize - 24, 12, 3), 0);
}

// Units in the last place of the f32 nearest the reference.
double Ulps(float got, long double want)
{
  const float near = float(want);
  // The step is taken between floats, away from zero. For a reference of 0 it is the smallest
  // denormal, not 0, so the division stays defined and an exact 0 scores 0.
  const double ulp = std::nextafter(std::fabs(near), INFINITY) - std::fabs(near);
  return double(std::fabs((long double)got - want) / ulp);
}

TEST_F(ScriptHostVectorServices, RandomOperandsAgainstLongDouble)
{
  std::mt19937 rng(52);
  std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
  auto vec = [&] { return SVec3{dist(rng), dist(rng), dist(rng)}; };
  double worstElementwise = 0, worstDot = 0, worstLength = 0, worstMatrix = 0;
  constexpr int kRounds = 100000;
  for (int round = 0; round < kRounds; ++round)
  {
    Reset();
    const SVec3 u = vec(), v = vec(), w = vec();
    // The result cell starts as w because 152 adds u * v to it.
    const uint32_t pu = Put(u), pv = Put(v), pr = Put(w);
    Call(152, pr, pu, pv);
    const SVec3 r = Get<SVec3>(pr);
    for (size_t c = 0; c < 3; ++c)
      worstElementwise = std::max(worstElementwise, Ulps(r[c], (long double)u[c] * v[c] + w[c]));
    const uint32_t out = Put(0.0f);
    Call(153, out, pu, pv);
    // The dot product's error is measured against the sum of the magnitudes of its terms.
    long double dot = 0, mag = 0;
    for (size_t c = 0; c < 3; ++c)
      dot += (long double)u[c] * v[c], mag += std::fabs((long double)u[c] * v[c]);
    const float got = Get<float>(out);
    worstDot = std::max(worstDot, double(std::fabs(got - dot)) / (std::nextafter(float(mag), INFINITY) - float(mag)));
    Call(155, out, pu);
    worstLength = std::max(worstLength, Ulps(Get<float>(out), std::sqrt((long double)u[0] * u[0] +
                                                                         (long double)u[1] * u[1] +
                                                                         (long double)u[2] * u[2])));
    // Matrix products run in one round of ten, 10000 in all.
    if (round % 10 == 0)
    {
      SMat4 a, b;
      for (size_t i = 0; i < 16; ++i)
        a[i] = dist(rng), b[i] = dist(rng);
      const uint32_t pa = Put(a), pb = Put(b), pp = Put(SMat4{});
      Call(160, pp, pa, pb);
      const SMat4 got4 = Get<SMat4>(pp);
      for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
        {
          long double sum = 0, sumMag = 0;
          for (size_t k = 0; k < 4; ++k)
            sum += (long double)a[4 * i + k] * b[4 * k + j], sumMag += std::fabs((long double)a[4 * i + k] * b[4 * k + j]);
          const float m4 = float(sumMag);
          worstMatrix = std::max(worstMatrix, double(std::fabs(got4[4 * i + j] - sum)) / (std::nextafter(m4, INFINITY) - m4));
        }
    }
  }
  std::printf("vector maths over %d random operands, worst error in ulps: 152 %.3f, 153 %.3f (of the terms' "
              "magnitude), 155 %.3f, 160 %.3f (of the terms' magnitude)\n",
              kRounds, worstElementwise, worstDot, worstLength, worstMatrix);
  RecordProperty("ulps_152", std::to_string(worstElementwise));
  RecordProperty("ulps_153", std::to_string(worstDot));
  RecordProperty("ulps_155", std::to_string(worstLength));
  RecordProperty("ulps_160", std::to_string(worstMatrix));
  EXPECT_LE(worstElementwise, 0.5) << "one rounding per component";
  // With y and z fused there are at most three roundings, each about half a unit of the terms'
  // magnitude or less, so roughly 1.5 in total.
  EXPECT_LE(worstDot, 2.0);
  EXPECT_LE(worstLength, 1.5);
  EXPECT_LE(worstMatrix, 4.0);
}

TEST(ScriptHostVectorGate, LengthThroughTheRealGateKeepsTheStack)
{
  CVMTestMachine m;
  VMHost_InstallServiceTable();
  const float v[3] = {3, 4, 0};
  VMView_Write(&m.vm.cpu, m.data + 16, v, 12);
  VMView_Put<float>(&m.vm.cpu, m.data, -1.0f);
  SVMTestCode c(m.code);
  // Arguments are pushed last to first, ending with the service number. EAX is filled with a
  // pattern first so that the 0 checked below must come from the call.
  c.MovEaxImm(0x5A5A5A5A).PushImm(0).PushImm(m.data + 16).PushImm(m.data).PushImm(155);
  c.CallNear(kVMHostAddress).StoreEax(m.data + 4);
  // VM_CallFunction puts the registers back when it returns, so ESP has to be stored in memory to
  // be seen afterwards.
  c.Raw({0x89, 0xE0}).StoreEax(m.data + 8); // mov eax, esp
  // Drops the four pushed words; otherwise ret would take the service number as its return address
  // instead of the sentinel.
  c.Raw({0x83, 0xC4, 0x10}).Ret();
  const uint32_t esp = m.vm.cpu.regs[kVMReg_ESP];
  VM_CallFunction(&m.vm, m.Place(c), nullptr, 0, nullptr);
  EXPECT_EQ(VMView_Get<float>(&m.vm.cpu, m.data).value_or(0), 5.0f);
  EXPECT_EQ(m.Word(m.data + 4), 0u) << "EAX";
  // VM_CallFunction pushes EBP and the sentinel, 8 bytes, and the script four words, 16 bytes.
  EXPECT_EQ(m.Word(m.data + 8), esp - 8 - 16) << "the block still lies at ESP after the call";
}

} // namespace
