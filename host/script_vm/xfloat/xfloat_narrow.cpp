// Single and double precision: their rounding step, the conversions between extended and single,
// double, 32-bit and 64-bit integers, and single and double add, subtract, multiply and divide for
// the unit's precision control. Those operations widen their operands exactly to extended without
// quietening (so the NaN rule still sees which NaN signals), run the extended code with the narrow
// format as its rounding target, and narrow the exact result back. NaNs follow the x87 rule, not
// the SSE one (which prefers the first operand), because these stand for x87 operations under
// PC 0 and PC 2.
#include "host/script_vm/xfloat/xfloat_private.h"

using namespace xfloat;

namespace
{

uint64_t NarrowSign(const NarrowFormat& f, bool sign)
{
  return sign ? 1ull << f.signShift : 0;
}

uint64_t NarrowInfinity(const NarrowFormat& f, bool sign)
{
  return NarrowSign(f, sign) | (static_cast<uint64_t>(f.maxExp) << f.fracBits);
}

uint64_t NarrowAllOnes(const NarrowFormat& f)
{
  return ~0ull >> (63 - f.signShift);
}

uint64_t NarrowOverflow(SXFloatEnv& env, const NarrowFormat& f, bool sign)
{
  env.flags |= kXFloatFlag_Overflow | kXFloatFlag_Inexact;
  const uint8_t mode = env.roundingMode;
  const bool toInfinity = mode == kXFloatRound_NearestEven || (mode == kXFloatRound_Down && sign) ||
                          (mode == kXFloatRound_Up && !sign);
  return toInfinity ? NarrowInfinity(f, sign) : NarrowInfinity(f, sign) - 1;
}

uint32_t JamCount(int64_t count)
{
  return static_cast<uint32_t>(count > 200 ? 200 : count);
}

/// A NaN narrowed: the top of the payload kept, quietened.
uint64_t NarrowNaN(SXFloatEnv& env, const NarrowFormat& f, SXFloat80 a)
{
  if (XFloat80_IsSignalingNaN(a))
    env.flags |= kXFloatFlag_Invalid;
  const uint64_t frac = ((a.signif | kQuietBit) << 1) >> (64 - f.fracBits);
  return NarrowInfinity(f, XFloat80_Sign(a)) | frac;
}

/// The saturated answer of an integer conversion that cannot be made.
uint64_t IntegerInvalid(SXFloatEnv& env, bool negative, int bits)
{
  env.flags |= kXFloatFlag_Invalid;
  const uint64_t mostNegative = 1ull << (bits - 1);
  return negative ? mostNegative : mostNegative - 1;
}

/// Two's-complement bits of a rounded to a `bits`-wide integer (only the low `bits` matter).
uint64_t ToInteger(SXFloatEnv& env, SXFloat80 a, int bits, uint8_t mode)
{
  if (XFloat80_IsUnsupported(a) || XFloat80_IsNaN(a))
    return IntegerInvalid(env, false, bits);
  const bool sign = XFloat80_Sign(a);
  if (IsInfinity(a))
    return IntegerInvalid(env, sign, bits);
  const Unpacked u = Unpack(a);
  if (u.exp > kIntegerExp)
    return IntegerInvalid(env, sign, bits);
  const U128 split = ShiftRightJam128(U128{u.signif, 0}, JamCount(kIntegerExp - u.exp));
  uint64_t magnitude = split.hi;
  if (RoundsUp(mode, sign, split.lo))
  {
    if (++magnitude == 0)
      return IntegerInvalid(env, sign, bits);
    if (mode == kXFloatRound_NearestEven && split.lo == kIntegerBit)
      magnitude &= ~1ull;
  }
  const uint64_t limit = (1ull << (bits - 1)) - (sign ? 0 : 1);
  if (magnitude > limit)
    return IntegerInvalid(env, sign, bits);
  if (split.lo != 0)
    env.flags |= kXFloatFlag_Inexact;
  return sign ? 0 - magnitude : magnitude;
}

}  // namespace

namespace xfloat
{

uint64_t RoundPackNarrow(SXFloatEnv& env, const NarrowFormat& f, bool sign, int32_t exp, U128 sig)
{
  if (sig.hi == 0 && sig.lo == 0)
    return NarrowSign(f, sign);
  const int shift = sig.hi != 0 ? std::countl_zero(sig.hi) : 64 + std::countl_zero(sig.lo);
  sig = ShiftLeft128(sig, static_cast<uint32_t>(shift));
  // Bit 127 now stands for 2^(exp - shift - bias of extended); en is the narrow biased exponent.
  int64_t en = static_cast<int64_t>(exp) - shift - kXFloat80_Bias + f.bias;
  const int keep = f.fracBits + 1;
  const U128 full = ShiftRightJam128(sig, static_cast<uint32_t>(64 - keep));
  // Tininess after rounding: below the normal range unless rounding to full precision carries
  // the value up to the smallest normal.
  const bool tiny = en < 0 || (en == 0 && !(full.hi == (1ull << keep) - 1 && RoundsUp(env.roundingMode, sign, full.lo)));
  U128 r = full;
  if (en < 1)
  {
    r = ShiftRightJam128(sig, JamCount(64 - keep + (1 - en)));
    en = 1;
  }
  uint64_t m = r.hi;
  if (r.lo != 0)
  {
    env.flags |= kXFloatFlag_Inexact;
    if (tiny)
      env.flags |= kXFloatFlag_Underflow;
  }
  if (RoundsUp(env.roundingMode, sign, r.lo))
  {
    ++m;
    if (env.roundingMode == kXFloatRound_NearestEven && r.lo == kIntegerBit)
      m &= ~1ull;
    if (m == 1ull << keep)
    {
      m >>= 1;
      ++en;
    }
  }
  if (en >= f.maxExp)
    return NarrowOverflow(env, f, sign);
  // m carries the implicit bit (or, for a denormal, not), which adds one to the exponent field.
  return NarrowSign(f, sign) | ((static_cast<uint64_t>(en - 1) << f.fracBits) + m);
}

uint64_t NarrowExtended(SXFloatEnv& env, const NarrowFormat& f, SXFloat80 a)
{
  // A normal value the format holds exactly (the common case: it was rounded there before)
  // packs without rounding and raises nothing.
  if (HeldAsNormal(f, a)) [[likely]]
  {
    const int64_t en = static_cast<int64_t>(XFloat80_Exp(a)) - kXFloat80_Bias + f.bias;
    return NarrowSign(f, XFloat80_Sign(a)) | (static_cast<uint64_t>(en) << f.fracBits) |
           ((a.signif & ~kIntegerBit) >> (63 - f.fracBits));
  }
  if (XFloat80_IsUnsupported(a))
  {
    env.flags |= kXFloatFlag_Invalid;
    return NarrowAllOnes(f);
  }
  if (XFloat80_IsNaN(a))
    return NarrowNaN(env, f, a);
  const bool sign = XFloat80_Sign(a);
  if (IsInfinity(a))
    return NarrowInfinity(f, sign);
  const Unpacked u = Unpack(a);
  return RoundPackNarrow(env, f, sign, u.exp, U128{u.signif, 0});
}

SXFloat80 WidenNarrow(SXFloatEnv& env, const NarrowFormat& f, uint64_t bits, bool quieten)
{
  const bool sign = ((bits >> f.signShift) & 1) != 0;
  const int32_t expField = static_cast<int32_t>((bits >> f.fracBits) & static_cast<uint64_t>(f.maxExp));
  const uint64_t frac = bits & ((1ull << f.fracBits) - 1);
  const uint64_t signif = frac << (63 - f.fracBits);
  if (expField == f.maxExp)
  {
    if (frac == 0)
      return Infinity(sign);
    if (!quieten)
      return XFloat80_Make(sign, kXFloat80_ExpMax, kIntegerBit | signif);
    if ((signif & kQuietBit) == 0)
      env.flags |= kXFloatFlag_Invalid;
    return XFloat80_Make(sign, kXFloat80_ExpMax, kIntegerBit | kQuietBit | signif);
  }
  if (expField == 0)  // zero or denormal: exact, normalised by the packing
    return XFloat80_RoundPack(env, sign, 1 - f.bias + kXFloat80_Bias, signif, 0);
  return XFloat80_Make(sign, static_cast<uint16_t>(expField - f.bias + kXFloat80_Bias), kIntegerBit | signif);
}

SXFloat80 RoundTo(SXFloatEnv& env, const NarrowFormat* format, bool sign, int32_t exp, U128 sig)
{
  if (format == nullptr)
    return XFloat80_RoundPack(env, sign, exp, sig.hi, sig.lo);
  return WidenNarrow(env, *format, RoundPackNarrow(env, *format, sign, exp, sig), true);
}

}  // namespace xfloat

uint32_t XFloat80_ToFloat32(SXFloatEnv& env, SXFloat80 a)
{
  return static_cast<uint32_t>(NarrowExtended(env, kSingle, a));
}

uint64_t XFloat80_ToFloat64(SXFloatEnv& env, SXFloat80 a)
{
  return NarrowExtended(env, kDouble, a);
}

SXFloat80 XFloat80_FromFloat32(SXFloatEnv& env, uint32_t bits)
{
  return WidenNarrow(env, kSingle, bits, true);
}

SXFloat80 XFloat80_FromFloat64(SXFloatEnv& env, uint64_t bits)
{
  return WidenNarrow(env, kDouble, bits, true);
}

int32_t XFloat80_ToInt32(SXFloatEnv& env, SXFloat80 a)
{
  return static_cast<int32_t>(static_cast<uint32_t>(ToInteger(env, a, 32, env.roundingMode)));
}

int64_t XFloat80_ToInt64(SXFloatEnv& env, SXFloat80 a)
{
  return static_cast<int64_t>(ToInteger(env, a, 64, env.roundingMode));
}

int64_t XFloat80_ToInt64Truncate(SXFloatEnv& env, SXFloat80 a)
{
  return static_cast<int64_t>(ToInteger(env, a, 64, kXFloatRound_TowardZero));
}

SXFloat80 XFloat80_FromInt32(int32_t value)
{
  return XFloat80_FromInt64(value);
}

SXFloat80 XFloat80_FromInt64(int64_t value)
{
  const bool sign = value < 0;
  const uint64_t magnitude = sign ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  SXFloatEnv exact;  // 64 bits always fit: nothing to round
  return XFloat80_RoundPack(exact, sign, kIntegerExp, magnitude, 0);
}

// --- single and double arithmetic ---------------------------------------------------------------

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

// Narrowing an operand the format holds as a normal, and widening it back, give it unchanged and
// raise nothing; the operation's result (already rounded to the format and widened) also comes
// back unchanged from the round trip, since normal operands yield no NaN. So such operands go
// straight to the operation.
SXFloat80 xfloat::SoftInDouble(SXFloatEnv& env, EHostDoubleOp hostOp, SXFloat80 a, SXFloat80 b)
{
  const ArithIn ops[] = {AddIn, SubIn, MulIn, DivIn};
  const ArithIn op = ops[static_cast<uint8_t>(hostOp) & 3u];
  if (HeldAsNormal(kDouble, a) && HeldAsNormal(kDouble, b))
    return op(env, &kDouble, a, b);
  const uint64_t x = NarrowExtended(env, kDouble, a), y = NarrowExtended(env, kDouble, b);
  return WidenNarrow(env, kDouble, RunNarrow(env, kDouble, op, x, y), true);
}
