// Character and string literals: escapes, UTF-8 into UTF-16 for wide literals, character
// constants, and the raw strings R"(...)" and LR"(...)" (no delimiter text: the body ends at the
// first ')' directly followed by '"'; bytes are taken literally, CR dropped).
#include <cstring>
#include <string>

#include "base/hex_digit.h"
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_lex.h"

namespace
{
// Turns the text of character and string literals into their in-memory elements and makes the
// result the current token. Quoted literals go through CcLex_ConvertString, which removes prefix
// and quotes and has CcLex_ParseEscapes decode the body; raw strings are read straight from the
// input by CcLex_ParseRawString, with no escape handling. Both paths build in this one buffer, and
// a string token points into it, so its value holds only until the next literal is converted.
// Narrow elements are bytes, wide ones 16-bit units.
std::string s_literal; // the elements behind gCcTokenValue.str

// A narrow element keeps only the low 8 bits, so \x141 in a narrow literal gives 0x41.
void AppendElement(std::string& out, uint32_t value, bool wide)
{
  if (!wide)
  {
    out += static_cast<char>(value & 0xFF);
    return;
  }
  auto put16 = [&out](uint32_t unit)
  {
    const uint16_t u = static_cast<uint16_t>(unit);
    out.append(reinterpret_cast<const char*>(&u), 2);
  };
  if (value > 0xFFFF)
  {
    // Values past 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits
    // 0x3D give 0xD83D, and the low ten bits 0x200 give 0xDE00.
    put16(0xD800 + ((value - 0x10000) >> 10));
    put16(0xDC00 + (value & 0x3FF));
  }
  else
  {
    put16(value);
  }
}


// The byte range allowed for the first continuation after a lead byte (the C standard's table
// of well-formed UTF-8 byte sequences).
bool FirstContinuationOk(uint8_t lead, uint8_t c)
{
  // The special cases shut out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF
  // (F4).
  switch (lead)
  {
  case 0xE0: return c >= 0xA0 && c <= 0xBF;
  case 0xED: return c >= 0x80 && c <= 0x9F;
  case 0xF0: return c >= 0x90 && c <= 0xBF;
  case 0xF4: return c >= 0x80 && c <= 0x8F;
  default: return c >= 0x80 && c <= 0xBF;
  }
}

// One UTF-8 sequence from p; returns the bytes used (at least one). An ill-formed sequence gives
// U+FFFD and ends after its longest valid prefix (the maximal subpart).
size_t DecodeUtf8(const uint8_t* p, size_t left, std::string& out)
{
  const uint8_t lead = p[0];
  int32_t more = 0;
  uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF)
  {
    more = 1;
    value = lead & 0x1F;
  }
  else if (lead >= 0xE0 && lead <= 0xEF)
  {
    more = 2;
    value = lead & 0x0F;
  }
  else if (lead >= 0xF0 && lead <= 0xF4)
  {
    more = 3;
    value = lead & 0x07;
  }
  // A byte that cannot start a sequence leaves more at 0, so ok starts false and that byte alone
  // becomes U+FFFD.
  size_t used = 1;
  bool ok = more > 0;
  for (int32_t i = 0; ok && i < more; ++i)
  {
    const uint8_t c = used < left ? p[used] : 0;
    ok = used < left && (i == 0 ? FirstContinuationOk(lead, c) : (c >= 0x80 && c <= 0xBF));
    if (ok)
    {
      value = (value << 6) | (c & 0x3F);
      // Only accepted bytes are counted, so the byte that breaks a sequence is decoded again by
      // the caller: E2 82 41 gives one U+FFFD for two bytes, then 'A'.
      ++used;
    }
  }
  if (!ok)
  {
    Cc_Warning("ill-formed UTF-8 subsequence starting with: '\\x%x'", lead);
    value = 0xFFFD;
  }
  AppendElement(out, value, true);
  return used;
}

// p points just after the backslash and left must be at least 1. The result leaves out the
// backslash, which the caller adds.
size_t ParseEscape(const uint8_t* p, size_t left, uint32_t& value)
{
  const uint8_t c = p[0];
  switch (c)
  {
  case '"':
  case '\'':
  case '?':
  case '\\': value = c; return 1;
  case 'a': value = 7; return 1;
  case 'b': value = 8; return 1;
  case 'e': value = 27; return 1;
  case 'f': value = 12; return 1;
  case 'n': value = 10; return 1;
  case 'r': value = 13; return 1;
  case 't': value = 9; return 1;
  case 'v': value = 11; return 1;
  case 'x':
  case 'u':
  case 'U':
  {
    // Every hex digit counts; the value wraps at 32 bits.
    size_t used = 1;
    value = 0;
    for (; used < left && Text_HexDigitValue(p[used]) >= 0; ++used)
      value = (value << 4) | static_cast<uint32_t>(Text_HexDigitValue(p[used]));
    return used;
  }
  default: break;
  }
  if (c >= '0' && c <= '7')
  {
    // At most three octal digits belong to the escape: \1234 is 83 followed by the character '4'.
    size_t used = 0;
    value = 0;
    for (; used < 3 && used < left && p[used] >= '0' && p[used] <= '7'; ++used)
      value = value * 8 + (p[used] - '0');
    return used;
  }
  if (c >= 33 && c <= 126)
    Cc_Warning("unknown escape sequence: '\\%c'", c);
  else
    Cc_Warning("unknown escape sequence: '\\x%x'", c);
  value = c;
  return 1;
}

void AppendTerminator(std::string& out, bool wide)
{
  AppendElement(out, 0, wide);
}

// Call this after the last append, which could move the buffer. The size is in bytes and includes
// the terminator: L"ab" gives 6.
void Publish(int32_t token)
{
  gCcToken = token;
  gCcTokenValue.str.size = static_cast<int32_t>(s_literal.size());
  gCcTokenValue.str.data = s_literal.data();
}

// Raw bytes of the input: no continuations are joined inside a raw string.
int RawByte()
{
  SCcInputFile* in = gCcInput;
  if (in->cur == in->end)
    return -1;
  return *in->cur++;
}
} // namespace

void CcLex_ParseEscapes(std::string& out, const char* body, size_t length, bool wide)
{
  const uint8_t* p = reinterpret_cast<const uint8_t*>(body);
  size_t i = 0;
  while (i < length)
  {
    // A backslash as the very last byte has nothing to escape and is kept as an ordinary
    // character.
    if (p[i] == '\\' && i + 1 < length)
    {
      uint32_t value = 0;
      i += 1 + ParseEscape(p + i + 1, length - i - 1, value);
      AppendElement(out, value, wide);
    }
    else if (wide && p[i] >= 0x80)
    {
      i += DecodeUtf8(p + i, length - i, out);
    }
    else
    {
      AppendElement(out, p[i], wide);
      ++i;
    }
    if (out.size() > kCcMaxBufferBytes)
      Cc_Error("memory full (realloc)");
  }
  AppendTerminator(out, wide);
}

void CcLex_ConvertString(const char* text, size_t length)
{
  const bool wide = length > 0 && text[0] == 'L';
  const size_t open = wide ? 1 : 0;
  // Both quotes must be present, or the unsigned length of the body below would wrap around.
  if (length < open + 2)
    Cc_Error("missing terminating %c character", length > open ? text[open] : '"');
  const bool isChar = text[open] == '\'';
  s_literal.clear();
  CcLex_ParseEscapes(s_literal, text + open + 1, length - open - 2, wide);
  if (!isChar)
  {
    Publish(wide ? kCcTokLStr : kCcTokStr);
    return;
  }
  const size_t elementSize = wide ? 2 : 1;
  // The terminator is not a character of the constant, hence the minus one.
  const size_t count = s_literal.size() / elementSize - 1;
  if (count < 1)
    Cc_Error("empty character constant");
  if (count > 1)
    Cc_Warning("multi-character character constant");
  int64_t value = 0;
  if (wide)
  {
    uint16_t last = 0;
    std::memcpy(&last, s_literal.data() + (count - 1) * 2, 2);
    value = last;
  }
  else
  {
    // Each byte is sign-extended before it is merged: 'ab' is 0x6162, while '\xFF' is -1. With
    // more than four characters the first ones are shifted out.
    uint32_t packed = 0;
    for (size_t i = 0; i < count; ++i)
      packed = (packed << 8) | static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s_literal[i])));
    value = static_cast<int32_t>(packed);
  }
  gCcToken = wide ? kCcTokLChar : kCcTokCChar;
  gCcTokenValue.i = value;
}

void CcLex_ParseRawString(bool wide)
{
  if (RawByte() != '(')
    Cc_Error("stray 'R' in program");
  std::string body;
  for (;;)
  {
    const int c = RawByte();
    if (c < 0)
      Cc_Error("unterminated raw string");
    // A ')' without a quote after it stays in the body, so R"(a)b)" yields a)b.
    if (c == ')' && gCcInput->cur != gCcInput->end && *gCcInput->cur == '"')
    {
      ++gCcInput->cur;
      break;
    }
    if (c == '\r')
      continue;
    // The bytes bypass the normal token reading, so line ends inside the string are counted here.
    if (c == '\n')
      ++gCcInput->line;
    body += static_cast<char>(c);
    if (body.size() > kCcMaxBufferBytes)
      Cc_Error("memory full (realloc)");
  }
  s_literal.clear();
  if (!wide)
  {
    s_literal = body;
    AppendTerminator(s_literal, false);
    Publish(kCcTokStr);
    return;
  }
  // Wide text is decoded only once the body is complete, so that DecodeUtf8 sees whole sequences
  // and their true end.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(body.data());
  for (size_t i = 0; i < body.size();)
  {
    if (p[i] >= 0x80)
      i += DecodeUtf8(p + i, body.size() - i, s_literal);
    else
      AppendElement(s_literal, p[i++], true);
  }
  AppendTerminator(s_literal, true);
  Publish(kCcTokLStr);
}
