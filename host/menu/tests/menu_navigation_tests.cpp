// Navigation on the real tree with a fake KI machine (no fragment), with and without content.
#include "menu_test_fixture.h"

#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_menu.h"
#include "host/menu/menu_triggers.h"
#include "plugin_api/machine_api.h"

namespace
{
// The service installed in SetUp reads this variable at each query, so a test can flip it between
// two steps.
bool s_recording = false;

// Every test gets a freshly built tree. Tests place the selection by writing `currentNode`, run
// steps without a window or frames, and compare node indices looked up by key.
class MenuNavigationTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    // A static outlives the test that changed it, so each test starts by putting it back.
    s_recording = false;
    SMenuServices services;
    services.isGameLoaded = [] { return s_gameLoaded; };
    services.isRecording = [] { return s_recording; };
    Menu_SetServices(services);
    m_machine.MachineApi_GetShortName = [] { return "KI"; };
    m_menu = Build(nullptr, &m_machine);
  }
  void TearDown() override
  {
    // The tree goes first, before the base fixture takes down what it set up.
    m_menu.reset();
    MenuTest::TearDown();
  }
  // Resolves a text key to a node index, and first the parent's key where one is given. A parent
  // of -1 puts no limit on the search; naming one picks the right row if a key occurs in several
  // directories. A key that is not found fails the test and returns -1.
  int32_t Key(const char* key, const char* parentKey = nullptr)
  {
    const int32_t parent = parentKey ? Key(parentKey) : -1;
    const int32_t index = Find(*m_menu, key, parent);
    EXPECT_GE(index, 0) << key;
    return index;
  }
  // Selects `key` under `parentKey`, then runs one step with `fired` pressed.
  bool Step(uint32_t fired, uint32_t held = 0) { return Menu_HandleInput(*m_menu, nullptr, held, fired); }

  // The braces zero the structure, so the machine offers nothing but the short name assigned in
  // SetUp.
  SMachineApi m_machine{};
  std::unique_ptr<CZorvaneMenu> m_menu;
};

constexpr uint32_t kUp = kUIInput_Up, kDown = kUIInput_Down, kAccept = kUIInput_Accept, kBack = kUIInput_Back,
                   kEscape = kUIInput_Escape;
} // namespace

TEST_F(MenuNavigationTest, MovesThroughTheRealTree)
{
  struct Case
  {
    const char* name;
    bool content;
    const char* start;
    const char* startParent;
    uint32_t fired;
    const char* expected; ///< key of the selection afterwards
    bool result;
  };
  // A result of false means that back or escape arrived at the top level, where the selection
  // stays as it is. All other cases give true, even accept on a row that has nothing to enter.
  const Case kCases[] = {
    {"down skips disabled rows and spacers", false, "STR_MENU_LOAD_CART", nullptr, kDown, "STR_SCRIPT_MODULES", true},
    {"down on the last row wraps", false, "STR_MENU_EMUSYS_SETTINGS", nullptr, kDown, "STR_MENU_LOAD_CART", true},
    {"up on the first row wraps", false, "STR_MENU_LOAD_CART", nullptr, kUp, "STR_MENU_EMUSYS_SETTINGS", true},
    {"up wins over down", false, "STR_SCRIPT_MODULES", nullptr, kUp | kDown, "STR_MENU_LOAD_CART", true},
    {"with content the state rows come in", true, "STR_MENU_LOAD_CART", nullptr, kDown, "STR_MENU_RESUME", true},
    {"stop recording is hidden while not recording", true, "STR_MENU_START_REC", nullptr, kDown, "STR_MENU_PLAY_REC",
     true},
    {"back in a first-level directory reaches the top", false, "STR_MENU_VIDEO", nullptr, kBack, "STR_MENU_VIDEO",
     false},
    {"escape as well", false, "STR_MENU_AUDIO", nullptr, kEscape, "STR_MENU_AUDIO", false},
    {"back deeper selects the parent", false, "STR_SETTING_VOLATTN", "STR_MENU_AUDIO", kBack, "STR_MENU_AUDIO", true},
    {"accept enters at the first selectable child", false, "STR_MENU_EMUSYS", nullptr, kAccept, "STR_MENU_LOAD_CART",
     true},
    {"accept on a leaf does nothing", false, "STR_SETTING_VOLATTN", "STR_MENU_AUDIO", kAccept, "STR_SETTING_VOLATTN",
     true},
    {"developer rows are hidden without developer mode", false, "STR_MENU_INFO", nullptr, kDown, "STR_MENU_EXIT", true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Decides which rows are enabled: one step down from the load row lands on the scripts row
    // without content and on the resume row with it.
    s_gameLoaded = c.content;
    // Written directly, so no case starts from the row the previous one ended on.
    m_menu->currentNode = Key(c.start, c.startParent);
    EXPECT_EQ(Step(c.fired), c.result);
    EXPECT_EQ(m_menu->currentNode, Find(*m_menu, c.expected)) << m_menu->currentNode;
  }
}

TEST_F(MenuNavigationTest, InitialRowAndReselection)
{
  Menu_SelectInitialRow(*m_menu);
  EXPECT_EQ(m_menu->currentNode, Key("STR_MENU_LOAD_CART"));
  // The directory remembers the row it was left on; its default child counts only without one.
  Step(kDown);
  Step(kBack);
  EXPECT_EQ(m_menu->currentNode, Key("STR_MENU_EMUSYS"));
  Step(kAccept);
  EXPECT_EQ(m_menu->currentNode, Key("STR_SCRIPT_MODULES"));
  // Leaves the directory and visits its neighbour, to show that the remembered row survives a move
  // elsewhere on the upper level.
  Step(kBack);
  Step(kDown);
  EXPECT_EQ(m_menu->currentNode, Key("STR_MENU_VIDEO"));
  Step(kUp);
  Step(kAccept);
  EXPECT_EQ(m_menu->currentNode, Key("STR_SCRIPT_MODULES"));
}

TEST_F(MenuNavigationTest, SelectionLeavesARowThatBecameDisabled)
{
  s_gameLoaded = true;
  s_recording = true;
  m_menu->currentNode = Key("STR_MENU_STOP_REC");
  // No key is pressed: each step checks the current row before anything else matters. While
  // recording runs the row is enabled and keeps the selection.
  Step(0);
  EXPECT_EQ(m_menu->currentNode, Key("STR_MENU_STOP_REC"));
  // Recording ended: the nearest selectable row above takes over.
  s_recording = false;
  Step(0);
  EXPECT_EQ(m_menu->currentNode, Key("STR_MENU_START_REC"));
  // Content gone: nothing above the reset rows remains but the load row.
  m_menu->currentNode = Key("STR_MENU_RESET");
  s_gameLoaded = false;
  Step(0);
  EXPECT_EQ(m_menu->currentNode, Key("STR_MENU_LOAD_CART"));
}

TEST_F(MenuNavigationTest, ADirectoryWithNothingSelectableGivesWayToItself)
{
  // The nodes are numbered 0 root, 1 outer directory, 2 inner directory, 3 resume row and 4
  // spacer, and the numbers below rely on this order.
  const std::string text = R"({"ZorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[
    {"ItemType":"Directory","Children":[{"ItemType":"Directory","Children":[
      {"ItemType":"Trigger","TriggerName":"Resume","EnabledFlags":["GameLoaded"]},{"ItemType":"Spacer"}]}]}]}}})";
  auto menu = Build(&text, nullptr);
  s_gameLoaded = true;
  menu->currentNode = 3;
  Menu_HandleInput(*menu, nullptr, 0, 0);
  EXPECT_EQ(menu->currentNode, 3);
  s_gameLoaded = false;
  // Without a game the resume row is disabled, and a spacer cannot be selected. The selection
  // therefore moves up to the inner directory, node 2, and node 1 remembers it as its child.
  Menu_HandleInput(*menu, nullptr, 0, 0);
  EXPECT_EQ(menu->currentNode, 2);
  EXPECT_EQ(menu->nodes[1].rememberedChild, 2);
}

TEST_F(MenuNavigationTest, QuickMenuIsASideOfItsOwn)
{
  s_gameLoaded = true;
  CZorvaneFrontEnd fe(nullptr);
  // A borrowed pointer: the fixture keeps the tree. It is taken back at the end of the test,
  // before `fe` is destroyed.
  fe.m_menu = m_menu.get();
  Trigger_QuickMenu(fe, nullptr);
  const int32_t resume = m_menu->quickMenuNode;
  EXPECT_EQ(m_menu->currentNode, resume);
  // Up and down stay inside; back at its top reports the top level.
  Step(kUp);
  // The lookup names the quick menu's directory as parent, so a row of the main menu cannot answer
  // for it.
  EXPECT_EQ(m_menu->currentNode, Find(*m_menu, "STR_QUICKMEN_MAINMENU", m_menu->quickMenuDir));
  Step(kUp);
  EXPECT_EQ(m_menu->currentNode, Find(*m_menu, "STR_MENU_TOGGLEREWIND", m_menu->quickMenuDir));
  EXPECT_FALSE(Step(kBack));
  // While the selection is in the quick menu, the main menu's directories cannot be selected.
  EXPECT_FALSE(Menu_IsItemSelectable(*m_menu, m_menu->nodes[size_t(Key("STR_MENU_EMUSYS"))]));
  // Main menu: the resume node of the main menu; the quick menu fades while the selection is
  // deeper, and vanishes (visibility 0) once it is back at the top level.
  const SMenuNode& quick = m_menu->nodes[size_t(m_menu->quickMenuDir)];
  // Set by hand to stand for a quick menu that is still fading. At 0.8 the directory counts as
  // enabled after the selection has moved to the main menu, and the step back to the top level
  // then sets it to 0.
  m_menu->nodes[size_t(m_menu->quickMenuDir)].visibility = 0.8f;
  Trigger_MainMenu(fe, nullptr);
  EXPECT_EQ(m_menu->currentNode, m_menu->resumeNode);
  EXPECT_TRUE(Menu_IsItemEnabled(*m_menu, quick));
  Step(kBack);
  EXPECT_FALSE(Menu_IsItemEnabled(*m_menu, quick));
  EXPECT_EQ(quick.visibility, 0.0f);
  fe.m_menu = nullptr;
}

TEST_F(MenuNavigationTest, DeviceDirectoriesFollowTheDeviceCount)
{
  const int32_t input = Key("STR_MENU_INPUT");
  // Counts only children tied to a device, those with a `contextIndex` of 0 or more. Every call
  // asks again, so a changed setting shows without rebuilding the tree.
  auto enabledDevices = [&] {
    int count = 0;
    for (uint32_t child : m_menu->nodes[size_t(input)].children)
      if (m_menu->nodes[child].contextIndex >= 0 && Menu_IsItemEnabled(*m_menu, m_menu->nodes[child]))
        ++count;
    return count;
  };
  g_Settings.Input.DeviceCount = 3;
  EXPECT_EQ(enabledDevices(), 3);
  // A count of 16 enables 8 directories and no more.
  g_Settings.Input.DeviceCount = 16;
  EXPECT_EQ(enabledDevices(), 8);
  // A slot's rotary rows follow its device type.
  const int32_t slot2 = int32_t(m_menu->nodes[size_t(input)].children[4]);
  const int32_t rotary = Find(*m_menu, "STR_INPUT_ROTARYSCALE", slot2);
  EXPECT_FALSE(Menu_IsItemEnabled(*m_menu, m_menu->nodes[size_t(rotary)]));
  // Only slot 2 changes its type, and the rotary row looked up below that slot's directory
  // follows.
  g_Settings.Input.Devices[2].DeviceType = 1;
  EXPECT_TRUE(Menu_IsItemEnabled(*m_menu, m_menu->nodes[size_t(rotary)]));
}

TEST_F(MenuNavigationTest, VisibleSetHoldsThePathsDirectories)
{
  m_menu->currentNode = Key("STR_SETTING_VOLATTN", "STR_MENU_AUDIO");
  // The set is built from `currentNode`, and 100.0 is the time stamped on every node in it.
  Menu_RefreshVisibleNodes(*m_menu, 100.0);
  // The audio rows (enabled ones) and the root's enabled children, nothing of closed directories.
  size_t audioRows = 0;
  for (const SMenuNode* node : m_menu->visibleNodes)
  {
    EXPECT_EQ(node->lastVisitedTime, 100.0);
    if (node->parent == Key("STR_MENU_AUDIO"))
      ++audioRows;
    // Only children of the audio directory and of the root (index 0) may appear. A row with
    // another parent would belong to a closed directory.
    EXPECT_TRUE(node->parent == Key("STR_MENU_AUDIO") || node->parent == 0);
  }
  EXPECT_EQ(audioRows, 10u); // 11 rows, the category is mobile only
  // The index is the depth: 0 holds the root, 1 the audio directory and 2 the selected row.
  EXPECT_EQ(m_menu->pathByDepth[0], &m_menu->nodes[0]);
  EXPECT_EQ(m_menu->pathByDepth[2], &m_menu->nodes[size_t(m_menu->currentNode)]);
  EXPECT_TRUE(m_menu->nodes[size_t(Key("STR_MENU_AUDIO"))].onPath);
}

TEST_F(MenuNavigationTest, TapsSelectRowsOfTheOpenPath)
{
  CZorvaneFrontEnd fe(nullptr);
  fe.m_menu = m_menu.get();
  m_menu->currentNode = Key("STR_MENU_LOAD_CART");
  // Settles which path is open before the first tap, as the last case depends on the audio
  // directory being closed.
  Menu_RefreshVisibleNodes(*m_menu, 10.0);
  struct Case
  {
    const char* name;
    const char* tapped;
    const char* parentKey;
    int32_t acceptOnTap;
    const char* selected;
    bool accepted;
  };
  // The cases build on each other. The second taps the row the first one selected, and the fourth
  // expects the row the third left behind.
  const Case kCases[] = {
    {"a sibling is selected, not accepted", "STR_SCRIPT_MODULES", nullptr, 0, "STR_SCRIPT_MODULES", false},
    {"the current row tapped again is accepted", "STR_SCRIPT_MODULES", nullptr, 0, "STR_SCRIPT_MODULES", true},
    {"with AcceptOnTap the first tap accepts", "STR_MENU_EMUSYS_SETTINGS", nullptr, 1, "STR_MENU_EMUSYS_SETTINGS",
     true},
    {"a row of a closed directory is out of reach", "STR_SETTING_VOLATTN", "STR_MENU_AUDIO", 1,
     "STR_MENU_EMUSYS_SETTINGS", false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    g_Settings.Input.AcceptOnTap = c.acceptOnTap;
    m_menu->tapNode = Key(c.tapped, c.parentKey);
    // Any value other than -1 would do; it only has to be gone after the call.
    m_menu->tapValue = 3;
    uint32_t held = 0;
    // Acceptance is reported by adding the accept bit to `held`, not by running the row.
    Menu_ApplyTap(*m_menu, fe, held);
    EXPECT_EQ(m_menu->currentNode, Key(c.selected));
    EXPECT_EQ((held & kUIInput_Accept) != 0, c.accepted);
    // A tap is used up whether or not it reached a row, so it cannot act again in a later step.
    EXPECT_EQ(m_menu->tapNode, -1);
    EXPECT_EQ(m_menu->tapValue, -1);
  }
  fe.m_menu = nullptr;
}

TEST_F(MenuNavigationTest, TouchScrollingWalksRowsAndStopsAtTheEnds)
{
  g_Settings.Input.TouchUI = 1;
  const int32_t scripts = Key("STR_SCRIPT_MODULES");
  const int32_t load = Key("STR_MENU_LOAD_CART");
  // The positions are given by hand, as no frame is drawn that would lay out the rows. Scrolling
  // takes the distance between rows from them: 130 - 100 = 30.
  m_menu->nodes[size_t(load)].positionY = 100.0f;
  m_menu->nodes[size_t(scripts)].positionY = 130.0f;
  m_menu->currentNode = scripts;
  // A fling upwards of 40 units passes the row above (30 units up): it is selected, 10 left.
  m_menu->scrollVelocity = 40.0f;
  Step(0);
  EXPECT_EQ(m_menu->currentNode, load);
  EXPECT_FLOAT_EQ(m_menu->scrollVelocity, 10.0f);
  // At the top there is no row above: the fling ends there, without wrapping.
  Step(0);
  EXPECT_EQ(m_menu->currentNode, load);
  EXPECT_EQ(m_menu->scrollVelocity, 0.0f);
  // Off touch layouts a velocity moves nothing.
  g_Settings.Input.TouchUI = 0;
  // A negative velocity runs the other way, towards the scripts row 30 units below. 40 units would
  // be enough to reach it on a touch layout.
  m_menu->scrollVelocity = -40.0f;
  Step(0);
  EXPECT_EQ(m_menu->currentNode, load);
}

TEST_F(MenuNavigationTest, TheRootRemembersItsRowAndHasNoParent)
{
  // -1 stands for no parent, so code that climbs from a row to its parents ends at the root.
  EXPECT_EQ(m_menu->nodes[0].parent, -1);
  EXPECT_EQ(m_menu->nodes[0].depth, 0u);
  m_menu->currentNode = Key("STR_MENU_EMUSYS");
  Step(kDown);
  // Moving from one first-level directory to the next is remembered by the root, like rows in any
  // other directory.
  EXPECT_EQ(Menu_GetInitialChild(*m_menu, 0), Key("STR_MENU_VIDEO"));
  // The row left behind is off the path in the next frame's set.
  Menu_RefreshVisibleNodes(*m_menu, 1.0);
  // The second frame puts the audio directory on the path, and the third has to take its mark away
  // again.
  m_menu->currentNode = Key("STR_SETTING_VOLATTN", "STR_MENU_AUDIO");
  Menu_RefreshVisibleNodes(*m_menu, 2.0);
  m_menu->currentNode = Key("STR_MENU_VIDEO");
  Menu_RefreshVisibleNodes(*m_menu, 3.0);
  EXPECT_EQ(m_menu->nodes[size_t(Key("STR_MENU_AUDIO"))].onPath, 0);
  // An unknown key gives a null pointer, so callers have to check before they use the text.
  EXPECT_EQ(Menu_LookupNodeText(Strings(), "STR_NO_SUCH_KEY"), nullptr);
}

TEST_F(MenuNavigationTest, LeavingAScriptMenuReturnsToAValidRowOnly)
{
  Menu_InstallFrontEndOps();
  // The operations are copied and the installed ones removed at once, so the rest of the test
  // works on the copy and leaves nothing behind for later tests.
  const SFrontEndMenuOps ops = FrontEnd_GetMenuOps();
  FrontEnd_SetMenuOps(nullptr);
  ASSERT_NE(ops.leaveScriptMenu, nullptr);
  // A separate tree built without a machine; the fixture's own is not touched.
  std::unique_ptr<CZorvaneMenu> menu = Build(nullptr, nullptr);
  const int32_t start = Find(*menu, "STR_MENU_LOAD_CART");
  const int32_t back = Find(*menu, "STR_MENU_VIDEO");
  ASSERT_GE(start, 0);
  ASSERT_GE(back, 0);
  const int32_t nodeCount = int32_t(menu->nodes.size());
  struct Case
  {
    int32_t row;
    int32_t expected;
  };
  // Valid rows run from 0 to nodeCount - 1, so -1 and nodeCount are the nearest values outside on
  // either side. Both have to leave the selection on `start`.
  for (const Case c : {Case{back, back}, Case{-1, start}, Case{nodeCount, start}})
  {
    SCOPED_TRACE(c.row);
    // Selected anew in each round; otherwise the row restored by the first round would still be
    // current in the next.
    Menu_Select(*menu, start);
    // Set by hand, as no script opens a menu here.
    menu->inUserScriptMenu = 1;
    ASSERT_TRUE(ops.isScriptMenu(menu.get()));
    ops.leaveScriptMenu(menu.get(), c.row);
    // The script menu is left in every case, even when the row to return to is out of range.
    EXPECT_FALSE(ops.isScriptMenu(menu.get()));
    EXPECT_EQ(menu->currentNode, c.expected);
  }
}
