// The preprocessor through whole compiles of small sources: macro expansion, conditionals,
// includes with their once records, pragmas, built-ins, the define stack across compiles and
// every message. Preprocessed text is compared with white space runs folded to one space.
#include <string>
#include <vector>

#include "host/script_compiler/cc_options.h"
#include "host/script_compiler/input/cc_pp.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
// The text arrives in pieces with an explicit length, so it is appended by count and not as a
// terminated string. The context must be the std::string handed to CcPp_SetOutputSink, and it has
// to live for as long as the sink is installed.
void Collect(void* context, const char* bytes, size_t count)
{
  static_cast<std::string*>(context)->append(bytes, count);
}

// A space is written only when another visible character follows, so white space at either end
// disappears: "\n a \n\t b\n" becomes "a b". Blank lines left behind by directives therefore never
// show up in the expected texts.
std::string Fold(const std::string& text)
{
  std::string out;
  bool space = false;
  for (char c : text)
  {
    if (c == ' ' || c == '\n' || c == '\t')
    {
      // While nothing has been written yet the run is leading white space, and it is forgotten
      // here.
      space = !out.empty();
      continue;
    }
    if (space)
      out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Raw and Run exercise the -E path and leave the text, log and result in members; Compile takes
// the ordinary path and returns the log. They share one m_state, so a test that calls them in
// sequence also checks what a compile leaves behind for the next.
class ScriptCcPp : public CcTest
{
protected:
  void TearDown() override
  {
    // The sink holds a pointer to m_output or to a string local to a test, so it is removed before
    // that memory goes away.
    CcPp_SetOutputSink(nullptr, nullptr);
    CcTest::TearDown();
  }

  /// Preprocesses t.c (-E, -P unless markers are wanted); the raw text, and the log in m_log.
  std::string Raw(const std::string& source, int32_t markerMode = 1)
  {
    // The same file name is overwritten on each call, which is why expected messages and markers
    // can name t.c throughout.
    s_files["t.c"] = source;
    // Collect only appends, so without this the output of the previous compile would be in front
    // of the new one.
    m_output.clear();
    CcPp_SetOutputSink(Collect, &m_output);
    m_state->outputType = kCcOutputPreprocess;
    m_state->preprocOut = nullptr; // the text goes to the sink
    m_state->lineMarkerMode = markerMode;
    m_result = Cc_AddFile(m_state, "t.c");
    // The log is replaced, not extended, so m_log describes the latest Raw or Run only.
    m_log.clear();
    for (const SCcLogLine& line : TakeLog())
      m_log += line.text;
    return m_output;
  }

  // Folding applies to the returned text alone; m_output keeps the raw form for tests that search
  // for exact line breaks.
  std::string Run(const std::string& source) { return Fold(Raw(source)); }

  /// Compiles t.c without -E; the log text.
  std::string Compile(const std::string& source)
  {
    s_files["t.c"] = source;
    // Set on every call because an earlier Raw in the same test leaves the state in preprocess
    // mode.
    m_state->outputType = kCcOutputObject;
    m_result = Cc_AddFile(m_state, "t.c");
    std::string log;
    for (const SCcLogLine& line : TakeLog())
      log += line.text;
    // The log is returned and m_log is left untouched, so after Compile a test must look at the
    // return value.
    return log;
  }

  std::string m_output;
  std::string m_log;
  // 0 after a compile that produced at most warnings, -1 after one that ended in an error.
  int32_t m_result = 0;
};

// One table row: the name labels a failure, and expected is compared after folding, so it must
// contain single spaces and none at the ends.
struct SCase
{
  const char* name;
  const char* source;
  const char* expected;
};

// The rows reuse names such as A, f and cat with different bodies on one m_state. A definition
// surviving from an earlier row would bring a "redefined" warning and fail the empty log check.
TEST_F(ScriptCcPp, MacroExpansion)
{
  // In the standard example the inner f(z) becomes f(2 * (z)) first, with x read as 2 because
  // bodies are expanded at use. The outer call wraps that, giving f(2 * (f(2 * (z)))), and neither
  // produced f is called again. The same rule leaves f(2) in "1 f(2)". In the slash row, S/x
  // prints as "/ /x", since joined slashes would turn the rest of the line into a comment for
  // whoever reads the output.
  static constexpr SCase kCases[] = {
      {"object-like", "#define A 1 + 2\nA A", "1 + 2 1 + 2"},
      {"function-like needs a parenthesis", "#define f(x) [x]\nf f (1) f\n(2)", "f [1] [2]"},
      {"arguments expanded first", "#define A 7\n#define f(x) x\nf(A)", "7"},
      {"no recursion", "#define A A B\n#define B A\nA", "A A"},
      {"painted name stays painted", "#define f(x) x f\nf(1)(2)", "1 f(2)"},
      {"nested parentheses and commas", "#define f(a, b) <a|b>\nf((1, 2), [3])", "<(1, 2)|[3]>"},
      {"empty argument", "#define f(x) [x]\nf()", "[]"},
      {"no parameters", "#define f() ok\nf()", "ok"},
      {"stringize collapses space", "#define s(x) #x\ns(  a   +\n  b  )", "\"a + b\""},
      {"stringize escapes quotes", "#define s(x) #x\ns(a \"b\" c)", "\"a \\\"b\\\" c\""},
      {"stringize escapes backslashes in literals", "#define s(x) #x\ns('\\n')", "\"'\\\\n'\""},
      {"paste names", "#define cat(a, b) a ## b\ncat(x, y) cat(1, 2)", "xy 12"},
      {"paste with empty sides", "#define cat(a, b) [a ## b]\ncat(,) cat(x,) cat(,y)", "[] [x] [y]"},
      {"pasted argument not expanded", "#define A 1\n#define cat(a, b) a ## b\ncat(A, B) cat(A,)", "AB 1"},
      {"paste then rescan", "#define AB done\n#define cat(a, b) a ## b\ncat(A, B)", "done"},
      {"paste makes an operator", "#define cat(a, b) a ## b\ncat(+, =) cat(<, <=)", "+= <<="},
      {"variadic", "#define v(...) f(__VA_ARGS__)\nv() v(1) v(1, 2)", "f() f(1) f(1, 2)"},
      {"named variadic", "#define v(a, rest...) a: rest\nv(1, 2, 3)", "1: 2, 3"},
      {"GNU comma", "#define e(f, ...) p(f , ## __VA_ARGS__)\ne(a) e(a, b, c)", "p(a ) p(a ,b, c)"},
      // gcc keeps the comma before a variadic argument that is present but empty.
      {"GNU comma before an empty argument", "#define e(f, ...) p(f , ## __VA_ARGS__)\ne(a,)", "p(a )"},
      {"dropped comma leaves nothing to paste", "#define e(...) , ## __VA_ARGS__ ## x\ne() e(1)", "x ,1x"},
      {"omitted variadic argument", "#define e(f, ...) [f|__VA_ARGS__]\ne(1)", "[1|]"},
      {"call spans lines", "#define f(x, y) x y\nf(1,\n2)", "1 2"},
      {"name at the end of an expansion takes later arguments", "#define g f\n#define f(x) <x>\ng(3)", "<3>"},
      {"standard example 3 fragment", "#define x 3\n#define f(a) f(x * (a))\n#undef x\n#define x 2\nf(f(z))",
       "f(2 * (f(2 * (z))))"},
      {"redefinition with the same body is silent", "#define A  1  +  2\n#define A 1 + 2\nA", "1 + 2"},
      {"undef", "#define A 1\n#undef A\nA", "A"},
      {"option macro", "X", "X"},
      {"spaces where tokens would join", "#define P +\n#define M -\n+P -M", "+ + - -"},
      {"names apart", "#define E(x) x\nE(a)E(b)", "a b"},
      {"an exponent does not take a sign from a macro", "#define P +\n#define N 1e\nN P 2 N-1 0x1E P", "1e + 2 1e -1 0x1E +"},
      {"a slash never opens a comment", "#define S /\nS/x S*y S/=z", "/ /x / *y / /=z"},
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.source), c.expected);
    EXPECT_EQ(m_result, 0);
    // A correct expansion with a stray warning still fails, so the paste and redefinition rows
    // also prove that those cases are silent.
    EXPECT_EQ(m_log, "");
  }
}

// Most rows put one word behind the condition, so a wrong value shows up as missing or different
// text, and a rejected condition as a log entry.
TEST_F(ScriptCcPp, Conditionals)
{
  // Typing decides several rows. 0xFFFFFFFF is a 32-bit unsigned value, so -1 converts to it and
  // compares equal, while 0x7FFFFFFF + 1 wraps to a negative int. Grouping is pinned by 2 * 7 % 4:
  // from the left it is 14 % 4 = 2, from the right it would be 2 * 3 = 6. Operands that are not
  // evaluated, as in 1 || 1 / 0, have to be parsed but must not report the division.
  static constexpr SCase kCases[] = {
      {"if false", "#if 0\nno\n#endif\nyes", "yes"},
      {"elif chain", "#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif", "b"},
      {"else", "#if 0\na\n#else\nb\n#endif", "b"},
      {"taken branch skips the rest", "#if 1\na\n#elif 1\nb\n#else\nc\n#endif", "a"},
      {"nested in a false branch", "#if 0\n#if 1\na\n#else\nb\n#endif\n#else\nc\n#endif", "c"},
      {"ifdef and ifndef", "#define A\n#ifdef A\na\n#endif\n#ifndef A\nb\n#endif\n#ifndef B\nc\n#endif", "a c"},
      {"defined out of a macro", "#define A\n#define D defined(A) && defined A\n#if D\nok\n#endif", "ok"},
      {"defined forms", "#define A\n#if defined A && defined(A) && !defined(B)\nok\n#endif", "ok"},
      {"undefined name is 0", "#if UNDEFINED\nno\n#else\nyes\n#endif", "yes"},
      {"macro in condition", "#define N 3\n#if N * 2 == 6\nyes\n#endif", "yes"},
      {"32-bit typing", "#if 0xFFFFFFFF == -1\nyes\n#endif", "yes"},
      {"unsigned comparison", "#if -1 > 0u\nyes\n#endif", "yes"},
      {"signed comparison", "#if -1 < 0\nyes\n#endif", "yes"},
      {"long long stays 64-bit", "#if (0x100000000 >> 32) == 1\nyes\n#endif", "yes"},
      {"int wraps at 32 bits", "#if 0x7FFFFFFF + 1 < 0\nyes\n#endif", "yes"},
      {"character constant", "#if 'A' == 65\nyes\n#endif", "yes"},
      {"conditional operator", "#if (1 ? 2 : 3) == 2 && (0 ? 2 : 3) == 3\nyes\n#endif", "yes"},
      {"shifts and bits", "#if ((1 << 4) | 3) == 19 && (~0 & 5) == 5 && (6 ^ 3) == 5\nyes\n#endif", "yes"},
      {"multiplicative operators group left to right", "#if 2 * 7 % 4 == 2 && 8 / 2 * 2 == 8\nyes\n#endif", "yes"},
      {"division and modulo", "#if 7 / 2 == 3 && -7 % 3 == -1\nyes\n#endif", "yes"},
      {"unevaluated operands may divide by zero", "#if (1 || 1 / 0) && !(0 && 1 % 0) && (1 ? 2 : 1 / 0)\nyes\n#endif",
       "yes"},
      {"unchosen arms may divide by zero", "#if (1 ?: 1 / 0) && (0 ? 1 % 0 : 1) && !(0 && (1 / 0 || 1))\nyes\n#endif",
       "yes"},
      {"the one overflowing quotient wraps", "#if ((-9223372036854775807LL - 1) / -1) < 0 && (-2147483647 - 1) / -1 < 0\nyes\n#endif",
       "yes"},
      {"keywords are names and count as 0", "#if int + sizeof == 0\nyes\n#endif", "yes"},
      {"wide character constant", "#if L'a' == 97\nyes\n#endif", "yes"},
      {"unsigned result of a 32-bit type", "#if 0xFFFFFFFFu && 0x80000000 > 0\nyes\n#endif", "yes"},
      {"a value fitting 32 bits after 64-bit arithmetic", "#if (0x1FFFFFFFFLL & 0xFFFFFFFF) == 0xFFFFFFFF\nyes\n#endif",
       "yes"},
      {"skipped text is not scanned", "#if 0\ndon't \" \\ @\n#endif\nok", "ok"},
      {"comment across lines in a skipped branch", "#if 0\n/*\n#else\n*/\n#endif\nok", "ok"},
      {"directive after spaces", "  #  define A 1\nA", "1"},
      {"unknown directive in a false branch", "#if 0\n#foo\n#endif\nok", "ok"},
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.source), c.expected);
    EXPECT_EQ(m_result, 0);
    // The rows with an unevaluated division depend on this check, because the chosen text alone
    // would not reveal an extra message.
    EXPECT_EQ(m_log, "");
  }
}

// The whole log is compared, so a row passes only if its source yields exactly one message, with
// the right severity and line. Input that triggers a follow-up message does not fit this table.
TEST_F(ScriptCcPp, EveryMessage)
{
  struct Case
  {
    const char* source;
    const char* message;
  };
  // The 32-bit limit applies to the final value of a condition: 0x100000000 is one above the
  // unsigned range, and -0x80000001LL is -2147483649, one below the signed range. The division
  // rows mirror the accepted ones in Conditionals: 0 || 1 / 0 needs its right side, 1 || 1 / 0
  // does not. An unclosed #if is reported in two wordings, "missing #endif" when the open branch
  // was taken and "#endif expected" when it was being skipped.
  static constexpr Case kCases[] = {
      {"#define 3", "t.c:1: error: invalid macro name '3'"},
      {"#define defined", "t.c:1: error: invalid macro name 'defined'"},
      {"#define f(a b) a", "t.c:1: error: bad macro parameter list"},
      {"#define f(a,) a", "t.c:1: error: bad macro parameter list"},
      {"#define f(... , a) a", "t.c:1: error: bad macro parameter list"},
      {"#define A ## b", "t.c:1: error: '##' cannot appear at either end of macro"},
      {"#define A b ##", "t.c:1: error: '##' cannot appear at either end of macro"},
      {"#elif 1", "t.c:1: error: #elif without matching #if"},
      {"#if 1\n#else\n#elif 1\n#endif", "t.c:3: error: #elif after #else"},
      {"#else", "t.c:1: error: #else without matching #if"},
      {"#if 1\n#else\n#else\n#endif", "t.c:3: error: #else after #else"},
      {"#endif", "t.c:1: error: #endif without matching #if"},
      {"#ifdef 3\n#endif", "t.c:1: error: invalid argument for '#ifdef'"},
      {"#ifndef \"x\"\n#endif", "t.c:1: error: invalid argument for '#ifndef'"},
      {"#if 0x100000000\n#endif", "t.c:1: error: constant exceeds 32 bit"},
      {"#if 1 / 0\n#endif", "t.c:1: error: division by zero in preprocessor expression"},
      {"#if 0 || 1 / 0\n#endif", "t.c:1: error: division by zero in preprocessor expression"},
      {"#if 1 && 1 % 0\n#endif", "t.c:1: error: division by zero in preprocessor expression"},
      {"#if 0 ? 1 : 1 / 0\n#endif", "t.c:1: error: division by zero in preprocessor expression"},
      {"#if 1 +\n#endif", "t.c:1: error: expression expected"},
      {"#if (1\n#endif", "t.c:1: error: ')' expected"},
      {"#if 1 ? 2\n#endif", "t.c:1: error: ':' expected"},
      {"#if 1 2\n#endif", "t.c:1: error: end of expression expected"},
      {"#if 1.5\n#endif", "t.c:1: error: integer constant expected"},
      {"#if 1 / 0.0\n#endif", "t.c:1: error: integer constant expected"},
      {"#if \"abc\"\n#endif", "t.c:1: error: integer constant expected"},
      {"#if -1ULL\n#endif", "t.c:1: error: constant exceeds 32 bit"},
      {"#if -0x80000001LL\n#endif", "t.c:1: error: constant exceeds 32 bit"},
      {"#if\n#endif", "t.c:1: error: expression expected"},
      {"#if 1 = 2\n#endif", "t.c:1: error: end of expression expected"},
      {"#if ++1\n#endif", "t.c:1: error: lvalue expected"},
      {"#if (1 + (2 * 3)\n#endif", "t.c:1: error: ')' expected"},
      {"#if defined 3\n#endif", "t.c:1: error: identifier expected"},
      {"#if defined(A\n#endif", "t.c:1: error: ')' expected"},
      {"#if 1\nx", "t.c:2: error: missing #endif"},
      {"#if 0\nx", "t.c:2: error: #endif expected"},
      {"#include x.h", "t.c:1: error: '#include' expects \"FILENAME\" or <FILENAME>"},
      {"#include \"none.h\"", "t.c:1: error: include file 'none.h' not found"},
      {"#line x", "t.c:1: error: wrong #line format"},
      {"#line 5 x", "t.c:1: error: wrong #line format"},
      {"#error stop  here", "t.c:1: error: #error stop  here"},
      {"#pragma push_macro(A)", "t.c:1: error: malformed #pragma directive"},
      {"#define f(x) x\nf(1, 2)", "t.c:2: error: macro 'f' used with too many args"},
      {"#define f(x, y) x\nf(1)", "t.c:2: error: macro 'f' used with too few args"},
      {"#define f(x) x\nf(1", "t.c:2: error: ) expected"},
      {"#define s(x) #y\ns(1)", "t.c:2: error: macro parameter after '#' expected"},
      {"#define A 1\n#define A 2", "t.c:2: warning: A redefined"},
      {"#warning careful  now", "t.c:1: warning: #warning careful  now"},
      {"#frob", "t.c:1: warning: Ignoring unknown preprocessing directive #frob"},
      {"#pragma pop_macro(\"A\")", "t.c:1: warning: unbalanced #pragma pop_macro"},
      {"#define cat(a, b) a ## b\ncat(+, /)",
       "t.c:2: warning: pasting \"+\" and \"/\" does not give a valid preprocessing token"},
      {"#define cat(a, b) a ## b\ncat(/, /)",
       "t.c:2: warning: pasting \"/\" and \"/\" does not give a valid preprocessing token"},
      {"#define cat(a, b) a ## b\ncat(/, *)",
       "t.c:2: warning: pasting \"/\" and \"*\" does not give a valid preprocessing token"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.source);
    // The output is ignored here; the call is made for the log it leaves in m_log.
    Raw(c.source);
    // The common prefix and the line end are added here, so the table rows hold only the part that
    // differs.
    EXPECT_EQ(m_log, std::string("(ZorvCC) ") + c.message + "\n");
  }
}

// A condition met in the middle of a declaration or an expression is evaluated by the same
// parser without disturbing what it was reading, and lines after a skipped branch keep their
// numbers.
TEST_F(ScriptCcPp, ConditionsInsideDeclarationsAndExpressions)
{
  const std::string source = "int a[\n"
                             "#if 0xFFFFFFFF == -1 && (1 || 1 / 0)\n"
                             "3\n"
                             "#else\n"
                             "5\n"
                             "#endif\n"
                             "];\n"
                             "int f(int x)\n"
                             "{\n"
                             "  return x * (x +\n"
                             "#if (2 > 1) ? 0 : 1 / 0\n"
                             "  10\n"
                             "#elif 1\n"
                             "  20\n"
                             "#endif\n"
                             "  );\n"
                             "}\n"
                             "_Static_assert(sizeof a == 12, \"size\");\n"
                             "#if 0\n"
                             "one\n"
                             "two\n"
                             "#endif\n"
                             "int g = undeclared;\n";
  // This being the only message shows that the assertion held and that both interrupted constructs
  // were parsed to their end.
  EXPECT_EQ(Compile(source), "(ZorvCC) t.c:23: error: 'undeclared' undeclared\n");
  EXPECT_EQ(Compile("#if 1 / 0\n#endif\nint a[1 / 0];"),
            "(ZorvCC) t.c:1: error: division by zero in preprocessor expression\n");
  // The same division is worded "in constant" once the #if is finished, which shows that the
  // parser has left its preprocessor mode.
  EXPECT_EQ(Compile("#if 1\n#endif\nint a[1 / 0];"), "(ZorvCC) t.c:3: error: division by zero in constant\n");
}

TEST_F(ScriptCcPp, CompileOnlyPragmasAndMessages)
{
  struct Case
  {
    const char* source;
    // The packing expected on top of the stack after the compile; -1 skips the check in rows that
    // end in an error.
    int32_t pack;
    const char* log;
  };
  static constexpr Case kCases[] = {
      {"#pragma pack(2)", 2, ""},
      {"#pragma pack(push, 4)", 4, ""},
      {"#pragma pack(4)\n#pragma pack()", 0, ""},
      {"#pragma pack(push, 8)\n#pragma pack(pop)", 0, ""},
      {"#pragma pack(push, 3)", -1, "(ZorvCC) t.c:1: error: malformed #pragma directive\n"},
      {"#pragma pack(pop)", -1, "(ZorvCC) t.c:1: error: out of pack stack\n"},
      {"#pragma pack(push,1)\n#pragma pack(push,1)\n#pragma pack(push,1)\n#pragma pack(push,1)\n"
       "#pragma pack(push,1)\n#pragma pack(push,1)\n#pragma pack(push,1)\n#pragma pack(push,1)",
       -1, "(ZorvCC) t.c:8: error: out of pack stack\n"},
      {"#pragma comment(option, \"-DX=1\")\n#if X != 1\n#error no\n#endif", 0, ""},
      {"#pragma comment(lib, \"m\")\n#pragma comment(other, \"z\")", 0, ""},
      {"#pragma comment(lib)", -1, "(ZorvCC) t.c:1: error: malformed #pragma directive\n"},
      {"#pragma weird", 0, ""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Compile(c.source), c.log);
    if (c.pack >= 0)
      EXPECT_EQ(*m_state->packStackTop, c.pack);
  }
  // Libraries are collected over all the compiles above: only the well-formed lib row counts,
  // while the unknown comment kind and the lib without a name add nothing.
  ASSERT_EQ(m_state->pragmaLibCount, 1);
  EXPECT_STREQ(m_state->pragmaLibs[0], "m");
  m_state->warnUnsupported = 1;
  EXPECT_EQ(Compile("#pragma weird"), "(ZorvCC) t.c:1: warning: #pragma weird is ignored\n");
  // A warning still lets the compile succeed; an error does not.
  EXPECT_EQ(m_result, 0);
  EXPECT_EQ(Compile("#error x"), "(ZorvCC) t.c:1: error: #error x\n");
  EXPECT_EQ(m_result, -1);
}

TEST_F(ScriptCcPp, PragmasPassThroughUnderE)
{
  EXPECT_EQ(Run("#define A 1\n#pragma pack(A)\nA"), "#pragma pack(A) 1");
  EXPECT_EQ(Run("#pragma once\n#pragma push_macro(\"B\")\nx"), "x");
}

TEST_F(ScriptCcPp, BuiltInMacros)
{
  // Year, month, day, hour, minute, second. The values are static because the callback is a plain
  // function pointer, so its lambda cannot capture.
  static int32_t s_time[6] = {2026, 3, 7, 9, 5, 2};
  // A copy of the current host with only the clock replaced, so file access and the rest go on
  // working. It is static because Cc_SetHost receives its address.
  static SZorvCcHost host = *Cc_GetHost();
  host.localTime = [](void*, int32_t fields[6])
  {
    for (int32_t i = 0; i < 6; ++i)
      fields[i] = s_time[i];
  };
  Cc_SetHost(&host);
  // The second __LINE__ follows an empty line, so it reads 4 and not 3: empty lines count although
  // they produce no text.
  EXPECT_EQ(Run("__COUNTER__ __COUNTER__\n__LINE__\n\n__LINE__ __FILE__ __BASE_FILE__"), "0 1 2 4 \"t.c\" \"t.c\"");
  // Raw is needed because a one-digit day is padded with a space, and Fold would reduce "Mar  7"
  // to one space.
  EXPECT_EQ(Raw("__DATE__ __TIME__"), "\"Mar  7 2026\" \"09:05:02\"\n");
  // The counter starts again with every compile.
  EXPECT_EQ(Run("__COUNTER__"), "0");
  // The number given names the line after the directive, so __LINE__ there reads 100 and not 101.
  EXPECT_EQ(Run("#line 100 \"other.c\"\n__LINE__ __FILE__"), "100 \"other.c\"");
  EXPECT_EQ(Run("# 7 \"x.c\" 2\n__LINE__ __FILE__"), "7 \"x.c\"");
}

// The headers are spread over inc, an ordinary include path, and sys, a system path, so that a
// result shows where the search went.
TEST_F(ScriptCcPp, Includes)
{
  s_files["inc/g.h"] = "#ifndef G_H\n#define G_H\ng\n#endif\n";
  s_files["inc/o.h"] = "#pragma once\no\n";
  // The search for the next n.h resumes after inc, where this file was found, and so reaches
  // sys/n.h. Starting from the beginning would find this same file again.
  s_files["inc/n.h"] = "first\n#include_next <n.h>\n";
  s_files["sys/n.h"] = "second\n";
  s_files["inc/q.h"] = "#include \"r.h\"\n";
  s_files["inc/r.h"] = "r\n";
  s_files["inc/deep.h"] = "#include \"deep.h\"\n";
  s_files["inc/noguard.h"] = "#ifndef NG\n#define NG\n#endif\nafter\n";
  Cc_AddPathList(m_state, &m_state->includePaths, &m_state->includePathCount, "inc");
  Cc_AddPathList(m_state, &m_state->sysIncludePaths, &m_state->sysIncludePathCount, "sys");
  // G.H matches g.h regardless of case, and the guard then keeps the text from appearing a second
  // time.
  EXPECT_EQ(Run("#include \"g.h\"\n#include <g.h>\n#include \"G.H\"\nx"), "g x");
  EXPECT_EQ(Run("#include <o.h>\n#include <o.h>\nx"), "o x");
  EXPECT_EQ(Run("#include <n.h>\n"), "first second");
  EXPECT_EQ(Run("#include <q.h>\n"), "r");
  s_files["C:/abs.h"] = "drive\n";
  s_files["/abs.h"] = "root\n";
  // Paths with a drive or a leading slash are taken as they are and not joined to inc or sys.
  EXPECT_EQ(Run("#include <C:/abs.h>\n#include \"/abs.h\"\n"), "drive root");
  EXPECT_EQ(Run("#define H <r.h>\n#include H\n"), "r");
  // The guard closes before the last line, so that line lies outside it and must come out on both
  // includes.
  EXPECT_EQ(Run("#include <noguard.h>\n#include <noguard.h>\n"), "after after");
  Raw("#include \"deep.h\"\n");
  EXPECT_NE(m_log.find("error: #include recursion too deep"), std::string::npos);
  EXPECT_NE(m_log.find("In file included from t.c:1:\n"), std::string::npos);
  EXPECT_EQ(m_result, -1);
}

// A guarded or once-only header is known from its record and is not opened again.
TEST_F(ScriptCcPp, IncludeOnceNeedsNoSecondOpen)
{
  static int32_t s_opens = 0;
  static SZorvCcHost host = *Cc_GetHost();
  // The original reader is saved before the next statement replaces it; fetched later, it would be
  // the counting function, which would then call itself without end.
  static auto s_read = host.readFile;
  host.readFile = [](void* context, const char* path, void (*append)(void*, const void*, size_t), void* sink)
  {
    // The main source is read through the same function and is left out, so the counter covers
    // headers only.
    if (std::string(path) != "t.c")
      ++s_opens;
    return s_read(context, path, append, sink);
  };
  Cc_SetHost(&host);
  // The comment before the guard and the empty line after it do not spoil the header's
  // include-once status; ordinary text there would.
  s_files["g.h"] = "// a comment first\n#ifndef G_H\n#define G_H\ng\n#endif\n\n";
  s_files["o.h"] = "#pragma once\no\n";
  s_opens = 0;
  // Five includes name two headers, with differing case, so two opens are expected.
  EXPECT_EQ(Run("#include \"g.h\"\n#include \"g.h\"\n#include \"G.h\"\n#include \"o.h\"\n#include \"O.H\"\n"), "g o");
  EXPECT_EQ(s_opens, 2);
  // Forty headers share the 32 buckets of the once records.
  std::string many;
  // With more headers than buckets, at least one bucket holds several records, so a lookup has to
  // tell them apart by name. Each header is included twice: 80 includes, 40 opens.
  for (int32_t i = 0; i < 40; ++i)
  {
    const std::string name = "h" + std::to_string(i) + ".h";
    s_files[name] = "#ifndef H" + std::to_string(i) + "\n#define H" + std::to_string(i) + "\n#endif\n";
    many += "#include \"" + name + "\"\n#include \"" + name + "\"\n";
  }
  s_opens = 0;
  EXPECT_EQ(Run(many), "");
  EXPECT_EQ(s_opens, 40);
  // A guard that is not the first thing in the header does not make it include-once.
  s_files["late.h"] = "late\n#ifndef L_H\n#define L_H\n#endif\n";
  s_opens = 0;
  // The text before the guard must appear on both includes, so the file has to be opened both
  // times.
  EXPECT_EQ(Run("#include \"late.h\"\n#include \"late.h\"\n"), "late late");
  EXPECT_EQ(s_opens, 2);
  // A new compile opens a once-only header again; a guard whose macro is gone does too.
  s_opens = 0;
  // Both headers were already recorded by the first compile of this test, yet two opens are
  // expected: records do not carry over as a reason to skip a file.
  EXPECT_EQ(Run("#include \"o.h\"\n#include \"g.h\"\n"), "o g");
  EXPECT_EQ(s_opens, 2);
}

// Definitions made through options or Cc_DefineSymbol last from compile to compile, while changes
// made by a source are undone when it ends. The order of the calls matters, as a later check
// relies on what an earlier source tried to change.
TEST_F(ScriptCcPp, DefineStackAcrossCompiles)
{
  char d[] = "-DOPT=5";
  char u[] = "-U__ZORVANE__";
  char* words[] = {d, u};
  int32_t count = 2;
  char** vector = words;
  ASSERT_EQ(Cc_ParseArgsChecked(m_state, count, vector, 0), 0);
  // The -U option removes a predefined name, so __ZORVANE__ comes out as an ordinary word.
  EXPECT_EQ(Run("OPT __ZORVANE__ __ZORVCC__ __STDC_VERSION__ __SIZE_TYPE__"), "5 __ZORVANE__ 927 199901L unsigned int");
  // #undef and redefinitions last only as long as their compile.
  EXPECT_EQ(Run("#undef OPT\n#define __ZORVCC__ 1\n#define NEW 1\nOPT __ZORVCC__ NEW"), "OPT 1 1");
  // All three changes of the previous source are undone: OPT is back, __ZORVCC__ has its old value
  // and NEW is gone.
  EXPECT_EQ(Run("OPT __ZORVCC__ NEW"), "5 927 NEW");
  // The oldest definitions (the built-ins) come back too.
  EXPECT_EQ(Run("#undef __LINE__\n__LINE__"), "__LINE__");
  // A separate compile, so __LINE__ is defined again although the source before it removed the
  // name.
  EXPECT_EQ(Run("__LINE__"), "1");
  EXPECT_EQ(Run("#define A 1\n#pragma push_macro(\"A\")\n#undef A\nA\n#pragma pop_macro(\"A\")\nA"), "A 1");
  // Pushing an undefined name records that it was undefined, so the pop removes the definition
  // made in between.
  EXPECT_EQ(Run("#pragma push_macro(\"Z\")\n#define Z 2\nZ\n#pragma pop_macro(\"Z\")\nZ"), "2 Z");
  EXPECT_EQ(Cc_DefineSymbol(m_state, "TWO", "a b"), 0);
  // A null value defines the name as 1, as the expansion of ONE below shows.
  EXPECT_EQ(Cc_DefineSymbol(m_state, "ONE", nullptr), 0);
  EXPECT_EQ(Run("TWO ONE"), "a b 1");
  EXPECT_EQ(Cc_DefineSymbol(m_state, "3", nullptr), -1);
}

TEST_F(ScriptCcPp, MachineDefines)
{
  // A null list defines nothing and still succeeds, even though the count says 3.
  EXPECT_EQ(ZorvCC_AddMachineDefines(m_state, nullptr, 3), 0);
  EXPECT_EQ(Run("_ZORV_PLATFORM_NEW_"), "_ZORV_PLATFORM_NEW_");
  const SZorvCcDefine defines[] = {{"KI_BOARD", ""}, {"KI_PAIR", "a + b"}, {"KI_PLAIN", nullptr}};
  // A count of 0 leaves the platform name undefined too; it appears only together with a list that
  // has entries.
  EXPECT_EQ(ZorvCC_AddMachineDefines(m_state, defines, 0), 0);
  EXPECT_EQ(Run("_ZORV_PLATFORM_NEW_ KI_BOARD"), "_ZORV_PLATFORM_NEW_ KI_BOARD");
  EXPECT_EQ(ZorvCC_AddMachineDefines(m_state, defines, 3), 0);
  EXPECT_EQ(Run("_ZORV_PLATFORM_NEW_ KI_BOARD KI_PAIR KI_PLAIN"), "1 1 a + b 1");
  const SZorvCcDefine bad[] = {{"9lives", "1"}};
  // Messages left from earlier calls are dropped, so the size check below counts the failing call
  // alone.
  TakeLog();
  EXPECT_EQ(ZorvCC_AddMachineDefines(m_state, bad, 1), -1);
  const std::vector<SCcLogLine> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  // The definition comes from no source file, so the message carries <define> in place of a file
  // name and has no line number.
  EXPECT_EQ(log[0].text, "(ZorvCC) <define>: error: invalid macro name '9lives'\n");
}

TEST_F(ScriptCcPp, LineMarkersAndDefineDumps)
{
  s_files["h.h"] = "in\n";
  EXPECT_EQ(Raw("a\n#include \"h.h\"\nb\n\n\nc\n\n\n\n\n\n\n\n\nd\n", 0),
            "# 1 \"t.c\"\na\n# 1 \"h.h\" 1\nin\n# 3 \"t.c\" 2\nb\n\n\nc\n# 15 \"t.c\"\nd\n");
  EXPECT_EQ(Raw("x\n", 2), "#line 1 \"t.c\"\nx\n");
  m_state->defineDumpMode = 3;
  // The dump starts with the predefined macros. The 21 characters compared end inside the version
  // number, after "92".
  EXPECT_EQ(Fold(Raw("#define F(a, b...) a ## b\n#undef F\ny")).substr(0, 21), "#define __ZORVCC__ 92");
  // The search uses m_output because the line breaks, folded away in the returned text, are part
  // of what is checked.
  EXPECT_NE(m_output.find("#define F(a,b...) a##b\n#undef F\ny\n"), std::string::npos);
  // In this mode the definitions are printed but the ordinary text is not, so the y after the
  // directive must be absent.
  m_state->defineDumpMode = 7;
  const std::string dump = Raw("#define G(...) __VA_ARGS__\ny");
  EXPECT_NE(dump.find("#define G(...) __VA_ARGS__\n"), std::string::npos);
  EXPECT_EQ(dump.find("\ny"), std::string::npos);
}

// Every allocation of a small compile failing in turn ends in "memory full" and -1, never a
// crash or a leak (the sanitizer build checks the leaks).
TEST_F(ScriptCcPp, AllocationFailuresEndTheCompile)
{
  // Short, but it passes through a definition, stringizing, a condition and a macro call, so
  // failures strike at different stages.
  const std::string source = "#define f(x) #x x\n#if 1\nf(a b)\n#endif\n";
  bool succeeded = false;
  // The n-th allocation fails in each round. Once n exceeds the number a compile makes, nothing
  // fails and the loop ends. All rounds use the same m_state, so it must stay usable after a
  // failed compile.
  for (int32_t n = 1; n < 400 && !succeeded; ++n)
  {
    SCOPED_TRACE(n);
    s_files["t.c"] = source;
    m_state->outputType = kCcOutputPreprocess;
    std::string out;
    CcPp_SetOutputSink(Collect, &out);
    FailAllocation(n);
    const int32_t result = Cc_AddFile(m_state, "t.c");
    // Switched off before the log is collected, so that the failure can hit only allocations made
    // during Cc_AddFile.
    FailAllocation(0);
    std::string log;
    for (const SCcLogLine& line : TakeLog())
      log += line.text;
    succeeded = result == 0;
    if (succeeded)
      EXPECT_EQ(log, "");
    else
      EXPECT_NE(log.find("memory full"), std::string::npos);
  }
  // Without this, a loop that used up its 399 rounds without one complete compile would pass.
  EXPECT_TRUE(succeeded);
}

// Doubling macros would ask for gigabytes; the expansion stops at the buffer cap instead.
TEST_F(ScriptCcPp, RunawayExpansionStops)
{
  // D30 to D1 each double their argument and D0 doubles it once more, so D30(a) asks for 2^31
  // copies of a.
  std::string source = "#define D0(x) x x\n";
  for (int32_t i = 1; i <= 30; ++i)
    source += "#define D" + std::to_string(i) + "(x) D" + std::to_string(i - 1) + "(x x)\n";
  source += "D30(a)\n";
  // A lower limit keeps the test quick; the path to the error is the same as at the default.
  CcPp_SetExpansionLimit(1 << 16);
  Raw(source);
  // The limit is set without reference to m_state, so it would stay in force for later tests; 0
  // brings back the default.
  CcPp_SetExpansionLimit(0);
  EXPECT_NE(m_log.find("error: memory full (realloc)"), std::string::npos);
  EXPECT_EQ(m_result, -1);
}
} // namespace
