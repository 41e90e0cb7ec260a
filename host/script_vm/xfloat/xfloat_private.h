// Helpers shared by the soft-float's source files: 128-bit significand arithmetic written with
// 64-bit halves (no compiler-specific 128-bit type) and operand unpacking.
#pragma once

#include "host/script_vm/xfloat/xfloat.h"
#include "host/script_vm/xfloat/xfloat_host_double.h"

#include <bit>
#include <cstdint>

namespace xfloat
{

inline constexpr uint64_t kQuietBit = 0x4000000000000000ull;
/// The biased exponent from which every extended value is an integer (its ulp is 1).
inline constexpr int32_t kIntegerExp = kXFloat80_Bias + 63;

/// A 128-bit significand: `hi` holds the leading bits.
struct U128
{
  uint64_t hi;
  uint64_t lo;
};

inline U128 Add128(U128 a, U128 b)
{
  const uint64_t lo = a.lo + b.lo;
  return U128{a.hi + b.hi + (lo < a.lo ? 1u : 0u), lo};
}

inline U128 Sub128(U128 a, U128 b)
{
  return U128{a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo};
}

inline bool Less128(U128 a, U128 b)
{
  return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}

/// Shifts right by any count, OR-ing every bit shifted out into bit 0 so that rounding still
/// sees an inexact tail ("jamming").
inline U128 ShiftRightJam128(U128 a, uint32_t count)
{
  if (count == 0)
    return a;
  if (count < 64)
  {
    const uint64_t lost = a.lo << (64 - count);
    return U128{a.hi >> count, (a.hi << (64 - count)) | (a.lo >> count) | (lost != 0 ? 1u : 0u)};
  }
  if (count == 64)
    return U128{0, a.hi | (a.lo != 0 ? 1u : 0u)};
  if (count < 128)
  {
    const uint64_t lost = (a.hi << (128 - count)) | a.lo;
    return U128{0, (a.hi >> (count - 64)) | (lost != 0 ? 1u : 0u)};
  }
  return U128{0, (a.hi | a.lo) != 0 ? 1u : 0u};
}

inline U128 ShiftLeft128(U128 a, uint32_t count)
{
  if (count == 0)
    return a;
  if (count < 64)
    return U128{(a.hi << count) | (a.lo >> (64 - count)), a.lo << count};
  if (count < 128)
    return U128{a.lo << (count - 64), 0};
  return U128{0, 0};
}

inline U128 Mul64To128(uint64_t a, uint64_t b)
{
  const uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
  const uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
  const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
  const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  return U128{hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
}

/// A finite operand as exponent and significand: denormals and pseudo-denormals read with the
/// exponent 1 they stand for; the significand is not normalised.
struct Unpacked
{
  bool sign;
  int32_t exp;
  uint64_t signif;
};

inline Unpacked Unpack(SXFloat80 a)
{
  const int32_t exp = XFloat80_Exp(a);
  return Unpacked{XFloat80_Sign(a), exp == 0 ? 1 : exp, a.signif};
}

/// Same, with a nonzero significand normalised to bit 63 (the exponent may go below 1).
inline Unpacked UnpackNormalised(SXFloat80 a)
{
  Unpacked u = Unpack(a);
  if (u.signif != 0 && (u.signif >> 63) == 0)
  {
    const int shift = std::countl_zero(u.signif);
    u.signif <<= shift;
    u.exp -= shift;
  }
  return u;
}

inline bool IsInfinity(SXFloat80 a)
{
  return XFloat80_Exp(a) == kXFloat80_ExpMax && a.signif == 0x8000000000000000ull;
}

inline bool IsZero(SXFloat80 a)
{
  return XFloat80_Exp(a) == 0 && a.signif == 0;
}

inline SXFloat80 Infinity(bool sign)
{
  return XFloat80_Make(sign, kXFloat80_ExpMax, 0x8000000000000000ull);
}

inline SXFloat80 Zero(bool sign)
{
  return XFloat80_Make(sign, 0, 0);
}

/// The all-ones NaN with invalid raised: the result of every invalid operation on non-NaNs.
inline SXFloat80 InvalidResult(SXFloatEnv& env)
{
  env.flags |= kXFloatFlag_Invalid;
  return kXFloat80_DefaultNaN;
}

/// Whether rounding away the tail `extra` (bit 63 is the half) bumps the kept part, before the
/// tie is settled toward even.
inline bool RoundsUp(uint8_t mode, bool sign, uint64_t extra)
{
  switch (mode)
  {
    case kXFloatRound_NearestEven: return extra >= 0x8000000000000000ull;
    case kXFloatRound_Down: return sign && extra != 0;
    case kXFloatRound_Up: return !sign && extra != 0;
    default: return false;
  }
}

/// A binary interchange format narrower than extended: single or double.
struct NarrowFormat
{
  int fracBits;
  int32_t bias;
  int32_t maxExp;   ///< the all-ones exponent field
  int signShift;    ///< the sign bit's position
};

inline constexpr NarrowFormat kSingle{23, 127, 0xFF, 31};
inline constexpr NarrowFormat kDouble{52, 1023, 0x7FF, 63};

/// Rounds sign * (sig / 2^64) * 2^(exp - 16383 - 63) (the extended convention, exp unbounded)
/// to the format by the env's mode and returns its bits, raising overflow, underflow (tininess
/// after rounding) and inexact.
uint64_t RoundPackNarrow(SXFloatEnv& env, const NarrowFormat& format, bool sign, int32_t exp, U128 sig);

/// Whether a is a normal value of the format, exactly (no bits beyond its precision).
inline bool HeldAsNormal(const NarrowFormat& f, SXFloat80 a)
{
  const int32_t expField = XFloat80_Exp(a);
  const int64_t en = static_cast<int64_t>(expField) - kXFloat80_Bias + f.bias;
  const uint64_t dropped = (1ull << (63 - f.fracBits)) - 1;
  return expField != 0 && (a.signif & kIntegerBit) != 0 && en >= 1 && en < f.maxExp && (a.signif & dropped) == 0;
}
/// Extended to the narrow format, rounded by the env's mode (the public narrowing conversions).
uint64_t NarrowExtended(SXFloatEnv& env, const NarrowFormat& f, SXFloat80 a);
/// Exact widening; a signalling NaN is quietened with invalid only when `quieten` is set.
SXFloat80 WidenNarrow(SXFloatEnv& env, const NarrowFormat& f, uint64_t bits, bool quieten);

/// Rounds a finite result, sign * (sig / 2^64) * 2^(exp - 16383 - 63), to extended (format null)
/// or to single or double and widens that back exactly: the single and double operations run
/// the extended code with this as their last step, so the result is rounded once.
SXFloat80 RoundTo(SXFloatEnv& env, const NarrowFormat* format, bool sign, int32_t exp, U128 sig);

/// The arithmetic with its rounding target; the extended entry points pass null.
SXFloat80 AddMagnitudesIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b, bool sign);
SXFloat80 SubMagnitudesIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b, bool sign);
SXFloat80 AddIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b);
SXFloat80 SubIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b);
SXFloat80 MulIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b);
SXFloat80 DivIn(SXFloatEnv& env, const NarrowFormat* format, SXFloat80 a, SXFloat80 b);

/// The double operation on extended operands by the soft-float alone: each operand narrowed,
/// the operation rounded to double, the result widened (the host's road falls back to this).
SXFloat80 SoftInDouble(SXFloatEnv& env, EHostDoubleOp op, SXFloat80 a, SXFloat80 b);

/// Handles the operands no arithmetic can use: an unsupported encoding is invalid, a NaN
/// propagates. Returns true with *result set when the operation is decided here.
bool ScreenOperands(SXFloatEnv& env, SXFloat80 a, SXFloat80 b, SXFloat80* result);

}  // namespace xfloat
