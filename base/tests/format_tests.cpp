/*
 * Exercises the formatting engine through its buffer, string and checked-argument forms. Cases on
 * which the C library can be the judge go through ExpectLikeSnprintf, which runs snprintf beside
 * the engine and compares both text and returned length. The rest carry literal expectations,
 * since they cover UTF-16 output, truncation, refused formats and argument arrays. The tests share
 * no state and can run in any order; most are tables, with a trace that names the failing row.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
using namespace std::string_view_literals;

// Formats with both the C library and our engine and expects the same text and result.
template<typename... A> void ExpectLikeSnprintf(const char* fmt, A... args)
{
  SCOPED_TRACE(fmt);
  // The longest text here is %.1100f of DBL_MAX: 309 digits, a point and 1100 decimals make 1410
  // characters. Nothing is cut at 2048, so the string comparison covers the whole output.
  char want[2048];
  char got[2048];
  const int wantLength = std::snprintf(want, sizeof(want), fmt, args...);
  const int gotLength = Fmt_Format(got, sizeof(got), fmt, args...);
  EXPECT_EQ(gotLength, wantLength);
  EXPECT_STREQ(got, want);
}

// Passes an int to each conversion, so the hh and h rows also show that the engine narrows the
// promoted argument itself: 300 through %hhd prints 44, and 70000 through %hd prints 4464.
TEST(Format, IntegersMatchTheCLibrary)
{
  struct Case
  {
    const char* fmt;
    int value;
  };
  // Several rows pin rules about flags that meet. A plus beats a space, and a precision switches
  // off zero padding, so %08.3d of -7 gives four spaces and -007. Zero with precision 0 prints no
  // digits, except that # with o still forces a single 0.
  const Case kCases[] = {
      {"%d", 0},       {"%d", -2147483647 - 1},
      {"%i", 42},      {"[%5d]", -42},
      {"[%-5d]", 42},  {"[%05d]", -42},
      {"%+d", 7},      {"% d", 7},
      {"%+ d", 7},     {"%.3d", 7},
      {"[%.0d]", 0},   {"[%5.0d]", 0},
      {"%08.3d", -7},  {"%u", -1},
      {"%x", 255},     {"%X", 0xBEEF},
      {"%#x", 255},    {"%#X", 0},
      {"%#o", 8},      {"%#o", 0},
      {"[%#.0o]", 0},  {"%#.3o", 8},
      {"%o", 511},     {"%hhd", 300},
      {"%hhu", -1},    {"%hd", 70000},
      {"%hu", -1},     {"%hx", 0x12345},
      {"%#010x", 255}, {"[%-#8x]", 255},
      {"%c", 'A'},     {"[%-3c]", 'z'},
      {"[%3c]", 'z'},  {"%c", 0xE9},
      {"%%%d%%", 5},
  };
  for (const Case& c : kCases)
    ExpectLikeSnprintf(c.fmt, c.value);
}

TEST(Format, WideIntegersMatchTheCLibrary)
{
  // The value is always passed as a long long, so the l, z, j and t rows count on those types
  // being 64 bits wide as well.
  struct Case
  {
    const char* fmt;
    long long value;
  };
  const Case kCases[] = {
      {"%lld", -9223372036854775807LL - 1},
      {"%llu", -1},
      {"%llX", 0x123456789ABCDEFLL},
      {"%016llX", 0xABCDLL},
      {"%016llX", -1},
      {"%ld", 1LL << 40},
      {"%lx", -2},
      {"%zu", 1LL << 50},
      {"%zd", -5},
      {"%jd", -6},
      {"%td", -7},
      {"%+.20lld", 12345},
  };
  for (const Case& c : kCases)
    ExpectLikeSnprintf(c.fmt, c.value);
}

// Crosses each format with each value, so a new entry in either list is tested against the whole
// of the other.
TEST(Format, FloatsMatchTheCLibrary)
{
  const char* kFormats[] = {"%f",      "%.2f",     "%.0f",  "%#.0f", "%e",     "%.3e",   "%+.3e",    "%E",
                            "%g",      "%.10g",    "%#g",   "%G",    "%F",     "% f",    "[%12.4f]", "[%-12.2f]",
                            "%012.3f", "%+012.1e", "%.17g", "%lf",   "%.300f", "%.1100f"};
  // The values sit where digit generation is hardest: negative zero must keep its sign, 2.5 and
  // 0.125 are exact ties for some precisions, and 4.9e-324 is the smallest subnormal. Infinities
  // and NaN must be padded with spaces even under the 0 flag.
  const double kValues[] = {0.0,         -0.0,  1.5,     -2.25,   0.1,     1e-5,     2.5,      0.125,     1.0 / 3,
                            123456789.0, 1e300, -1e-300, DBL_MAX, DBL_MIN, 4.9e-324, INFINITY, -INFINITY, NAN};
  for (const char* fmt : kFormats)
  {
    for (double v : kValues)
    {
      SCOPED_TRACE(v);
      ExpectLikeSnprintf(fmt, v);
    }
  }
}

TEST(Format, TextPointersAndStarsMatchTheCLibrary)
{
  ExpectLikeSnprintf("[%s]", "abc");
  ExpectLikeSnprintf("[%6s][%-6s]", "abc", "abc");
  ExpectLikeSnprintf("[%.2s]", "abc");
  // The C standard fixes neither the text for a null %s nor the form of %p, so the null and
  // pointer lines hold the engine to whatever the C library of the build prints.
  ExpectLikeSnprintf("[%s]", static_cast<const char*>(nullptr));
  ExpectLikeSnprintf("[%10s]", static_cast<const char*>(nullptr));
  ExpectLikeSnprintf("[%.3s]", static_cast<const char*>(nullptr));
  ExpectLikeSnprintf("[%*d]", 6, 42);
  // A negative star width means left-justify, so -6 gives 42 followed by four spaces. A negative
  // star precision counts as none given, so the %.*f line with -1 falls back to six decimals.
  ExpectLikeSnprintf("[%*d]", -6, 42);
  ExpectLikeSnprintf("[%.*f]", 3, 3.14159);
  ExpectLikeSnprintf("[%.*f]", -1, 3.14159);
  ExpectLikeSnprintf("[%*.*s]", 8, 2, "abcdef");
  ExpectLikeSnprintf("%p", static_cast<void*>(nullptr));
  ExpectLikeSnprintf("[%12p]", static_cast<void*>(nullptr));
  ExpectLikeSnprintf("%p", reinterpret_cast<void*>(0x7ffd1234));
  ExpectLikeSnprintf("[%-20p]", reinterpret_cast<void*>(0xdeadbeef));
  ExpectLikeSnprintf("[%+p][% p][%020p][%.8p]", reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0x1234),
                     reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0x1234));
  ExpectLikeSnprintf("[%08p]", static_cast<void*>(nullptr));
  ExpectLikeSnprintf("%s=%d (%.2f%%) %c", "ratio", 3, 97.5, '!');

  // A precision lets %s read an array without a NUL.
  const char unterminated[3] = {'x', 'y', 'z'};
  char out[8];
  EXPECT_EQ(Fmt_Format(out, sizeof(out), "%.3s", unterminated), 3);
  EXPECT_STREQ(out, "xyz");
}

// Narrow text is decoded and wide text copied into UTF-16 output, with width and precision counted
// in 16-bit units. U+1F600 takes two units, so width 4 adds two spaces, and precision 2 after an
// "a" has room for only half the pair and drops it whole.
TEST(Format, UnicodeTextAcrossForms)
{
  struct Case
  {
    const char* name;
    std::u16string_view fmt;
    const char* narrow;
    const char16_t* wide;
    std::u16string_view want;
  };
  const char* kBadUtf8 = "a\xC0\x80z";
  const Case kCases[] = {
      {"UTF-8 argument converted", u"<%s>", "\xC3\xA9\xF0\x9F\x98\x80", nullptr, u"<\u00E9\xD83D\xDE00>"},
      {"UTF-16 argument copied", u"<%ls>", nullptr, u"\u00E9\xD83D\xDE00", u"<\u00E9\xD83D\xDE00>"},
      {"width counts units", u"[%4s]", "\xF0\x9F\x98\x80", nullptr, u"[  \xD83D\xDE00]"},
      {"precision never splits a pair", u"[%.2s]", "a\xF0\x9F\x98\x80", nullptr, u"[a]"},
      {"invalid UTF-8 replaced", u"%s", kBadUtf8, nullptr, u"a\uFFFD\uFFFDz"},
      {"null text", u"%s", nullptr, nullptr, u"(null)"},
      {"literal units kept", u"\u00E9 %%", nullptr, nullptr, u"\u00E9 %"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    char16_t out[64];
    const std::u16string fmt(c.fmt);
    // The argument's type must agree with the conversion, because a variadic call cannot check it.
    // Rows with %ls therefore pass the wide pointer and the others the narrow one, which is null
    // and unread in the row without a conversion.
    const int n = c.fmt.find(u"%ls") != std::u16string_view::npos ? Fmt_FormatW(out, 64, fmt.c_str(), c.wide)
                                                                  : Fmt_FormatW(out, 64, fmt.c_str(), c.narrow);
    EXPECT_EQ(std::u16string_view(out), c.want);
    EXPECT_EQ(n, static_cast<int>(c.want.size()));
  }
}

TEST(Format, CharactersAndWideTextInEachForm)
{
  EXPECT_EQ(Fmt_StringW(u"%c%c", 'A', 0x1F600), u"A\xD83D\xDE00");
  EXPECT_EQ(Fmt_StringW(u"%lc", 0xD800), u"\uFFFD"); // a surrogate is no character
  EXPECT_EQ(Fmt_String("%lc", 0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(Fmt_String("<%ls>", u"\u00E9"), "<\xC3\xA9>");
  EXPECT_EQ(Fmt_String("%ls", u"a\xD800z"), "a\xEF\xBF\xBDz"); // lone surrogate replaced
  EXPECT_EQ(Fmt_String("[%.1ls]", u"\u00E9"), "[]");           // 2 bytes do not fit in 1
  EXPECT_EQ(Fmt_String("[%3ls]", u"\u00E9"), "[ \xC3\xA9]");   // width in bytes
  EXPECT_EQ(Fmt_StringW(u"%d|%016llX|%.2f|%u", -3, 0xABCDULL, 2.345, 7u), u"-3|000000000000ABCD|2.35|7");
}

// The return value is the length of the full text, not of what was stored, so a caller can detect
// a cut or measure first. The '#' fill is a guard: the unit just past the given capacity must
// still hold it after the call.
TEST(Format, NeverWritesPastTheBuffer)
{
  char buf[16];
  std::memset(buf, '#', sizeof(buf));
  EXPECT_EQ(Fmt_Format(buf, 5, "hello %s", "world"), 11);
  EXPECT_STREQ(buf, "hell");
  EXPECT_EQ(buf[5], '#');

  std::memset(buf, '#', sizeof(buf));
  // The width runs far past the buffer: seven spaces and the NUL are stored, while the count still
  // reaches 100000.
  EXPECT_EQ(Fmt_Format(buf, 8, "%100000d", 1), 100000);
  EXPECT_EQ(std::string(buf), "       ");
  EXPECT_EQ(buf[8], '#');

  // A null buffer with capacity 0 only measures: "abc-12" is 6 characters.
  EXPECT_EQ(Fmt_Format(nullptr, 0, "%s-%d", "abc", 12), 6);
  std::memset(buf, '#', sizeof(buf));
  EXPECT_EQ(Fmt_Format(buf, 1, "xyz"), 3);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], '#');

  char16_t wide[6];
  std::fill(std::begin(wide), std::end(wide), u'#');
  EXPECT_EQ(Fmt_FormatW(wide, 4, u"%s%ls", "ab", u"cd"), 4);
  EXPECT_EQ(std::u16string_view(wide), u"abc");
  EXPECT_EQ(wide[4], u'#');

  EXPECT_EQ(Fmt_Format(buf, sizeof(buf), "%2147483648d", 1), -1) << "width past INT_MAX";
  // The first conversion alone reaches INT_MAX, so one more digit can no longer be expressed in
  // the int result and the call fails.
  EXPECT_EQ(Fmt_Format(nullptr, 0, "%2147483647d%d", 1, 2), -1) << "length past INT_MAX";
}

// A refused conversion returns -1, keeps the text before it and appends a visible marker. The
// precision row marks the limit from both sides: %.1101f is refused here, while %.1100f is
// accepted in the float test.
TEST(Format, RefusesUnknownConversions)
{
  const char* kFormats[] = {"ab%n",  "ab%Lf", "ab%q",   "ab%",  "ab%hs",    "ab%lp",
                            "ab%5%", "ab%hf", "ab%llc", "ab%a", "ab%.1101f"};
  for (const char* fmt : kFormats)
  {
    SCOPED_TRACE(fmt);
    // Its address is the first argument, so an engine that honoured %n would store a count here;
    // it has to stay 0.
    int sink = 0;
    char buf[32];
    // Arguments enough for any reading the engine might wrongly do.
    EXPECT_EQ(Fmt_Format(buf, sizeof(buf), fmt, &sink, 1.0, &sink), -1);
    EXPECT_STREQ(buf, "ab(bad format)");
    EXPECT_EQ(sink, 0);
  }
  char16_t wide[32];
  EXPECT_EQ(Fmt_FormatW(wide, 32, u"x%\u00E9"), -1);
  EXPECT_EQ(std::u16string_view(wide), u"x(bad format)");
  EXPECT_EQ(Fmt_Format(nullptr, 0, nullptr), -1);

  // The marker obeys the capacity too: five of its characters and the NUL fill the six bytes.
  char small[6];
  EXPECT_EQ(Fmt_Format(small, sizeof(small), "%y"), -1);
  EXPECT_STREQ(small, "(bad ");
  EXPECT_EQ(Fmt_String("ok %d %y", 5), "ok 5 (bad format)");
}

TEST(Format, StringFormsGrowPastTheirFirstBuffer)
{
  const std::string big(1000, 'q');
  EXPECT_EQ(Fmt_String("<%s>", big.c_str()), "<" + big + ">");
  EXPECT_EQ(Fmt_StringW(u"%300d", 1).size(), 300u);
  EXPECT_EQ(Fmt_String("%s", ""), "");
  EXPECT_EQ(Fmt_String("%2000000000d", 1).size(), kFmtMaxStringUnits) << "a huge width is cut, not allocated";
}

TEST(Format, CheckedArgumentsRefuseMismatches)
{
  char buf[64];
  // A star takes an array entry of its own, so four conversions use five entries. The -6
  // left-justifies "hi" in six columns, and 257 narrowed by hh prints as 1.
  const SFmtArg ok[] = {SFmtArg::Int(257), SFmtArg::Int(-6), SFmtArg::Text("hi"), SFmtArg::Double(0.5),
                        SFmtArg::WText(u"w")};
  EXPECT_EQ(Fmt_FormatArgs(buf, sizeof(buf), "%hhu [%*s] %.1f %ls", ok, 5), 16);
  EXPECT_STREQ(buf, "1 [hi    ] 0.5 w");

  struct Case
  {
    const char* name;
    const char* fmt;
  };
  // One integer entry serves all the rows: each either asks for another kind of argument or reads
  // past the count, and both must return -1 instead of reinterpreting the value.
  const SFmtArg one[] = {SFmtArg::Int(1)};
  const Case kCases[] = {
      {"text wanted", "%s"},     {"double wanted", "%f"}, {"pointer wanted", "%p"},
      {"past the end", "%d %d"}, {"wide wanted", "%ls"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fmt_FormatArgs(buf, sizeof(buf), c.fmt, one, 1), -1);
  }
  EXPECT_EQ(Fmt_FormatArgs(buf, sizeof(buf), "%d", nullptr, 3), -1);

  char16_t wide[16];
  const SFmtArg pair[] = {SFmtArg::Text("\xC3\xA9"), SFmtArg::Int(-1)};
  EXPECT_EQ(Fmt_FormatArgsW(wide, 16, u"%s%hhd", pair, 2), 3);
  EXPECT_EQ(std::u16string_view(wide), u"\u00E9-1");
}
} // namespace
