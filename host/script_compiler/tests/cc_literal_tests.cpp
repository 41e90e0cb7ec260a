// Literals: integer typing and suffixes, floats, escapes, character constants, UTF-16 wide
// literals (ill-formed UTF-8 as Python's "replace" decoding gives it: one U+FFFD per maximal
// subpart) and raw strings.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/script_compiler/input/cc_lex.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
// Deleting the state at tear-down closes every input left open by a fatal error.
class ScriptCcLiteral : public CcTest
{
protected:
  // Scans the first token of text with conversions on; returns false after a fatal error.
  bool First(const std::string& text)
  {
    // Without these two flags, numbers and quoted literals would come back as unconverted text.
    gCcParseFlags = kCcParseTokNum | kCcParseTokStr;
    m_state->errorJumpArmed = 1; // messages carry the line, as inside a compile
    // The input stays open on both outcomes, so a caller can look at the token value and the line;
    // closing it is the caller's part.
    CcLex_OpenText("t.c", text.data(), text.size());
    try
    {
      CcLex_NextToken();
    }
    catch (const SCcFatal&)
    {
      return false;
    }
    return true;
  }

  // Taking the log also empties it, so each call returns the messages since the one before.
  std::vector<std::string> Log()
  {
    std::vector<std::string> texts;
    for (const SCcLogLine& line : TakeLog())
      texts.push_back(line.text);
    return texts;
  }

  // Splits the current string token into 8-bit or 16-bit elements. The size counts bytes and
  // includes the terminator, so "a" gives {'a', 0} and L"a", with a size of 4, gives the same two
  // elements.
  std::vector<uint32_t> Elements(bool wide)
  {
    std::vector<uint32_t> out;
    const int32_t size = gCcTokenValue.str.size;
    for (int32_t i = 0; i + (wide ? 2 : 1) <= size; i += wide ? 2 : 1)
    {
      // Zeroed first because a narrow element fills just the low byte on a little-endian host.
      uint16_t unit = 0;
      std::memcpy(&unit, gCcTokenValue.str.data + i, wide ? 2 : 1);
      out.push_back(unit);
    }
    return out;
  }
};

// The line is fixed at 1, so it fits literals whose message is raised on the first line.
std::string Warn(const char* text)
{
  return std::string("(ZorvCC) t.c:1: warning: ") + text + "\n";
}

std::string Err(const char* text)
{
  return std::string("(ZorvCC) t.c:1: error: ") + text + "\n";
}

TEST_F(ScriptCcLiteral, IntegerTypesAndSuffixes)
{
  struct Case
  {
    const char* text;
    int32_t token; // 0: fatal
    uint64_t value;
    std::vector<std::string> log;
  };
  // Unsuffixed decimals go from int to long long, while hex tries unsigned int between them:
  // 2147483648 is long long but 0x80000000 is unsigned int. long has 32 bits, so 2147483648L
  // becomes long long as well. Both l's of a suffix need the same case, so 1lL is refused. "0x"
  // without digits is accepted as 0.
  const Case kCases[] = {
      {"0", kCcTokCInt, 0, {}},
      {"2147483647", kCcTokCInt, 0x7FFFFFFF, {}},
      {"2147483648", kCcTokCLLong, 0x80000000, {}},
      {"0x7fffffff", kCcTokCInt, 0x7FFFFFFF, {}},
      {"0x80000000", kCcTokCUInt, 0x80000000, {}},
      {"0xFFFFFFFF", kCcTokCUInt, 0xFFFFFFFF, {}},
      {"4294967296", kCcTokCLLong, 0x100000000, {}},
      {"0x100000000", kCcTokCLLong, 0x100000000, {}},
      {"0xFFFFFFFFFFFFFFFF", kCcTokCULLong, ~0ull, {}},
      {"9223372036854775807", kCcTokCLLong, 0x7FFFFFFFFFFFFFFF, {}},
      {"18446744073709551615", kCcTokCULLong, ~0ull, {Warn("integer constant overflow")}},
      // The wrapped value decides the type; only the warning tells.
      {"18446744073709551616", kCcTokCInt, 0, {Warn("integer constant overflow")}},
      {"017", kCcTokCInt, 15, {}},
      {"0b101", kCcTokCInt, 5, {}},
      {"10u", kCcTokCUInt, 10, {}},
      {"10l", kCcTokCLong, 10, {}},
      {"10UL", kCcTokCULong, 10, {}},
      {"2147483648L", kCcTokCLLong, 0x80000000, {}},
      {"0x80000000L", kCcTokCULong, 0x80000000, {}},
      {"10ll", kCcTokCLLong, 10, {}},
      {"10LLU", kCcTokCULLong, 10, {}},
      {"10uLL", kCcTokCULLong, 10, {}},
      {"09", 0, 0, {Err("invalid digit")}},
      {"0b2", 0, 0, {Err("invalid digit")}},
      {"123abc", 0, 0, {Err("invalid number\n")}},
      {"1uu", 0, 0, {Err("two 'u's in integer constant")}},
      {"1lll", 0, 0, {Err("three 'l's in integer constant")}},
      {"1lL", 0, 0, {Err("incorrect integer suffix: lL")}},
      {"1lul", 0, 0, {Err("incorrect integer suffix: lul")}},
      {"0x", kCcTokCInt, 0, {}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    const bool ok = First(c.text);
    EXPECT_EQ(ok, c.token != 0);
    if (ok)
    {
      EXPECT_EQ(gCcToken, c.token);
      // Compared at 64 bits, which also catches a wrong sign extension, as of 0xFFFFFFFF.
      EXPECT_EQ(static_cast<uint64_t>(gCcTokenValue.i), c.value);
    }
    EXPECT_EQ(Log(), c.log);
    // Also done after a fatal error, so inputs do not pile up from one case to the next.
    CcLex_Close();
  }
  // All digits are valid, so the length alone causes the error, before any overflow warning.
  const std::string longNumber(1024, '1');
  EXPECT_FALSE(First(longNumber));
  EXPECT_EQ(Log(), std::vector<std::string>{Err("number too long")});
}

TEST_F(ScriptCcLiteral, FloatingConstants)
{
  struct Case
  {
    const char* text;
    int32_t token; // 0: fatal
    double value;
    const char* error;
  };
  // The L suffix gives a plain double token. Hex and binary floats scale by a power of two:
  // 0x1.8p1 and 0b1.1p1 are both 1.5 * 2 = 3, and a fraction without the p exponent is an error.
  // Out-of-range values become infinity or zero without a message.
  static constexpr Case kCases[] = {
      {"1.5", kCcTokCDouble, 1.5, nullptr},        {"1.5f", kCcTokCFloat, 1.5, nullptr},
      {"1.5L", kCcTokCDouble, 1.5, nullptr},       {".25", kCcTokCDouble, 0.25, nullptr},
      {"1e3", kCcTokCDouble, 1000.0, nullptr},     {"1E-2", kCcTokCDouble, 0.01, nullptr},
      {"2.", kCcTokCDouble, 2.0, nullptr},         {"0.1", kCcTokCDouble, 0.1, nullptr},
      {"1e999", kCcTokCDouble, HUGE_VAL, nullptr}, {"1e-999", kCcTokCDouble, 0.0, nullptr},
      {"0x1.8p1", kCcTokCDouble, 3.0, nullptr},    {"0x1p-2f", kCcTokCFloat, 0.25, nullptr},
      {"0xA.8P0", kCcTokCDouble, 10.5, nullptr},   {"0b1.1p1", kCcTokCDouble, 3.0, nullptr},
      {"1e", 0, 0, "exponent digits expected"},    {"1e+", 0, 0, "exponent digits expected"},
      {"0x1.8", 0, 0, "exponent expected"},        {"0x1p", 0, 0, "exponent digits expected"},
      {"1.5x", 0, 0, "invalid number\n"},          {"1.5ff", 0, 0, "invalid number\n"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    const bool ok = First(c.text);
    EXPECT_EQ(ok, c.token != 0);
    if (ok)
    {
      EXPECT_EQ(gCcToken, c.token);
      // Float tokens keep their value in f, other floating tokens in d. The comparison is exact;
      // the float cases use values such as 1.5 and 0.25 that both types hold exactly.
      EXPECT_EQ(c.token == kCcTokCFloat ? double(gCcTokenValue.f) : gCcTokenValue.d, c.value);
      EXPECT_TRUE(Log().empty());
    }
    else
    {
      // Exactly one message is expected, with no warning ahead of it.
      EXPECT_EQ(Log(), std::vector<std::string>{Err(c.error)});
    }
    CcLex_Close();
  }
}

TEST_F(ScriptCcLiteral, StringsCharactersAndEscapes)
{
  struct Case
  {
    const char* name;
    std::string text;
    int32_t token;                  // 0: fatal
    std::vector<uint32_t> elements; // string elements with the terminator, or the char value
    std::vector<std::string> log;
  };
  // Code points above 0xFFFF become surrogate pairs: 0x1F600 - 0x10000 is 0xF600, whose upper bits
  // give 0xD83D and whose low ten bits give 0xDE00. For ill-formed UTF-8, a byte that cannot
  // continue the sequence starts a new one: E0 80 gives two U+FFFD, while the truncated F0 9F 98
  // is a valid beginning and gives one. 'ab' packs to 0x6162, and a wide constant of two units
  // keeps the last.
  const Case kCases[] = {
      {"simple escapes",
       "\"\\a\\b\\e\\f\\n\\r\\t\\v\\\\\\'\\\"\\?\"",
       kCcTokStr,
       {7, 8, 27, 12, 10, 13, 9, 11, '\\', '\'', '"', '?', 0},
       {}},
      {"octal takes up to three digits", "\"\\101\\0\\1234\"", kCcTokStr, {'A', 0, 0123, '4', 0}, {}},
      {"hex takes every digit, low byte kept", "\"\\x41\\x141\"", kCcTokStr, {'A', 0x41, 0}, {}},
      {"unknown escapes warn",
       "\"\\q\\\x01\"",
       kCcTokStr,
       {'q', 1, 0},
       {Warn("unknown escape sequence: '\\q'"), Warn("unknown escape sequence: '\\x1'")}},
      {"wide hex above 16 bits is a pair", "L\"\\x1F600\\x41\"", kCcTokLStr, {0xD83D, 0xDE00, 'A', 0}, {}},
      {"wide hex wraps at 32 bits",
       "L\"\\x123456789\"",
       kCcTokLStr,
       {(0xD800 + ((0x23456789u - 0x10000) >> 10)) & 0xFFFF, 0xDC00 + (0x23456789u & 0x3FF), 0},
       {}},
      {"wide \\u and \\U", "L\"\\u20AC\\U0001F600\"", kCcTokLStr, {0x20AC, 0xD83D, 0xDE00, 0}, {}},
      {"wide UTF-8", "L\"\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xa9\"", kCcTokLStr, {0x20AC, 0xD83D, 0xDE00, 0xE9, 0}, {}},
      {"truncated two-byte sequence",
       "L\"\xc3(\"",
       kCcTokLStr,
       {0xFFFD, '(', 0},
       {Warn("ill-formed UTF-8 subsequence starting with: '\\xc3'")}},
      {"E0 needs A0..BF",
       "L\"\xe0\x80"
       "a\"",
       kCcTokLStr,
       {0xFFFD, 0xFFFD, 'a', 0},
       {Warn("ill-formed UTF-8 subsequence starting with: '\\xe0'"),
        Warn("ill-formed UTF-8 subsequence starting with: '\\x80'")}},
      {"ED surrogates",
       "L\"\xed\xa0\x80\"",
       kCcTokLStr,
       {0xFFFD, 0xFFFD, 0xFFFD, 0},
       {Warn("ill-formed UTF-8 subsequence starting with: '\\xed'"),
        Warn("ill-formed UTF-8 subsequence starting with: '\\xa0'"),
        Warn("ill-formed UTF-8 subsequence starting with: '\\x80'")}},
      {"a maximal subpart is one replacement",
       "L\"\xf0\x9f\x98\"",
       kCcTokLStr,
       {0xFFFD, 0},
       {Warn("ill-formed UTF-8 subsequence starting with: '\\xf0'")}},
      {"F4 above U+10FFFF",
       "L\"\xf4\x90\"",
       kCcTokLStr,
       {0xFFFD, 0xFFFD, 0},
       {Warn("ill-formed UTF-8 subsequence starting with: '\\xf4'"),
        Warn("ill-formed UTF-8 subsequence starting with: '\\x90'")}},
      {"overlong C0",
       "L\"\xc0\xaf\"",
       kCcTokLStr,
       {0xFFFD, 0xFFFD, 0},
       {Warn("ill-formed UTF-8 subsequence starting with: '\\xc0'"),
        Warn("ill-formed UTF-8 subsequence starting with: '\\xaf'")}},
      {"narrow strings keep UTF-8 bytes", "\"\xc3\xa9\"", kCcTokStr, {0xC3, 0xA9, 0}, {}},
      {"char constant", "'a'", kCcTokCChar, {'a'}, {}},
      {"char constants are signed", "'\\xff'", kCcTokCChar, {0xFFFFFFFF}, {}},
      {"multi-character constant", "'ab'", kCcTokCChar, {0x6162}, {Warn("multi-character character constant")}},
      {"wide char is the last element",
       "L'\\x1F600'",
       kCcTokLChar,
       {0xDE00},
       {Warn("multi-character character constant")}},
      {"wide char", "L'\xc3\xa9'", kCcTokLChar, {0xE9}, {}},
      {"empty char constant", "''", 0, {}, {Err("empty character constant")}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const bool ok = First(c.text);
    EXPECT_EQ(ok, c.token != 0);
    if (ok)
    {
      EXPECT_EQ(gCcToken, c.token);
      // Character constants hold a number, not a buffer. The cast shows the sign: '\xff' is -1 and
      // compares as 0xFFFFFFFF.
      if (c.token == kCcTokCChar || c.token == kCcTokLChar)
        EXPECT_EQ(static_cast<uint32_t>(gCcTokenValue.i), c.elements[0]);
      else
        EXPECT_EQ(Elements(c.token == kCcTokLStr), c.elements);
    }
    // Checked for failed cases too; the order of warnings follows the order of the bytes in the
    // literal.
    EXPECT_EQ(Log(), c.log);
    CcLex_Close();
  }
}

TEST_F(ScriptCcLiteral, RawStrings)
{
  struct Case
  {
    const char* name;
    std::string text;
    int32_t token; // 0: fatal
    std::vector<uint32_t> elements;
    int32_t line; // after the literal
    const char* error;
  };
  // The literal ends at the first parenthesis directly followed by a quote, so "x))" keeps one
  // parenthesis. A backslash before a line end is not a continuation here: both characters stay in
  // the text. Carriage returns are removed.
  const Case kCases[] = {
      {"no escapes", "R\"(a\\nb)\"", kCcTokStr, {'a', '\\', 'n', 'b', 0}, 1, nullptr},
      {"a lone ) stays", "R\"(x)y)\"", kCcTokStr, {'x', ')', 'y', 0}, 1, nullptr},
      {"two ) before the end leave one", "R\"(x))\"", kCcTokStr, {'x', ')', 0}, 1, nullptr},
      {"empty", "R\"()\"", kCcTokStr, {0}, 1, nullptr},
      {"lines counted, CR dropped", "R\"(a\r\nb\\\nc)\"", kCcTokStr, {'a', '\n', 'b', '\\', '\n', 'c', 0}, 3, nullptr},
      {"wide raw decodes UTF-8", "LR\"(\xc3\xa9)\"", kCcTokLStr, {0xE9, 0}, 1, nullptr},
      {"not an opening parenthesis", "R\"x(a)\"", 0, {}, 1, "stray 'R' in program"},
      {"unterminated", "R\"(abc)", 0, {}, 1, "unterminated raw string"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const bool ok = First(c.text);
    EXPECT_EQ(ok, c.token != 0);
    if (ok)
    {
      EXPECT_EQ(gCcToken, c.token);
      EXPECT_EQ(Elements(c.token == kCcTokLStr), c.elements);
      // Read while the input is open, which is why the close comes last.
      EXPECT_EQ(gCcInput->line, c.line);
      EXPECT_TRUE(Log().empty());
    }
    else
    {
      EXPECT_EQ(Log(), std::vector<std::string>{Err(c.error)});
    }
    CcLex_Close();
  }
  // R and LR not followed by a double quote are names.
  EXPECT_TRUE(First("R LR Rx"));
  // These come back as ordinary identifiers, although both are prefixes of raw strings.
  EXPECT_STREQ(CcLex_TokenText(gCcToken, &gCcTokenValue), "R");
  CcLex_NextToken();
  EXPECT_STREQ(CcLex_TokenText(gCcToken, &gCcTokenValue), "LR");
}

// Checks CcLex_TokenText on converted tokens, where the text has to be rebuilt from the value
// since the source spelling is gone.
TEST_F(ScriptCcLiteral, ConstantsPrintBackAsLiterals)
{
  struct Case
  {
    std::string text;
    const char* printed;
  };
  // Control and high values print in octal, apart from the line feed. Narrow ones take three
  // digits, so in "\000x" a following character cannot join the escape. Wide units print in full:
  // 0x263A is octal 23072, and 0x1F600 prints as its two surrogates, 154075 and 157000. A raw
  // string comes back as an ordinary one with its quote escaped.
  const Case kCases[] = {
      {"'a'", "'a'"},
      {"'\\''", "'\\''"},
      {"'\\n'", "'\\n'"},
      {"'\\xff'", "'\\377'"},
      {"L'\\x263A'", "L'\\23072'"},
      {"\"a\\\"b\\\\c\\td\"", "\"a\\\"b\\\\c\\011d\""},
      {"L\"x\\x1F600\"", "L\"x\\154075\\157000\""},
      {"R\"(q\"r)\"", "\"q\\\"r\""},
      {"\"\"", "\"\""},
      {"\"\\0x\"", "\"\\000x\""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    // An ASSERT, since after a fatal error there is no converted token to print.
    ASSERT_TRUE(First(c.text));
    EXPECT_STREQ(CcLex_TokenText(gCcToken, &gCcTokenValue), c.printed);
    CcLex_Close();
  }
}
} // namespace
