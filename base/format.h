#pragma once
// The bounded printf-style formatter: one engine for UTF-8 and UTF-16 output.
//
// Conversions: %d %i %u %x %X %o %c %lc %s %ls %p %f %F %e %E %g %G %%, with the flags
// '-' '+' ' ' '0' '#', a width and a precision (either may be '*', read as an int argument; a
// negative '*' width means '-', a negative '*' precision means none), and the length modifiers
// hh h l ll z j t on the integer conversions ('l' alone on %c, %s and the floating conversions).
// Anything else, %n and 'L' included, is refused: the output so far is kept, the marker
// "(bad format)" is written after it and the result is -1. Nothing is handed to the C library
// except a floating conversion that this engine has rebuilt itself.
//
// Text: in a UTF-8 format %s copies narrow bytes as they are and %ls converts UTF-16 to UTF-8;
// in a UTF-16 format %s converts UTF-8 to UTF-16 and %ls copies units. A text converted across
// forms has invalid sequences replaced with U+FFFD and is never cut inside a character by a
// precision; a copied text is cut where the precision says, as the C library does. A null text
// prints "(null)".
// Width and precision count output units (bytes in UTF-8 output, code units in UTF-16 output).
// %c writes one byte in UTF-8 output (as the C library does) and one code point in UTF-16
// output; %lc always writes one code point.
//
// Results: the number of units the whole output needs, NUL excluded (as snprintf), so a result
// >= capacity means the text was cut. The output never passes capacity and is always
// NUL-terminated when capacity > 0. -1 on a refused conversion, a missing or mistyped argument
// (array form), a floating precision above kFmtMaxFloatPrecision, or a length above INT_MAX.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

/// Largest precision accepted on a floating conversion (a double has at most 1074 exact
/// fractional digits, so larger ones would only add zeros).
inline constexpr int kFmtMaxFloatPrecision = 1100;

/// The text written in place of a refused conversion.
inline constexpr const char* kFmtBadFormatMarker = "(bad format)";

/// Formats into dst (capacity in bytes; dst may be null when capacity is 0). See above.
int Fmt_Format(char* dst, size_t capacity, const char* fmt, ...);
int Fmt_FormatV(char* dst, size_t capacity, const char* fmt, va_list args);

/// Formats UTF-16 output into dst (capacity in char16_t units).
int Fmt_FormatW(char16_t* dst, size_t capacity, const char16_t* fmt, ...);
int Fmt_FormatWV(char16_t* dst, size_t capacity, const char16_t* fmt, va_list args);

/// Longest text the string forms return, in units; longer output is cut there.
inline constexpr size_t kFmtMaxStringUnits = size_t(1) << 24;

/// Formats into a new string; a refused conversion leaves the text up to the marker.
std::string Fmt_String(const char* fmt, ...);
std::string Fmt_StringV(const char* fmt, va_list args);
std::u16string Fmt_StringW(const char16_t* fmt, ...);
std::u16string Fmt_StringWV(const char16_t* fmt, va_list args);

/// One argument of the checked form below, for format strings that come from outside (scripts,
/// files): each conversion must find an argument of its kind or the call is refused.
struct SFmtArg
{
  enum class EKind : uint8_t
  {
    Int,     ///< %d %i %u %x %X %o %c %lc and '*'
    Double,  ///< %f %F %e %E %g %G
    Text,    ///< %s (UTF-8, may be null)
    WText,   ///< %ls (UTF-16, may be null)
    Pointer, ///< %p
  };
  EKind kind;
  union
  {
    int64_t i;
    double d;
    const char* s;
    const char16_t* ws;
    const void* p;
  };

  static SFmtArg Int(int64_t v) { return SFmtArg{EKind::Int, {.i = v}}; }
  static SFmtArg Double(double v) { return SFmtArg{EKind::Double, {.d = v}}; }
  static SFmtArg Text(const char* v) { return SFmtArg{EKind::Text, {.s = v}}; }
  static SFmtArg WText(const char16_t* v) { return SFmtArg{EKind::WText, {.ws = v}}; }
  static SFmtArg Pointer(const void* v) { return SFmtArg{EKind::Pointer, {.p = v}}; }
};

/// Checked forms: the arguments come from an array of count entries; a conversion past the end
/// or of the wrong kind is refused (-1 and the marker). Integer arguments are narrowed by the
/// length modifier as the C conversion would (%hhu of 257 prints 1).
int Fmt_FormatArgs(char* dst, size_t capacity, const char* fmt, const SFmtArg* args, size_t count);
int Fmt_FormatArgsW(char16_t* dst, size_t capacity, const char16_t* fmt, const SFmtArg* args, size_t count);
