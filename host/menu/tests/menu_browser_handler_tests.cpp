// The browser row over a fake list (cursor, back, taps, callback results, leaving the row), the
// folder walk over a real tree, and the content callbacks on the real configuration.
#include "host/menu/menu_browser_callbacks.h"
#include "host/menu/menu_browser_handler.h"
#include "host/menu/menu_scripts_list.h"
#include "host/menu/tests/menu_test_fixture.h"

#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_state.h"
#include "host/text/text_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// Lists nothing itself: a test fills the entries and sets the state directly. Populate just
// records that it was called and for which folder, so refreshing can be counted.
class CFakeList : public CZorvaneBrowserInterface
{
public:
  void Populate(const char16_t* folder, const char16_t*) override
  {
    ++populated;
    // A null folder is recorded as an empty string, since a u16string cannot be built from null.
    lastFolder = folder ? folder : u"";
  }
  int32_t GetState() override { return state; }
  std::vector<SBrowserEntry>* GetEntries() override { return &entries; }
  const char16_t* EmptyNoticeKey() const override { return noticeKey; }
  std::vector<SBrowserEntry> entries;
  const char16_t* noticeKey = nullptr;
  int32_t state = kBrowser_Ready;
  int populated = 0;
  std::u16string lastFolder;
};

// The answer FakeSelect gives next. The callbacks are plain functions without access to the
// fixture, so their inputs and records are statics, which SetUp resets.
int32_t s_selectResult = kBrowserSel_Stay;
int s_selectCalls = 0;
std::u16string s_selectedPath;

std::u16string FakeStart(CZorvaneTextSystem*, const char*)
{
  // The trailing slash is there on purpose: the cursor test expects the list to be asked for
  // "/start".
  return u"/start/";
}
int32_t FakeSelect(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  ++s_selectCalls;
  s_selectedPath = entry.path;
  return s_selectResult;
}

// A handler whose list is a fake one it keeps a pointer to.
class CFakeHandler : public CZorvaneMenuBrowserHandler
{
public:
  // The base class gets no browser type, so the callbacks a type would supply are set here by
  // hand.
  explicit CFakeHandler(int entryCount, int fixedRows = 0) : CZorvaneMenuBrowserHandler(nullptr, nullptr, nullptr)
  {
    m_pfnGetStartFolder = FakeStart;
    m_pfnOnSelect = FakeSelect;
    m_fixedRowCount = fixedRows;
    for (int i = 0; i < entryCount; ++i)
    {
      SBrowserEntry e;
      // Rows are named "e0", "e1" and so on with a single character, which gives digits for up to
      // ten rows. The first `fixedRows` of them are special rows, as in a list that starts with a
      // command.
      e.path = u"e" + std::u16string(1, char16_t(u'0' + i));
      e.kind = i < fixedRows ? kBrowserEntry_Special : kBrowserEntry_File;
      m_template.push_back(e);
    }
  }
  // Called when the row opens, so entries and state are copied from the template at that moment.
  // Changes to the template afterwards reach the next opening, not the current list.
  std::unique_ptr<CZorvaneBrowserInterface> CreateSource() override
  {
    auto list = std::make_unique<CFakeList>();
    list->entries = m_template;
    list->state = m_startState;
    // Borrowed: the handler owns the list and drops it on closing. `fake` may be used only while
    // the row is open.
    fake = list.get();
    return list;
  }
  std::vector<SBrowserEntry> m_template;
  // The state a new list starts in. It must be set before the row is opened to have an effect.
  int32_t m_startState = kBrowser_Ready;
  CFakeList* fake = nullptr;
};

// Drives a handler without a whole menu: one bare node stands for its row. Input goes through
// Press(), and a Draw() is needed after opening before a row is highlighted.
class BrowserHandlerTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    s_selectResult = kBrowserSel_Stay;
    s_selectCalls = 0;
    s_selectedPath.clear();
    m_fe = std::make_unique<CZorvaneFrontEnd>(nullptr);
    // Matches the default `currentNode` of Draw(), so the row counts as the selected one. Drawing
    // with another number means the menu has moved on.
    m_node.index = 5;
  }
  void TearDown() override
  {
    m_fe.reset();
    MenuTest::TearDown();
  }
  bool Press(CZorvaneMenuBrowserHandler& h, uint32_t pressed, uint32_t held = 0)
  {
    return h.HandleInput(m_fe.get(), m_node, held, pressed);
  }
  // One drawing pass: selects the highlight once the list is ready.
  void Draw(CZorvaneMenuBrowserHandler& h, int32_t currentNode = 5)
  {
    // The drawn rows are thrown away. What matters is the handler's own bookkeeping during the
    // pass: setting the first highlight and noticing that the row was left.
    CMenuDrawList rows;
    SMenuDrawContext ctx;
    ctx.node = &m_node;
    ctx.currentNode = currentNode;
    ctx.frameDelta = 16;
    h.DrawActiveView(rows, ctx);
  }
  std::unique_ptr<CZorvaneFrontEnd> m_fe;
  SMenuNode m_node;
};
} // namespace

TEST_F(BrowserHandlerTest, CursorWrapsAndFastStepsByTen)
{
  CFakeHandler h(7);
  EXPECT_FALSE(Press(h, kUIInput_Down)); // closed: only accept opens
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  ASSERT_TRUE(h.m_open);
  EXPECT_EQ(h.fake->lastFolder, u"/start");
  Draw(h);
  ASSERT_EQ(h.m_selected, 0);
  struct SCase
  {
    int32_t from;
    uint32_t pressed, held;
    int32_t to;
  };
  // With 7 rows, ten up from 2 is -8, which wraps to 6, and ten down from 5 is 15, which wraps to
  // 1. Single steps wrap at both ends too.
  const SCase cases[] = {
    {2, kUIInput_Up, kUIInput_FastStep, 6}, {5, kUIInput_Down, kUIInput_FastStep, 1},
    {0, kUIInput_Up, 0, 6},                 {6, kUIInput_Down, 0, 0},
    {3, kUIInput_Down, 0, 4},
  };
  for (const SCase& c : cases)
  {
    h.m_selected = c.from;
    EXPECT_TRUE(Press(h, c.pressed, c.held));
    EXPECT_EQ(h.m_selected, c.to) << "from " << c.from;
  }
}

TEST_F(BrowserHandlerTest, UnselectableRowsAreSkippedInTheStepsDirection)
{
  CFakeHandler h(5);
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  Draw(h);
  auto& entries = h.fake->entries;
  // Down from 0 would land on 1, so it goes on over 2 to 3. Up from 3 crosses the same two rows in
  // the other direction and ends at 0.
  entries[1].unselectable = entries[2].unselectable = 1;
  h.m_selected = 0;
  Press(h, kUIInput_Down);
  EXPECT_EQ(h.m_selected, 3);
  Press(h, kUIInput_Up);
  EXPECT_EQ(h.m_selected, 0);
  // Every other row unselectable: the selection stays.
  for (auto& e : entries)
    e.unselectable = 1;
  entries[4].unselectable = 1;
  h.m_selected = 4;
  // No row qualifies, so the search must stop after going round once; otherwise it would not end.
  h.SkipUnselectable(false);
  EXPECT_EQ(h.m_selected, 4);
}

TEST_F(BrowserHandlerTest, FirstBackGoesToTheTopThenBackCloses)
{
  // Six rows, of which row 0 is fixed. The top that back returns to is therefore row 1.
  CFakeHandler h(6, 1);
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  Draw(h);
  EXPECT_EQ(h.m_selected, 1); // the first row after the fixed row
  h.m_selected = 4;
  EXPECT_TRUE(Press(h, kUIInput_Back));
  EXPECT_TRUE(h.m_open);
  EXPECT_EQ(h.m_selected, 1);
  // Already on the top row, so this press closes the list. Escape acts like back here.
  EXPECT_TRUE(Press(h, kUIInput_Escape));
  EXPECT_FALSE(h.m_open);
  // Closing drops the list as well, and going back does not count as a choice.
  EXPECT_EQ(h.m_source, nullptr);
  EXPECT_EQ(s_selectCalls, 0);
}

TEST_F(BrowserHandlerTest, CallbackResultsStayCloseOrListAgain)
{
  struct SCase
  {
    int32_t result;
    bool open;
    int populated;
    int32_t selected;
  };
  // Staying keeps the highlight on row 2. Closing and listing again both reset it to -1, and after
  // a refresh a later draw has to choose a row anew.
  const SCase cases[] = {
    {kBrowserSel_Stay, true, 1, 2},
    {kBrowserSel_Close, false, 1, -1},
    {kBrowserSel_Refresh, true, 2, -1},
  };
  for (const SCase& c : cases)
  {
    CFakeHandler h(4);
    ASSERT_TRUE(Press(h, kUIInput_Accept));
    Draw(h);
    h.m_selected = 2;
    s_selectResult = c.result;
    // A refresh fills the same list again and does not create another, so the pointer stays good
    // for that case. After closing it is gone, which is why the count is read only when the row is
    // still open.
    CFakeList* list = h.fake;
    const int before = list->populated;
    EXPECT_TRUE(Press(h, kUIInput_Accept));
    EXPECT_EQ(s_selectedPath, u"e2");
    EXPECT_EQ(bool(h.m_open), c.open) << c.result;
    EXPECT_EQ(h.m_selected, c.selected) << c.result;
    // Opening has already filled the list once, so the difference plus one is the total: 1 after
    // staying, 2 after a refresh.
    if (c.open)
      EXPECT_EQ(list->populated - before + 1, c.populated) << c.result;
  }
  // Refreshed, the list selects its first regular row again.
  CFakeHandler h(4, 1);
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  Draw(h);
  h.m_selected = 3;
  s_selectResult = kBrowserSel_Refresh;
  Press(h, kUIInput_Accept);
  Draw(h);
  // Row 0 is the fixed row, so the highlight goes to row 1 and not back to the old row 3.
  EXPECT_EQ(h.m_selected, 1);
}

TEST_F(BrowserHandlerTest, NothingIsReadOrChosenBeforeTheListIsReady)
{
  CFakeHandler h(4);
  // Set before opening, because the list takes its state when it is created.
  h.m_startState = kBrowser_Listing;
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  Draw(h);
  EXPECT_EQ(h.m_selected, -1);
  // Both presses are consumed although nothing happens, so they do not fall through to the menu
  // behind the list.
  EXPECT_TRUE(Press(h, kUIInput_Accept));
  EXPECT_TRUE(Press(h, kUIInput_Down));
  EXPECT_EQ(s_selectCalls, 0);
  EXPECT_EQ(h.m_selected, -1);
  // A list that asks to close closes on the next input.
  h.fake->state = kBrowser_ReadyClose;
  // No button is pressed: the state of the list alone makes the handler close.
  EXPECT_TRUE(Press(h, 0));
  EXPECT_FALSE(h.m_open);
}

TEST_F(BrowserHandlerTest, AListThatClosesBecauseItIsEmptySaysSo)
{
  struct SCase
  {
    const char* name;
    int entries;
    const char16_t* key;
    bool notice;
  };
  const SCase cases[] = {
    {"empty, with a notice key", 0, u"STR_SCRIPTS_NONE", true},
    {"empty, without a key", 0, nullptr, false},
    {"closing with rows (as the user went back)", 3, u"STR_SCRIPTS_NONE", false},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A new front end for each case, so notices from the case before are not counted.
    m_fe = std::make_unique<CZorvaneFrontEnd>(nullptr);
    CFakeHandler h(c.entries);
    // The notice is a string key, and the handler needs the text system to turn it into the text
    // compared below.
    h.m_textSystem = Strings();
    ASSERT_TRUE(Press(h, kUIInput_Accept));
    // Key and state are set after opening, since the list does not exist before.
    h.fake->noticeKey = c.key;
    h.fake->state = kBrowser_ReadyClose;
    EXPECT_TRUE(Press(h, 0));
    EXPECT_FALSE(h.m_open);
    // The lock is taken before the list of shown notices is read, and it is let go at the end of
    // each pass.
    std::lock_guard lock(m_fe->m_notifyLock);
    ASSERT_EQ(m_fe->m_notifyShown.size(), c.notice ? 1u : 0u);
    if (c.notice)
      EXPECT_EQ(m_fe->m_notifyShown[0].text, TextSys_GetString(Strings(), u"STR_SCRIPTS_NONE", true));
  }
}

TEST_F(BrowserHandlerTest, TapsSelectThenAccept)
{
  CFakeHandler h(5);
  uint32_t bits = 0;
  // A closed row leaves the tap to others and returns false.
  EXPECT_FALSE(h.HandleTap(bits, *m_fe, m_node, 2)); // closed
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  Draw(h);
  struct SCase
  {
    int32_t acceptOnTap, tap, selectedBefore;
    bool accepts;
    int32_t selectedAfter;
  };
  // Without AcceptOnTap the first tap on row 3 only moves the highlight, and a tap on the row
  // already highlighted accepts. With it, one tap does both. Rows 9 and -1 lie outside the five
  // rows: the tap is consumed but changes nothing.
  const SCase cases[] = {
    {0, 3, 0, false, 3}, {0, 3, 3, true, 3}, {1, 2, 0, true, 2}, {0, 9, 1, false, 1}, {0, -1, 1, false, 1},
  };
  for (const SCase& c : cases)
  {
    g_Settings.Input.AcceptOnTap = c.acceptOnTap;
    h.m_selected = c.selectedBefore;
    // Cleared for each case because HandleTap reports an accept by setting a bit in it, and a bit
    // left over would look like a new accept.
    bits = 0;
    EXPECT_TRUE(h.HandleTap(bits, *m_fe, m_node, c.tap));
    EXPECT_EQ((bits & kUIInput_Accept) != 0, c.accepts) << c.tap;
    EXPECT_EQ(h.m_selected, c.selectedAfter) << c.tap;
  }
}

TEST_F(BrowserHandlerTest, LeavingTheRowClosesWithoutACallback)
{
  CFakeHandler h(3);
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  Draw(h);
  Draw(h, 6); // the menu moved to another row
  EXPECT_FALSE(h.m_open);
  EXPECT_EQ(h.m_source, nullptr);
  EXPECT_EQ(s_selectCalls, 0);
}

TEST_F(BrowserHandlerTest, TypesMapToTheirListsAndUnknownOnesNeverOpen)
{
  CZorvaneMenuBrowserHandler load(nullptr, "LoadCartROM", nullptr);
  EXPECT_EQ(load.m_listKind, kBrowserList_Files);
  EXPECT_EQ(load.m_pfnOnSelect, Menu_OnCartSelected);
  EXPECT_FALSE(load.m_listView);
  EXPECT_TRUE(load.m_showFileInfo);
  CZorvaneMenuBrowserHandler rip(nullptr, "RipImage", nullptr);
  EXPECT_EQ(rip.m_fileFilter, u".cue;.cdi");
  EXPECT_EQ(rip.m_pfnOnSelect, Menu_OnRipImageSelected);
  CZorvaneMenuBrowserHandler drive(nullptr, "RipPhysDrive", nullptr);
  EXPECT_EQ(drive.m_listKind, kBrowserList_Drives);
  CZorvaneMenuBrowserHandler recent(nullptr, "RecentFiles", nullptr);
  // Asserted before the row is indexed. The fixed row has to be matched by a fixed row count of 1,
  // which decides where the highlight starts.
  ASSERT_EQ(recent.m_fixedRows.size(), 1u);
  EXPECT_EQ(recent.m_fixedRows[0].kind, kBrowserEntry_Special);
  EXPECT_FLOAT_EQ(recent.m_fixedRows[0].gapAfter, 0.1f);
  EXPECT_EQ(recent.m_fixedRowCount, 1);

  CZorvaneMenuBrowserHandler unknown(nullptr, "NoSuchBrowser", nullptr);
  EXPECT_EQ(unknown.m_pfnGetStartFolder, nullptr);
  // Without a start folder callback there is nothing to open, so accept is not consumed.
  EXPECT_FALSE(unknown.HandleInput(m_fe.get(), m_node, 0, kUIInput_Accept));
  const std::vector<std::string> errors = LogLines(2);
  // Exactly one line, although the handler was both created and pressed: pressing accept does not
  // repeat the message.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Unknown BrowserType: NoSuchBrowser\n");
}

namespace
{
fs::path MakeTree(const char* name)
{
  // The process id keeps test programs running at the same time apart. Leftovers under the same
  // name are removed first, so the tree holds just what is created here.
  const fs::path root = fs::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "games" / "sub");
  fs::create_directories(root / "games" / "other");
  std::ofstream(root / "games" / "sub" / "demo.zorhard") << "x";
  return root;
}

// The start folder callback receives no handler or fixture, so the folder is handed to it through
// this static.
std::u16string s_startFolder;
std::u16string TreeStart(CZorvaneTextSystem*, const char*)
{
  return s_startFolder;
}
} // namespace

TEST_F(BrowserHandlerTest, GoingUpSelectsTheFolderJustLeftAndRootLeadsToThePlaces)
{
  const fs::path root = MakeTree("zorv_handler_walk_");
  CZorvaneMenuBrowserHandler h(nullptr, "LoadCartROM", nullptr);
  s_startFolder = (root / "games" / "sub").u16string() + u"/";
  h.m_pfnGetStartFolder = TreeStart;
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  EXPECT_EQ(h.m_currentFolder, (root / "games" / "sub").u16string());
  // A real folder has to be listed first. Drawing before the list is ready would leave nothing
  // highlighted.
  ASSERT_EQ(MenuTest_WaitListed(*h.m_source), kBrowser_Ready);
  Draw(h);
  ASSERT_EQ(h.m_selected, 0);
  ASSERT_EQ((*h.m_source->GetEntries())[0].path, u"..");
  Press(h, kUIInput_Accept);
  EXPECT_EQ(h.m_currentFolder, (root / "games").u16string());
  ASSERT_EQ(MenuTest_WaitListed(*h.m_source), kBrowser_Ready);
  Draw(h);
  // Checked before the index is converted to size_t, where -1 would become a huge number.
  ASSERT_GE(h.m_selected, 0);
  // "games" also contains "other", so the highlight on "sub" comes from the folder just left and
  // not from there being a single choice.
  EXPECT_EQ((*h.m_source->GetEntries())[size_t(h.m_selected)].path, (root / "games" / "sub").u16string());

  // From "/" the parent is the places list.
  s_startFolder = u"/";
  CZorvaneMenuBrowserHandler top(nullptr, "LoadCartROM", nullptr);
  top.m_pfnGetStartFolder = TreeStart;
  ASSERT_TRUE(Press(top, kUIInput_Accept));
  // The trailing slash is removed from other start folders, but the root must stay "/" because an
  // empty path means the places list.
  EXPECT_EQ(top.m_currentFolder, u"/");
  ASSERT_EQ(MenuTest_WaitListed(*top.m_source), kBrowser_Ready);
  Draw(top);
  ASSERT_EQ((*top.m_source->GetEntries())[size_t(top.m_selected)].path, u"..");
  Press(top, kUIInput_Accept);
  EXPECT_EQ(top.m_currentFolder, u"");
  ASSERT_EQ(MenuTest_WaitListed(*top.m_source), kBrowser_Ready);
  Draw(top);
  // The same rule as for folders: the place the user came from is highlighted.
  EXPECT_EQ((*top.m_source->GetEntries())[size_t(top.m_selected)].path, u"/");
  fs::remove_all(root);
}

TEST_F(BrowserHandlerTest, ContentCallbacksStoreROMPathOnlyOnSuccess)
{
  const fs::path file = fs::temp_directory_path() / ("zorv_browser_cfg_" + std::to_string(::getpid()) + ".zorvcfg");
  // An empty JSON object is enough for a document the callbacks can store settings in.
  std::ofstream(file) << "{}";
  Config_LoadFile(file.u16string(), false);
  ASSERT_NE(Config_GetCurrentDocument(), nullptr);
  SMenuServices services;
  services.mountContent = FakeMount;
  // Only mounting is supplied. FakeMount answers with `s_mountResult` and records the path in
  // `s_mounted`.
  Menu_SetServices(services);
  SBrowserEntry entry;
  entry.path = u"/games/sub/demo.zorhard";
  struct SCase
  {
    bool recent, mounts;
    int32_t result;
    const char16_t* romPath;
  };
  // The order matters, as the setting carries over from case to case: the first two must leave
  // ROMPath empty before the third stores the folder.
  const SCase cases[] = {
    {false, false, kBrowserSel_Stay, u""},
    {true, true, kBrowserSel_Close, u""}, // the recent list has no folder: ROMPath stays
    {false, true, kBrowserSel_Close, u"/games/sub"},
  };
  g_Settings.RecentFiles = {u"/old"};
  for (const SCase& c : cases)
  {
    s_mountResult = c.mounts;
    const int32_t result = c.recent ? Menu_OnRecentSelected(*m_fe, u"/games/sub", entry, nullptr)
                                    : Menu_OnCartSelected(*m_fe, u"/games/sub", entry, nullptr);
    EXPECT_EQ(result, c.result);
    // The mount is tried in all three cases, so even the failing one has passed on the right path.
    EXPECT_EQ(s_mounted, entry.path);
    EXPECT_EQ(Browser_GetSettingText(nullptr, "ROMPath"), c.romPath);
  }
  // A failed recent entry leaves the list as it was; the clear row empties it.
  s_mountResult = false;
  EXPECT_EQ(Menu_OnRecentSelected(*m_fe, u"", entry, nullptr), kBrowserSel_Stay);
  // The list has also gone unchanged through the successful calls above, so these callbacks do not
  // add to it themselves.
  EXPECT_EQ(g_Settings.RecentFiles, (std::vector<std::u16string>{u"/old"}));
  SBrowserEntry clear;
  // The kind marks the clear row. Its path is left empty and no file is mounted for it.
  clear.kind = kBrowserEntry_Special;
  EXPECT_EQ(Menu_OnRecentSelected(*m_fe, u"", clear, nullptr), kBrowserSel_Close);
  EXPECT_TRUE(g_Settings.RecentFiles.empty());
  // The document is released before its file is removed.
  Config_Release();
  fs::remove(file);
}

TEST_F(BrowserHandlerTest, StartFoldersAndImageSlots)
{
  const fs::path root = MakeTree("zorv_handler_slots_");
  const fs::path file = root / "cfg.zorvcfg";
  std::ofstream(file) << "{}";
  Config_LoadFile(file.u16string(), false);
  SConfigDocument* doc = Config_GetCurrentDocument();
  ASSERT_NE(doc, nullptr);
  const std::u16string games = (root / "games").u16string();
  const std::u16string sub = (root / "games" / "sub").u16string();
  const std::u16string demo = sub + u"/demo.zorhard";
  // Asked for once, to compare with wherever no usable folder is configured.
  const std::u16string fallback = Host_GetDefaultRomFolder();

  // ROMPath counts only while it names a folder.
  Config_SetString(doc, "ROMPath", games);
  EXPECT_EQ(Browser_GetRomStartFolder(nullptr, nullptr), games);
  // Inside an existing folder but itself not created, so the setting is ignored and the default is
  // used.
  Config_SetString(doc, "ROMPath", games + u"/missing");
  EXPECT_EQ(Browser_GetRomStartFolder(nullptr, nullptr), fallback);

  // The disc slot falls back to the cart's folder, the BIOS slot does not.
  g_Host.contentPath = demo;
  // Neither slot has a value yet, so the two lines show just the difference in what they fall back
  // to.
  EXPECT_EQ(Browser_GetImageSlotFolder(nullptr, "SetDisc"), sub);
  EXPECT_EQ(Browser_GetImageSlotFolder(nullptr, "CDBIOS"), fallback);
  // "bios.bin" does not exist, but its folder does. The slot's start folder depends on the folder
  // alone.
  Config_SetString(doc, "CDBIOS", (root / "games" / "other" / "bios.bin").u16string());
  EXPECT_EQ(Browser_GetImageSlotFolder(nullptr, "CDBIOS"), (root / "games" / "other").u16string());
  // The path is global, so it is cleared before the rest of the test and the tests after it.
  g_Host.contentPath.clear();

  // A file that does not open closes the list and changes nothing; the clear row empties the slot.
  SBrowserEntry missing;
  missing.path = sub + u"/none.bin";
  EXPECT_EQ(Menu_OnImageSlotSelected(*m_fe, sub, missing, "BootROM"), kBrowserSel_Close);
  // The list has closed although the file was refused, so closing does not prove success; the
  // setting has to be checked as well.
  EXPECT_EQ(Browser_GetSettingText(nullptr, "BootROM"), u"");
  SBrowserEntry present;
  present.path = demo;
  EXPECT_EQ(Menu_OnImageSlotSelected(*m_fe, sub, present, "BootROM"), kBrowserSel_Close);
  EXPECT_EQ(Browser_GetSettingText(nullptr, "BootROM"), demo);
  SBrowserEntry clear;
  clear.kind = kBrowserEntry_Special;
  EXPECT_EQ(Menu_OnImageSlotSelected(*m_fe, sub, clear, "BootROM"), kBrowserSel_Close);
  EXPECT_EQ(Browser_GetSettingText(nullptr, "BootROM"), u"");

  // The recent list: newest first, only files that still open, after its clear row.
  g_Settings.RecentFiles = {demo, sub + u"/gone.bin", (root / "cfg.zorvcfg").u16string()};
  SBrowserEntry row;
  row.path = u"clear";
  row.kind = kBrowserEntry_Special;
  CZorvaneHistoryBrowser history({row});
  // The entries are read right after this call, with no waiting as for a folder. The folder
  // argument may be null.
  history.Populate(nullptr, nullptr);
  const std::vector<SBrowserEntry>& entries = *history.GetEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, u"clear");
  EXPECT_EQ(entries[1].path, (root / "cfg.zorvcfg").u16string());
  // `displayStart` is the offset at which the shown name begins, so the entry keeps its whole path
  // while the row shows the file name.
  EXPECT_EQ(entries[2].path.substr(size_t(entries[2].displayStart)), u"demo.zorhard");
  Config_Release();
  fs::remove_all(root);
}

namespace
{
// One log for drives and images together, so the final comparison also shows the order and that
// nothing was ripped twice.
std::vector<std::string> s_rips;
void TwoDrives(std::vector<std::u16string>& labels)
{
  labels = {u"sr0 (ACME DVD)", u"sr1 (ACME BD)"};
}
int RipDrive(int32_t index)
{
  s_rips.push_back("drive " + std::to_string(index));
  return 1;
}
int RipImage(const std::u16string& path)
{
  // Each UTF-16 unit becomes one char, which keeps ASCII paths such as the names used here
  // readable.
  s_rips.push_back("image " + std::string(path.begin(), path.end()));
  return 1;
}
} // namespace

TEST_F(BrowserHandlerTest, RipRowsListDrivesAndCueCdiImagesAndRipTheChosenOne)
{
  const fs::path root = fs::temp_directory_path() / ("zorv_handler_rip_" + std::to_string(::getpid()));
  fs::create_directories(root);
  // "game.bin" must be filtered out. The upper-case "other.CDI" checks that the filter ".cue;.cdi"
  // ignores case.
  for (const char* name : {"game.cue", "game.bin", "other.CDI"})
    std::ofstream(root / name) << "x";
  SMenuServices services;
  services.listDrives = TwoDrives;
  services.ripFromDrive = RipDrive;
  services.ripFromImage = RipImage;
  Menu_SetServices(services);
  s_rips.clear();

  // The drive row: labels as listed, the first highlighted; choosing rips that drive and closes.
  CZorvaneMenuBrowserHandler drives(nullptr, "RipPhysDrive", nullptr);
  ASSERT_TRUE(Press(drives, kUIInput_Accept));
  Draw(drives);
  // Refers into the handler's list, so it may be used only until the accept below closes the row.
  const std::vector<SBrowserEntry>& rows = *drives.m_source->GetEntries();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].path, u"sr1 (ACME BD)");
  EXPECT_EQ(drives.m_selected, 0);
  // Moves from the first drive to index 1, which is the number the rip service must receive.
  Press(drives, kUIInput_Down);
  Press(drives, kUIInput_Accept);
  EXPECT_FALSE(drives.m_open);

  // The image row lists only CUE and CDI files.
  CZorvaneMenuBrowserHandler images(nullptr, "RipImage", nullptr);
  s_startFolder = root.u16string();
  images.m_pfnGetStartFolder = TreeStart;
  ASSERT_TRUE(Press(images, kUIInput_Accept));
  ASSERT_EQ(MenuTest_WaitListed(*images.m_source), kBrowser_Ready);
  Draw(images);
  std::vector<std::u16string> names;
  // The parent row comes first in the result, so one step down reaches "game.cue".
  for (const SBrowserEntry& e : *images.m_source->GetEntries())
    names.push_back(e.path.substr(size_t(e.displayStart)));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"..", u"game.cue", u"other.CDI"}));
  Press(images, kUIInput_Down);
  Press(images, kUIInput_Accept);
  EXPECT_FALSE(images.m_open);
  EXPECT_EQ(s_rips, (std::vector<std::string>{"drive 1", "image " + (root / "game.cue").string()}));
  fs::remove_all(root);
}

namespace
{
// A static, because the reload service below is a lambda without captures.
int s_scriptReloads = 0;
}

// After a script was turned over, the next frame loads the modules again once, lists again and
// stays on the chosen script under its new mark.
TEST_F(BrowserHandlerTest, ChangedScriptsAreReloadedAndListedAgainOnTheChosenScript)
{
  SMenuServices services;
  services.reloadScripts = [] { ++s_scriptReloads; };
  Menu_SetServices(services);
  s_scriptReloads = 0;
  // A global setting that choosing a script may change. It is cleared before and after, so neither
  // this test nor a later one starts with enabled scripts.
  g_Settings.ScriptsEnabled.clear();
  // Created without rows. The template is filled by hand, as the test needs script names, one of
  // them with the "* " mark.
  CFakeHandler h(0);
  for (const char16_t* name : {u"alpha", u"* beta", u"gamma"})
  {
    SBrowserEntry e;
    e.path = name;
    h.m_template.push_back(e);
  }
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  CMenuDrawList rows;
  SMenuDrawContext ctx;
  ctx.node = &m_node;
  ctx.currentNode = 5;
  // The Draw() helper leaves this out. Here the view needs the front end, since the flag that
  // scripts have changed lives there.
  ctx.frontEnd = m_fe.get();
  h.DrawActiveView(rows, ctx);
  EXPECT_EQ(h.m_selected, 0);
  const int listed = h.fake->populated;

  SBrowserEntry chosen;
  // Chosen without the mark, while the list contains "* beta". The highlight must find the row by
  // its name whether the mark is there or not.
  chosen.path = u"beta";
  Menu_OnScriptSelected(*m_fe, u"", chosen, nullptr);
  // The callback only raises the flag. Reloading and listing again are left to the next drawing
  // pass.
  ASSERT_EQ(m_fe->m_scriptsChanged, 1);
  h.DrawActiveView(rows, ctx);
  EXPECT_EQ(m_fe->m_scriptsChanged, 0);
  EXPECT_EQ(s_scriptReloads, 1);
  // The fake list is ready at once, so a single pass lists again and also restores the highlight,
  // moving it from row 0 to row 1.
  EXPECT_EQ(h.fake->populated, listed + 1);
  EXPECT_EQ(h.m_selected, 1) << "the row now shown as \"* beta\"";
  h.DrawActiveView(rows, ctx);
  EXPECT_EQ(s_scriptReloads, 1) << "once per change";
  g_Settings.ScriptsEnabled.clear();
}
