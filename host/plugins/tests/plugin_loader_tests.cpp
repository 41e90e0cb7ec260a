// The plug-in loader against plug-ins built to fail each check.
#include "host/plugins/plugin_loader.h"
#include "host/core/tests/startup_test_support.h"

#include "base/utf.h"
#include "host/plugins/host_api.h"

namespace
{

// Puts plug-in libraries through a loader and judges it by the binding returned, the binding held
// afterwards and the lines captured in the log. Each test gets its own m_loader, so held bindings
// do not carry over between tests. A released binding shows up as an "unload" line ending in its
// number, which tells the tests who still owned a reference and in what order the loader let go.
// Loading takes a bare library name, while probing takes a full path and leaves no binding behind.
class PluginLoaderTest : public CStartupTest
{
protected:
  CZorvanePluginLoader m_loader;
};

TEST_F(PluginLoaderTest, RefusedPluginsGiveNullWithTheirLogLine)
{
  struct Case
  {
    const char* name;
    uint32_t type;
    const char* logLine; // null: nothing may be logged
  };
  // The two version cases sit one below and one above the accepted 66671, so an older and a newer
  // number must both be refused. Names with a path or a suffix are refused silently, even though
  // the library they point at exists.
  static constexpr Case kCases[] = {
      {"Zorvane_Test_Version66670", 1, "Bad plugin API version on Zorvane_Test_Version66670: 66670 vs 66671"},
      {"Zorvane_Test_Version66672", 1, "Bad plugin API version on Zorvane_Test_Version66672: 66672 vs 66671"},
      {"Zorvane_Test_InitFalse", 1, "Plugin init failed on Zorvane_Test_InitFalse"},
      {"Zorvane_Test_NoType", 1, "Plugin Zorvane_Test_NoType is the wrong type"},
      {"Zorvane_Test_AudioOnly", 1, "Plugin Zorvane_Test_AudioOnly is the wrong type"},
      {"Zorvane_Test_Missing", 1, nullptr},
      {"Zorvane_Video_Recording", 3, nullptr},   // not a single type bit
      {"Zorvane_Video_Recording", 128, nullptr}, // the hidden bit is not a type
      {"../Plugins/Zorvane_Video_Recording", 1, nullptr},
      {"Sub/Zorvane_Video_Recording", 1, nullptr},
      {"Zorvane_Video_Recording.so", 1, nullptr},
      {"", 1, nullptr},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    ClearLog();
    EXPECT_EQ(m_loader.LoadPlugin(Utf_ToUtf16(c.name), c.type), nullptr);
    // Type 3 covers two bits and cannot name one holder, so the check looks under 1 instead; type
    // 128 is looked up as it stands.
    EXPECT_EQ(m_loader.GetByType(c.type == 3 ? 1 : c.type), nullptr);
    // A binding whose Init ran is released through its slot 98 ("unload ..." lines).
    std::vector<std::string> lines;
    for (const std::string& line : LoggedWith(""))
    {
      if (!line.starts_with("unload"))
        lines.push_back(line);
    }
    if (c.logLine != nullptr)
      EXPECT_EQ(lines, std::vector<std::string>{c.logLine});
    else
      EXPECT_TRUE(lines.empty());
  }
}

TEST_F(PluginLoaderTest, HoldsTheBindingUnderTheAskedTypeAndReplacesIt)
{
  auto first = m_loader.LoadPlugin(u"Zorvane_Test_AllTypes", kPluginTypeAudio);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, u"Zorvane_Test_AllTypes");
  EXPECT_EQ(m_loader.GetByType(kPluginTypeAudio), first);
  EXPECT_EQ(m_loader.GetByType(kPluginTypeVideo), nullptr);
  // A second load of the same library is a fresh binding; the first is released once the caller
  // lets go of its reference.
  auto second = m_loader.LoadPlugin(u"Zorvane_Test_AllTypes", kPluginTypeAudio);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_TRUE(LoggedWith("unload").empty());
  // The loader dropped its own reference on the second load, so this local is the last owner and
  // the release happens right here.
  first.reset();
  EXPECT_EQ(LoggedWith("unload"), std::vector<std::string>{"unload Zorvane_Test_AllTypes 0"});
  EXPECT_EQ(m_loader.GetByType(kPluginTypeAudio), second);
}

TEST_F(PluginLoaderTest, ExtensionReplacesTheFirstEntryOfTheSameLibraryElseAppends)
{
  ASSERT_NE(m_loader.LoadPlugin(u"Zorvane_Test_ExtensionA", kPluginTypeExtension), nullptr);
  // Each returned pointer is a temporary that dies with its statement, so the loader holds the
  // only reference and this load releases binding 0 at once.
  ASSERT_NE(m_loader.LoadPlugin(u"Zorvane_Test_ExtensionA", kPluginTypeExtension), nullptr);
  EXPECT_EQ(m_loader.GetOthers().size(), 1u);
  EXPECT_EQ(LoggedWith("unload"), std::vector<std::string>{"unload Zorvane_Test_ExtensionA 0"});
  ASSERT_NE(m_loader.LoadPlugin(u"Zorvane_Test_ExtensionB", kPluginTypeExtension), nullptr);
  ASSERT_EQ(m_loader.GetOthers().size(), 2u);
  EXPECT_EQ(m_loader.GetOthers()[1]->name, u"Zorvane_Test_ExtensionB");
}

TEST_F(PluginLoaderTest, DestructionReleasesExtensionsThenMachineVrNetworkInputAudioVideo)
{
  {
    CZorvanePluginLoader loader;
    // Binding n of the library is made by the n-th load, so the unload lines name the types.
    for (uint32_t type : {kPluginTypeVideo, kPluginTypeAudio, kPluginTypeInput, kPluginTypeNetwork, kPluginTypeVR,
                          kPluginTypeMachine, kPluginTypeExtension})
      ASSERT_NE(loader.LoadPlugin(u"Zorvane_Test_AllTypes", type), nullptr);
  }
  std::vector<std::string> expected;
  // The loads above number video 0, audio 1, input 2, network 3, VR 4, machine 5 and extension 6,
  // so a full countdown is the release order in the test's name.
  for (int binding : {6, 5, 4, 3, 2, 1, 0})
    expected.push_back("unload Zorvane_Test_AllTypes " + std::to_string(binding));
  EXPECT_EQ(LoggedWith("unload"), expected);
}

TEST_F(PluginLoaderTest, ProbeChecksTypeAndHiddenBitAndKeepsNothing)
{
  struct Case
  {
    const char* name;
    uint32_t mask;
    bool allowHidden;
    bool expected;
  };
  // A mask may hold several bits here, unlike the type given to LoadPlugin. The last four cases
  // allow hidden plug-ins, so the hidden bit cannot be what refuses them.
  static constexpr Case kCases[] = {
      {"Zorvane_Video_Recording", kPluginTypeVideo, false, true},
      {"Zorvane_Video_Recording", kPluginTypeAudio, false, false},
      {"Zorvane_Test_Hidden", kPluginTypeVideo, false, false},
      {"Zorvane_Test_Hidden", kPluginTypeVideo, true, true},
      {"Zorvane_Test_Multi", kPluginTypeInput | kPluginTypeNetwork, false, true},
      {"Zorvane_Test_InitFalse", kPluginTypeVideo, true, false},
      {"Zorvane_Test_Version66672", kPluginTypeVideo, true, false},
      {"Zorvane_Test_Missing", kPluginTypeVideo, true, false},
      {"../BrokenPlugins/Zorvane_Test_NoInitExport", kPluginTypeVideo, true, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // The folder is joined without a separator, so it has to end in one.
    std::u16string path = m_loader.GetPluginFolder() + Utf_ToUtf16(c.name) + u".so";
    EXPECT_EQ(CZorvanePluginLoader::ProbePlugin(path, c.mask, c.allowHidden), c.expected);
  }
  EXPECT_TRUE(LoggedWith("Bad plugin").empty() && LoggedWith("Plugin ").empty()) << "probing logs nothing";
  // Proves that this library is on disk, so its false result above does not come from a wrong
  // path.
  EXPECT_TRUE(std::filesystem::exists(Utf_ToUtf8(m_loader.GetPluginFolder()) +
                                      "../BrokenPlugins/Zorvane_Test_NoInitExport.so"));
  EXPECT_EQ(m_loader.GetByType(kPluginTypeVideo), nullptr);
}

TEST(PluginNameTest, OnlyLettersDigitsAndUnderscore)
{
  for (const char16_t* name : {u"Zorvane_Video_OpenGL_Multi", u"a", u"A_9"})
    EXPECT_TRUE(Plugin_IsValidName(name));
  // The accented letter shows that only ASCII letters count.
  for (const char16_t* name : {u"", u"a/b", u"a\\b", u"..", u"a.b", u"a b", u"\u00e9", u"a-b"})
    EXPECT_FALSE(Plugin_IsValidName(name));
}

} // namespace
