// The scanner: token codes and texts, continuations, comments, numbers, quoted literals, the end
// of input, fixed keyword codes and every fatal message of the scanner.
#include <cstring>
#include <string>
#include <vector>

#include "host/script_compiler/input/cc_lex.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
// Deleting the state at tear-down closes every input left open by a fatal error.
class ScriptCcLexer : public CcTest
{
protected:
  // Every token of the text as "code:text", or the fatal message as "fatal: ...".
  std::vector<std::string> Scan(const std::string& text, int32_t flags = 0)
  {
    // Tokens read before a fatal error stay in the list, so an expectation can show how far the
    // scan came, as in "1173:a" followed by "fatal: ...".
    std::vector<std::string> tokens;
    gCcParseFlags = flags;
    CcLex_OpenText("t.c", text.data(), text.size());
    try
    {
      // The bound ends the test with a wrong list, instead of a hang, should the scanner stop
      // reaching the end of input.
      for (int32_t guard = 0; guard < 1000; ++guard)
      {
        CcLex_NextToken();
        if (gCcToken == kCcTokEof)
          break;
        // With kCcParseSpaces set the space is wanted and kept, so those cases list 32 explicitly.
        if (gCcToken == ' ' && !(flags & kCcParseSpaces))
          continue; // comments come back as one space
        // The text is copied into a std::string at once, before the next token can change
        // gCcTokenValue.
        tokens.push_back(std::to_string(gCcToken) + ":" + CcLex_TokenText(gCcToken, &gCcTokenValue));
      }
    }
    catch (const SCcFatal&)
    {
      // The fatal message is the last line logged before the throw; warnings ahead of it are
      // dropped here.
      const std::vector<SCcLogLine> log = TakeLog();
      tokens.push_back("fatal: " + (log.empty() ? std::string() : log.back().text));
    }
    CcLex_Close();
    return tokens;
  }
};

// Builds an expected entry in the form Scan produces: Op(0x9C, "<") gives "156:<", the code in
// decimal.
std::string Op(int32_t code, const char* text)
{
  return std::to_string(code) + ":" + text;
}

// Each case scans in a new state, which makes name codes predictable: keywords start at 256, the
// predefined macro names take 1160 to 1172, and the first new name of a text gets 1173. Adding a
// keyword or a predefined name shifts these numbers.
TEST_F(ScriptCcLexer, TokensAndTheirTexts)
{
  struct Case
  {
    const char* name;
    std::string text;
    int32_t flags;
    std::vector<std::string> tokens;
  };
  // Two rules are easy to misread. "<<<" gives "<<" and then "<", since the longest operator is
  // taken first. "0x1e+1" is a single number token, because a sign after an e continues it even in
  // hex, while "1+2" falls into three tokens.
  const Case kCases[] = {
      {"comparisons are condition bytes",
       "< > <= >= == !=",
       0,
       {Op(0x9C, "<"), Op(0x9F, ">"), Op(0x9E, "<="), Op(0x9D, ">="), Op(0x94, "=="), Op(0x95, "!=")}},
      {"longest match first",
       "<<= >>= << >> <<<",
       0,
       {Op(0x81, "<<="), Op(0x82, ">>="), Op(1, "<<"), Op(2, ">>"), Op(1, "<<"), Op(0x9C, "<")}},
      {"compound assignments",
       "+= -= *= /= %= &= ^= |=",
       0,
       {Op(0xAB, "+="), Op(0xAD, "-="), Op(0xAA, "*="), Op(0xAF, "/="), Op(0xA5, "%="), Op(0xA6, "&="), Op(0xDE, "^="),
        Op(0xFC, "|=")}},
      {"two-byte operators",
       "&& || ++ -- -> ## #",
       0,
       {Op(0xA0, "&&"), Op(0xA1, "||"), Op(0xA4, "++"), Op(0xA2, "--"), Op(0xC7, "->"), Op(0xCA, "##"), Op(35, "#")}},
      {"single characters",
       "!%&()*+,-:;=?@[]^{|}~$",
       0,
       {Op(33, "!"), Op(37, "%"),  Op(38, "&"),  Op(40, "("),  Op(41, ")"),  Op(42, "*"), Op(43, "+"), Op(44, ","),
        Op(45, "-"), Op(58, ":"),  Op(59, ";"),  Op(61, "="),  Op(63, "?"),  Op(64, "@"), Op(91, "["), Op(93, "]"),
        Op(94, "^"), Op(123, "{"), Op(124, "|"), Op(125, "}"), Op(126, "~"), Op(36, "$")}},
      {"dots", "... .. . .5", 0, {Op(0xC8, "..."), Op(46, "."), Op(46, "."), Op(46, "."), Op(0xBE, ".5")}},
      {"pp-numbers take exponent signs",
       "1e+5 0x1p-3 1.2.3e 0x1e+1 12ab_c 1+2",
       0,
       {Op(0xBE, "1e+5"), Op(0xBE, "0x1p-3"), Op(0xBE, "1.2.3e"), Op(0xBE, "0x1e+1"), Op(0xBE, "12ab_c"), Op(0xBE, "1"),
        Op(43, "+"), Op(0xBE, "2")}},
      {"quoted literals keep their text",
       "'a' \"b\\\"c\" L'x' L\"y\" '\\''",
       0,
       {Op(0xBF, "'a'"), Op(0xBF, "\"b\\\"c\""), Op(0xBF, "L'x'"), Op(0xBF, "L\"y\""), Op(0xBF, "'\\''")}},
      {"a name split by continuations", "ab\\\ncd\\\r\n\\\nef", 0, {"1173:abcdef"}},
      {"keywords have fixed codes",
       "int __asm__ define __LINE__ push pop L R",
       0,
       {"256:int", "316:__asm__", "317:define", "330:__LINE__", "642:push", "645:pop", "1173:L", "1174:R"}},
      // The thirteen predefined macro names are the first names after the keywords.
      {"predefined names come first", "__ZORVCC__ __WINT_TYPE__", 0, {"1160:__ZORVCC__", "1172:__WINT_TYPE__"}},
      {"a name keeps its code", "zz yy zz", 0, {"1173:zz", "1174:yy", "1173:zz"}},
      {"comments are skipped", "a/*x\ny*/b//c\\\nd\ne", 0, {"1173:a", "1174:b", "1175:e"}},
      {"division after a slash", "a/b /= c", 0, {"1173:a", Op(47, "/"), "1174:b", Op(0xAF, "/="), "1175:c"}},
      {"spaces and line ends on request",
       "a \tb\n",
       kCcParseSpaces | kCcParseLinefeed,
       {"1173:a", Op(32, " "), Op(9, "\t"), "1174:b", Op(10, "\n"), Op(10, "\n")}},
      {"end of input gives its line end once", "a", kCcParseLinefeed, {"1173:a", Op(10, "\n")}},
      {"other white space is skipped", "\v\f\r a", kCcParseSpaces, {Op(32, " "), "1173:a"}},
      {"stray backslash accepted on request", "a \\ b", kCcParseAcceptStrays, {"1173:a", Op(92, "\\"), "1174:b"}},
      {"a continuation at the very end", "a\\\n", 0, {"1173:a"}},
      {"high bytes are identifier bytes", "\xc3\xa9t\xc3\xa9", 0, {"1173:\xc3\xa9t\xc3\xa9"}},
      {"dollars when enabled", "a$b", 0, {"1173:a", Op(36, "$"), "1174:b"}},
      {"unrecognized character", "a`", 0, {"1173:a", "fatal: (ZorvCC) t.c: error: unrecognized character \\x60\n"}},
      {"NUL byte", std::string("a\0", 2), 0, {"1173:a", "fatal: (ZorvCC) t.c: error: unrecognized character \\x00\n"}},
      {"stray backslash", "a \\ b", 0, {"1173:a", "fatal: (ZorvCC) t.c: error: stray '\\' in program\n"}},
      {"unterminated comment",
       "a /* x",
       0,
       {"1173:a", "fatal: (ZorvCC) t.c: error: unexpected end of file in comment\n"}},
      {"unterminated string", "\"abc", 0, {"fatal: (ZorvCC) t.c: error: missing terminating \" character\n"}},
      {"unterminated char after an escape",
       "'\\",
       0,
       {"fatal: (ZorvCC) t.c: error: missing terminating ' character\n"}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Names are numbered in order of first appearance, so a state kept from the previous case
    // would give "a" a code other than 1173.
    Cc_DeleteState(m_state);
    m_state = Cc_NewState();
    ASSERT_NE(m_state, nullptr);
    // Empties the log, so that a fatal text found by Scan belongs to this case.
    TakeLog();
    EXPECT_EQ(Scan(c.text, c.flags), c.tokens);
  }
  // This runs in the state of the last table case, which failed before it made a name, so a$b
  // still gets the first free code. A new last case containing a name would change the 1173.
  m_state->dollarsInIdentifiers = 1;
  EXPECT_EQ(Scan("a$b"), (std::vector<std::string>{"1173:a$b"}));
}

TEST_F(ScriptCcLexer, LinesAreCountedThroughContinuationsCommentsAndLiterals)
{
  const char* text = "a\\\n/*\n\n*/\"x\ny\"\r\nb\\\r\nc";
  CcLex_OpenText("t.c", text, std::strlen(text));
  for (CcLex_NextToken(); gCcToken != kCcTokEof; CcLex_NextToken())
  {
  }
  // The input is still open at the end-of-input token; after a close, gCcInput would no longer
  // point to it.
  EXPECT_EQ(gCcInput->line, 7);
}

TEST_F(ScriptCcLexer, MissingEndifAtTheEndOfInput)
{
  // The check for open conditionals is tested with preprocessing on, and the message carries no
  // line number because errorJumpArmed is not set here.
  gCcParseFlags = kCcParsePreprocess;
  CcLex_OpenText("t.c", "x", 1);
  ++m_state->ifStackTop; // a conditional opened inside this input
  // The first call returns x normally; the second one meets the end of input and throws.
  CcLex_NextToken();
  EXPECT_THROW(CcLex_NextToken(), SCcFatal);
  const std::vector<SCcLogLine> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "(ZorvCC) t.c: error: missing #endif\n");
  // Takes back the entry pushed by hand, so tear-down finds the conditional stack empty.
  m_state->ifStackTop = m_state->ifStack;
}

TEST_F(ScriptCcLexer, TokenTextOfEveryKind)
{
  struct Case
  {
    int32_t token;
    int64_t value;
    const char* text;
  };
  // Integer constants print their low 32 bits as unsigned: -1 gives 4294967295 and 0x100000005
  // gives 5. Codes without a spelling print as two hex digits, such as 0xCB as "<cb>". Code 256 +
  // 903 is the last keyword, just below the predefined names at 1160, and a code beyond the known
  // names gives an empty text.
  static constexpr Case kCases[] = {
      {kCcTokEof, 0, "<eof>"},
      {kCcTokCFloat, 0, "<float>"},
      {kCcTokCDouble, 0, "<double>"},
      {kCcTokCLDouble, 0, "<long double>"},
      {kCcTokLineNum, 0, "<linenumber>"},
      {kCcTokCInt, -1, "4294967295"},
      {kCcTokCULLong, 0x100000005, "5"},
      {kCcTokCLong, 7, "7"},
      {kCcTokTwoDots, 0, ".."},
      {0xCB, 0, "<cb>"},
      {127, 0, "<7f>"},
      {kCcTokAnonymous + 12, 0, "L.12"},
      {256 + 903, 0, "subps"},
      {99999, 0, ""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    SCcConstValue value{};
    value.i = c.value;
    EXPECT_STREQ(CcLex_TokenText(c.token, &value), c.text);
  }
}

TEST_F(ScriptCcLexer, KeywordListHasNoDuplicates)
{
  // A repeated word would leave a later code unreachable.
  for (int32_t i = 0; i < kCcKeywordCount; ++i)
  {
    // The lookup goes by spelling, so a word listed twice would return one identifier for both
    // indexes and the comparison below would fail for one of them.
    const SCcIdent* ident = CcLex_FindIdent(kCcKeywords[i], static_cast<int32_t>(std::strlen(kCcKeywords[i])));
    EXPECT_EQ(ident->token, kCcTokIdent + i) << kCcKeywords[i];
  }
}

TEST_F(ScriptCcLexer, FilesOpenThroughTheHost)
{
  s_files["dir\\a.c"] = "x y";
  // The entry exists on purpose: the -1 expected for "-" then comes from refusing the name and not
  // from a file that is absent.
  s_files["-"] = "stdin text";
  struct Case
  {
    const char* path;
    int32_t verbosity;
    int32_t result;
    std::vector<std::string> log;
  };
  // Verbosity 2 reports files that open, and 3 adds an "nf" line for those that do not. The log
  // keeps the path as given, while the input's fileName has forward slashes.
  const Case kCases[] = {
      {"dir\\a.c", 0, 0, {}},
      {"dir\\a.c", 2, 0, {"(ZorvCC) -> dir\\a.c\n"}},
      {"dir\\a.c", 3, 0, {"(ZorvCC) -> dir\\a.c\n"}},
      {"missing.c", 2, -1, {}},
      {"missing.c", 3, -1, {"(ZorvCC) nf missing.c\n"}},
      {"-", 0, -1, {}}, // standard input would block the host: never read
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(std::string(c.path) + " -v" + std::to_string(c.verbosity));
    m_state->verbosity = c.verbosity;
    TakeLog();
    EXPECT_EQ(CcLex_OpenFile(c.path), c.result);
    std::vector<std::string> log;
    for (const SCcLogLine& line : TakeLog())
      log.push_back(line.text);
    EXPECT_EQ(log, c.log);
    if (c.result == 0)
    {
      ASSERT_NE(gCcInput, nullptr);
      EXPECT_STREQ(gCcInput->fileName, "dir/a.c");
      CcLex_NextToken();
      EXPECT_STREQ(CcLex_TokenText(gCcToken, &gCcTokenValue), "x");
      CcLex_Close();
    }
    // Holds on both paths: a failed open must leave no input behind, and a close must restore the
    // null from before.
    EXPECT_EQ(gCcInput, nullptr);
  }
  // The listing is indented by the include depth.
  m_state->verbosity = 3;
  // A dummy is enough since just the depth matters. Two entries put two extra spaces after "nf ",
  // compared with "nf missing.c" above.
  SCcInputFile outer{};
  *m_state->includeStackTop++ = &outer;
  *m_state->includeStackTop++ = &outer;
  TakeLog();
  EXPECT_EQ(CcLex_OpenFile("nope.h"), -1);
  const std::vector<SCcLogLine> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "(ZorvCC) nf   nope.h\n");
  // The stack holds pointers to a local variable, so it is emptied before that variable goes out
  // of scope.
  m_state->includeStackTop = m_state->includeStack;
}

TEST_F(ScriptCcLexer, SkipAndExpect)
{
  // With this set, messages carry the line, giving "t.c:1:" where the other tests of this file see
  // "t.c:".
  m_state->errorJumpArmed = 1;
  CcLex_OpenText("t.c", "( \"s\" ;", 7);
  CcLex_NextToken();
  CcLex_Skip('(');
  EXPECT_EQ(gCcToken, kCcTokStr); // read converted
  TakeLog();
  // The failed Skip leaves the string as the current token. Its text already includes quotes,
  // hence the doubled quotes in the expected message.
  EXPECT_THROW(CcLex_Skip(')'), SCcFatal);
  EXPECT_THROW(CcLex_Expect("identifier"), SCcFatal);
  std::vector<std::string> log;
  for (const SCcLogLine& line : TakeLog())
    log.push_back(line.text);
  EXPECT_EQ(log, (std::vector<std::string>{"(ZorvCC) t.c:1: error: ')' expected (got \"\"s\"\")\n",
                                           "(ZorvCC) t.c:1: error: identifier expected\n"}));
  // Skip turned on conversion to read the string, and that must not remain in the flags for later
  // tokens.
  EXPECT_EQ(gCcParseFlags, 0);
}
} // namespace
