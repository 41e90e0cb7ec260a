// Stateless host services: hashing, fitting, alignment, address and number parsing, text filters.
#include "host/media/host_util.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Checks the host's small helper functions, mostly by running tables of inputs and expected
// results. The helpers keep no state between calls: results come back as return values, through
// output pointers, or as changes to a string or list the caller owns. Several cases pin down what
// happens to unknown modes, null pointers, malformed text and output that reaches its limit, since
// callers get no separate error from these functions.
TEST(HostUtil, Fnv1a64PublishedVectors)
{
  static constexpr std::pair<std::string_view, uint64_t> kCases[] = {
      {"", 0xCBF29CE484222325ull},
      {"a", 0xAF63DC4C8601EC8Cull},
      {"foobar", 0x85944171F73967E8ull},
  };
  for (const auto& [text, hash] : kCases)
    EXPECT_EQ(Host_HashFNV1a64(text.data(), text.size()), hash) << text;
  // Continuing over the second part equals hashing the whole.
  EXPECT_EQ(Host_HashFNV1a64Continue("bar", 3, Host_HashFNV1a64("foo", 3)), 0x85944171F73967E8ull);
  // Continuing from the offset basis is the same as starting a new hash.
  EXPECT_EQ(Host_HashFNV1a64Continue("foobar", 6, kFnv1a64OffsetBasis), Host_HashFNV1a64("foobar", 6));
}

TEST(HostUtil, FitScaledSize)
{
  struct SCase
  {
    uint32_t mode;
    float srcW, srcH, dstW, dstH, outW, outH;
  };
  static constexpr SCase kCases[] = {
      {0, 320, 240, 1000, 700, 640, 480}, // height-limited: k = floor(700 / 240)
      {0, 320, 240, 100, 100, 320, 240},  // k is at least 1
      {1, 320, 240, 1000, 700, 320, 240},  {3, 320, 240, 1000, 700, 960, 720},
      {5, 320, 240, 1000, 700, 933, 700},  {5, 400, 100, 800, 600, 800, 200},
      {6, 320, 240, 1000, 700, 1000, 700}, {7, 320, 240, 1000, 700, -1, -1}, // unknown: unchanged
  };
  for (const SCase& c : kCases)
  {
    // An unknown mode must leave both outputs alone, and -1 makes that visible.
    float w = -1, h = -1;
    Host_FitScaledSize(&w, &h, c.mode, c.srcW, c.srcH, c.dstW, c.dstH);
    EXPECT_EQ(w, c.outW) << "mode " << c.mode;
    EXPECT_EQ(h, c.outH) << "mode " << c.mode;
  }
}

// Near edges sit at the margin and far edges at the free space minus the margin: 90 - 3 = 87 and
// 40 - 4 = 36. Centred axes take half the free space and ignore the margin. Mode 9 is unknown and
// yields 0, 0, where the fitting function above would leave its outputs unchanged.
TEST(HostUtil, AlignInRect)
{
  // w 10, h 20 in 100 x 60 with margins 3, 4: free space 90 x 40.
  static constexpr float kExpected[10][2] = {{45, 20}, {3, 4},   {3, 36}, {87, 4},  {87, 36},
                                             {3, 20},  {87, 20}, {45, 4}, {45, 36}, {0, 0}};
  for (uint32_t mode = 0; mode < 10; ++mode)
  {
    float x = -1, y = -1;
    Host_AlignInRect(&x, &y, mode, 10, 20, 100, 60, 3, 4);
    EXPECT_EQ(x, kExpected[mode][0]) << "mode " << mode;
    EXPECT_EQ(y, kExpected[mode][1]) << "mode " << mode;
  }
}

// Only the shape is checked: four groups of one to three digits, so 999 passes and 1234 does not.
// A colon may separate groups, and a fifth group is accepted after a colon, as a port, but not
// after a dot.
TEST(HostUtil, IPv4Address)
{
  static constexpr std::pair<const char*, bool> kCases[] = {
      {"192.168.0.1", true}, {"192.168.0.1:44666", true}, {"999.1.1.1", true},
      {"1:2:3:4", true},     {"192.168.0", false},        {"1.2.3.4.5", false},
      {"1.2.3.4x", false},   {"1234.1.1.1", false},       {"1..2.3", false},
      {"", false},           {"a.b.c.d", false},
  };
  for (const auto& [text, expected] : kCases)
    EXPECT_EQ(Host_IsIPv4Address(text), expected) << text;
  EXPECT_FALSE(Host_IsIPv4Address(nullptr));
}

// A "$" or "0x" prefix selects hexadecimal, and reading stops at the first character that is not a
// digit. Hexadecimal also stops after eight digits, so 0x123456789 gives 0x12345678 and does not
// overflow.
TEST(HostUtil, ParseNumber)
{
  static constexpr std::pair<const char16_t*, uint32_t> kCases[] = {
      {u"$1F", 31},       {u"0X10", 16}, {u"0x123456789", 0x12345678}, {u"12abc", 12},
      {u"abc", 0},        {u"", 0},      {u"4294967295", 4294967295u}, {u"0xg", 0},
      {u"$ffFF", 0xFFFF},
  };
  for (const auto& [text, expected] : kCases)
    EXPECT_EQ(Host_ParseNumberW(text), expected);
  EXPECT_EQ(Host_ParseNumberW(nullptr), 0u);
  EXPECT_EQ(Host_ParseNumber("0x1A"), 26u);
  // The literal is split because a hex escape takes every hex digit that follows it, and would
  // swallow the 9. Skipping the invalid bytes would give 429.
  EXPECT_EQ(Host_ParseNumber("42\xC0\x80"
                             "9"),
            42u); // conversion stops at the invalid sequence
  EXPECT_EQ(Host_ParseNumber(nullptr), 0u);
}

TEST(HostUtil, EditionAndDiscExtensions)
{
  EXPECT_STREQ(Host_GetEditionName(), "Harrowquill");
  EXPECT_EQ(std::u16string(Host_GetEditionNameW()), u"Harrowquill");
  EXPECT_EQ(Host_GetDiscImageExts(), (std::vector<std::u16string>{u".cue", u".cdi", u".zorvimg"}));
}

TEST(HostUtil, ReplaceTokens)
{
  std::vector<std::pair<std::u16string, std::u16string>> pairs = {
      {u"", u"never"}, {u"%a", u"A"}, {u"%ab", u"X"}, {u"%b", u"bee"}};
  // At "%ab" the earlier pair "%a" wins over the longer one, leaving the b as plain text; then
  // "%b" becomes "bee" and the lone "%" is copied. The pair with empty find text is ignored.
  EXPECT_EQ(Host_ReplaceTokens(u"x%ab%b%", pairs), u"xAbbee%"); // the first matching pair wins
  std::u16string big(5000, u'z');
  // Output is limited to 4095 characters.
  EXPECT_EQ(Host_ReplaceTokens(big, pairs).size(), 4095u);
  std::u16string nearEnd(4090, u'.');
  std::vector<std::pair<std::u16string, std::u16string>> longPair = {{u"#", u"123456"}};
  // 4090 + 6 would pass 4095, so the replacement is dropped whole, not cut, and the "!" after it
  // still fits.
  EXPECT_EQ(Host_ReplaceTokens(nearEnd + u"#!", longPair), nearEnd + u"!"); // dropped, find text skipped
}

// A "(" that follows at least three asterisks becomes "[". Two asterisks are not enough, closing
// brackets stay, and the length does not change.
TEST(HostUtil, EscapeMarkup)
{
  std::u16string wide = u"a***(color=red)*b**(c***(";
  Host_EscapeMarkup(wide);
  EXPECT_EQ(wide, u"a***[color=red)*b**(c***[");
  std::string narrow = "****(x";
  Host_EscapeMarkup(narrow);
  EXPECT_EQ(narrow, "****[x");
}

TEST(HostUtil, RecentFilesMoveToTheEndAndKeepFifty)
{
  std::vector<std::u16string> list;
  // Fills the list exactly to its limit, oldest first.
  for (int i = 0; i < 50; ++i)
    RecentFiles_Add(list, u"p" + std::u16string(1, char16_t(u'A' + i)));
  RecentFiles_Add(list, u"pA");
  EXPECT_EQ(list.size(), 50u);
  EXPECT_EQ(list.back(), u"pA");
  EXPECT_EQ(list.front(), u"pB");
  // A 51st path pushes out the oldest, pB; adding pA again above only moved it.
  RecentFiles_Add(list, u"new");
  EXPECT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front(), u"pC");
  RecentFiles_Add(list, u"PA"); // case-sensitive: a different path
  EXPECT_EQ(list.back(), u"PA");
}
} // namespace
