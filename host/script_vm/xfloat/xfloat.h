// Our own soft-float for the script VM's x87 unit: 80-bit extended values with the chip's
// explicit integer bit, plus the single and double operations precision control needs.
//
// Results follow the host x87 under PC 3 bit for bit, with these deliberate differences:
// - A NaN this library creates (an invalid operation on non-NaN operands) is all ones,
//   0xFFFF/0xFFFF...F; the chip's own "indefinite" (0xFFFF/0xC000...0) is for the unit above
//   to produce where the chip declares the invalid operation itself.
// - The denormal flag is not raised by arithmetic (only the scale helper raises it).
// - Unnormals, pseudo-infinities and pseudo-NaNs are invalid operands, as on the 387 and
//   later; pseudo-denormals (exponent 0, integer bit set) read as exponent 1, as on the chip.
#pragma once

#include <cstdint>

/// An x87 extended value: the integer bit is bit 63 of `signif`, not implied.
struct SXFloat80
{
  uint64_t signif;
  uint16_t signExp;  ///< bit 15 sign, bits 0-14 biased exponent (bias 16383)
};

inline bool operator==(const SXFloat80& a, const SXFloat80& b)
{
  return a.signif == b.signif && a.signExp == b.signExp;
}

/// Rounding modes, in the library's numbering (not the x87 RC field's).
enum : uint8_t
{
  kXFloatRound_NearestEven = 0,
  kXFloatRound_TowardZero = 1,
  kXFloatRound_Down = 2,
  kXFloatRound_Up = 3,
};

/// Exception flags, at the x87 status word's bit positions.
enum : uint8_t
{
  kXFloatFlag_Invalid = 0x01,
  kXFloatFlag_Denormal = 0x02,
  kXFloatFlag_DivideByZero = 0x04,
  kXFloatFlag_Overflow = 0x08,
  kXFloatFlag_Underflow = 0x10,
  kXFloatFlag_Inexact = 0x20,
};

/// One per VM, owned by the thread running that VM. Flags are sticky: operations only OR into
/// `flags`; the caller clears them. Tininess is always detected after rounding.
struct SXFloatEnv
{
  uint8_t roundingMode = kXFloatRound_NearestEven;
  uint8_t flags = 0;
};

inline constexpr uint16_t kXFloat80_ExpMax = 0x7FFF;
inline constexpr uint16_t kXFloat80_Bias = 16383;
inline constexpr SXFloat80 kXFloat80_DefaultNaN{0xFFFFFFFFFFFFFFFFull, 0xFFFF};

inline SXFloat80 XFloat80_Make(bool sign, uint16_t exp, uint64_t signif)
{
  return SXFloat80{signif, static_cast<uint16_t>((sign ? 0x8000u : 0u) | (exp & 0x7FFFu))};
}
inline bool XFloat80_Sign(SXFloat80 a) { return (a.signExp & 0x8000u) != 0; }
inline uint16_t XFloat80_Exp(SXFloat80 a) { return a.signExp & 0x7FFFu; }

// --- classification --------------------------------------------------------------------------
bool XFloat80_IsNaN(SXFloat80 a);           ///< quiet or signalling, integer bit set
bool XFloat80_IsSignalingNaN(SXFloat80 a);  ///< the SNaN test
bool XFloat80_IsUnsupported(SXFloat80 a);   ///< unnormal, pseudo-infinity or pseudo-NaN

/// The NaN result of an operation on a and b, at least one being a NaN: raises invalid for an
/// SNaN; a QNaN beats an SNaN, of two alike the larger significand, on a tie the positive one.
SXFloat80 XFloat80_PropagateNaN(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);

// --- rounding and packing --------------------------------------------------------------------
/// Rounds sign * (signif.extra) * 2^(exp - 16383 - 63) to 64 significant bits by the env's mode
/// and packs it, raising overflow, underflow and inexact. `exp` is unbounded (callers such as
/// the scale step pass far outside 1..0x7FFE); `signif` need not be normalised.
SXFloat80 XFloat80_RoundPack(SXFloatEnv& env, bool sign, int32_t exp, uint64_t signif, uint64_t extra);

/// The effective exponent and a significand with bit 63 set for a nonzero denormal (or
/// pseudo-denormal) significand: *exp may drop to -62.
void XFloat80_NormaliseSubnormal(uint64_t signif, int32_t* exp, uint64_t* normalised);

// --- extended arithmetic ---------------------------------------------------------------------
SXFloat80 XFloat80_Add(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);
SXFloat80 XFloat80_Sub(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);
/// |a| + |b| and |a| - |b| with `sign` given to the result (the unit picks these itself by the
/// operand signs); a zero result of the difference is +0, or -0 when rounding down.
SXFloat80 XFloat80_AddMagnitudes(SXFloatEnv& env, SXFloat80 a, SXFloat80 b, bool sign);
SXFloat80 XFloat80_SubMagnitudes(SXFloatEnv& env, SXFloat80 a, SXFloat80 b, bool sign);
SXFloat80 XFloat80_Mul(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);
SXFloat80 XFloat80_Div(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);
/// The square root; any negative operand but -0 is invalid.
SXFloat80 XFloat80_Sqrt(SXFloatEnv& env, SXFloat80 a);
/// a rounded to an integer value by the env's mode (inexact when it changes).
SXFloat80 XFloat80_RoundToInt(SXFloatEnv& env, SXFloat80 a);
/// The IEEE remainder a - n*b, n the integer nearest a/b (ties to even), computed to the end for
/// any exponent difference; always exact. A zero result has a's sign.
SXFloat80 XFloat80_Rem(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);

// --- compares --------------------------------------------------------------------------------
/// Quiet: a NaN is unequal to everything, and only a signalling one raises invalid.
bool XFloat80_Eq(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);
/// Signalling: any NaN operand raises invalid and the answer is false.
bool XFloat80_Lt(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);
bool XFloat80_Le(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);

// --- conversions -----------------------------------------------------------------------------
/// Narrowing rounds by the env's mode in the narrow format's range (overflow, underflow and
/// inexact as for arithmetic); a NaN keeps the top of its payload, quietened, so the indefinite
/// narrows to 0xFFC00000 and 0xFFF8000000000000. An unsupported encoding is invalid and gives the
/// narrow all-ones NaN.
uint32_t XFloat80_ToFloat32(SXFloatEnv& env, SXFloat80 a);
uint64_t XFloat80_ToFloat64(SXFloatEnv& env, SXFloat80 a);
/// Widening is exact and keeps NaN payloads; a signalling NaN is quietened with invalid.
SXFloat80 XFloat80_FromFloat32(SXFloatEnv& env, uint32_t bits);
SXFloat80 XFloat80_FromFloat64(SXFloatEnv& env, uint64_t bits);
/// Rounded by the env's mode, or toward zero for the truncating form. A NaN or an out-of-range
/// value raises invalid and gives the largest positive integer, or the most negative one for
/// negative values; inexact is raised only for in-range results that lost a fraction.
int32_t XFloat80_ToInt32(SXFloatEnv& env, SXFloat80 a);
int64_t XFloat80_ToInt64(SXFloatEnv& env, SXFloat80 a);
int64_t XFloat80_ToInt64Truncate(SXFloatEnv& env, SXFloat80 a);
SXFloat80 XFloat80_FromInt32(int32_t value);
SXFloat80 XFloat80_FromInt64(int64_t value);

// --- single and double arithmetic (for precision control) -------------------------------------
/// Rounded once to the format by the env's mode, in its exponent range; NaNs follow the same
/// x87 rule as the extended operations; invalid operations give the format's all-ones NaN.
uint32_t XFloat32_Add(SXFloatEnv& env, uint32_t a, uint32_t b);
uint32_t XFloat32_Sub(SXFloatEnv& env, uint32_t a, uint32_t b);
uint32_t XFloat32_Mul(SXFloatEnv& env, uint32_t a, uint32_t b);
uint32_t XFloat32_Div(SXFloatEnv& env, uint32_t a, uint32_t b);
uint64_t XFloat64_Add(SXFloatEnv& env, uint64_t a, uint64_t b);
uint64_t XFloat64_Sub(SXFloatEnv& env, uint64_t a, uint64_t b);
uint64_t XFloat64_Mul(SXFloatEnv& env, uint64_t a, uint64_t b);
uint64_t XFloat64_Div(SXFloatEnv& env, uint64_t a, uint64_t b);
/// The double operations on extended operands, as the x87 runs them under double precision:
/// the same bits and flags as XFloat80_ToFloat64 of each operand, the XFloat64_ operation and
/// XFloat80_FromFloat64 of its result, in fewer steps when the operands are normal doubles.
SXFloat80 XFloat80_AddInDouble(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);
SXFloat80 XFloat80_SubInDouble(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);
SXFloat80 XFloat80_MulInDouble(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);
SXFloat80 XFloat80_DivInDouble(SXFloatEnv& env, SXFloat80 a, SXFloat80 b);
