/*
 * Checks the UTF-8 and UTF-16 conversions, the bounded buffer forms, the length, copy and
 * comparison helpers, and the error reports. One table drives both directions: each valid UTF-8
 * row is converted to UTF-16 and back, while each invalid row must fail in the converter and the
 * validator alike. Results start out filled with stale text or guard values, so a function that
 * leaves old output behind, or writes too far, is caught.
 */
#include "base/diag.h"
#include "base/utf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Utf8Case
{
  const char* name;
  std::string_view utf8;
  bool valid;
  std::u16string_view utf16; // expected when valid
};

using namespace std::string_view_literals;

// The rows come in pairs around each limit: F4 8F BF BF is accepted and F4 90 80 80 refused, ED 9F
// BF accepted and ED A0 80 refused. The sv suffix keeps the literal's full length, which the row
// with an embedded NUL needs.
const Utf8Case kUtf8Cases[] = {
    {"empty", ""sv, true, u""sv},
    {"ascii", "abc"sv, true, u"abc"sv},
    {"embedded NUL", "a\0b"sv, true, u"a\0b"sv},
    {"two-byte", "\xC3\xA9"sv, true, u"\u00E9"sv},
    {"three-byte", "\xE2\x82\xAC"sv, true, u"\u20AC"sv},
    {"last BMP", "\xEF\xBF\xBF"sv, true, u"\uFFFF"sv},
    {"U+10000 becomes a pair", "\xF0\x90\x80\x80"sv, true, u"\xD800\xDC00"sv},
    {"U+10FFFF becomes a pair", "\xF4\x8F\xBF\xBF"sv, true, u"\xDBFF\xDFFF"sv},
    {"U+110000 refused", "\xF4\x90\x80\x80"sv, false, u""sv},
    {"lead F5 refused", "\xF5\x80\x80\x80"sv, false, u""sv},
    {"overlong NUL C0 80", "\xC0\x80"sv, false, u""sv},
    {"overlong C1", "\xC1\xBF"sv, false, u""sv},
    {"overlong three-byte", "\xE0\x9F\xBF"sv, false, u""sv},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF"sv, false, u""sv},
    {"encoded high surrogate", "\xED\xA0\x80"sv, false, u""sv},
    {"encoded low surrogate", "\xED\xBF\xBF"sv, false, u""sv},
    {"last before surrogates", "\xED\x9F\xBF"sv, true, u"\uD7FF"sv},
    {"lone continuation", "\x80"sv, false, u""sv},
    {"truncated two-byte", "a\xC3"sv, false, u""sv},
    {"truncated three-byte", "\xE2\x82"sv, false, u""sv},
    {"truncated four-byte", "\xF0\x90\x80"sv, false, u""sv},
    {"continuation missing mid-text", "\xE2\x82z"sv, false, u""sv},
    {"lead byte FF", "\xFF"sv, false, u""sv},
};

TEST(Utf, Utf8ToUtf16Table)
{
  for (const Utf8Case& c : kUtf8Cases)
  {
    SCOPED_TRACE(c.name);
    // Failure must also empty the output, so that a caller who ignores the result cannot go on
    // with the old text.
    std::u16string out = u"stale";
    EXPECT_EQ(Utf_Utf8ToUtf16(c.utf8, out), c.valid);
    EXPECT_EQ(Utf_IsValidUtf8(c.utf8), c.valid);
    EXPECT_EQ(out, c.valid ? c.utf16 : u""sv);
    if (c.valid)
    {
      // Every valid case must survive the way back unchanged.
      std::string back;
      EXPECT_TRUE(Utf_Utf16ToUtf8(out, back));
      EXPECT_EQ(back, c.utf8);
    }
  }
}

TEST(Utf, Utf16ToUtf8RefusesBrokenPairs)
{
  struct Case
  {
    const char* name;
    std::u16string_view in;
  };
  const Case kCases[] = {
      {"lone high at end", u"a\xD800"sv}, {"lone low", u"\xDC00z"sv},           {"high then ASCII", u"\xD83Dx"sv},
      {"two highs", u"\xD800\xD800"sv},   {"reversed pair", u"\xDC00\xD800"sv},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::string out = "stale";
    EXPECT_FALSE(Utf_Utf16ToUtf8(c.in, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(Utf_ToUtf8(c.in).empty());
  }
}

// A count of 0 is the encoders' only sign of refusal. The first two values are the ends of the
// surrogate range, the third is one past the last code point.
TEST(Utf, EncodersRefuseSurrogatesAndOutOfRange)
{
  char bytes[4];
  char16_t units[2];
  for (char32_t cp : {char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000), char32_t(0xFFFFFFFF)})
  {
    EXPECT_EQ(Utf_EncodeUtf8(cp, bytes), 0u);
    EXPECT_EQ(Utf_EncodeUtf16(cp, units), 0u);
  }
}

TEST(Utf, BufferFormsStopAtCapacity)
{
  // "a€" takes 1 + 3 bytes in UTF-8; U+1F600 takes two UTF-16 units.
  const std::u16string_view wide = u"a\u20AC";
  char narrow[8];
  // The fill makes index 4 a guard for the call with capacity 4: the "a" fits, the three-byte sign
  // does not, and the text must then be emptied rather than left as "a".
  std::memset(narrow, 'x', sizeof(narrow));
  size_t written = 99;
  EXPECT_FALSE(Utf_Utf16ToUtf8Buffer(narrow, 4, wide, &written)); // needs 5 with the NUL
  EXPECT_EQ(narrow[0], 0);
  EXPECT_EQ(narrow[4], 'x') << "wrote past the capacity";
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(Utf_Utf16ToUtf8Buffer(narrow, 5, wide, &written));
  EXPECT_STREQ(narrow, "a\xE2\x82\xAC");
  EXPECT_EQ(written, 4u);

  char16_t buf[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_FALSE(Utf_Utf8ToUtf16Buffer(buf, 2, "a\xF0\x9F\x98\x80", &written)); // needs 4 units
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[2], u'x');
  EXPECT_TRUE(Utf_Utf8ToUtf16Buffer(buf, 4, "a\xF0\x9F\x98\x80", &written));
  EXPECT_EQ(std::u16string_view(buf, written), u"a\xD83D\xDE00"sv);
  EXPECT_EQ(buf[3], 0);

  EXPECT_FALSE(Utf_Utf8ToUtf16Buffer(buf, 4, "\xC0\x80", &written)); // invalid, though it fits
  EXPECT_EQ(buf[0], 0);
  // With capacity 0 the destination is not touched, so a null pointer is allowed there, but the
  // call still reports failure.
  EXPECT_FALSE(Utf_Utf8ToUtf16Buffer(nullptr, 0, "", nullptr)); // no room even for the NUL
}

// The result tells whether the whole source was copied; a cut copy is still terminated and usable.
TEST(Utf, Copy16TruncatesWithoutSplittingAPair)
{
  char16_t buf[4];
  EXPECT_TRUE(Utf_Copy16(buf, 4, u"abc"));
  EXPECT_EQ(std::u16string_view(buf), u"abc"sv);
  EXPECT_FALSE(Utf_Copy16(buf, 4, u"abcd"));
  EXPECT_EQ(std::u16string_view(buf), u"abc"sv);
  // The cut would fall between the two halves of U+1F600: the pair goes whole.
  EXPECT_FALSE(Utf_Copy16(buf, 4, u"ab\xD83D\xDE00"));
  EXPECT_EQ(std::u16string_view(buf), u"ab"sv);
  EXPECT_FALSE(Utf_Copy16(buf, 0, u"a"));
}

TEST(Utf, LengthAndComparisons)
{
  // There is no terminator, so the limit of 3 is what ends the scan.
  const char16_t unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(Utf_Length16(unterminated, 3), 3u);
  EXPECT_EQ(Utf_Length16(u"hello"), 5u);
  EXPECT_EQ(Utf_Length16(nullptr), 0u);

  EXPECT_LT(Utf_Compare16(u"a", u"b"), 0);
  EXPECT_GT(Utf_Compare16(u"\xFFFF", u"a"), 0); // by unit value, unsigned
  EXPECT_EQ(Utf_Compare16(u"ab", u"ab"), 0);
  EXPECT_LT(Utf_Compare16(u"ab", u"abc"), 0);

  EXPECT_EQ(Utf_CompareNoCaseAscii(u"File.PNG"sv, u"file.png"sv), 0);
  EXPECT_NE(Utf_CompareNoCaseAscii(u"\u00C9"sv, u"\u00E9"sv), 0); // only ASCII folds
  EXPECT_LT(Utf_CompareNoCaseAscii(u"A"sv, u"b"sv), 0);
  EXPECT_EQ(Utf_CompareNoCaseAscii("ZIP"sv, "zip"sv), 0);
  EXPECT_LT(Utf_CompareNoCaseAscii("z"sv, "\xC3\xA9"sv), 0); // bytes >= 0x80 sort after ASCII
  EXPECT_GT(Utf_CompareNoCaseAscii("abc"sv, "AB"sv), 0);
}

// Filled by the sink lambda below, which captures nothing and so needs a variable that outlives
// the test body.
std::vector<std::pair<int, std::string>> s_received;

TEST(Utf, ErrorReportsGoToTheInstalledSinkAsWholeLines)
{
  // Cleared first so that repeated runs in one process do not add up.
  s_received.clear();
  Base_SetDiagnosticSink([](int level, const char* text) { s_received.emplace_back(level, text); });
  Utf_ReportUtf8ToUtf16Error();
  Utf_ReportUtf16ToUtf8Error();
  // The sink is removed before the assertions, because a failing ASSERT_EQ returns at once and
  // would leave the lambda installed for later tests.
  Base_SetDiagnosticSink(nullptr);
  ASSERT_EQ(s_received.size(), 2u);
  EXPECT_EQ(s_received[0], std::make_pair(2, std::string(kUtf8ToUtf16ErrorText) + "\n"));
  EXPECT_EQ(s_received[1], std::make_pair(2, std::string("UTF-16 to UTF-8 encoding error.\n")));
}
} // namespace
