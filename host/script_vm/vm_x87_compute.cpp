// x87 computing instructions of D9 F0-FF (FDECSTP and FINCSTP aside): the transcendentals over
// the host's double-precision maths, FXTRACT, FPREM, FPREM1, FSQRT, FSCALE and FRNDINT.
//
// Deliberate differences from the chips:
// - Transcendentals narrow to double, call the host function and widen the result: any operand
//   is taken (C2 is always cleared), F2XM1 and FYL2XP1 lose accuracy near 0, and no flags come
//   from the host function itself.
// - FYL2X rejects every operand with its sign bit set (-0 included) and gives -inf for +0
//   without ZE; FPATAN uses an empty ST(1)'s stale contents.
// - FXTRACT treats infinities and denormals like other values; FSQRT of a positive denormal is
//   invalid.
// - FPREM reduces by at most 2^63 times ST(1) per step (the chip picks a smaller step), and
//   FPREM1 always runs to the end, leaving C0, C1 and C3 alone.
#include "host/script_vm/vm_x87_private.h"

#include <cstring>

using namespace vmfpu;

namespace
{

double Narrowed(SVMCpuState* s, SXFloat80 v)
{
  const uint64_t bits = XFloat80_ToFloat64(s->fpuEnv, v);
  double d = 0;
  std::memcpy(&d, &bits, 8);
  return d;
}

SXFloat80 Widened(SVMCpuState* s, double d)
{
  uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  return XFloat80_FromFloat64(s->fpuEnv, bits);
}

void ClearC2(SVMCpuState* s)
{
  s->fpuStatus &= static_cast<uint16_t>(~kSW_C2);
}

constexpr SXFloat80 kOneValue{0x8000000000000000ull, 0x3FFF};

// ---- one result into ST(0) ----------------------------------------------------------------

using OneFn = SXFloat80 (*)(SVMCpuState* s, SXFloat80 st0, SXFloat80 st1);

SXFloat80 Compute_F2xm1(SVMCpuState* s, SXFloat80 a, SXFloat80)
{
  return Widened(s, MathPow(2.0, Narrowed(s, a)) - 1.0);
}
SXFloat80 Compute_Fsin(SVMCpuState* s, SXFloat80 a, SXFloat80)
{
  ClearC2(s);
  return Widened(s, MathSin(Narrowed(s, a)));
}
SXFloat80 Compute_Fcos(SVMCpuState* s, SXFloat80 a, SXFloat80)
{
  ClearC2(s);
  return Widened(s, MathCos(Narrowed(s, a)));
}

SXFloat80 Compute_Fsqrt(SVMCpuState* s, SXFloat80 a, SXFloat80)
{
  const bool zero = XFloat80_Exp(a) == 0 && (a.signif << 1) == 0;
  const bool denormal = XFloat80_Exp(a) == 0 && (a.signif >> 63) == 0 && !zero;
  if ((XFloat80_Sign(a) && !zero) || denormal)
  {
    s->fpuStatus |= kSW_IE;
    return kIndefinite;
  }
  return XFloat80_Sqrt(s->fpuEnv, a);
}

SXFloat80 Compute_Frndint(SVMCpuState* s, SXFloat80 a, SXFloat80)
{
  s->fpuStatus &= static_cast<uint16_t>(~kSW_C1);
  return XFloat80_RoundToInt(s->fpuEnv, a);
}

SXFloat80 Compute_Fscale(SVMCpuState* s, SXFloat80 a, SXFloat80 b)
{
  s->fpuStatus &= static_cast<uint16_t>(~kSW_C1);
  return VMFpu_Scale(s->fpuEnv, a, b);
}

SXFloat80 Compute_Fprem1(SVMCpuState* s, SXFloat80 a, SXFloat80 b)
{
  ClearC2(s);
  return XFloat80_Rem(s->fpuEnv, a, b);
}

/// The exponent and a significand with bit 63 set; false for a zero.
bool Normalised(SXFloat80 v, int32_t* exp, uint64_t* signif)
{
  if (XFloat80_Exp(v) != 0)
  {
    *exp = XFloat80_Exp(v);
    *signif = v.signif;
    return true;
  }
  if ((v.signif << 1) == 0 && (v.signif >> 63) == 0)
    return false;
  XFloat80_NormaliseSubnormal(v.signif, exp, signif);
  return true;
}

// The partial remainder computed exactly by integer division of the significands. Below an
// exponent difference of 64 the remainder is complete and q's low bits go to C1, C3 and C0; from
// 64 up one step reduces by a multiple of 2^(D-63) times ST(1) and sets C2.
SXFloat80 Compute_Fprem(SVMCpuState* s, SXFloat80 a, SXFloat80 b)
{
  ClearC2(s);
  SXFloatEnv& env = s->fpuEnv;
  if (IsNaN(a) || IsNaN(b))
    return XFloat80_PropagateNaN(env, a, b);
  int32_t ea = 0, eb = 0;
  uint64_t ma = 0, mb = 0;
  const bool aNonZero = Normalised(a, &ea, &ma), bNonZero = Normalised(b, &eb, &mb);
  if (IsInfinity(a) || !bNonZero || XFloat80_IsUnsupported(a) || XFloat80_IsUnsupported(b))
  {
    s->fpuStatus |= kSW_IE;
    return kIndefinite;
  }
  if (!aNonZero || IsInfinity(b) || ea < eb)
  {
    s->fpuStatus &= static_cast<uint16_t>(~(kSW_C0 | kSW_C1 | kSW_C3));
    return a;
  }
  const bool sign = XFloat80_Sign(a);
  const int32_t d = ea - eb;
  if (d >= 64)
  {
    const unsigned __int128 num = static_cast<unsigned __int128>(ma) << 63;
    const uint64_t r = static_cast<uint64_t>(num % mb);
    s->fpuStatus |= kSW_C2;
    return XFloat80_RoundPack(env, sign, ea - 63, r, 0);
  }
  const unsigned __int128 num = static_cast<unsigned __int128>(ma) << d;
  const uint64_t q = static_cast<uint64_t>(num / mb);
  const uint64_t r = static_cast<uint64_t>(num % mb);
  s->fpuStatus &= static_cast<uint16_t>(~(kSW_C0 | kSW_C1 | kSW_C3));
  s->fpuStatus |= static_cast<uint16_t>(((q & 1) ? kSW_C1 : 0) | ((q & 2) ? kSW_C3 : 0) | ((q & 4) ? kSW_C0 : 0));
  if (r == 0)
    return XFloat80_Make(sign, 0, 0);
  return XFloat80_RoundPack(env, sign, eb, r, 0);
}

template<OneFn F, bool kNeedsST1, bool kKeepTag, uint32_t kCycles> void Fpu_OneResult(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  SXFloat80 result = kIndefinite;
  if (Empty(s, 0) || (kNeedsST1 && Empty(s, 1)))
    Underflow(s);
  else
    result = F(s, ReadSlot(s, Phys(s, 0)), ReadSlot(s, Phys(s, 1)));
  RecordInstruction(s);
  Fold(s);
  if constexpr (kKeepTag)
  {
    if (MayWrite(s))
      WriteSlot(s, Phys(s, 0), result);
  }
  else
    WriteBack(s, 0, result);
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, kCycles);
}

// ---- one result into ST(1), then a pop ----------------------------------------------------

SXFloat80 Compute_Fyl2x(SVMCpuState* s, SXFloat80 a, SXFloat80 b)
{
  if (XFloat80_Sign(a))
  {
    s->fpuStatus |= kSW_IE;
    return kIndefinite;
  }
  return XFloat80_Mul(s->fpuEnv, Widened(s, MathLog(Narrowed(s, a)) / MathLog(2.0)), b);
}
SXFloat80 Compute_Fyl2xp1(SVMCpuState* s, SXFloat80 a, SXFloat80 b)
{
  return XFloat80_Mul(s->fpuEnv, Widened(s, MathLog(Narrowed(s, a) + 1.0) / MathLog(2.0)), b);
}
SXFloat80 Compute_Fpatan(SVMCpuState* s, SXFloat80 a, SXFloat80 b)
{
  const double x = Narrowed(s, a), y = Narrowed(s, b);
  return Widened(s, MathAtan2(y, x));
}

template<OneFn F, bool kChecksST1, uint32_t kCycles> void Fpu_IntoST1(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  SXFloat80 result = kIndefinite;
  if (Empty(s, 0) || (kChecksST1 && Empty(s, 1)))
    Underflow(s);
  else
    result = F(s, ReadSlot(s, Phys(s, 0)), ReadSlot(s, Phys(s, 1)));
  RecordInstruction(s);
  Fold(s);
  if (WriteBack(s, 1, result))
    Pop(s);
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, kCycles);
}

// ---- two results: ST(0), then a push ------------------------------------------------------

using TwoFn = void (*)(SVMCpuState* s, SXFloat80 st0, SXFloat80* first, SXFloat80* second);

void Compute_Fptan(SVMCpuState* s, SXFloat80 a, SXFloat80* first, SXFloat80* second)
{
  ClearC2(s);
  *first = Widened(s, MathTan(Narrowed(s, a)));
  *second = kOneValue;
}
void Compute_Fsincos(SVMCpuState* s, SXFloat80 a, SXFloat80* first, SXFloat80* second)
{
  ClearC2(s);
  *first = Widened(s, MathSin(Narrowed(s, a)));
  *second = Widened(s, MathCos(Narrowed(s, a)));
}
void Compute_Fxtract(SVMCpuState* s, SXFloat80 a, SXFloat80* first, SXFloat80* second)
{
  if (XFloat80_Eq(s->fpuEnv, a, SXFloat80{0, 0}))
  {
    s->fpuStatus |= kSW_ZE;
    *first = XFloat80_Make(true, 0x7FFF, 0x8000000000000000ull);
    *second = SXFloat80{0, 0};
    return;
  }
  *first = XFloat80_FromInt32(static_cast<int32_t>(XFloat80_Exp(a)) - kXFloat80_Bias);
  *second = XFloat80_Make(XFloat80_Sign(a), kXFloat80_Bias, a.signif);
}

template<TwoFn F, uint32_t kCycles> void Fpu_TwoResults(SVMCpuState* s, uint32_t)
{
  if (Pending(s))
    return;
  SXFloat80 first = kIndefinite, second = kIndefinite;
  if (Empty(s, 0))
    Underflow(s);
  else if (Tag(s, (Top(s) - 1u) & 7u) == kTag_Empty)
    F(s, ReadSlot(s, Phys(s, 0)), &first, &second);
  else
    s->fpuStatus |= kSW_C1 | kSW_SF | kSW_IE;
  RecordInstruction(s);
  Fold(s);
  if (WriteBack(s, 0, first))
  {
    // The second value goes where the push puts it; a full stack with IM clear keeps it out.
    if (Push(s) || (s->fpuControl & kCW_IM) != 0)
      WriteBack(s, 0, second);
  }
  RecordRegisterEnd(s);
  vmcpu::AddCycles(s, kCycles);
}

} // namespace

SXFloat80 VMFpu_Scale(SXFloatEnv& env, SXFloat80 x, SXFloat80 y)
{
  const bool xNaN = IsNaN(x), yNaN = IsNaN(y);
  const bool yZero = XFloat80_Exp(y) == 0 && (y.signif << 1) == 0 && (y.signif >> 63) == 0;
  const bool xZero = XFloat80_Exp(x) == 0 && (x.signif << 1) == 0 && (x.signif >> 63) == 0;
  if (XFloat80_Exp(x) == 0x7FFF)
  {
    if (xNaN || yNaN)
      return XFloat80_PropagateNaN(env, x, y);
    if (IsInfinity(y) && XFloat80_Sign(y))
    {
      env.flags |= kXFloatFlag_Invalid;
      return kXFloat80_DefaultNaN;
    }
    if (XFloat80_Exp(y) == 0 && y.signif != 0)
      env.flags |= kXFloatFlag_Denormal;
    return x;
  }
  if (XFloat80_Exp(y) == 0x7FFF)
  {
    if (yNaN)
      return XFloat80_PropagateNaN(env, x, y);
    if (xZero)
    {
      if (XFloat80_Sign(y))
        return x;
      env.flags |= kXFloatFlag_Invalid;
      return kXFloat80_DefaultNaN;
    }
    if (XFloat80_Exp(x) == 0)
      env.flags |= kXFloatFlag_Denormal;
    return XFloat80_Sign(y) ? XFloat80_Make(XFloat80_Sign(x), 0, 0)
                            : XFloat80_Make(XFloat80_Sign(x), 0x7FFF, 1ull << 63);
  }
  if (xZero || yZero)
    return x;
  int32_t ex = XFloat80_Exp(x), ey = XFloat80_Exp(y);
  uint64_t mx = x.signif, my = y.signif;
  if (ex == 0)
  {
    env.flags |= kXFloatFlag_Denormal;
    XFloat80_NormaliseSubnormal(x.signif, &ex, &mx);
  }
  if (ey == 0)
  {
    env.flags |= kXFloatFlag_Denormal;
    XFloat80_NormaliseSubnormal(y.signif, &ey, &my);
  }
  int32_t exp = 0;
  if (ey > 0x400E)
    exp = XFloat80_Sign(y) ? -0x3FFF : 0x7FFF;
  else if (ey < 0x3FFF)
    return x;
  else
  {
    const int32_t n = static_cast<int32_t>(my >> (0x403E - ey));
    exp = XFloat80_Sign(y) ? ex - n : ex + n;
  }
  return XFloat80_RoundPack(env, XFloat80_Sign(x), exp, mx, 0);
}

void vmfpu::RegisterComputing(const SEscapeFill& f)
{
  FillOne(f, 0xD9, 0xF0, Fpu_OneResult<Compute_F2xm1, false, false, 242>, "f2xm1");
  FillOne(f, 0xD9, 0xF1, Fpu_IntoST1<Compute_Fyl2x, true, 250>, "fyl2x");
  FillOne(f, 0xD9, 0xF2, Fpu_TwoResults<Compute_Fptan, 244>, "fptan");
  FillOne(f, 0xD9, 0xF3, Fpu_IntoST1<Compute_Fpatan, false, 289>, "fpatan");
  FillOne(f, 0xD9, 0xF4, Fpu_TwoResults<Compute_Fxtract, 21>, "fxtract");
  FillOne(f, 0xD9, 0xF5, Fpu_OneResult<Compute_Fprem1, true, false, 94>, "fprem1");
  FillOne(f, 0xD9, 0xF8, Fpu_OneResult<Compute_Fprem, true, false, 84>, "fprem");
  FillOne(f, 0xD9, 0xF9, Fpu_IntoST1<Compute_Fyl2xp1, true, 313>, "fyl2xp1");
  FillOne(f, 0xD9, 0xFA, Fpu_OneResult<Compute_Fsqrt, false, false, 8>, "fsqrt");
  FillOne(f, 0xD9, 0xFB, Fpu_TwoResults<Compute_Fsincos, 291>, "fsincos");
  FillOne(f, 0xD9, 0xFC, Fpu_OneResult<Compute_Frndint, false, false, 21>, "frndint");
  FillOne(f, 0xD9, 0xFD, Fpu_OneResult<Compute_Fscale, true, true, 31>, "fscale");
  FillOne(f, 0xD9, 0xFE, Fpu_OneResult<Compute_Fsin, false, false, 241>, "fsin");
  FillOne(f, 0xD9, 0xFF, Fpu_OneResult<Compute_Fcos, false, false, 241>, "fcos");
}
