// Path text helpers: tables of the edge cases, written with '/'.
#include "host/files/file_path.h"

#include <gtest/gtest.h>

namespace
{
// Checks the path text helpers on literal strings, with no files involved. Rules with many edge
// cases run through tables that pair an input with its expected result, while the simpler helpers
// are checked call by call. SPathCase serves the normalizing table; the yes-or-no helpers use
// pairs of text and answer.
struct SPathCase
{
  std::u16string_view in;
  std::u16string_view out;
};

TEST(FilePath, NormalizeFoldsDotsAndDoubledSeparators)
{
  // In "../../x/../y" the last ".." removes x, but the two leading ones have nothing to remove and
  // stay. In the network path the second backslash pair is one escaped separator, and ".." removes
  // "share" but not the prefix.
  static constexpr SPathCase kCases[] = {
      {u"a/b/../c", u"a/c"},
      {u"a//b/./c", u"a/b/c"},
      {u"../x", u"../x"}, // stays relative: never turns into "/x"
      {u"./x", u"x"},
      {u"../../x/../y", u"../../y"},
      {u"a/../../x", u"../x"},
      {u"/a/../../x", u"/x"}, // nothing above the root
      {u"/a/./b/", u"/a/b/"},
      {u"\\\\server\\share\\..\\x", u"\\\\server\\x"},
      {u".x/..x/b", u".x/..x/b"},
      {u"a/..", u""},
      {u"", u""},
      {u"a\\..", u""}, // a backslash second is no network prefix
      {u"x", u"x"},
  };
  for (const SPathCase& c : kCases)
  {
    // Copies unit by unit into a narrow string, which is enough because the inputs are ASCII.
    SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
    EXPECT_EQ(File_NormalizePath(c.in), c.out);
  }
}

TEST(FilePath, PiecesOfAPath)
{
  EXPECT_EQ(File_GetPathDir(u"/a/b.png"), u"/a/");
  EXPECT_EQ(File_GetPathDir(u"b.png"), u"");
  EXPECT_EQ(File_GetFileName(u"/a\\b/c.png"), u"c.png");
  EXPECT_EQ(File_GetFileName(u"c.png"), u"c.png");
  // The dot belongs to the folder, so nothing is cut.
  EXPECT_EQ(File_StripExtension(u"/dir.x/name"), u"/dir.x/name");
  EXPECT_EQ(File_StripExtension(u"/a/c.tar.gz"), u"/a/c.tar");
  std::u16string_view withDir = u"/a.b/c";
  EXPECT_EQ(File_FindExtension(withDir), withDir.size());
  std::u16string_view tarGz = u"/a/c.tar.gz";
  EXPECT_EQ(tarGz.substr(File_FindExtension(tarGz)), u".gz");
}

TEST(FilePath, JoinAppendAndTrim)
{
  EXPECT_EQ(File_JoinPath(u"/a", u"b"), u"/a/b");
  EXPECT_EQ(File_JoinPath(u"/a/", u"b"), u"/a/b");
  EXPECT_EQ(File_JoinPath(u"", u"b"), u"b");
  std::u16string path = u"/a\\";
  // The backslash already there counts as the separator, so no '/' is added and the mixed path
  // stays as it is.
  File_AppendPathComponent(path, u"b");
  EXPECT_EQ(path, u"/a\\b");
  path = u"/a//\\";
  File_TrimTrailingSeparators(path);
  EXPECT_EQ(path, u"/a");
  path = u"a\\b\\c";
  File_ToForwardSlashes(path);
  EXPECT_EQ(path, u"a/b/c");
}

TEST(FilePath, DotEntries)
{
  static constexpr std::pair<std::u16string_view, bool> kCases[] = {
      {u".", true},    {u"..", true},   {u"./a", true}, {u"..\\a", true}, {u".x", false},
      {u"..x", false}, {u"...", false}, {u"a", false},  {u"", false},
  };
  for (const auto& [text, expected] : kCases)
    EXPECT_EQ(File_IsDotEntry(text), expected) << std::string(text.begin(), text.end());
}

// Names from outside (configuration, content, scripts) must be one name: no separator of either
// kind, no NUL, not a dot entry.
TEST(FilePath, SingleNames)
{
  // The length 3 is given for the name with a NUL because a view made from the bare literal would
  // end at "a", which is a valid name.
  static constexpr std::pair<std::u16string_view, bool> kCases[] = {
      {u"game.cfg", true}, {u"...", true},   {u".hidden", true}, {u"", false},
      {u".", false},       {u"..", false},   {u"a/b", false},    {u"a\\b", false},
      {u"/", false},       {u"name/", false}, {std::u16string_view(u"a\0b", 3), false},
  };
  for (const auto& [text, expected] : kCases)
    EXPECT_EQ(File_IsSingleName(text), expected) << std::string(text.begin(), text.end());
}

TEST(FilePath, Utf8PrefixStopsAtFirstInvalidSequence)
{
  EXPECT_EQ(Str_Utf8PrefixToUtf16("ab\xC3\xA9"), u"ab\u00E9");
  EXPECT_EQ(Str_Utf8PrefixToUtf16("ab\xC0\x80zz"), u"ab");
  // One code point above U+FFFF becomes a surrogate pair, so four bytes give two units.
  EXPECT_EQ(Str_Utf8PrefixToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
}
} // namespace
