// The strings file format: UTF-16 text of entries `KEY "value"`, '#' comments where a key could
// begin, a leading run of font settings, and a machine variant marked "MACHINE_LOC".
#include "host/text/text_system.h"

#include "base/utf.h"
#include "host/media/host_util.h"
#include "base/log.h"

#include <cstdlib>
#include <string>

namespace
{

constexpr char16_t kMachineMarker[] = u"MACHINE_LOC";
constexpr size_t kMachineMarkerLength = 11;

bool IsSpace(char16_t c)
{
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

struct SCharset
{
  std::u16string_view name;
  int32_t number;
};

// The GDI character-set numbers the font code hands to the font matcher.
constexpr SCharset kCharsets[] = {
    {u"ANSI", 0},     {u"DEFAULT", 1},      {u"SYMBOL", 2},        {u"SHIFTJIS", 128}, {u"HANGEUL", 129},
    {u"HANGUL", 129}, {u"GB2312", 134},     {u"CHINESEBIG5", 136}, {u"OEM", 255},      {u"JOHAB", 130},
    {u"HEBREW", 177}, {u"ARABIC", 178},     {u"GREEK", 161},       {u"TURKISH", 162},  {u"VIETNAMESE", 163},
    {u"THAI", 222},   {u"EASTEUROPE", 238}, {u"RUSSIAN", 204},     {u"MAC", 77},       {u"BALTIC", 186},
};


double ParseFloat(std::u16string_view text)
{
  std::string narrow;
  for (char16_t c : text)
    narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return std::strtod(narrow.c_str(), nullptr);
}

void SetCharset(CZorvaneTextSystem& textSys, std::u16string_view value)
{
  for (const SCharset& charset : kCharsets)
  {
    if (Utf_CompareNoCaseAscii(charset.name, value) == 0)
    {
      textSys.m_charset = charset.number;
      return;
    }
  }
  Log_PrintfW(2, u"Unknown charset: %ls\n", std::u16string(value).c_str());
}

// True when the key is one of the font settings (and its field was set).
bool ApplyFontSetting(CZorvaneTextSystem& textSys, std::u16string_view key, std::u16string_view value)
{
  if (key == u"LOC_SETTING_FONT")
    Utf_Copy16(textSys.m_fontFace, kTextSysFontFaceUnits, value.substr(0, kTextSysFontFaceUnits - 1));
  else if (key == u"LOC_SETTING_FONTSIZE")
    textSys.m_fontSize = Host_ParseDecimalW(value);
  else if (key == u"LOC_SETTING_FONTCHARSET")
    SetCharset(textSys, value);
  else if (key == u"LOC_SETTING_FONTGENSCALE")
    textSys.m_genScale = ParseFloat(value);
  else if (key == u"LOC_SETTING_FONTGLYPHSCALE")
    textSys.m_glyphScale = ParseFloat(value);
  else
    return false;
  return true;
}

// Terminates the value whose closing quote is at `close` and removes each backslash that escapes a
// quote. Returns the value's length after unescaping.
size_t TerminateValue(char16_t* value, size_t length)
{
  size_t out = 0;
  for (size_t in = 0; in < length; ++in)
  {
    if (value[in] == u'\\' && in + 1 < length && value[in + 1] == u'"')
      continue;
    value[out++] = value[in];
  }
  value[out] = 0;
  return out;
}

// Index of the closing quote at or after `from`, or `length` when the text ends first.
size_t FindClosingQuote(const char16_t* text, size_t from, size_t length)
{
  for (size_t i = from; i < length; ++i)
  {
    if (text[i] == u'"' && text[i - 1] != u'\\')
      return i;
  }
  return length;
}

} // namespace

void TextSys_ParseStrings(CZorvaneTextSystem& textSys, char16_t* text, size_t length, bool machineMode)
{
  size_t i = 0;
  if (machineMode)
  {
    if (length < 1 + kMachineMarkerLength || text[0] == 0 ||
        std::u16string_view(text + 1, kMachineMarkerLength) != kMachineMarker)
      return;
    i = 1 + kMachineMarkerLength;
  }
  bool settingsAllowed = !machineMode;
  while (i < length)
  {
    // Step 1: whitespace, byte-order marks and comments where a key could begin.
    if (IsSpace(text[i]) || text[i] == 0xFEFF)
    {
      ++i;
      continue;
    }
    if (text[i] == u'#')
    {
      while (i < length && text[i] != u'\n')
        ++i;
      continue;
    }
    size_t keyStart = i;
    while (i < length && !IsSpace(text[i]) && i - keyStart < kTextSysMaxKey)
      ++i;
    std::u16string key(text + keyStart, i - keyStart);
    while (i < length && IsSpace(text[i]))
      ++i;
    if (i >= length || text[i] != u'"')
    {
      Log_PrintfW(2, u"Expected quote at start of loc string, found: %c (%ls)\n", i < length ? text[i] : 0,
                  key.c_str());
      continue;
    }
    size_t valueStart = i + 1;
    size_t close = FindClosingQuote(text, valueStart, length);
    if (close >= length)
    {
      Log_PrintfW(2, u"Loc string never terminated (%ls)\n", key.c_str());
      return;
    }
    size_t valueLength = TerminateValue(text + valueStart, close - valueStart);
    i = close + 1;
    std::u16string_view value(text + valueStart, valueLength);
    if (settingsAllowed && ApplyFontSetting(textSys, key, value))
      continue;
    textSys.m_strings.insert_or_assign(std::move(key), text + valueStart);
    textSys.m_values.push_back(text + valueStart);
    settingsAllowed = false;
  }
}
