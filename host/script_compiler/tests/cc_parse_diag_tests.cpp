// The parser's refusals and warnings: each by its smallest source, and nesting that would
// otherwise run the host's stack out.
#include <string>

#include "host/script_compiler/input/cc_lex.h"
#include "host/script_compiler/parse/cc_parse.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
// Compiles sources held in memory as d.c and checks the result code and the log text. Compile is
// the single way in: it renews the state, stores the source in s_files, runs Cc_AddFile and
// returns the log as one string with a newline after each message. A result of -1 means the source
// was refused, 0 that it compiled, with or without warnings. Rows that expect a message search the
// string for a fragment of it, while an empty string proves that nothing was reported. The keyword
// test compiles nothing and reads the word table directly.
class ScriptCcParseDiag : public CcTest
{
protected:
  // Each source is compiled in a state of its own, as one script build is.
  std::string Compile(const std::string& source, int32_t* result, int32_t warnImplicit = 1)
  {
    // The test framework has already run SetUp once and will run TearDown at the end, so calling
    // them in this order keeps the pairs balanced and leaves a new m_state for each source.
    // Definitions from an earlier source could otherwise clash, as many rows reuse names such as x
    // and f.
    CcTest::TearDown();
    CcTest::SetUp();
    // Must follow SetUp, which replaces m_state; set earlier, the option would go to the state
    // being torn down.
    m_state->warnImplicitFunction = warnImplicit;
    s_files["d.c"] = source;
    *result = Cc_AddFile(m_state, "d.c");
    std::string text;
    // The added newline means that a message ending in a newline of its own shows up with two in a
    // row, which the checks on pointer mismatch and __mode__ look for.
    for (const SCcLogLine& line : TakeLog())
      text += line.text + "\n";
    return text;
  }
};

TEST_F(ScriptCcParseDiag, KeywordCodesFollowTheFixedList)
{
  struct Case
  {
    int32_t code;
    const char* word;
  };
  const Case kCases[] = {
      {kCcKwInt, "int"},       {kCcKwVoid, "void"},         {kCcKwChar, "char"},         {kCcKwIf, "if"},
      {kCcKwElse, "else"},     {kCcKwWhile, "while"},       {kCcKwBreak, "break"},       {kCcKwReturn, "return"},
      {kCcKwFor, "for"},       {kCcKwExtern, "extern"},     {kCcKwStatic, "static"},     {kCcKwUnsigned, "unsigned"},
      {kCcKwDo, "do"},         {kCcKwContinue, "continue"}, {kCcKwConst, "const"},       {kCcKwVolatile, "volatile"},
      {kCcKwLong, "long"},     {kCcKwRegister, "register"}, {kCcKwSigned, "signed"},     {kCcKwAuto, "auto"},
      {kCcKwInline, "inline"}, {kCcKwRestrict, "restrict"}, {kCcKwExtension, "__extension__"},
      {kCcKwStaticAssert, "_Static_assert"},                {kCcKwFloat, "float"},       {kCcKwDouble, "double"},
      {kCcKwBool, "_Bool"},    {kCcKwShort, "short"},       {kCcKwTypedef, "typedef"},   {kCcKwSizeof, "sizeof"},
      {kCcKwAsm, "asm"},       {kCcFirstName, "define"},
  };
  // A code less kCcTokIdent is the index of its word, so the constants and the word list must keep
  // the same order: a word added to only one of them shifts everything after it. The last row,
  // kCcFirstName on define, catches such a shift at the far end.
  for (const Case& c : kCases)
    EXPECT_STREQ(kCcKeywords[c.code - kCcTokIdent], c.word);
}

TEST_F(ScriptCcParseDiag, RefusalsBySmallestSource)
{
  struct Case
  {
    // Scope matters in the label rows: a label declared with __label__ belongs to its block, so a
    // goto after the block does not find x even though x: stands inside, and a goto within the
    // block fails when only the declaration is there. In int x; int x = 2; int x = 3; the first
    // two are valid C, a tentative definition and then a real one, so the refusal comes from the
    // third.
    const char* source;
    // A fragment to be found anywhere in the log, so the file and line in front of it and other
    // messages do not matter.
    const char* message;
  };
  // Many rows sit just past a limit. 4294967296 is 2 to the power 32, one more than 32 bits hold;
  // index 3 in int a[3] follows the last valid index 2; [2 ... 4] in int a[4] starts inside and
  // ends one past 3; a char has 8 bits, so width 9 is too much. Case labels are compared in the
  // type of the switch: for unsigned x, -1 becomes 0xFFFFFFFF and equals the second label. A label
  // 3 after 1 ... 5 is a duplicate because the range already covers it.
  const Case kCases[] = {
      {"int f(void) { return x + 1; }", "error: 'x' undeclared"},
      {"int g(int a); int f(void) { return g(); }", "error: too few arguments to function"},
      {"int g(int a); int f(void) { return g(1, 2); }", "error: too many arguments to function"},
      {"void v;", "error: declaration of void object"},
      {"int f(void) { int g(void) { return 1; } return 0; }", "error: cannot use local functions"},
      {"int f(void) { static int g(void); return 0; }", "error: function without file scope cannot be static"},
      {"_Static_assert(0, \"size\");", "error: \"size\""},
      {"int *p; int f(void) { return +p != 0; }", "error: pointer not accepted for unary plus"},
      {"asm(\"nop\");", "error: inline asm() not supported"},
      {"int f(void) { 3 = 4; return 0; }", "error: lvalue expected"},
      {"int f(void) { return &3 != 0; }", "error: lvalue expected"},
      {"int f(void) { int x; return *x; }", "error: pointer expected"},
      {"int f(void) { int x; return x(); }", "error: function pointer expected"},
      {"int f(void) { int x; return x.y; }", "error: struct or union expected"},
      {"int a[1 + ];", "error: identifier expected"},
      {"int a[4294967296];", "error: constant exceeds 32 bit"},
      {"int n; int a[n];", "error: constant expression expected"},
      {"int f(int n) { int a[n] = {1}; return 0; }", "error: variable length array cannot be initialized"},
      {"int f(double d) { int a[d]; return 0; }", "error: size of array has non-integer type"},
      {"int f(void) { break; }", "error: cannot break"},
      {"int x; struct b { int f : 8; } v = {(int)&x};", "error: initializer element is not computable at load time"},
      {"int f(void) { { __label__ x; goto x; } return 0; }", "error: label 'x' used but not defined"},
      {"int f(void) { { __label__ 3; } return 0; }", "error: label identifier expected"},
      {"int f(void) { { __label__ x; x: ; } goto x; return 0; }", "error: label 'x' used but not defined"},
      {"struct s { int a[]; };", "error: field 'a' has incomplete type"},
      {"union u { int n; int a[]; };", "error: field 'a' has incomplete type"},
      {"struct s { int n; int a[]; int b; };", "error: flexible array member 'a' not at the end of struct"},
      {"struct s { int n; int a[]; }; struct t { int k; struct s m; } w = {1, {2, {3}}};", "error: initialization of flexible array member in a nested context"},
      {"int f(void) { struct s { int n; int a[]; } v = {1, 2}; return v.n; }", "error: non-static initialization of a flexible array member"},
      {"int f(void) { int x __attribute__((cleanup(g))); return 0; }", "error: cleanup argument not a function"},
      {"int g; int f(void) { int x __attribute__((cleanup(g))); return 0; }", "error: cleanup argument not a function"},
      {"void f(void) __attribute__((alias(\"g\"))); void g(void) {}", "error: unsupported forward __alias__ attribute"},
      {"extern int y __attribute__((alias(\"x\"))); int x = 1;", "error: unsupported forward __alias__ attribute"},
      {"extern int y __attribute__((alias(\"nowhere\")));", "error: unsupported forward __alias__ attribute"},
      {"extern int y __attribute__((alias(x)));", "error: alias(\"target\") expected"},
      {"int x = _Generic(1, default: 1, default: 2);", "error: too many 'default'"},
      {"int x = _Generic(1, int: 1, int: 2);", "error: type match twice"},
      {"int x = _Generic(1, char: 1);", "error: type 'int' does not match any association"},
      {"int x = _Generic(1, int: 1 2);", "error: , expected"},
      {"int x = _Generic(1, int: (1);", "error: unexpected end of file"},
      {"struct __attribute__((packed)) s { long long x : 64; };", "error: field width 64 not implemented"},
      {"#pragma pack(1)\nstruct s { unsigned long long x : 64; };", "error: field width 64 not implemented"},
      {"int f(void) { return 0 }", "error: ';' expected (got \"}\")"},
      {"int f(void) { return 0;", "error: unexpected end of file"},
      {"int f(int) { return 0; }", "error: identifier expected"},
      {"int x; int x = 2; int x = 3;", "error: redefinition of 'x'"},
      {"short long s;", "error: invalid type"},
      {"signed unsigned s;", "error: signed and unsigned modifier"},
      {"extern int a[]; int f(void) { return sizeof a; }", "error: sizeof applied to an incomplete type"},
      {"+", "error: declaration expected"},
      {"int f(int x) { switch (x) { case 1: case 1: ; } return 0; }", "error: duplicate case value"},
      {"int f(int x) { switch (x) { case 1 ... 5: case 3: ; } return 0; }", "error: duplicate case value"},
      {"int f(unsigned x) { switch (x) { case -1: case 0xFFFFFFFF: ; } return 0; }", "error: duplicate case value"},
      {"int f(int x) { switch (x) { default: default: ; } return 0; }", "error: too many 'default'"},
      {"int f(void) { case 1: return 0; }", "error: switch expected"},
      {"int f(double d) { switch (d) { } return 0; }", "error: switch quantity not an integer"},
      {"int f(void) { x: x: return 0; }", "error: duplicate label 'x'"},
      {"int f(void) { goto out; return 0; }", "error: label 'out' used but not defined"},
      {"int f(void) { goto 3; }", "error: label identifier expected"},
      {"int f(int p) { goto *p; }", "error: pointer expected"},
      {"void *f(void) { return &&3; }", "error: label identifier expected"},
      {"void *f(void) { return &&nowhere; }", "error: label 'nowhere' used but not defined"},
      {"int a[2] = {1, 2, 3};", "error: index too large"},
      {"struct p { int x, y; } v = {1, 2, 3};", "error: too many field init"},
      {"int f(void) { struct p { int x; } v = {1, 2}; return v.x; }", "error: too many field init"},
      {"_Alignas(3) int x;", "error: alignment must be a positive power of two"},
      {"void *f(void) { return __builtin_return_address(-1); }", "error: __builtin_return_address only takes positive integers"},
      {"int a[2] = {[2] = 1};", "error: invalid index"},
      {"int a[3] = {[3] = 1};", "error: invalid index"},
      {"int a[4] = {[-1] = 1};", "error: invalid index"},
      {"int a[4] = {[2 ... 1] = 1};", "error: invalid index"},
      {"int a[4] = {[2 ... 4] = 1};", "error: invalid index"},
      {"int a[] = 5;", "error: character array initializer must be a literal, optionally enclosed in braces"},
      {"int f(void) { int a[2] = 5; return a[0]; }", "error: character array initializer must be a literal, optionally enclosed in braces"},
      {"struct q { int x; } v = {.x.y = 1};", "error: struct/union type expected"},
      {"struct q { int x; } v = {.x[0] = 1};", "error: array type expected"},
      {"struct q { int x; } v = {. = 1};", "error: field expected"},
      {"struct s { int x; } v = {.y = 1};", "error: field expected"},
      {"struct s { int x; } v = {y: 1};", "error: field expected"},
      {"struct s { int x; } v = {[0] = 1};", "error: array type expected"},
      {"int a[2] = {.x = 1};", "error: struct/union type expected"},
      {"struct s { int a; } v; int f(void) { return (v ?: v).a; }", "error: scalar expected"},
      {"struct s { int a; } v; int c; int f(void) { return (c ? v : 1).a; }", "error: incompatible types in conditional expressions"},
      {"struct s { int a; } v; struct t { int a; } w; int c; int f(void) { return (c ? v : w).a; }", "error: incompatible types in conditional expressions"},
      {"struct s { int a; } v; struct t { int a; } w; int f(void) { return (1 ? v : w).a; }", "error: incompatible types in conditional expressions"},
      {"int a[({ 1; })];", "error: expected constant"},
      {"int f(a) int c; { return 0; }", "error: declaration for parameter 'c' but no such parameter"},
      {"int f(a) int a; int a; { return 0; }", "error: redefinition of parameter 'a'"},
      {"int f(a) static int a; { return 0; }", "error: storage class specified for 'a'"},
      {"int y; int x = y;", "error: initializer element is not constant"},
      {"int x = 1; int x = 2;", "error: redefinition of 'x'"},
      {"int x; char x = 2;", "error: conflicting types for 'x'"},
      {"struct s { int a; }; struct s { int b; };", "error: struct/union/enum already defined"},
      {"struct s; union s u;", "error: redefinition of 's'"},
      {"struct s { int a; } v; int f(void) { return v.b; }", "error: field not found: b"},
      {"struct s { struct t m; };", "error: field 'm' has incomplete type"},
      {"enum e { A, A };", "error: redefinition of enumerator 'A'"},
      {"struct s { int a : -1; };", "error: negative width in bit-field 'a'"},
      {"struct s { int; };", "error: identifier expected"},
      {"struct s { int a : 0; };", "error: zero width for bit-field 'a'"},
      {"struct s { char a : 9; };", "error: width of 'a' exceeds its type"},
      {"struct s { double a : 3; };", "error: bitfields must have scalar type"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.source);
    int32_t result = 0;
    const std::string log = Compile(c.source, &result);
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
  }
}

TEST_F(ScriptCcParseDiag, ImplicitDeclarationsWarnForCapitalisedNamesAlways)
{
  struct Case
  {
    int32_t warnOption;
    const char* source;
    bool warns;
  };
  // The first two rows differ only in the option and the last two only in the first letter, so
  // each effect is tested alone: with the option at 0, foo is silent and Foo still warns.
  const Case kCases[] = {
      {1, "int f(void) { return foo(); }", true},
      {0, "int f(void) { return foo(); }", false},
      {0, "int f(void) { return Foo(); }", true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.source);
    int32_t result = -1;
    const std::string log = Compile(c.source, &result, c.warnOption);
    // Warning or not, the call compiles: an undeclared function is no error here, unlike the
    // undeclared variable x among the refusals.
    EXPECT_EQ(result, 0) << log;
    EXPECT_EQ(log.find("warning: implicit declaration of function") != std::string::npos, c.warns) << log;
  }
}

// Pointers of different targets meet in ?: with a warning (its message keeps a newline of its
// own); the qualifiers of both targets reach the result, so writing through it is flagged.
TEST_F(ScriptCcParseDiag, ConditionalPointersWarnAndMergeQualifiers)
{
  int32_t result = -1;
  std::string log = Compile("int *p; char *q; int c; void *f(void) { return c ? p : q; }", &result);
  EXPECT_EQ(result, 0) << log;
  EXPECT_NE(log.find("warning: pointer type mismatch in conditional expression\n\n"), std::string::npos) << log;
  // A void pointer meets an object pointer without a warning. The cast gives the result a type
  // that can be read through, so the log has no other reason to fill.
  log = Compile("int *p; void *v; int c; int f(void) { return *(int *)(c ? p : v); }", &result);
  EXPECT_EQ(result, 0) << log;
  EXPECT_EQ(log, "");
  // const stands on the target of q alone and the two sources swap the arms, so a result type
  // taken from just one arm would miss the warning in one of them.
  for (const char* source : {"int *p; const int *q; int c; void f(void) { *(c ? p : q) = 1; }",
                             "int *p; const int *q; int c; void f(void) { *(c ? q : p) = 1; }"})
  {
    log = Compile(source, &result);
    EXPECT_NE(log.find("warning: assignment of read-only location"), std::string::npos) << source << "\n" << log;
  }
  // The counterpart without const: the same write is silent, so the warning above comes from the
  // qualifier and not from writing through ?: as such.
  log = Compile("int *p; int *q; int c; void f(void) { *(c ? p : q) = 1; }", &result);
  EXPECT_EQ(result, 0) << log;
  EXPECT_EQ(log, "");
}

// Sources that compile with a warning, or (no warning given) with none at all. An unknown mode
// word's message keeps a newline of its own and the type keeps its width; a qualifier on an
// array typedef reaches the elements, not the typedef itself.
TEST_F(ScriptCcParseDiag, WarningsBySmallestSource)
{
  struct Case
  {
    const char* source;
    const char* warning; // null: the log stays empty
  };
  // The _Static_assert in the mode row checks the width: were t not 4 bytes, the source would be
  // refused with -1. Rows for const come in pairs with opposite outcomes. In int a[const 2] the
  // const belongs to the pointer that the parameter becomes, so a = 0 warns and a[1] = 0 does not;
  // in const A a it belongs to the elements, so the outcomes swap. At file scope, b declared as
  // plain A stays writable although a was declared const A.
  const Case kCases[] = {
      {"int f(void) { { __label__ spare; } return 0; }", "warning: label 'spare' declared but not used"},
      {"int f(void) { { x: } return 0; }", "warning: deprecated use of label at end of compound statement"},
      {"int f(void) { return ({ x: }), 0; }", "warning: deprecated use of label at end of compound statement"},
      {"typedef int t __attribute__((mode(TI))); _Static_assert(sizeof(t) == 4, \"w\");",
       "d.c:1: warning: __mode__(TI) not supported\n\n"},
      {"typedef int A[3]; const A a; void f(void) { a[1] = 2; }", "d.c:1: warning: assignment of read-only location"},
      {"typedef int A[3]; const A a; A b; void f(void) { b[1] = 2; }", nullptr},
      {"int f(int n) { int a[n]; int *p = a; int b[*p]; return sizeof b; }", nullptr},
      // A switch on unsigned long long compares signed: this range runs from 1 down to the
      // most negative value, so it is empty; on unsigned int the same range is not.
      {"int f(unsigned long long x) { switch (x) { case 1 ... 0x8000000000000000ULL: return 1; } return 0; }",
       "d.c:1: warning: empty case range"},
      {"int f(unsigned x) { switch (x) { case 1 ... 0x80000000U: return 1; } return 0; }", nullptr},
      {"void f(int a[const 2]) { a = 0; }", "d.c:1: warning: assignment of read-only location"},
      {"void f(int a[const 2]) { a[1] = 0; }", nullptr},
      {"typedef int A[3]; void f(const A a) { a = 0; }", nullptr},
      {"typedef int A[3]; void f(const A a) { a[0] = 0; }", "d.c:1: warning: assignment of read-only location"},
  };
  for (const Case& c : kCases)
  {
    int32_t result = -1;
    const std::string log = Compile(c.source, &result);
    EXPECT_EQ(result, 0) << c.source << "\n" << log;
    // A null warning demands an empty log, while a given one need only occur in it, so further
    // messages would not fail that row.
    if (c.warning)
      EXPECT_NE(log.find(c.warning), std::string::npos) << c.source << "\n" << log;
    else
      EXPECT_EQ(log, "") << c.source;
  }
}

TEST_F(ScriptCcParseDiag, DeepNestingIsRefusedBeforeTheStackRunsOut)
{
  struct Case
  {
    const char* what;
    std::string source;
  };
  const int32_t n = 100000;
  // Each row nests through a different construct, so a limit on one path cannot stand in for the
  // others. By C's longest-match rule the minus signs pair up as -- tokens, so 100000 of them make
  // 50000 nested prefix operators, still too deep. The parentheses and blocks are closed properly,
  // which leaves depth as the reason to refuse them.
  const Case kCases[] = {
      {"parentheses", "int x = " + std::string(n, '(') + "1" + std::string(n, ')') + ";"},
      {"blocks", "void f(void) " + std::string(n, '{') + std::string(n, '}')},
      {"unary operators", "int x = " + std::string(n, '-') + "1;"},
      {"array suffixes", [n] {
         // std::string can repeat a single character but not the text [1], so a lambda called on
         // the spot builds this source while the table stays const.
         std::string s = "int a";
         for (int32_t i = 0; i < n; ++i)
           s += "[1]";
         return s + ";";
       }()},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    int32_t result = 0;
    const std::string log = Compile(c.source, &result);
    EXPECT_EQ(result, -1);
    // Only the first 400 characters go into the failure output, since a log for sources of this
    // size could be very long.
    EXPECT_NE(log.find("error: nesting too deep"), std::string::npos) << log.substr(0, 400);
  }
  // Real sources stay far inside the limit.
  int32_t result = -1;
  // The same shape as the first row with 50 levels in place of 100000, so only the depth separates
  // success from refusal.
  const std::string log = Compile("int x = " + std::string(50, '(') + "1" + std::string(50, ')') + ";", &result);
  EXPECT_EQ(result, 0) << log;
}
} // namespace
