// The strings file format and the lookup.
#include "host/text/text_system.h"

#include "base/utf.h"
#include "host/core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{

// Parses small strings files from memory and checks which entries, font settings and log messages
// come out. The fixture's Parse adds a text to one text system and Get looks a key up without
// fallback, so later texts can be seen to override earlier ones. Two further tests use real files:
// one writes a main and a machine file to a temporary folder, the other scans the source tree for
// keys and looks each one up in the English file. The log is captured in this vector for the
// fixture's tests.
std::vector<std::string> s_log;

void CaptureLog(int32_t, const char*, const char* text)
{
  s_log.emplace_back(text);
}

class StringsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    s_log.clear();
    Log_SetConsoleSink(CaptureLog);
  }
  void TearDown() override { Log_SetConsoleSink(nullptr); }
  // Parses UTF-8 `text` (converted to UTF-16) in the given mode; the buffer lives with the fixture.
  void Parse(const std::string& text, bool machine = false)
  {
    std::u16string wide = Utf_ToUtf16(text);
    // Each text gets its own heap array. When the vector grows, the unique_ptrs move but the
    // arrays stay where they are, so pointers into earlier texts remain valid.
    auto& buffer = m_buffers.emplace_back(std::make_unique<char16_t[]>(wide.size() + 1));
    std::copy(wide.begin(), wide.end(), buffer.get());
    // The terminator is outside the length handed to the parser.
    buffer[wide.size()] = 0;
    TextSys_ParseStrings(m_text, buffer.get(), wide.size(), machine);
  }
  std::string Get(const char16_t* key) const
  {
    // With fallback off, a missing key gives null, which becomes "(null)" so that the tables can
    // compare plain strings.
    const char16_t* value = TextSys_GetString(&m_text, key, false);
    return value != nullptr ? Utf_ToUtf8(value) : "(null)";
  }
  CZorvaneTextSystem m_text;
  std::vector<std::unique_ptr<char16_t[]>> m_buffers;
};

TEST_F(StringsTest, EntriesCommentsEscapesAndErrors)
{
  struct Case
  {
    const char* name;
    std::string file;
    const char16_t* key;
    const char* value;  // "(null)" when the key must be absent
    const char* logged; // null: nothing logged
  };
  // The escapes pass through two readers: \\\" in this source is \" in the file, which the strings
  // parser turns into a quote. In the "never ends" row the last quote is escaped that way, so the
  // text runs out before the value closes. In the row with x, STR_A fails and x takes the value.
  const Case cases[] = {
      {"plain entry", "STR_A \"Hello\"", u"STR_A", "Hello", nullptr},
      {"no space before the quote", "STR_A\"Hi\"", u"STR_A\"Hi\"", "(null)", "Expected quote"},
      {"byte-order mark and comment", "\xEF\xBB\xBF# comment \"x\"\nSTR_A \"v\"", u"STR_A", "v", nullptr},
      {"escaped quote", "STR_A \"say \\\"hi\\\" now\"", u"STR_A", "say \"hi\" now", nullptr},
      {"other backslash stays", "STR_A \"a\\nb\"", u"STR_A", "a\\nb", nullptr},
      {"value with # and line break", "STR_A \"a # b\nc\"", u"STR_A", "a # b\nc", nullptr},
      {"# right after a key belongs to it", "STR_#A \"v\"", u"STR_#A", "v", nullptr},
      {"later entry replaces", "STR_A \"1\" STR_A \"2\"", u"STR_A", "2", nullptr},
      {"backslash before the closing quote never ends", "STR_A \"oops\\\"", u"STR_A", "(null)",
       "Loc string never terminated (STR_A)"},
      {"letter instead of quote starts the next key", "STR_A x \"v\"", u"x", "v",
       "Expected quote at start of loc string, found: x (STR_A)"},
      {"key at the end of the text", "STR_A", u"STR_A", "(null)", "Expected quote"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The rows share one fixture. A STR_A left from an earlier row would answer the lookups that
    // expect "(null)", and an old message would fail the rows that expect silence.
    m_text.m_strings.clear();
    s_log.clear();
    Parse(c.file);
    EXPECT_EQ(Get(c.key), c.value);
    // A row that names a message is checked against the first one logged; further messages do not
    // matter.
    if (c.logged == nullptr)
      EXPECT_TRUE(s_log.empty());
    else
      EXPECT_TRUE(!s_log.empty() && s_log[0].find(c.logged) != std::string::npos) << (s_log.empty() ? "" : s_log[0]);
  }
}

TEST_F(StringsTest, FontSettingsOnlyBeforeTheFirstEntry)
{
  // The five settings precede STR_A and are applied; the font size after it is too late and
  // becomes an ordinary entry.
  Parse("LOC_SETTING_FONT \"DejaVu Sans\"\nLOC_SETTING_FONTSIZE \"20\"\nLOC_SETTING_FONTCHARSET \"hangul\"\n"
        "LOC_SETTING_FONTGENSCALE \"1.5\"\nLOC_SETTING_FONTGLYPHSCALE \"-0.25\"\n"
        "STR_A \"a\"\nLOC_SETTING_FONTSIZE \"30\"");
  EXPECT_EQ(std::u16string(m_text.m_fontFace), u"DejaVu Sans");
  // Still 20, although the text ends with a size of 30.
  EXPECT_EQ(m_text.m_fontSize, 20);
  EXPECT_EQ(m_text.m_charset, 129);
  EXPECT_DOUBLE_EQ(m_text.m_genScale, 1.5);
  EXPECT_DOUBLE_EQ(m_text.m_glyphScale, -0.25);
  EXPECT_EQ(Get(u"LOC_SETTING_FONTSIZE"), "30");
  // The two values are STR_A and the late font size, so the applied settings were not stored as
  // entries.
  EXPECT_EQ(m_text.m_values.size(), 2u);
}

TEST_F(StringsTest, CharsetNamesIgnoreCaseAndUnknownKeepsTheCharset)
{
  Parse("LOC_SETTING_FONTCHARSET \"RuSSian\"");
  EXPECT_EQ(m_text.m_charset, 204);
  Parse("LOC_SETTING_FONTCHARSET \"KLINGON\"");
  EXPECT_EQ(m_text.m_charset, 204);
  // The log is not cleared between the two texts, so a count of one also shows that "RuSSian" was
  // accepted silently.
  ASSERT_EQ(s_log.size(), 1u);
  EXPECT_NE(s_log[0].find("Unknown charset: KLINGON"), std::string::npos);
}

TEST_F(StringsTest, MachineFileNeedsItsMarkerAndNeverSetsFonts)
{
  Parse("STR_A \"main\" STR_B \"main b\"");
  // Without the marker word after the byte-order mark the whole machine text is ignored. The \xBF
  // escape takes in any hex digits that follow it, so the next character here must not be one of
  // 0-9 or A-F.
  Parse("\xEF\xBB\xBFSTR_A \"ignored\"", true);
  EXPECT_EQ(Get(u"STR_A"), "main");
  Parse("\xEF\xBB\xBFMACHINE_LOC\nLOC_SETTING_FONTSIZE \"40\"\nSTR_A \"machine\"", true);
  EXPECT_EQ(Get(u"STR_A"), "machine");
  // A machine text replaces the keys it names and leaves the others, so STR_B still comes from the
  // main text.
  EXPECT_EQ(Get(u"STR_B"), "main b");
  EXPECT_EQ(Get(u"LOC_SETTING_FONTSIZE"), "40");
  // The size of 40 became an entry and the font size kept the value it has when nothing sets it.
  EXPECT_EQ(m_text.m_fontSize, 14);
  // An empty text and a marker one letter short have no result to compare; the parser just has to
  // return without failing.
  Parse("", true);
  Parse("\xEF\xBB\xBFMACHINE_LO", true);
}

TEST_F(StringsTest, LookupFallsBackToTheVeryKeyPointer)
{
  Parse("STR_A \"a\"");
  const char16_t* key = u"STR_MISSING";
  // These compare addresses, not characters: the fallback must return the caller's own pointer.
  EXPECT_EQ(TextSys_GetString(&m_text, key, true), key);
  EXPECT_EQ(TextSys_GetString(&m_text, key, false), nullptr);
  const char16_t* empty = u"";
  EXPECT_EQ(TextSys_GetString(&m_text, empty, true), empty);
  EXPECT_EQ(TextSys_GetString(&m_text, nullptr, true), nullptr);
  EXPECT_EQ(TextSys_GetString(nullptr, key, true), key);
}

TEST(TextSystemFileTest, ReadsMainAndMachineFilesBesideIt)
{
  // The process id and the test name keep runs that happen at the same time out of each other's
  // folder.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zorv_strings_" + std::to_string(getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir / "Strings");
  // Writes the UTF-16 units as raw bytes, two per unit, in the machine's own byte order. The
  // stream closes when the lambda returns, so the file is complete before the text system opens
  // it.
  auto write = [&](const char* name, const std::u16string& text)
  {
    std::ofstream out(dir / "Strings" / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
  };
  write("strings_en.txt", u"\uFEFFSTR_A \"main\" STR_B \"b\"");
  // The prefix goes before the file name, not the folder. The first key follows the marker word
  // directly, so no separator is needed there.
  write("ki_strings_en.txt", u"\uFEFFMACHINE_LOCSTR_A \"machine\"");
  std::u16string folder = Utf_ToUtf16(dir.string() + "/");
  CZorvaneTextSystem text(folder, u"Strings/strings_en.txt", u"ki_");
  EXPECT_TRUE(text.HasMainText());
  EXPECT_EQ(std::u16string(TextSys_GetString(&text, u"STR_A", false)), u"machine");
  EXPECT_EQ(std::u16string(TextSys_GetString(&text, u"STR_B", false)), u"b");
  EXPECT_NE(TextSys_GetStringsCrc(text), 0u);
  // A main file that does not exist gives a usable object with no text and a checksum of 0.
  CZorvaneTextSystem none(folder, u"Strings/strings_xx.txt", u"");
  EXPECT_FALSE(none.HasMainText());
  EXPECT_EQ(TextSys_GetStringsCrc(none), 0u);
  std::filesystem::remove_all(dir);
}

// Every "STR_..." key written in the program's sources (tests aside) has an English text.
TEST(StringsFileTest, ShippedEnglishFileHasEveryKeyTheSourcesUse)
{
  const char* bin = std::getenv("ZORV_BIN_DIR");
  const char* src = std::getenv("ZORV_SOURCE_DIR");
  // This has to stop the test, because building a std::string from a null pointer is undefined.
  ASSERT_TRUE(bin != nullptr && src != nullptr);
  CZorvaneTextSystem text(Utf_ToUtf16(std::string(bin) + "/"), u"Strings/strings_en.txt", u"");
  ASSERT_TRUE(text.HasMainText());
  // The last character before the closing quote must be a letter or digit. A literal such as
  // "STR_MENU_", which code would complete at run time, is therefore not taken for a key.
  const std::regex keyPattern("\"(STR_[A-Z0-9_]*[A-Z0-9])\"");
  std::set<std::string> keys;
  for (const char* folder : {"host", "machine_ki", "platform", "video_gl"})
  {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(src) / folder))
    {
      std::string path = entry.path().string();
      // Tests use made-up keys such as STR_MISSING that the shipped file need not contain.
      if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos ||
          (entry.path().extension() != ".cpp" && entry.path().extension() != ".h"))
        continue;
      std::ifstream file(entry.path());
      std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      for (std::sregex_iterator it(body.begin(), body.end(), keyPattern), end; it != end; ++it)
        keys.insert((*it)[1]);
    }
  }
  // Guards against a scan that finds nothing, which would let the loop below pass without checking
  // a key.
  EXPECT_GT(keys.size(), 50u);
  for (const std::string& key : keys)
    EXPECT_NE(TextSys_GetString(&text, Utf_ToUtf16(key).c_str(), false), nullptr) << key;
}

} // namespace
