// The text form of a token, for messages and preprocessed output.
#include <cstring>
#include <string>

#include "base/format.h"
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_lex.h"

namespace
{
// Turns a token code and its optional value into text, trying in turn identifiers, fixed
// spellings, values and single characters. Every result is built in this one shared string, so the
// pointer CcLex_TokenText returns lasts only until its next call, and a caller that needs two
// texts must copy the first.
std::string s_text;

struct STokenName
{
  int32_t token;
  const char* text;
};

constexpr STokenName kNames[] = {
    {kCcTokShl, "<<"},
    {kCcTokSar, ">>"},
    {kCcTokAShl, "<<="},
    {kCcTokASar, ">>="},
    {kCcTokEq, "=="},
    {kCcTokNe, "!="},
    {kCcTokLt, "<"},
    {kCcTokGe, ">="},
    {kCcTokLe, "<="},
    {kCcTokGt, ">"},
    {kCcTokLAnd, "&&"},
    {kCcTokLOr, "||"},
    {kCcTokDec, "--"},
    {kCcTokInc, "++"},
    {kCcTokAMod, "%="},
    {kCcTokAAnd, "&="},
    {kCcTokTwoDots, ".."},
    {kCcTokAMul, "*="},
    {kCcTokAAdd, "+="},
    {kCcTokASub, "-="},
    {kCcTokADiv, "/="},
    {kCcTokArrow, "->"},
    {kCcTokDots, "..."},
    {kCcTokTwoSharps, "##"},
    {kCcTokAXor, "^="},
    {kCcTokAOr, "|="},
    {kCcTokCFloat, "<float>"},
    {kCcTokCDouble, "<double>"},
    {kCcTokCLDouble, "<long double>"},
    {kCcTokLineNum, "<linenumber>"},
    {kCcTokEof, "<eof>"},
};

bool IsIntegerToken(int32_t token)
{
  return token == kCcTokCInt || token == kCcTokCUInt || token == kCcTokCLong || token == kCcTokCULong ||
         token == kCcTokCLLong || token == kCcTokCULLong;
}

// Replaces the whole shared text, whereas AppendEscaped adds to it.
void Format(const char* format, uint32_t value)
{
  char buffer[32];
  Fmt_Format(buffer, sizeof(buffer), format, value);
  s_text = buffer;
}

// Printable characters stay (quotes and backslash escaped), a line end is \n, anything else is
// an octal escape, so the text reads back as the same literal.
void AppendEscaped(uint32_t c)
{
  if (c == '"' || c == '\'' || c == '\\')
  {
    s_text += '\\';
    s_text += static_cast<char>(c);
  }
  else if (c >= 32 && c <= 126)
  {
    s_text += static_cast<char>(c);
  }
  else if (c == '\n')
  {
    s_text += "\\n";
  }
  else
  {
    // Three digits keep a following digit out of the escape: byte 7 and then the character 1 give
    // \0071, which reads back as two characters.
    char buffer[16];
    Fmt_Format(buffer, sizeof(buffer), "\\%03o", c);
    s_text += buffer;
  }
}

void QuotedText(int32_t token, const SCcConstValue& value)
{
  const bool wide = token == kCcTokLChar || token == kCcTokLStr;
  const bool isChar = token == kCcTokCChar || token == kCcTokLChar;
  const char quote = isChar ? '\'' : '"';
  if (wide)
    s_text += 'L';
  s_text += quote;
  if (isChar)
  {
    // Masking to the element width stops sign extension: a narrow character of -1 becomes 255 and
    // prints as \377.
    AppendEscaped(wide ? static_cast<uint32_t>(value.i & 0xFFFF) : static_cast<uint8_t>(value.i));
  }
  else if (value.str.data && value.str.size > 0)
  {
    const size_t elementSize = wide ? 2 : 1;
    // The size counts bytes with the terminator: L"hi" has 6 bytes, so 3 elements, of which 2 are
    // written.
    const size_t count = size_t(value.str.size) / elementSize;
    // The last element is the terminator.
    for (size_t i = 0; i + 1 < count; ++i)
    {
      // Starts at zero because a narrow string fills only one of the two bytes. Copying also
      // avoids an unaligned 16-bit read.
      uint16_t element = 0;
      std::memcpy(&element, value.str.data + i * elementSize, elementSize);
      AppendEscaped(element);
    }
  }
  s_text += quote;
}
} // namespace

const char* CcLex_TokenText(int32_t token, const SCcConstValue* value)
{
  s_text.clear();
  // The ranges are tested from the top down: an anonymous token would also pass the identifier
  // test below, so this one must come first.
  if (token >= kCcTokAnonymous)
  {
    Format("L.%u", static_cast<uint32_t>(token - kCcTokAnonymous));
    return s_text.c_str();
  }
  if (token >= kCcTokIdent)
  {
    const SCcIdent* ident = CcLex_IdentOf(token);
    s_text = ident ? ident->text : "";
    return s_text.c_str();
  }
  // A token without a value, such as a null for a string, falls past the value cases to the last
  // lines.
  for (const STokenName& name : kNames)
  {
    if (name.token == token)
    {
      s_text = name.text;
      return s_text.c_str();
    }
  }
  if ((token == kCcTokPpNum || token == kCcTokPpStr) && value && value->str.data && value->str.size > 0)
  {
    // The size includes the terminator, so the number 42 comes with size 3 and gives 2 characters.
    // A preprocessing string keeps its own quotes here.
    s_text.assign(value->str.data, size_t(value->str.size - 1));
    return s_text.c_str();
  }
  if ((token == kCcTokCChar || token == kCcTokLChar || token == kCcTokStr || token == kCcTokLStr) && value)
  {
    QuotedText(token, *value);
    return s_text.c_str();
  }
  if (IsIntegerToken(token) && value)
  {
    // Printed as unsigned 32-bit, so -1 appears as 4294967295.
    Format("%u", static_cast<uint32_t>(value->i));
    return s_text.c_str();
  }
  // Codes 0 to 126 stand for themselves; others show their low byte in hex, so 0x1C5 gives <c5>.
  if (token >= 0 && token < 127)
    s_text.assign(1, static_cast<char>(token));
  else
    Format("<%02x>", static_cast<uint32_t>(token & 0xFF));
  return s_text.c_str();
}
