#pragma once
// Pieces of the formatter shared by its engine and its number bodies.

#include <cstddef>
#include <cstdint>

enum class EFmtLength : uint8_t
{
  None,
  Hh,
  H,
  L,
  Ll,
  Z,
  J,
  T,
};

/// One parsed conversion.
struct SFmtSpec
{
  bool left = false;  // '-'
  bool plus = false;  // '+'
  bool space = false; // ' '
  bool alt = false;   // '#'
  bool zero = false;  // '0'
  size_t width = 0;
  int precision = -1; // -1: none given
  EFmtLength length = EFmtLength::None;
  char conv = 0;
};

/// Room for the longest floating body: 309 integer digits, the point, kFmtMaxFloatPrecision
/// digits, a sign and an exponent.
inline constexpr size_t kFmtFloatBufferSize = 1536;

/// Writes the digits of value in base 8, 10 or 16 into buf (at least 22 chars), most
/// significant first; returns their count (1 for zero).
size_t Fmt_IntegerDigits(uint64_t value, unsigned base, bool upper, char* buf);

/// Writes the floating body for field (sign, digits, point, exponent; no width padding) into buf
/// of kFmtFloatBufferSize chars. Returns its length, or 0 when the precision is out of range.
size_t Fmt_FloatBody(double value, const SFmtSpec& field, char* buf);
