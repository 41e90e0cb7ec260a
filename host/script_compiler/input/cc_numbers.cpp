// Preprocessing numbers into typed constants with C's typing as this compiler applies it (int
// and long are 32 bits), hexadecimal and binary floats, and decimal floats converted without
// the locale (std::from_chars). Long double constants are doubles.
#include <charconv>
#include <cmath>
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_lex.h"

namespace
{
// Turns the text of a preprocessing number into a typed constant in gCcToken and gCcTokenValue.
// CcLex_ConvertNumber takes off a 0x or 0b prefix, tells integers from floats by the characters
// present and calls the matching converter. The float converters share SetFloat for the suffix and
// report where they stopped, so leftover text is rejected in one place, while ConvertInteger
// checks its own end. The text must end with a NUL, which is what stops the scans.
constexpr size_t kNumberBytes = 1024;

int DigitValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  // 99 is above any base used here, so a character that is no digit fails every range test.
  return 99;
}

// Below base 16 all decimal digits pass, so the 9 in 019 is reported as an invalid digit and not
// as a bad suffix.
bool IsDigitOfBase(char c, int base)
{
  const int v = DigitValue(c);
  return base == 16 ? v < 16 : (c >= '0' && c <= '9');
}

void SetFloat(double value, const char*& p)
{
  if (*p == 'f' || *p == 'F')
  {
    ++p;
    gCcToken = kCcTokCFloat;
    gCcTokenValue.f = static_cast<float>(value);
    return;
  }
  // The suffix is consumed but changes nothing, as the constant stays a double.
  if (*p == 'l' || *p == 'L')
    ++p;
  gCcToken = kCcTokCDouble;
  gCcTokenValue.d = value;
}

// 0x1.8p3 and 0b1.1p1: mantissa bits in 64 bits, fraction digits lower the exponent.
void ConvertBinaryFloat(const char* p, int base, const char*& end)
{
  // For 0x1.8p3 the mantissa is 0x18 (24) with 4 fraction bits, so the scale is 3 - 4 = -1 and the
  // value 12.
  const int bitsPerDigit = base == 16 ? 4 : 1;
  uint64_t mantissa = 0;
  int64_t fractionBits = 0;
  bool inFraction = false;
  for (;; ++p)
  {
    if (*p == '.' && !inFraction)
    {
      inFraction = true;
      continue;
    }
    const int v = DigitValue(*p);
    if (!IsDigitOfBase(*p, base) || v >= base)
      break;
    mantissa = (mantissa << bitsPerDigit) | static_cast<uint64_t>(v);
    if (inFraction)
      fractionBits += bitsPerDigit;
  }
  // The exponent is required, even when the number has a point.
  if (*p != 'p' && *p != 'P')
    Cc_Error("%s expected", "exponent");
  ++p;
  int sign = 1;
  if (*p == '+' || *p == '-')
    sign = *p++ == '-' ? -1 : 1;
  if (!(*p >= '0' && *p <= '9'))
    Cc_Error("%s expected", "exponent digits");
  // The exponent stops growing once it reaches 100000, so a long run of digits is consumed without
  // overflow.
  int64_t exponent = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    exponent = exponent < 100000 ? exponent * 10 + (*p - '0') : exponent;
  const int64_t scale = sign * exponent - fractionBits;
  const double value = std::ldexp(static_cast<double>(mantissa), static_cast<int>(scale < -100000 ? -100000 : scale));
  SetFloat(value, p);
  end = p;
}

void ConvertDecimalFloat(const char* text, const char*& end)
{
  // The extent is found first, so that from_chars gets the number without its suffix and an
  // exponent without digits is an error.
  const char* p = text;
  while (*p >= '0' && *p <= '9')
    ++p;
  if (*p == '.')
    ++p;
  while (*p >= '0' && *p <= '9')
    ++p;
  if (*p == 'e' || *p == 'E')
  {
    ++p;
    if (*p == '+' || *p == '-')
      ++p;
    if (!(*p >= '0' && *p <= '9'))
      Cc_Error("%s expected", "exponent digits");
    while (*p >= '0' && *p <= '9')
      ++p;
  }
  double value = 0;
  const std::from_chars_result result = std::from_chars(text, p, value, std::chars_format::general);
  // from_chars reports out-of-range without a value; an overflow is infinity and an underflow
  // zero, as the C library's conversion gives them.
  if (result.ec == std::errc::result_out_of_range)
  {
    // The sign of the exponent tells the two cases apart: 1e400 becomes infinity, 1e-400 zero.
    const char* e = std::strpbrk(text, "eE");
    value = (e && e[1] == '-') ? 0.0 : HUGE_VAL;
  }
  SetFloat(value, p);
  end = p;
}

void ConvertInteger(const char* p, int base)
{
  if (base == 10 && *p == '0')
    base = 8;
  uint64_t value = 0;
  // Overflow is only remembered, so that there is one warning, after the suffix has been read.
  bool overflow = false;
  for (; IsDigitOfBase(*p, base); ++p)
  {
    const int v = DigitValue(*p);
    if (v >= base)
      Cc_Error("invalid digit");
    uint64_t next = 0;
    if (__builtin_mul_overflow(value, static_cast<uint64_t>(base), &next) ||
        __builtin_add_overflow(next, static_cast<uint64_t>(v), &next))
      overflow = true;
    value = next;
  }
  int32_t us = 0;
  int32_t ls = 0;
  const char* suffix = p;
  for (; *p; ++p)
  {
    if (*p == 'u' || *p == 'U')
    {
      if (us)
        Cc_Error("two 'u's in integer constant");
      us = 1;
    }
    else if (*p == 'l' || *p == 'L')
    {
      if (ls >= 2)
        Cc_Error("three 'l's in integer constant");
      // The two letters must be adjacent and of the same case: 1ll and 1LL pass, 1lL and 1lul do
      // not.
      if (ls == 1 && p[-1] != *p)
        Cc_Error("incorrect integer suffix: %s", suffix);
      ++ls;
    }
    else
      break;
  }
  if (*p)
    Cc_Error("invalid number\n");

  int32_t token = ls == 0 ? kCcTokCInt : (ls == 1 ? kCcTokCLong : kCcTokCLLong);
  bool isUnsigned = us != 0;
  const bool bit63 = (value >> 63) != 0;
  // A plain decimal constant goes from int straight to long long: 2147483648 is a long long, while
  // 0x80000000 is an unsigned int. From 2^63 up it becomes unsigned, with a warning.
  if (base == 10 && !us)
  {
    if (token != kCcTokCLLong && value >= 0x80000000u)
      token = kCcTokCLLong;
    if (bit63)
    {
      isUnsigned = true;
      overflow = true;
    }
  }
  else if (token == kCcTokCLLong)
  {
    isUnsigned = isUnsigned || bit63;
  }
  else if (value > 0xFFFFFFFFu)
  {
    token = kCcTokCLLong;
    isUnsigned = isUnsigned || bit63;
  }
  else if (value >= 0x80000000u)
  {
    isUnsigned = true;
  }
  if (overflow)
    Cc_Warning("integer constant overflow");
  // This relies on each unsigned token code being one above its signed partner.
  gCcToken = token + (isUnsigned ? 1 : 0);
  gCcTokenValue.i = static_cast<int64_t>(value);
}
} // namespace

void CcLex_ConvertNumber(const char* text)
{
  if (std::strlen(text) >= kNumberBytes)
    Cc_Error("number too long");
  int base = 10;
  const char* p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
  {
    base = 16;
    p += 2;
  }
  else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B'))
  {
    base = 2;
    p += 2;
  }
  // In hexadecimal an e is a digit and only p marks an exponent, so 0x1e3 is the integer 483.
  const bool isFloat =
      std::strchr(p, '.') || (base != 10 && std::strpbrk(p, "pP")) || (base == 10 && std::strpbrk(p, "eE"));
  const char* end = p;
  if (!isFloat)
  {
    ConvertInteger(p, base);
    return;
  }
  if (base == 10)
    ConvertDecimalFloat(p, end);
  else
    ConvertBinaryFloat(p, base, end);
  if (*end)
    Cc_Error("invalid number\n");
}
