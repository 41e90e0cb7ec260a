// Text conversion and logging helpers of the configuration.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "host/config/config_private.h"

void Config_Log(int level, const char* format, ...)
{
  const SConfigEnv& env = Config_GetEnv();
  if (!env.log)
    return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  env.log(level, text);
}

namespace
{
// Length of the UTF-8 sequence led by `lead` and the smallest code point it may carry, so that
// overlong forms are refused; 0 for a byte that cannot lead.
int SequenceLength(unsigned char lead, char32_t& minimum)
{
  if (lead < 0x80)
  {
    minimum = 0;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0)
  {
    minimum = 0x80;
    return 2;
  }
  if ((lead & 0xF0) == 0xE0)
  {
    minimum = 0x800;
    return 3;
  }
  if ((lead & 0xF8) == 0xF0)
  {
    minimum = 0x10000;
    return 4;
  }
  return 0;
}

// Decodes one code point at `pos`; returns its byte length, 0 when malformed.
int DecodeUtf8(std::string_view in, size_t pos, char32_t& cp)
{
  char32_t minimum = 0;
  const unsigned char lead = static_cast<unsigned char>(in[pos]);
  const int len = SequenceLength(lead, minimum);
  if (len == 0 || pos + len > in.size())
    return 0;
  cp = len == 1 ? lead : lead & (0x7F >> len);
  for (int i = 1; i < len; ++i)
  {
    const unsigned char c = static_cast<unsigned char>(in[pos + i]);
    if ((c & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

void AppendUtf8(std::string& out, char32_t cp)
{
  if (cp < 0x80)
    out += static_cast<char>(cp);
  else if (cp < 0x800)
  {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  else if (cp < 0x10000)
  {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  else
  {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsHigh(char16_t c)
{
  return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLow(char16_t c)
{
  return c >= 0xDC00 && c <= 0xDFFF;
}
} // namespace

bool Config_Utf8ToUtf16(std::string_view in, std::u16string& out)
{
  out.clear();
  for (size_t pos = 0; pos < in.size();)
  {
    char32_t cp = 0;
    const int len = DecodeUtf8(in, pos, cp);
    if (len == 0)
      return false;
    if (cp >= 0x10000)
    {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    else
      out += static_cast<char16_t>(cp);
    pos += len;
  }
  return true;
}

bool Config_Utf16ToUtf8(std::u16string_view in, std::string& out)
{
  out.clear();
  for (size_t i = 0; i < in.size(); ++i)
  {
    const char16_t c = in[i];
    if (IsLow(c) || (IsHigh(c) && (i + 1 >= in.size() || !IsLow(in[i + 1]))))
      return false;
    if (IsHigh(c))
    {
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00));
      ++i;
    }
    else
      AppendUtf8(out, c);
  }
  return true;
}

std::u16string_view Config_FixedText(const char16_t* buffer, size_t width)
{
  size_t len = 0;
  while (len < width && buffer[len] != 0)
    ++len;
  return {buffer, len};
}

void Config_CopyFixed(char16_t* buffer, size_t width, std::u16string_view text)
{
  if (width == 0)
    return;
  size_t len = text.size() < width - 1 ? text.size() : width - 1;
  // Never keep the first half of a pair whose second half was cut off.
  if (len > 0 && len < text.size() && IsHigh(text[len - 1]))
    --len;
  text.copy(buffer, len);
  // Clear the whole tail: no remnant of a longer earlier text (a password) stays behind.
  std::fill(buffer + len, buffer + width, u'\0');
}

std::string Config_HexEncode(std::string_view bytes)
{
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes)
  {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

namespace
{
int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}
} // namespace

bool Config_HexDecode(std::string_view hex, std::string& bytes)
{
  bytes.clear();
  if (hex.size() % 2 != 0)
    return false;
  for (size_t i = 0; i < hex.size(); i += 2)
  {
    const int hi = HexValue(hex[i]);
    const int lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

std::string Config_PathToUtf8(const std::u16string& path)
{
  std::string out;
  Config_Utf16ToUtf8(path, out);
  return out;
}

bool Config_EqualsIgnoringCase(std::string_view a, std::string_view b)
{
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
  {
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}
