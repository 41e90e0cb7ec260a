// Text conversion and logging helpers of the configuration.
#include <algorithm>
#include <cstdarg>

#include "base/hex_digit.h"
#include "base/format.h"
#include "base/utf.h"
#include "host/config/config_private.h"

// Formats log lines and converts text between fixed UTF-16 buffers, UTF-8 and hexadecimal digits.
// The converters that fill a caller's string empty it first and append as they go, so a false
// result leaves whatever was converted before the bad input.
void Config_Log(int level, const char* format, ...)
{
  const SConfigEnv& env = Config_GetEnv();
  if (!env.log)
    return;
  char text[1024];
  va_list args;
  va_start(args, format);
  Fmt_FormatV(text, sizeof(text), format, args);
  va_end(args);
  env.log(level, text);
}

bool Config_Utf16PrefixToUtf8(std::u16string_view in, std::string& out)
{
  out.clear();
  size_t pos = 0;
  char32_t cp = 0;
  char bytes[4];
  while (pos < in.size())
  {
    if (!Utf_DecodeUtf16(in, pos, cp))
      return false;
    out.append(bytes, Utf_EncodeUtf8(cp, bytes));
  }
  return true;
}

std::u16string_view Config_FixedText(const char16_t* buffer, size_t width)
{
  return {buffer, Utf_Length16(buffer, width)};
}

void Config_CopyFixed(char16_t* buffer, size_t width, std::u16string_view text)
{
  if (width == 0)
    return;
  // The copy must come first: the length measured next is that of the new text, and it marks where
  // the clearing starts.
  Utf_Copy16(buffer, width, text);
  // Clear the whole tail: no remnant of a longer earlier text (a password) stays behind.
  const size_t len = Utf_Length16(buffer, width);
  std::fill(buffer + len, buffer + width, u'\0');
}

std::string Config_HexEncode(std::string_view bytes)
{
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Unsigned, since a negative char shifted right would index before the digit table. Byte 0xAF
  // gives "AF".
  for (unsigned char b : bytes)
  {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

bool Config_HexDecode(std::string_view hex, std::string& bytes)
{
  bytes.clear();
  if (hex.size() % 2 != 0)
    return false;
  for (size_t i = 0; i < hex.size(); i += 2)
  {
    // A negative digit value marks a character that is not hexadecimal. The pair "3F" gives 3 * 16
    // + 15 = 63.
    const int hi = Text_HexDigitValue(hex[i]);
    const int lo = Text_HexDigitValue(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return true;
}
