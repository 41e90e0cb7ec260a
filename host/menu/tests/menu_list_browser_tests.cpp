// The folder lists on fixture trees made here: strings files by their mark, effects by their root
// key, lenses by their words, plug-ins by probing (hidden ones in developer mode only), and what
// choosing one stores.
#include "host/menu/menu_browser_callbacks.h"
#include "host/menu/menu_browser_handler.h"
#include "host/menu/menu_list_browsers.h"
#include "host/menu/tests/menu_test_fixture.h"

#include "host/config/config.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
// Gives each test an empty program folder. Write fills it, and Rows points a list at it, waits and
// returns the paths.
class ListBrowserTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    // The process id keeps parallel test processes apart. Tests of one process share the path,
    // which is why the folder is removed before use and again in TearDown.
    m_root = fs::temp_directory_path() / ("zorv_lists_" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    fs::create_directories(m_root);
  }
  void TearDown() override
  {
    fs::remove_all(m_root);
    MenuTest::TearDown();
  }
  void Write(const std::string& relative, const std::string& bytes)
  {
    fs::create_directories((m_root / relative).parent_path());
    // Binary mode keeps marks and zero bytes as given, and the unnamed stream is closed before the
    // method returns.
    std::ofstream(m_root / relative, std::ios::binary) << bytes;
  }
  // The rows' paths once the list is ready; below the fixture tree unless `program` is given.
  std::vector<std::u16string> Rows(CZorvaneFolderListBrowser& list, const fs::path& program = {})
  {
    // The folder is handed over with a separator at its end, and before Populate, which starts the
    // listing from it.
    list.SetProgramFolder((program.empty() ? m_root : program).u16string() + u"/");
    list.Populate(nullptr, nullptr);
    // The bound turns a list that never becomes ready into a failed expectation instead of a
    // hanging test.
    for (int i = 0; i < 20000 && list.GetState() != kBrowser_Ready; ++i)
      MenuTest_WaitListed(list);
    EXPECT_EQ(list.GetState(), kBrowser_Ready);
    std::vector<std::u16string> out;
    for (const SBrowserEntry& e : *list.GetEntries())
      out.push_back(e.path);
    return out;
  }
  fs::path m_root;
};

// UTF-16 little-endian text with or without the mark.
std::string Utf16(const std::string& ascii, bool mark)
{
  // The length is given for the mark's two bytes; each character then adds itself and a zero byte,
  // so "X" with the mark makes four bytes.
  std::string out = mark ? std::string("\xFF\xFE", 2) : std::string();
  for (char c : ascii)
    out += std::string{c, '\0'};
  return out;
}

// Fills up with spaces to exactly `size` bytes. A longer text would be cut, so callers pass a size
// that holds theirs.
std::string Padded(std::string text, size_t size)
{
  text.resize(size, ' ');
  return text;
}
} // namespace

TEST_F(ListBrowserTest, StringsFilesNeedTheMarkAndAreNoMachineStrings)
{
  // The file that meets every condition. Each of the others but d_short.txt breaks one of them:
  // the mark, the first word, the length or the extension.
  Write("Strings/a_en.txt", Utf16("STR_HELLO=Hello, and more text here", true));
  Write("Strings/b_none.txt", Utf16("STR_HELLO=Hello, and more text here", false));
  Write("Strings/c_machine.txt", Utf16("MACHINE_LOC=1 and more text here", true));
  Write("Strings/d_short.txt", Utf16("X", true)); // the mark and one unit: short but kept
  // The mark alone, two bytes with no text unit after it, is not enough for a row.
  Write("Strings/e_mark.txt", std::string("\xFF\xFE", 2));
  Write("Strings/f.bin", Utf16("STR_HELLO=Hello", true));
  CZorvaneStringsBrowser list;
  EXPECT_EQ(Rows(list), (std::vector<std::u16string>{u"a_en.txt", u"d_short.txt"}));
}

TEST_F(ListBrowserTest, ScreenEffectsNeedTheirRootKeyNearTheStart)
{
  // Here the quote is at byte 1, and the file is 64 bytes long.
  Write("Data/ScreenEffects/near.dstack", Padded("{\"WernPostStack\": {}}", 64));
  // The quote at byte 50, the key's last letter at byte 63: still found.
  Write("Data/ScreenEffects/edge.dstack", Padded(std::string(50, ' ') + "\"WernPostStack\"", 70));
  // The quote at byte 51 is beyond the search.
  Write("Data/ScreenEffects/far.dstack", Padded(std::string(51, ' ') + "\"WernPostStack\"", 70));
  Write("Data/ScreenEffects/other.dstack", Padded("{\"Something\": {}}", 64));
  // The key stands at the start, but the whole file has only 21 bytes, and a file that short is
  // left out.
  Write("Data/ScreenEffects/small.dstack", "{\"WernPostStack\": {}}");
  SBrowserEntry clear;
  clear.path = u"clear";
  clear.kind = kBrowserEntry_Special;
  CZorvaneScreenFXBrowser list({clear});
  // The list's own row leads. The files follow by name, not in the order in which they were
  // written.
  EXPECT_EQ(Rows(list), (std::vector<std::u16string>{u"clear", u"edge.dstack", u"near.dstack"}));
}

// Effects sit in folders of their own beside their shaders: one level down is listed, deeper not.
// A row's path is what the effect loader takes (relative to the effects folder); the file name shows.
TEST_F(ListBrowserTest, ScreenEffectsInTheirOwnFoldersAreListedOneLevelDown)
{
  // The same bytes go into several files, so that only their place and extension decide which of
  // them are listed.
  const std::string effect = Padded("{\"WernPostStack\": {}}", 64);
  Write("Data/ScreenEffects/flat.dstack", effect);
  Write("Data/ScreenEffects/Glow/Glow.dstack", effect);
  // Has an effect's content but not its extension, so it gives no row.
  Write("Data/ScreenEffects/Glow/glow.frag", effect);
  Write("Data/ScreenEffects/Glow/other.dstack", Padded("{\"Something\": {}}", 64));
  Write("Data/ScreenEffects/Lines/Lines.dstack", effect);
  Write("Data/ScreenEffects/Lines/deeper/Deep.dstack", effect);
  // A folder without an effect adds nothing, not even a row for itself.
  Write("Data/ScreenEffects/Empty/readme.txt", "no effect here");
  CZorvaneScreenFXBrowser list({});
  // Folded order again: by code units "Glow" (G is 0x47) would come before "flat" (f is 0x66).
  EXPECT_EQ(Rows(list), (std::vector<std::u16string>{u"flat.dstack", u"Glow/Glow.dstack", u"Lines/Lines.dstack"}));
  std::vector<std::u16string> shown;
  // For "Glow/Glow.dstack" the shown part starts at 5, behind the folder and its separator.
  for (const SBrowserEntry& e : *list.GetEntries())
    shown.push_back(e.path.substr(size_t(e.displayStart)));
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"flat.dstack", u"Glow.dstack", u"Lines.dstack"}));
}

TEST_F(ListBrowserTest, TheShippedScreenEffectsAreListed)
{
  // The source tree's path comes from the environment; without it the test fails here rather than
  // passing on nothing.
  const char* source = std::getenv("ZORV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  SBrowserEntry clear;
  clear.path = u"clear";
  clear.kind = kBrowserEntry_Special;
  CZorvaneScreenFXBrowser list({clear});
  // The rows are compared as a whole, so an effect added to or removed from the source tree has to
  // be entered here too.
  EXPECT_EQ(Rows(list, source), (std::vector<std::u16string>{u"clear", u"Afterglow/Afterglow.dstack", u"Scanlines/Scanlines.dstack"}));
}

// A missing folder lists nothing, and the list still becomes ready with its own rows.
TEST_F(ListBrowserTest, AMissingFolderListsOnlyTheListsOwnRows)
{
  SBrowserEntry none;
  none.path = u"none";
  none.kind = kBrowserEntry_Special;
  // Nothing was written in this test, so the program folder lacks even `Data`.
  CZorvaneVRLensBrowser lenses({none});
  EXPECT_EQ(Rows(lenses), (std::vector<std::u16string>{u"none"}));
  CZorvaneScreenFXBrowser effects({none});
  EXPECT_EQ(Rows(effects), (std::vector<std::u16string>{u"none"}));
}

TEST_F(ListBrowserTest, LensesNeedTheirTwoWords)
{
  // The length 8 is needed because the bytes contain zeros, at which a plain literal would end.
  const std::string words("\x74\x94\x53\x00\x10\x10\x00\x00", 8);
  Write("Data/Lenses/good.vrlens", words + std::string(8, '\0'));
  // 15 bytes with the right words are refused while the 16 of good.vrlens are accepted.
  Write("Data/Lenses/short.vrlens", words + std::string(7, '\0'));
  // Differs from the good file in one byte, the first of the second word, so both words have to be
  // compared.
  Write("Data/Lenses/wrong.vrlens", std::string("\x74\x94\x53\x00\x11\x10\x00\x00", 8) + std::string(8, '\0'));
  CZorvaneVRLensBrowser list({});
  EXPECT_EQ(Rows(list), (std::vector<std::u16string>{u"good.vrlens"}));
}

TEST_F(ListBrowserTest, PluginsAreProbedByTypeAndHiddenOnesOnlyInDeveloperMode)
{
  const fs::path built = TestPlugin_Folder();
  fs::create_directories(m_root / "Plugins");
  struct SLink
  {
    const char* listed;
    const char* library;
  };
  // The last link points at a library that is listed under its own name, so its absence is due to
  // the link's name alone.
  const SLink links[] = {
    {"Zorvane_Video_Recording.so", "Zorvane_Video_Recording.so"},
    {"Zorvane_Test_Hidden.so", "Zorvane_Test_Hidden.so"},
    {"Zorvane_Audio_Fake.so", "Zorvane_Audio_Fake.so"},
    // A plug-in cannot be loaded by this name, so it is never probed or listed.
    {"Bad-Name.so", "Zorvane_Video_Recording.so"},
  };
  for (const SLink& link : links)
    fs::create_symlink(built / link.library, m_root / "Plugins" / link.listed);
  // Ends in .so but cannot be loaded. It must neither give a row nor keep the others from being
  // listed.
  Write("Plugins/Broken.so", "not a library");
  struct SCase
  {
    bool devMode;
    std::vector<std::u16string> expected;
  };
  // Rows carry the module's name without ".so". The audio plug-in is in neither case, as the list
  // below is made for type 0x1.
  const SCase cases[] = {
    {false, {u"Zorvane_Video_Recording"}},
    {true, {u"Zorvane_Test_Hidden", u"Zorvane_Video_Recording"}},
  };
  for (const SCase& c : cases)
  {
    // Set before the list is made and filled. It is a global, so it is put back after the loop for
    // the tests that follow.
    g_CmdLine.devMode = c.devMode;
    CZorvanePluginBrowser list(0x1);
    EXPECT_EQ(Rows(list), c.expected) << c.devMode;
    // Each row carries the type the list was made for. Menu_OnPluginSelected is given it too, and
    // the next test shows 0x1 going to VideoPlugin and 0x2 to AudioPlugin.
    for (const SBrowserEntry& e : *list.GetEntries())
      EXPECT_EQ(e.value, 0x1);
  }
  g_CmdLine.devMode = false;
}

TEST_F(ListBrowserTest, ChoosingTheConfiguredEntryChangesNothing)
{
  const fs::path file = m_root / "cfg.zorvcfg";
  std::ofstream(file) << R"({"ZorvaneConfig": {"StringsPath": "strings_en.txt", "VRLens": "a.vrlens",
                             "VideoPlugin": "V1", "AudioPlugin": "A1"}})";
  Config_LoadFile(file.u16string(), false);
  // The callbacks below compare with and write to the current document, so nothing after this
  // makes sense without one.
  ASSERT_NE(Config_GetCurrentDocument(), nullptr);
  CZorvaneFrontEnd fe(nullptr);
  // The defaults describe a plain file row without a type; plug-in rows pass a type and the
  // clearing row passes its kind.
  auto entry = [](const char16_t* path, int32_t value = -1, int32_t kind = kBrowserEntry_File) {
    SBrowserEntry e;
    e.path = path;
    e.value = value;
    e.kind = kind;
    return e;
  };
  struct SCase
  {
    BrowserSelectFn select;
    SBrowserEntry chosen;
    const char* key;
    const char16_t* stored;
    int32_t restartLevel;
  };
  // The cases share one document, so their order matters: "V1" is unchanged only as long as "V2"
  // has not been stored. A new strings file raises the level to 2, a new video plug-in to 3 and a
  // new audio plug-in to 1, while a new lens leaves it at 0.
  const SCase cases[] = {
    {Menu_OnStringsSelected, entry(u"strings_en.txt"), "StringsPath", u"strings_en.txt", 0},
    {Menu_OnStringsSelected, entry(u"strings_de.txt"), "StringsPath", u"strings_de.txt", 2},
    {Menu_OnVRLensSelected, entry(u"a.vrlens"), "VRLens", u"a.vrlens", 0},
    {Menu_OnVRLensSelected, entry(u"clear", -1, kBrowserEntry_Special), "VRLens", u"", 0},
    {Menu_OnPluginSelected, entry(u"V1", 0x1), "VideoPlugin", u"V1", 0},
    {Menu_OnPluginSelected, entry(u"V2", 0x1), "VideoPlugin", u"V2", 3},
    {Menu_OnPluginSelected, entry(u"A2", 0x2), "AudioPlugin", u"A2", 1},
  };
  for (const SCase& c : cases)
  {
    // Reset for each case, or the 2 left by the changed strings file would show in the lens cases.
    g_PluginReloadLevel.store(0);
    EXPECT_EQ(c.select(fe, u"", c.chosen, nullptr), kBrowserSel_Close);
    EXPECT_EQ(Browser_GetSettingText(nullptr, c.key), c.stored) << c.key;
    EXPECT_EQ(g_PluginReloadLevel.load(), c.restartLevel) << c.key;
  }
  g_PluginReloadLevel.store(0);
  Config_Release();
}

TEST_F(ListBrowserTest, ScriptsAreListedByModuleNameWithTheEnabledOnesMarked)
{
  // Six bytes are enough for a row and the two of beta.zorvcvm are not. Unlike the effects list,
  // this one does not look into subfolders.
  Write("Scripts/alpha.zorvcvm", "module");
  Write("Scripts/beta.zorvcvm", "xy"); // 2 bytes: no module
  Write("Scripts/gamma ray.zorvcvm", "module");
  Write("Scripts/notes.txt", "module");
  Write("Scripts/sub/deep.zorvcvm", "module");
  // Names are given without the extension. An enabled script that has no file gets no row.
  g_Settings.ScriptsEnabled = {u"gamma ray", u"missing"};
  CZorvaneScriptsBrowser list;
  // The mark is part of the row's path but not of its order: '*' (0x2A) would sort before 'a', yet
  // the marked row stays second.
  EXPECT_EQ(Rows(list), (std::vector<std::u16string>{u"alpha", u"* gamma ray"}));
  // Read again, the marks follow the list.
  g_Settings.ScriptsEnabled = {u"alpha"};
  // The same list object is filled a second time, so marks kept from the first run would show up
  // here.
  EXPECT_EQ(Rows(list), (std::vector<std::u16string>{u"* alpha", u"gamma ray"}));
}

TEST_F(ListBrowserTest, AnEmptyOrMissingScriptsFolderAsksToBeClosed)
{
  for (const bool exists : {true, false})
  {
    SCOPED_TRACE(exists ? "empty folder" : "no folder");
    // Clears the file of the first round, so that the second really finds no folder.
    fs::remove_all(m_root / "Scripts");
    if (exists)
      Write("Scripts/tiny.zorvcvm", "x");
    CZorvaneScriptsBrowser list;
    // Rows cannot be used here, because it waits for kBrowser_Ready and this list ends in another
    // state.
    list.SetProgramFolder(m_root.u16string() + u"/");
    list.Populate(nullptr, nullptr);
    int32_t state = kBrowser_Listing;
    // The condition stores each state it reads, so the loop stops at the first one that is no
    // longer listing, or at the bound.
    for (int i = 0; i < 20000 && (state = list.GetState()) == kBrowser_Listing; ++i)
      MenuTest_WaitListed(list);
    EXPECT_EQ(state, kBrowser_ReadyClose);
    EXPECT_EQ(list.GetState(), kBrowser_ReadyClose) << "stays so";
  }
}
