// Script format strings: "%" takes the digits and dots of a width and precision and the letters
// D I U X b c d i u x L l. The first letter sets a 4-byte argument and a later "l" or "L" an 8-byte
// one, printed as 64 bits. "f"/"F" ends the directive and prints an f64; "s" prints the UTF-8 text at a
// VM address. D and I print as d, U as u; b, flags, "*", and conversions other than these are
// refused, and so is a directive of size letters alone ("%l"). Letters after the conversion letter
// are printed as they stand.
#include "host/script_host/vm_format_text.h"
#include "host/script_host/vm_view.h"

#include "base/format.h"
#include "base/log.h"

#include <cstdlib>

namespace
{

constexpr std::string_view kSpecLetters = "DIUXbcdiuxLl";
constexpr std::string_view kConversionLetters = "DIUXbcdiux";
constexpr size_t kSpecMax = 4094;

void LogUnsupported()
{
  Log_Printf(1, "Unsupported vsprintf formatting.\n");
}

// Width and precision from the directive's digits and dots: "[w][.p]", each at most the field maximum.
bool FieldsOf(std::string_view digits, std::string& clean)
{
  const size_t dot = digits.find('.');
  const std::string_view width = digits.substr(0, dot);
  const std::string_view precision = dot == std::string_view::npos ? std::string_view() : digits.substr(dot + 1);
  if (precision.find('.') != std::string_view::npos)
    return false;
  for (std::string_view field : {width, precision})
  {
    uint32_t v = 0;
    for (char c : field)
    {
      v = v * 10 + uint32_t(c - '0');
      if (v > kVMFormatFieldMax)
        return false;
    }
  }
  clean = "%" + std::string(digits);
  return true;
}

} // namespace

std::optional<std::string> VMHost_FormatScriptText(const SVMCpuState* s, std::string_view format, uint32_t args)
{
  std::string out;
  char buffer[kVMFormatFieldMax * 2 + 64];
  size_t i = 0;
  while (i < format.size() && out.size() <= kVMFormatOutputMax)
  {
    const char c = format[i++];
    if (c != '%')
    {
      out.push_back(c);
      continue;
    }
    if (i < format.size() && format[i] == '%')
    {
      out.push_back('%');
      ++i;
      continue;
    }
    // The directive: digits and dots, then letters, in any mix, as the loop takes them.
    std::string digits, letters;
    uint32_t size = 0;
    size_t taken = 0;
    while (i < format.size() && taken < kSpecMax)
    {
      const char t = format[i];
      if (t == '.' || (t >= '0' && t <= '9'))
      {
        if (!letters.empty())
          letters.push_back(t);
        else
          digits.push_back(t);
      }
      else if (kSpecLetters.find(t) != std::string_view::npos)
      {
        if (size == 0)
          size = 4;
        else if (t == 'l' || t == 'L')
          size = 8;
        letters.push_back(t);
      }
      else
        break;
      ++i, ++taken;
    }
    const char end = i < format.size() ? format[i] : '\0';
    std::string directive;
    if (end == 'f' || end == 'F')
    {
      ++i;
      double v;
      if (!FieldsOf(digits, directive) || !VMView_Read(s, args, &v, 8))
      {
        LogUnsupported();
        return std::nullopt;
      }
      args += 8;
      directive.push_back(end);
      const int n = Fmt_Format(buffer, sizeof(buffer), directive.c_str(), v);
      if (n < 0 || size_t(n) >= sizeof(buffer))
      {
        LogUnsupported();
        return std::nullopt;
      }
      out.append(buffer, size_t(n));
      continue;
    }
    if (end == 's')
    {
      ++i;
      if (size != 0)
      {
        Log_Printf(1, "No wide support in VM vsprintf.\n");
        return std::nullopt;
      }
      const auto at = VMView_Get<uint32_t>(s, args);
      const auto text = at ? VMView_String(s, *at, UINT32_MAX) : std::nullopt;
      if (!text)
        return std::nullopt;
      args += 4;
      out.append(*text);
      continue;
    }
    // An integer: the conversion letter is the first of the letters that converts; size letters
    // may come before it, and what follows it is plain text.
    const size_t conv = letters.find_first_of(kConversionLetters);
    if (size == 0 || conv == std::string::npos || letters[conv] == 'b' ||
        letters.find_first_not_of("Ll") < conv || !FieldsOf(digits, directive))
    {
      LogUnsupported();
      return std::nullopt;
    }
    uint64_t raw = 0;
    if (!VMView_Read(s, args, &raw, size))
      return std::nullopt;
    args += size;
    char letter = letters[conv];
    if (letter == 'D' || letter == 'I')
      letter = 'd';
    else if (letter == 'U')
      letter = 'u';
    const bool isSigned = letter == 'd' || letter == 'i';
    int64_t value;
    if (size == 8)
      value = int64_t(raw);
    else
      value = isSigned ? int64_t(int32_t(uint32_t(raw))) : int64_t(uint32_t(raw));
    if (letter == 'c')
      directive.push_back('c'), value = int64_t(uint8_t(raw));
    else
      directive += std::string(size == 8 ? "ll" : "") + letter;
    const SFmtArg arg = SFmtArg::Int(value);
    const int n = Fmt_FormatArgs(buffer, sizeof(buffer), directive.c_str(), &arg, 1);
    if (n < 0 || size_t(n) >= sizeof(buffer))
    {
      LogUnsupported();
      return std::nullopt;
    }
    out.append(buffer, size_t(n));
    out.append(letters.substr(conv + 1));
    // The ending character is handled again as ordinary format text.
  }
  if (out.size() > kVMFormatOutputMax)
    out.resize(kVMFormatOutputMax);
  return out;
}
