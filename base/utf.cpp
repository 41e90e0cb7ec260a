/*
 * Converts text between UTF-8 and UTF-16 strictly, and offers length, copy and comparison helpers
 * for 16-bit strings. The string and buffer converters share one loop, Transcode, which decodes a
 * code point, encodes it in the other form and passes the units to a callback that stores them.
 * Invalid input stops the loop, and the wrappers then discard what was stored, so callers get a
 * whole result or an empty one. The converters do not report errors themselves; the two report
 * functions are separate calls.
 */
#include "base/utf.h"

#include "base/diag.h"

#include <cstdint>
#include <type_traits>

namespace
{
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t cp)
{
  return cp >= 0xD800 && cp <= 0xDFFF;
}

bool IsContinuation(unsigned char b)
{
  return (b & 0xC0) == 0x80;
}

// The allowed range of the second byte for each lead byte (RFC 3629 section 4): the narrowed
// ranges after E0, ED, F0 and F4 are what rule out overlong forms, surrogates and code points
// above U+10FFFF. Returns the sequence length, or 0 for a byte that cannot start a sequence.
size_t LeadInfo(unsigned char lead, unsigned char& lo, unsigned char& hi)
{
  lo = 0x80;
  hi = 0xBF;
  if (lead < 0x80)
    return 1;
  // 80 to BF are continuation bytes, and C0 and C1 could only spell values below 0x80, which take
  // one byte: C1 BF would be 0x7F.
  if (lead < 0xC2)
    return 0;
  if (lead < 0xE0)
    return 2;
  if (lead < 0xF0)
  {
    // Without this bound E0 9F BF would decode to 0x7FF, which already fits in two bytes.
    if (lead == 0xE0)
      lo = 0xA0;
    else if (lead == 0xED)
      hi = 0x9F;
    return 3;
  }
  if (lead < 0xF5)
  {
    if (lead == 0xF0)
      lo = 0x90;
    else if (lead == 0xF4)
      hi = 0x8F;
    return 4;
  }
  return 0;
}

// Decodes the whole input and hands each code point's units in the other form to emit, which
// returns false to stop. False on invalid input or when emit stops.
template<typename OutChar, typename InView, typename Emit> bool Transcode(InView in, Emit&& emit)
{
  size_t pos = 0;
  char32_t cp = 0;
  while (pos < in.size())
  {
    // Four units hold the longest UTF-8 sequence; UTF-16 needs at most two.
    OutChar units[4];
    if (!Utf_DecodeNext(in, pos, cp) || !emit(units, Utf_Encode(cp, units)))
      return false;
  }
  return true;
}

template<typename OutString, typename InView> bool TranscodeToString(InView in, OutString& out)
{
  using OutChar = typename OutString::value_type;
  out.clear();
  // Enough when going to UTF-16, which never needs more units than there were bytes. Going to
  // UTF-8, one unit can become three bytes, so the string may still grow.
  out.reserve(in.size());
  const bool ok = Transcode<OutChar>(in,
                                     [&](const OutChar* units, size_t count)
                                     {
                                       out.append(units, count);
                                       return true;
                                     });
  if (!ok)
    out.clear();
  return ok;
}

template<typename OutChar, typename InView>
bool TranscodeToBuffer(OutChar* dst, size_t capacity, InView in, size_t* written)
{
  size_t n = 0;
  // Capacity is tested first, since the callback's capacity - 1 would wrap around at zero.
  const bool ok = capacity > 0 && Transcode<OutChar>(in,
                                                     [&](const OutChar* units, size_t count)
                                                     {
                                                       // One unit stays reserved for the NUL, and n never
                                                       // exceeds capacity - 1, so the subtraction cannot
                                                       // wrap. With capacity 5, "a" finds 4 free and U+20AC
                                                       // finds 3 and needs 3, leaving index 4 for the NUL.
                                                       if (capacity - 1 - n < count)
                                                         return false;
                                                       for (size_t i = 0; i < count; ++i)
                                                         dst[n++] = units[i];
                                                       return true;
                                                     });
  // Units already stored stay in the buffer, but the NUL goes to index 0, so the result reads as
  // empty.
  if (!ok)
    n = 0;
  if (capacity > 0)
    dst[n] = 0;
  if (written)
    *written = n;
  return ok;
}

template<typename C> uint32_t FoldAscii(C c)
{
  // Compare as unsigned units so that UTF-8 bytes >= 0x80 sort after ASCII.
  const uint32_t u = static_cast<std::make_unsigned_t<C>>(c);
  return (u >= 'A' && u <= 'Z') ? u + 32 : u;
}

// The first differing folded unit decides; if one text is a prefix of the other, the shorter sorts
// first. Lengths come from the views, so a NUL inside the text is compared like any other unit.
template<typename View> int CompareFolded(View a, View b)
{
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i)
  {
    const uint32_t ca = FoldAscii(a[i]);
    const uint32_t cb = FoldAscii(b[i]);
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}
} // namespace

// On success pos moves past the sequence; on failure both pos and cp keep their values, so the
// caller can tell where the bad sequence starts.
bool Utf_DecodeUtf8(std::string_view in, size_t& pos, char32_t& cp)
{
  if (pos >= in.size())
    return false;
  const auto lead = static_cast<unsigned char>(in[pos]);
  unsigned char lo = 0, hi = 0;
  const size_t len = LeadInfo(lead, lo, hi);
  // The length check comes before any further byte is read, so a sequence cut off at the end is
  // refused without reading past the view.
  if (len == 0 || in.size() - pos < len)
    return false;
  if (len == 1)
  {
    cp = lead;
    ++pos;
    return true;
  }
  const auto second = static_cast<unsigned char>(in[pos + 1]);
  if (second < lo || second > hi)
    return false;
  // Removes the length marker from the lead byte; the loop then adds six bits per byte. For E2 82
  // AC: 2, then 0x82, then 0x20AC.
  static constexpr unsigned char kLeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t value = lead & kLeadMask[len];
  for (size_t i = 1; i < len; ++i)
  {
    const auto b = static_cast<unsigned char>(in[pos + i]);
    if (!IsContinuation(b))
      return false;
    value = (value << 6) | (b & 0x3F);
  }
  cp = value;
  pos += len;
  return true;
}

bool Utf_DecodeUtf16(std::u16string_view in, size_t& pos, char32_t& cp)
{
  if (pos >= in.size())
    return false;
  const char16_t u = in[pos];
  if (u < 0xD800 || u > 0xDFFF)
  {
    cp = u;
    ++pos;
    return true;
  }
  // A low surrogate cannot come first, and a high one needs a unit after it.
  if (u > 0xDBFF || pos + 1 >= in.size())
    return false;
  const char16_t low = in[pos + 1];
  if (low < 0xDC00 || low > 0xDFFF)
    return false;
  // Each half carries ten bits: D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, and adding 0x10000
  // yields U+1F600.
  cp = 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | static_cast<char32_t>(low - 0xDC00));
  pos += 2;
  return true;
}

size_t Utf_EncodeUtf8(char32_t cp, char out[4])
{
  // Refusal returns 0 and leaves out untouched, so the count must be checked before the bytes are
  // used.
  if (IsSurrogate(cp) || cp > kMaxCodePoint)
    return 0;
  if (cp < 0x80)
  {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800)
  {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000)
  {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

size_t Utf_EncodeUtf16(char32_t cp, char16_t out[2])
{
  if (IsSurrogate(cp) || cp > kMaxCodePoint)
    return 0;
  if (cp < 0x10000)
  {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  // The reverse of the decoder's sum: 0x1F600 becomes 0xF600, whose top bits 0x3D give D83D and
  // low ten bits 0x200 give DE00.
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

bool Utf_IsValidUtf8(std::string_view in)
{
  size_t pos = 0;
  char32_t cp = 0;
  while (pos < in.size())
  {
    if (!Utf_DecodeUtf8(in, pos, cp))
      return false;
  }
  return true;
}

bool Utf_Utf8ToUtf16(std::string_view in, std::u16string& out)
{
  return TranscodeToString(in, out);
}

bool Utf_Utf16ToUtf8(std::u16string_view in, std::string& out)
{
  return TranscodeToString(in, out);
}

// Invalid input and empty input both return an empty string; use the bool form where the
// difference matters.
std::u16string Utf_ToUtf16(std::string_view in)
{
  std::u16string out;
  Utf_Utf8ToUtf16(in, out);
  return out;
}

std::string Utf_ToUtf8(std::u16string_view in)
{
  std::string out;
  Utf_Utf16ToUtf8(in, out);
  return out;
}

bool Utf_Utf8ToUtf16Buffer(char16_t* dst, size_t capacity, std::string_view in, size_t* written)
{
  return TranscodeToBuffer(dst, capacity, in, written);
}

bool Utf_Utf16ToUtf8Buffer(char* dst, size_t capacity, std::u16string_view in, size_t* written)
{
  return TranscodeToBuffer(dst, capacity, in, written);
}

size_t Utf_Length16(const char16_t* s, size_t maxUnits)
{
  if (!s)
    return 0;
  size_t n = 0;
  // The limit is tested before the unit is read, so an array without a NUL is never read past
  // maxUnits.
  while (n < maxUnits && s[n] != 0)
    ++n;
  return n;
}

bool Utf_Copy16(char16_t* dst, size_t capacity, std::u16string_view src)
{
  if (capacity == 0)
    return false;
  // Reserves the last unit for the NUL whenever the source does not fit.
  size_t n = src.size() < capacity ? src.size() : capacity - 1;
  // Never leave half of a surrogate pair at the cut.
  if (n < src.size() && n > 0 && src[n - 1] >= 0xD800 && src[n - 1] <= 0xDBFF)
    --n;
  src.copy(dst, n);
  dst[n] = 0;
  return n == src.size();
}

int Utf_Compare16(std::u16string_view a, std::u16string_view b)
{
  // Reduced to -1, 0 or 1. The order is by 16-bit unit, not by code point: U+10000 starts with
  // D800 and so sorts before U+FFFF.
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int Utf_CompareNoCaseAscii(std::u16string_view a, std::u16string_view b)
{
  return CompareFolded(a, b);
}

int Utf_CompareNoCaseAscii(std::string_view a, std::string_view b)
{
  return CompareFolded(a, b);
}

void Utf_ReportUtf8ToUtf16Error()
{
  // The text without its line end has to stay equal to kUtf8ToUtf16ErrorText, which the tests
  // compare it with.
  Base_Diagnostic(2, "UTF-8 to UTF-16 encoding error.\n");
}

void Utf_ReportUtf16ToUtf8Error()
{
  Base_Diagnostic(2, "UTF-16 to UTF-8 encoding error.\n");
}
