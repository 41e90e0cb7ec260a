/*
 * Formats printf-style text for char and char16_t output with one set of templates. The public
 * functions wrap their arguments in a reader, over a va_list or an array, and Run walks the format
 * with it: ParseSpec fills a field description, then Convert fetches the value and emits it.
 * Arguments are read in format order, so a '*' width or precision is fetched before the value it
 * applies to. Output goes through a COut, which keeps counting after the buffer is full. A step
 * that returns false ends the run with the marker and -1.
 */
#include "base/format.h"

#include "base/format_args.h"
#include "base/format_private.h"
#include "base/utf.h"

#include <climits>
#include <cmath>
#include <string_view>
#include <type_traits>

namespace
{
constexpr char32_t kReplacement = 0xFFFD;

// Collects output units: writes those that fit before the NUL's place and counts them all, so
// the caller learns the length the whole text needs.
template<typename C> class COut
{
public:
  // A null dst gets capacity 0, so nothing is stored and the run only measures.
  COut(C* dst, size_t capacity) : m_dst(dst), m_capacity(dst ? capacity : 0) {}

  void Put(C unit)
  {
    // Adding 1 to the count, rather than taking 1 from the capacity, keeps capacity 0 from
    // wrapping. Capacity 4 stores units 0 to 2 and leaves index 3 for the NUL.
    if (m_count + 1 < m_capacity)
      m_dst[m_count] = unit;
    ++m_count;
  }
  void Repeat(C unit, size_t n)
  {
    // The loop is bounded by the room left, so a width in the billions costs no more than filling
    // the buffer, while the count still grows by all of n.
    const size_t room = m_count + 1 < m_capacity ? m_capacity - 1 - m_count : 0;
    for (size_t i = 0; i < n && i < room; ++i)
      m_dst[m_count + i] = unit;
    m_count += n;
  }
  void Ascii(const char* s, size_t n)
  {
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended in a
    // UTF-16 unit.
    for (size_t i = 0; i < n; ++i)
      Put(static_cast<C>(static_cast<unsigned char>(s[i])));
  }
  void Units(const C* s, size_t n)
  {
    for (size_t i = 0; i < n; ++i)
      Put(s[i]);
  }

  /// Units the whole text needs so far, NUL excluded.
  size_t Count() const { return m_count; }

  // Call once, after the last output: the marker must be counted and stored before the NUL is
  // placed. Cut text gets its NUL in the last slot.
  int Finish(bool ok)
  {
    if (!ok)
      Ascii(kFmtBadFormatMarker, std::char_traits<char>::length(kFmtBadFormatMarker));
    if (m_capacity > 0)
      m_dst[m_count < m_capacity ? m_count : m_capacity - 1] = 0;
    if (!ok || m_count > static_cast<size_t>(INT_MAX))
      return -1;
    return static_cast<int>(m_count);
  }

private:
  C* m_dst;
  size_t m_capacity;
  size_t m_count = 0;
};

// bodyLength must be the number of units body will emit, because the padding is worked out before
// body runs. Width 5 with length 2 gives three blanks, before or after the body.
template<typename C, typename Body> void EmitField(COut<C>& out, const SFmtSpec& field, size_t bodyLength, Body&& body)
{
  const size_t pad = field.width > bodyLength ? field.width - bodyLength : 0;
  if (!field.left)
    out.Repeat(C(' '), pad);
  body();
  if (field.left)
    out.Repeat(C(' '), pad);
}

// ---- integers -----------------------------------------------------------------------------

uint64_t NarrowByLength(uint64_t bits, bool isSigned, EFmtLength length)
{
  switch (length)
  {
  // Signed values are sign-extended back to 64 bits so the caller can test the sign: %hhd of 255
  // becomes -1.
  case EFmtLength::Hh: return isSigned ? uint64_t(int64_t(int8_t(bits))) : uint8_t(bits);
  case EFmtLength::H: return isSigned ? uint64_t(int64_t(int16_t(bits))) : uint16_t(bits);
  case EFmtLength::None: return isSigned ? uint64_t(int64_t(int32_t(bits))) : uint32_t(bits);
  default: return bits;
  }
}

template<typename C> void EmitInteger(COut<C>& out, const SFmtSpec& field, uint64_t magnitude, char sign, unsigned base)
{
  const bool upper = field.conv == 'X';
  // The longest case is a 64-bit value in octal, which takes 22 digits.
  char digits[24];
  // An explicit precision of 0 prints no digits for 0 (the C rule), except that %#o keeps its 0.
  size_t digitCount = (field.precision == 0 && magnitude == 0) ? 0 : Fmt_IntegerDigits(magnitude, base, upper, digits);
  // Precision is a minimum digit count: %.5d of 42 has two digits and gets three zeros.
  size_t zeros = field.precision > 0 && size_t(field.precision) > digitCount ? size_t(field.precision) - digitCount : 0;
  // %#o needs a leading 0 only if neither the precision nor the digits already supply one.
  if (base == 8 && field.alt && zeros == 0 && (digitCount == 0 || digits[0] != '0'))
    zeros = 1;
  const char* prefix = (base == 16 && field.alt && magnitude != 0) ? (upper ? "0X" : "0x") : "";
  const size_t prefixLength = (sign ? 1 : 0) + std::char_traits<char>::length(prefix);
  size_t length = prefixLength + zeros + digitCount;
  // Zero padding becomes part of the body so that it lands after the sign and prefix: %#08x of 255
  // starts at length 4, gains four zeros and prints 0x0000ff. A '-' flag or an explicit precision
  // turns it off.
  if (field.zero && !field.left && field.precision < 0 && field.width > length)
  {
    zeros += field.width - length;
    length = field.width;
  }
  EmitField(out, field, length,
            [&]
            {
              if (sign)
                out.Put(C(sign));
              out.Ascii(prefix, std::char_traits<char>::length(prefix));
              out.Repeat(C('0'), zeros);
              out.Ascii(digits, digitCount);
            });
}

template<typename C, typename Reader> bool ConvertInteger(COut<C>& out, const SFmtSpec& field, Reader& reader)
{
  const bool isSigned = field.conv == 'd' || field.conv == 'i';
  uint64_t bits = 0;
  if (!reader.Int(isSigned, field.length, bits))
    return false;
  // Narrowing comes before the sign test, as a value's sign depends on its narrowed width.
  bits = NarrowByLength(bits, isSigned, field.length);
  char sign = 0;
  if (isSigned && int64_t(bits) < 0)
  {
    sign = '-';
    // Unsigned negation also holds for the most negative 64-bit value, whose magnitude does not
    // fit int64_t.
    bits = 0 - bits;
  }
  else if (isSigned && field.plus)
    sign = '+';
  else if (isSigned && field.space)
    sign = ' ';
  const unsigned base = field.conv == 'o' ? 8 : (field.conv == 'x' || field.conv == 'X') ? 16 : 10;
  EmitInteger(out, field, bits, sign, base);
  return true;
}

template<typename C, typename Reader> bool ConvertPointer(COut<C>& out, const SFmtSpec& field, Reader& reader)
{
  const void* p = nullptr;
  if (!reader.Pointer(p))
    return false;
  if (!p)
  {
    EmitField(out, field, 5, [&] { out.Ascii("(nil)", 5); });
    return true;
  }
  // A non-null pointer is printed as %#x of its address, keeping the width, flags and precision of
  // the original field.
  SFmtSpec hex = field;
  hex.conv = 'x';
  hex.alt = true;
  EmitInteger(out, hex, reinterpret_cast<uintptr_t>(p), field.plus ? '+' : (field.space ? ' ' : 0), 16);
  return true;
}

// ---- floating point -----------------------------------------------------------------------

template<typename C, typename Reader> bool ConvertFloat(COut<C>& out, const SFmtSpec& field, Reader& reader)
{
  double value = 0;
  if (!reader.Double(value))
    return false;
  char body[kFmtFloatBufferSize];
  const size_t length = Fmt_FloatBody(value, field, body);
  // A zero length from Fmt_FloatBody is taken as a refusal, so the marker follows.
  if (length == 0)
    return false;
  // '0' pads between the sign and the digits, and never pads "inf" or "nan".
  const size_t signLength = (body[0] == '-' || body[0] == '+' || body[0] == ' ') ? 1 : 0;
  size_t zeros = 0;
  if (field.zero && !field.left && std::isfinite(value) && field.width > length)
    zeros = field.width - length;
  // The sign is split off so the zeros can go behind it: a body of -3.14 in a zero-padded width of
  // 8 comes out as -0003.14.
  EmitField(out, field, length + zeros,
            [&]
            {
              out.Ascii(body, signLength);
              out.Repeat(C('0'), zeros);
              out.Ascii(body + signLength, length - signLength);
            });
  return true;
}

// ---- text ---------------------------------------------------------------------------------

// Length of a NUL-terminated text, reading no further than limit units: with a precision the C
// rules allow an array without a NUL.
template<typename S> size_t LengthUpTo(const S* s, size_t limit)
{
  size_t n = 0;
  while (n < limit && s[n] != 0)
    ++n;
  return n;
}

// Walks text of the other form, converted to C units, stopping before a character that would
// pass limit units; hands each character's units to sink. Returns the units produced.
template<typename C, typename S, typename Sink>
size_t WalkConverted(std::basic_string_view<S> text, size_t limit, Sink&& sink)
{
  size_t produced = 0;
  size_t pos = 0;
  while (pos < text.size())
  {
    char32_t cp = kReplacement;
    if (!Utf_DecodeNext(text, pos, cp))
    {
      // A sequence that fails to decode costs one source unit and yields one U+FFFD, so the loop
      // keeps moving through bad input.
      cp = kReplacement;
      ++pos;
    }
    C units[4];
    const size_t count = Utf_Encode(cp, units);
    // produced never exceeds limit, so the subtraction cannot wrap, even with SIZE_MAX as the
    // limit. With limit 4 and two 3-byte characters, the first fits, the second would need 3 of
    // the 1 left, and the walk returns 3.
    if (limit - produced < count)
      break;
    sink(units, count);
    produced += count;
  }
  return produced;
}

template<typename C, typename S> void EmitText(COut<C>& out, const SFmtSpec& field, const S* text)
{
  if (!text)
  {
    // The C library prints "(null)", or nothing when the precision is too small for it.
    const size_t n = field.precision >= 0 && field.precision < 6 ? 0 : 6;
    EmitField(out, field, n, [&] { out.Ascii("(null)", n); });
    return;
  }
  const size_t limit = field.precision >= 0 ? size_t(field.precision) : SIZE_MAX;
  if constexpr (std::is_same_v<C, S>)
  {
    const size_t n = LengthUpTo(text, limit);
    EmitField(out, field, n, [&] { out.Units(text, n); });
  }
  else
  {
    // The precision counts converted units, so it cannot bound the source scan. Unlike the copied
    // case above, this text needs its NUL even when a precision is given.
    const std::basic_string_view<S> view(text, LengthUpTo(text, SIZE_MAX));
    // The length is only needed for padding, so the text is walked twice only when padded.
    const size_t n = field.width > 0 ? WalkConverted<C>(view, limit, [](const C*, size_t) {}) : 0;
    // Without a width, n stays 0 and is not the true length; EmitField then simply adds no
    // padding.
    EmitField(out, field, n, [&] { WalkConverted<C>(view, limit, [&](const C* u, size_t c) { out.Units(u, c); }); });
  }
}

template<typename C> void EmitCodePoint(COut<C>& out, const SFmtSpec& field, char32_t cp)
{
  C units[4];
  size_t count = Utf_Encode(cp, units);
  // A value Utf_Encode cannot encode is printed as U+FFFD instead of vanishing.
  if (count == 0)
    count = Utf_Encode(kReplacement, units);
  EmitField(out, field, count, [&] { out.Units(units, count); });
}

template<typename C, typename Reader> bool ConvertChar(COut<C>& out, const SFmtSpec& field, Reader& reader)
{
  uint64_t bits = 0;
  // A char argument reaches a variadic call promoted to int, hence the int-sized read.
  if (!reader.Int(false, EFmtLength::None, bits))
    return false;
  if (std::is_same_v<C, char> && field.length != EFmtLength::L)
  {
    // A value of 0 is stored and counted like other bytes, so the result can be longer than strlen
    // reports.
    EmitField(out, field, 1, [&] { out.Put(C(uint8_t(bits))); });
    return true;
  }
  EmitCodePoint(out, field, char32_t(uint32_t(bits)));
  return true;
}

template<typename C, typename Reader> bool ConvertText(COut<C>& out, const SFmtSpec& field, Reader& reader)
{
  // The length modifier names the encoding of the argument, not of the output; EmitText compares
  // the two types and copies or converts.
  if (field.length == EFmtLength::L)
  {
    const char16_t* text = nullptr;
    if (!reader.WText(text))
      return false;
    EmitText(out, field, text);
    return true;
  }
  const char* text = nullptr;
  if (!reader.Text(text))
    return false;
  EmitText(out, field, text);
  return true;
}

// ---- the format string --------------------------------------------------------------------

template<typename C> bool IsDigit(C c)
{
  return c >= C('0') && c <= C('9');
}

// Reads decimal digits; false when the number passes INT_MAX.
template<typename C> bool ParseNumber(const C*& p, size_t& value)
{
  // No digits at all gives 0 and succeeds, which is how a missing width is read.
  value = 0;
  while (IsDigit(*p))
  {
    value = value * 10 + size_t(*p++ - C('0'));
    // Tested after each digit, so a long run of digits stops early: 2147483648 is refused at its
    // tenth digit.
    if (value > size_t(INT_MAX))
      return false;
  }
  return true;
}

template<typename C, typename Reader> bool ParseWidth(const C*& p, SFmtSpec& field, Reader& reader)
{
  if (*p != C('*'))
    return ParseNumber(p, field.width);
  ++p;
  uint64_t bits = 0;
  if (!reader.Int(true, EFmtLength::None, bits))
    return false;
  // Held in 64 bits so that the smallest int can be negated. An argument of -5 sets left and gives
  // width 5.
  const int64_t w = int32_t(bits);
  field.left |= w < 0;
  field.width = size_t(w < 0 ? -w : w);
  return true;
}

template<typename C, typename Reader> bool ParsePrecision(const C*& p, SFmtSpec& field, Reader& reader)
{
  if (*p != C('.'))
    return true;
  ++p;
  if (*p != C('*'))
  {
    // A '.' without digits means precision 0, which differs from having no '.' at all.
    size_t value = 0;
    if (!ParseNumber(p, value))
      return false;
    field.precision = int(value);
    return true;
  }
  ++p;
  uint64_t bits = 0;
  if (!reader.Int(true, EFmtLength::None, bits))
    return false;
  const int32_t v = int32_t(bits);
  // Negative values collapse to -1, the form the emitters test for as no precision.
  field.precision = v < 0 ? -1 : v;
  return true;
}

template<typename C> void ParseFlags(const C*& p, SFmtSpec& field)
{
  // Flags may come in any order and repeat. Zeros are taken here, before the width is read, so
  // %-05d yields left, zero and width 5; the emitters then let left win over zero.
  for (;; ++p)
  {
    switch (*p)
    {
    case C('-'): field.left = true; break;
    case C('+'): field.plus = true; break;
    case C(' '): field.space = true; break;
    case C('#'): field.alt = true; break;
    case C('0'): field.zero = true; break;
    default: return;
    }
  }
}

template<typename C> void ParseLength(const C*& p, SFmtSpec& field)
{
  // The test for 0 keeps p[1] from being read past the end of the format.
  const bool doubled = p[0] != 0 && p[1] == p[0];
  switch (*p)
  {
  case C('h'): field.length = doubled ? EFmtLength::Hh : EFmtLength::H; break;
  case C('l'): field.length = doubled ? EFmtLength::Ll : EFmtLength::L; break;
  case C('z'): field.length = EFmtLength::Z; break;
  case C('j'): field.length = EFmtLength::J; break;
  case C('t'): field.length = EFmtLength::T; break;
  default: return;
  }
  // Only hh and ll take two units. In %zzu the second z is left to be read as the conversion and
  // is refused.
  p += (doubled && (field.length == EFmtLength::Hh || field.length == EFmtLength::Ll)) ? 2 : 1;
}

// Which length modifiers each conversion takes; anything else is refused rather than guessed.
bool LengthFits(char conv, EFmtLength length)
{
  switch (conv)
  {
  case 'd':
  case 'i':
  case 'u':
  case 'x':
  case 'X':
  case 'o': return true;
  case 'c':
  case 's':
  case 'f':
  case 'F':
  case 'e':
  case 'E':
  case 'g':
  case 'G': return length == EFmtLength::None || length == EFmtLength::L;
  case 'p': return length == EFmtLength::None;
  default: return false;
  }
}

template<typename C, typename Reader> bool ParseSpec(const C*& p, SFmtSpec& field, Reader& reader)
{
  // The order follows the printf grammar: flags, width, precision, length, conversion. Each step
  // leaves p on the first unit it did not take.
  ParseFlags(p, field);
  if (!ParseWidth(p, field, reader) || !ParsePrecision(p, field, reader))
    return false;
  ParseLength(p, field);
  const C conv = *p;
  // The range test comes before the cast: a UTF-16 unit of 0x164 would otherwise shrink to 0x64
  // and pass as 'd'. It also refuses a format that ends inside a conversion, before p can move
  // past the NUL.
  if (conv <= 0 || conv > 0x7F || !LengthFits(char(conv), field.length))
    return false;
  field.conv = char(conv);
  ++p;
  return true;
}

template<typename C, typename Reader> bool Convert(COut<C>& out, const SFmtSpec& field, Reader& reader)
{
  switch (field.conv)
  {
  case 'd':
  case 'i':
  case 'u':
  case 'x':
  case 'X':
  case 'o': return ConvertInteger(out, field, reader);
  case 'c': return ConvertChar(out, field, reader);
  case 's': return ConvertText(out, field, reader);
  case 'p': return ConvertPointer(out, field, reader);
  // LengthFits has already refused unknown letters, so only the floating conversions arrive here.
  // A new conversion needs an entry in both switches.
  default: return ConvertFloat(out, field, reader);
  }
}

template<typename C, typename Reader> int RunSpecs(COut<C>& out, const C* fmt, Reader& reader)
{
  for (const C* p = fmt; *p;)
  {
    if (*p != C('%'))
    {
      out.Put(*p++);
      continue;
    }
    ++p;
    // Only an immediate second '%' is a literal. With something between, as in %5%, it goes
    // through ParseSpec and is refused.
    if (*p == C('%'))
    {
      out.Put(*p++);
      continue;
    }
    SFmtSpec field;
    // Stops at the first failure, because later conversions could no longer be matched to their
    // arguments.
    if (!ParseSpec(p, field, reader) || !Convert(out, field, reader))
      return out.Finish(false);
  }
  return out.Finish(true);
}

// Formats; needed (may be null) receives the units the whole text needs, a refusal's marker
// included.
template<typename C, typename Reader>
int Run(C* dst, size_t capacity, const C* fmt, Reader& reader, size_t* needed = nullptr)
{
  COut<C> out(dst, capacity);
  // A null format counts as a refusal, so the output is just the marker.
  const int result = fmt ? RunSpecs(out, fmt, reader) : out.Finish(false);
  if (needed)
    *needed = out.Count();
  return result;
}

template<typename C> int RunVa(C* dst, size_t capacity, const C* fmt, va_list args, size_t* needed = nullptr)
{
  va_list copy;
  // Reading from a copy leaves the caller's list where it was, which lets RunToString format the
  // same arguments twice. The local copy also has the true va_list type, whereas a parameter may
  // have decayed to a pointer.
  va_copy(copy, args);
  CFmtVaReader reader(&copy);
  const int result = Run(dst, capacity, fmt, reader, needed);
  va_end(copy);
  return result;
}

// Formats into a string: once into a small buffer, and again at the needed size when it was cut.
template<typename C> std::basic_string<C> RunToString(const C* fmt, va_list args)
{
  C small[256];
  size_t needed = 0;
  RunVa(small, std::size(small), fmt, args, &needed);
  // Strictly less, because the NUL needs a slot: up to 255 units are taken from the small buffer.
  // A refused format comes this way too, with its marker included in needed.
  if (needed < std::size(small))
    return std::basic_string<C>(small, needed);
  // A width from a careless format must not become a huge allocation: the text stops at the cap.
  const size_t length = needed < kFmtMaxStringUnits ? needed : kFmtMaxStringUnits;
  std::basic_string<C> text(length, C(0));
  // The extra unit of capacity is the string's own terminator slot, where Finish writes its 0;
  // without it the last character would be lost.
  RunVa(text.data(), length + 1, fmt, args);
  return text;
}
} // namespace

int Fmt_FormatV(char* dst, size_t capacity, const char* fmt, va_list args)
{
  return RunVa(dst, capacity, fmt, args);
}

int Fmt_FormatWV(char16_t* dst, size_t capacity, const char16_t* fmt, va_list args)
{
  return RunVa(dst, capacity, fmt, args);
}

int Fmt_Format(char* dst, size_t capacity, const char* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  const int result = RunVa(dst, capacity, fmt, args);
  va_end(args);
  return result;
}

int Fmt_FormatW(char16_t* dst, size_t capacity, const char16_t* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  const int result = RunVa(dst, capacity, fmt, args);
  va_end(args);
  return result;
}

std::string Fmt_StringV(const char* fmt, va_list args)
{
  // The type of fmt selects the char instance of the template, and the -1 of a refusal is not
  // passed on: the marker in the text is the only sign.
  return RunToString(fmt, args);
}

std::u16string Fmt_StringWV(const char16_t* fmt, va_list args)
{
  return RunToString(fmt, args);
}

std::string Fmt_String(const char* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  std::string text = RunToString(fmt, args);
  va_end(args);
  return text;
}

std::u16string Fmt_StringW(const char16_t* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  std::u16string text = RunToString(fmt, args);
  va_end(args);
  return text;
}

int Fmt_FormatArgs(char* dst, size_t capacity, const char* fmt, const SFmtArg* args, size_t count)
{
  // The reader is given count, so it can refuse a conversion that runs past the array, a check a
  // va_list does not allow.
  CFmtArrayReader reader(args, count);
  return Run(dst, capacity, fmt, reader);
}

int Fmt_FormatArgsW(char16_t* dst, size_t capacity, const char16_t* fmt, const SFmtArg* args, size_t count)
{
  CFmtArrayReader reader(args, count);
  return Run(dst, capacity, fmt, reader);
}
