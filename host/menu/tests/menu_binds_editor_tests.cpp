// The binding editor over the fake input plug-in: its rows and the walk over cells, adding,
// removing, resetting and clearing, single and combo captures driven frame by frame with a
// manual UI clock, the bind-all sequence and the reset-all question.
#include "menu_test_fixture.h"

#include "base/utf.h"
#include "host/config/bindings.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_binds_editor.h"
#include "host/plugins/host_state.h"
#include "host/text/text_system.h"
#include "plugin_api/machine_api.h"
#include "testing/fake_host/fake_host.h"
#include "testing/fake_input/fake_input.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace
{
// Loaded by the first SetUp and kept for the tests after it, so state set in the plug-in outlives
// a single test. TearDown therefore releases keys and buttons itself.
std::unique_ptr<STestPlugin> s_plugin;
// A copy of the loaded plug-in's record, taken in SetUp. GetInput hands out its address, so it
// needs static storage.
SZorvanePluginRecord s_record{};
const SFakeInputControl* s_control = nullptr;
// Setting this to false makes GetInput return null, which is how a test takes the plug-in away
// while an editor or a dialog is open.
bool s_withInput = true;
// The bind-all test expects one prompt for each of these positions. SetUp puts it back to 12
// because the value is shared by the whole fixture.
uint32_t s_validPositions = 12;

const SZorvanePluginRecord* GetInput()
{
  return s_withInput ? &s_record : nullptr;
}

// Rows 0..28 have the key n + 1, rows 0..8 also controller button n.
bool GetMap(SMachineInputDesc* out, int32_t)
{
  // Row 3, for example, gets button mask 1 << 3 = 8, default key 4 and controller element 4. Row
  // 10 gets key 11 and no controller element. Rows from 29 on keep just their element number, so
  // they have no default binding at all.
  for (uint32_t n = 0; n < kMachineInputMapRows; n++)
  {
    SMachineInputDesc e{};
    e.element = n;
    if (n <= 28)
    {
      e.buttonMask = 1u << n;
      e.defaultKey = n + 1;
    }
    if (n <= 8)
      e.defaultControllerElement = n + 1;
    out[n] = e;
  }
  return true;
}

// The machine lists its inputs in their own order and accepts the first s_validPositions.
uint32_t BindOrderElement(uint32_t position)
{
  // Position and element are the same number here, so the tests can write 2 + n for the editor row
  // of input n, the 2 being the command rows above the inputs.
  return position;
}
bool BindOrderValid(uint32_t position)
{
  return position < s_validPositions;
}

SMachineApi MakeMachine()
{
  SMachineApi api{};
  api.MachineApi_GetBindOrderElement = BindOrderElement;
  api.MachineApi_IsBindOrderIndexValid = BindOrderValid;
  return api;
}
// Static storage keeps the address passed to Build valid for as long as a test's menu lives.
const SMachineApi s_machine = MakeMachine();

// Editor() depends on this shape: the root is node 0, its two children are the directories for
// devices 0 and 3 in that order, and the first child of each is the binding row.
const std::string kDefinition = R"({"ZorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[
  {"Text":"STR_INPUTDEVICE","ItemType":"Directory","ContextualIndex":0,"Children":[{"ItemType":"BindsMenu"}]},
  {"Text":"STR_INPUTDEVICE","ItemType":"Directory","ContextualIndex":3,"Children":[{"ItemType":"BindsMenu"}]}]}}})";

// Starts from the unset binding so that the fields not assigned here have their neutral values,
// which matters when the result is compared with Bind_Equal.
SInputBinding Key(int32_t vk)
{
  SInputBinding b = Bind_Unset();
  b.isKey = 1;
  b.code = vk;
  return b;
}

// Gives each test a freshly built menu, front end and set of default bindings. A test picks its
// device with Editor(), sends menu input through Press() and advances an open dialog through
// Frame(). No real time passes, because Frame() writes the UI clock itself.
class MenuBindsTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    if (!s_plugin)
      s_plugin = TestPlugin_Load(kFakeInputPluginName, FakeHost_GetApi());
    // The message checks the pointer again because the assertion also fails when the loader
    // returned null, and then there is no error text to read.
    ASSERT_TRUE(s_plugin && s_plugin->IsLoaded()) << (s_plugin ? s_plugin->error : "");
    s_control = TestPlugin_GetExtension<SFakeInputControl>(*s_plugin, kFakeInputControlName);
    ASSERT_NE(s_control, nullptr);
    s_record = s_plugin->record;
    ASSERT_TRUE(s_record.InputPlugin_Open(false, false));
    // The controller captures press buttons on controller 0, so one controller has to be present.
    s_control->SetControllerCount(1);
    s_withInput = true;
    s_validPositions = 12;
    // The environment is set before the defaults are built, since the default keys come from
    // GetMap. The menu follows, so its editors find filled tables.
    SBindEnv env;
    env.getInputPlugin = GetInput;
    env.getInputMap = GetMap;
    Bind_SetEnv(env);
    Bind_BuildAllDefaultBindings(&s_record);
    m_menu = Build(&kDefinition, &s_machine);
    m_fe = std::make_unique<CZorvaneFrontEnd>(Strings());
  }
  void TearDown() override
  {
    // The menu and front end go first, while the binding tables and environment they were working
    // with are still in place.
    m_fe.reset();
    m_menu.reset();
    for (uint32_t vk = 0; vk < 256; vk++)
      s_control->SetKey(vk, false);
    for (uint32_t b = 0; b < 32; b++)
      s_control->SetButton(0, b, false);
    // The tables are global. Emptying them keeps the pairs a test wrote by hand from reaching the
    // next one.
    for (SDeviceBindTable& t : g_BindTables)
      t = {};
    Bind_SetEnv(SBindEnv{});
    MenuTest::TearDown();
  }

  // The editor of device directory `which` (0: device 0, 1: device 3), made the current row.
  CZorvaneMenuBindsMenuHandler& Editor(int which)
  {
    // Two steps down the tree: the root's child number `which` is the device directory, and that
    // directory's first child is the binding row.
    const int32_t dir = int32_t(m_menu->nodes[0].children[size_t(which)]);
    m_node = int32_t(m_menu->nodes[size_t(dir)].children[0]);
    // The editor closes on its next input when its row is not the menu's current one, so the
    // selection must point here before anything is pressed.
    m_menu->currentNode = m_node;
    auto* h = dynamic_cast<CZorvaneMenuBindsMenuHandler*>(m_menu->nodes[size_t(m_node)].handler.get());
    EXPECT_NE(h, nullptr);
    return *h;
  }
  bool Press(CZorvaneMenuBindsMenuHandler& h, uint32_t pressed, uint32_t held = 0)
  {
    // A newly pressed button counts as held too, so it is merged into the held bits. The other way
    // round does not apply: Press(h, 0, kUIInput_FastStep) sends a modifier that is held but not
    // newly pressed.
    return h.HandleInput(m_fe.get(), m_menu->nodes[size_t(m_node)], held | pressed, pressed);
  }
  bool DialogOpen() const
  {
    // A dialog on its way out can still carry the open flag, so the closing flag has to be checked
    // as well.
    return (m_fe->m_flags & kUIFlag_DialogOpen) && !(m_fe->m_flags & kUIFlag_DialogClosing);
  }
  // One frame of the open dialog at UI time `ms`.
  void Frame(double ms, uint32_t pressed = 0)
  {
    // The clock is written even when no dialog is open. The dialog's own execute callback runs
    // only while it is open, so a frame after closing changes nothing else.
    m_fe->m_uiClock = ms;
    if (DialogOpen() && m_fe->m_dialogExec)
      m_fe->m_dialogExec(*m_fe, pressed, pressed, m_fe->m_dialogUser);
  }
  std::u16string DialogText()
  {
    // The buffer starts zeroed, so a dialog without a text callback gives an empty string.
    std::array<char16_t, kFrontEndTextUnits> out{};
    if (m_fe->m_dialogText)
      m_fe->m_dialogText(out.data(), *m_fe, m_fe->m_dialogUser);
    return out.data();
  }
  static std::u16string Text(const char16_t* key) { return TextSys_GetString(Strings(), key, true); }
  static std::vector<SBindingPair>& Pairs(int32_t device, int32_t element)
  {
    // This is the live table entry, not a copy. Tests write through it to set up bindings and must
    // copy the vector when they want to compare with an earlier state.
    return g_BindTables[size_t(device)].inputs[size_t(element)].pairs;
  }
  // Opens the editor and walks to the input row of `element` (positions map to themselves).
  void OpenAt(CZorvaneMenuBindsMenuHandler& h, int32_t row, int32_t column = 0)
  {
    // `row` is an editor row, so input 4 is passed as 2 + 4. The editor must be closed beforehand,
    // because accept in an open editor acts on the current cell. The cursor is written after
    // opening so that opening cannot move it again.
    ASSERT_TRUE(Press(h, kUIInput_Accept));
    h.m_row = row;
    h.m_column = column;
  }

  std::unique_ptr<CZorvaneMenu> m_menu;
  std::unique_ptr<CZorvaneFrontEnd> m_fe;
  // Set by Editor() and used by Press() as an index into the menu's nodes, so Editor() has to be
  // called first.
  int32_t m_node = -1;
};
} // namespace

TEST_F(MenuBindsTest, RowsFollowTheDeviceAndItsBindOrder)
{
  CZorvaneMenuBindsMenuHandler& device0 = Editor(0);
  EXPECT_EQ(device0.Device(), 0);
  // Developer mode adds five rows, from 46 to 51. The flag is global, so it is switched off again
  // straight after the check.
  EXPECT_EQ(device0.InputRowCount(), 46);
  g_CmdLine.devMode = true;
  EXPECT_EQ(device0.InputRowCount(), 51);
  g_CmdLine.devMode = false;
  // Rows 0 and 1 are the bind-all and reset-all commands. They stand for no input and answer -1.
  EXPECT_EQ(device0.ElementOfRow(0), -1);
  EXPECT_EQ(device0.ElementOfRow(1), -1);
  EXPECT_EQ(device0.ElementOfRow(2 + 40), 40);
  EXPECT_EQ(device0.ColumnCount(0), 1);
  // Columns 0 to 2 are add, remove and reset, and each pair adds a base and a modifier column. An
  // input with one pair has 5 columns, with two pairs 7.
  EXPECT_EQ(device0.ColumnCount(2), 3 + 2 * int32_t(Pairs(0, 0).size()));

  CZorvaneMenuBindsMenuHandler& device3 = Editor(1);
  EXPECT_EQ(device3.Device(), 3);
  // The 38 input rows are positions 0 to 36 plus position 44. Row 2 + 36 = 38 is the last where
  // row and position run in step, and row 39 jumps to 44.
  EXPECT_EQ(device3.RowCount(), 2 + 38);
  EXPECT_EQ(device3.ElementOfRow(2 + 36), 36);
  EXPECT_EQ(device3.ElementOfRow(2 + 37), 44) << "the last row skips the positions only device 0 has";
  EXPECT_EQ(device3.ElementOfRow(2 + 38), -1);
  // The lookup in the other direction: 44 leads back to row 39, while 40, which this device does
  // not list, gives -1.
  EXPECT_EQ(device3.RowOfPosition(44), 2 + 37);
  EXPECT_EQ(device3.RowOfPosition(40), -1);
}

// Every row the editor lists, the developer rows included, is named in the shipped English
// strings (a missing name would show its key).
TEST_F(MenuBindsTest, EveryRowHasAnEnglishName)
{
  CZorvaneMenuBindsMenuHandler& device0 = Editor(0);
  // Set before the loop because RowCount() depends on it and is asked again on every turn.
  g_CmdLine.devMode = true;
  for (int32_t row = 0; row < device0.RowCount(); ++row)
  {
    const int32_t element = device0.ElementOfRow(row);
    if (element < 0)
      continue;
    const std::u16string key = u"STR_EMUBUTTON" + Utf_ToUtf16(std::to_string(element));
    // Asked with false, the lookup is expected to give null for an unknown key, so a missing name
    // shows up here instead of being covered by a substitute text.
    EXPECT_NE(TextSys_GetString(Strings(), key.c_str(), false), nullptr) << element;
  }
  g_CmdLine.devMode = false;
}

TEST_F(MenuBindsTest, OpeningClosingAndTheWalkOverCells)
{
  CZorvaneMenuBindsMenuHandler& h = Editor(0);
  // Rows 2 and 3 (inputs 0 and 1) get two and one pairs; row 4 (input 2) none.
  Pairs(0, 0).resize(2);
  Pairs(0, 1).resize(1);
  // Row 2 now has columns 0 to 6, row 3 has 0 to 4 and row 4 just the three command columns 0 to
  // 2. The expected targets below follow from these widths.
  Pairs(0, 2).clear();
  EXPECT_FALSE(Press(h, kUIInput_Down)) << "closed, only accept opens";
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  EXPECT_TRUE(h.IsActive());
  EXPECT_EQ(h.m_row, 2);

  struct SWalk
  {
    int32_t row, column;
    uint32_t pressed;
    int32_t toRow, toColumn;
  };
  // Left and right move from pair to pair within the same half: 3 goes to 5 and 6 to 4. Down goes
  // from base to modifier, then to the next row's base, and up does the reverse. A narrower row
  // pulls the column in: 2/6 lands on 3/3, and 3/4 on 4/2, as row 4 has no pairs. With 46 inputs
  // the last row is 47, where up from row 0 arrives. Column 9 does not exist, and right from it
  // ends at 1, as from column 0.
  const SWalk cases[] = {
    {2, 0, kUIInput_Right, 2, 1},  {2, 2, kUIInput_Right, 2, 3},  {2, 3, kUIInput_Right, 2, 5},
    {2, 5, kUIInput_Right, 2, 0},  {2, 0, kUIInput_Left, 2, 5},   {4, 0, kUIInput_Left, 4, 2},
    {2, 3, kUIInput_Left, 2, 2},   {2, 6, kUIInput_Left, 2, 4},   {2, 3, kUIInput_Down, 2, 4},
    {2, 4, kUIInput_Down, 3, 3},   {2, 6, kUIInput_Down, 3, 3},   {3, 3, kUIInput_Up, 2, 4},
    {3, 4, kUIInput_Up, 3, 3},     {3, 4, kUIInput_Down, 4, 2},   {2, 0, kUIInput_Up, 1, 0},
    {2, 1, kUIInput_Down, 3, 1},   {0, 0, kUIInput_Up, 47, 0},    {47, 1, kUIInput_Down, 0, 0},
    {2, 9, kUIInput_Right, 2, 1},
  };
  for (const SWalk& c : cases)
  {
    // The cursor is placed by hand for each case, so no case depends on where the one before it
    // ended.
    h.m_row = c.row;
    h.m_column = c.column;
    EXPECT_TRUE(Press(h, c.pressed));
    EXPECT_EQ(h.m_row, c.toRow) << "from " << c.row << "/" << c.column << " pressed " << c.pressed;
    EXPECT_EQ(h.m_column, c.toColumn) << "from " << c.row << "/" << c.column << " pressed " << c.pressed;
  }

  // Back: first to column 0, then to the first input row, then the editor closes.
  h.m_row = 5;
  h.m_column = 1;
  EXPECT_TRUE(Press(h, kUIInput_Back));
  EXPECT_EQ(h.m_column, 0);
  EXPECT_TRUE(Press(h, kUIInput_Back));
  EXPECT_EQ(h.m_row, 2);
  EXPECT_TRUE(Press(h, kUIInput_Escape));
  EXPECT_FALSE(h.IsActive());

  // Moving the menu's selection away closes the editor on its next input.
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  h.m_row = 7;
  m_menu->currentNode = 0;
  // The press is not consumed, and the cursor is back on the first input row for the next opening.
  EXPECT_FALSE(Press(h, kUIInput_Down));
  EXPECT_FALSE(h.IsActive());
  EXPECT_EQ(h.m_row, 2);
}

TEST_F(MenuBindsTest, WithoutAnInputPluginTheEditorDoesNothing)
{
  CZorvaneMenuBindsMenuHandler& h = Editor(0);
  s_withInput = false;
  EXPECT_FALSE(Press(h, kUIInput_Accept));
  EXPECT_FALSE(h.IsActive());
  // A capture dialog still open when the plug-in went away closes at once.
  s_withInput = true;
  // Column 3 is the base of the first pair, which input 0 has from its defaults. Accept on it
  // opens a single capture.
  OpenAt(h, 2, 3);
  ASSERT_TRUE(Press(h, kUIInput_Accept));
  ASSERT_TRUE(DialogOpen());
  s_withInput = false;
  // The dialog asks for the plug-in on each frame, so the first frame after it went away is enough
  // to close it.
  Frame(10);
  EXPECT_FALSE(DialogOpen());
}

TEST_F(MenuBindsTest, AddRemoveResetAndClearKeepRequiredInputsBound)
{
  CZorvaneMenuBindsMenuHandler& h = Editor(0);
  // Copied by value, because the table entry itself is changed and restored further down.
  const std::vector<SBindingPair> defaults0 = Pairs(0, 0);
  ASSERT_FALSE(defaults0.empty());

  // A fifth pair is refused with its message.
  Pairs(0, 4).resize(4);
  // Column 0 is the add command. The input already has four pairs, so the press is taken but the
  // list stays at four.
  OpenAt(h, 2 + 4, 0);
  EXPECT_TRUE(Press(h, kUIInput_Accept));
  EXPECT_EQ(Pairs(0, 4).size(), 4u);
  EXPECT_EQ(DialogText(), Text(u"STR_YOURBUTTISTOOBIG"));
  FrontEnd_CloseDialog(*m_fe);
  // Clearing the flags also removes the closing state, so the next DialogOpen() check reports on
  // the next action and not on this message.
  m_fe->m_flags = 0;

  // Remove on input 4 (not required) empties it; on input 0 (required) the defaults come back.
  h.m_row = 2 + 4;
  // Column 1 removes all pairs of the input at once, here the four from above.
  h.m_column = 1;
  EXPECT_TRUE(Press(h, kUIInput_Accept));
  EXPECT_TRUE(Pairs(0, 4).empty());
  EXPECT_FALSE(DialogOpen());
  h.m_row = 2;
  h.m_column = 1;
  // The extra pair makes the list differ from the defaults. Its size afterwards shows that the
  // list was replaced and not merely added to.
  Pairs(0, 0).push_back({Key('Q'), {}, Bind_Unset()});
  EXPECT_TRUE(Press(h, kUIInput_Accept));
  ASSERT_EQ(Pairs(0, 0).size(), defaults0.size());
  EXPECT_TRUE(Bind_Equal(Pairs(0, 0)[0].base, defaults0[0].base));
  EXPECT_EQ(DialogText(), Text(u"STR_MUSTKEEPJUNKINTRUNK"));
  m_fe->m_flags = 0;

  // Reset puts an input's own defaults back.
  Pairs(0, 10) = {{Key('Z'), {}, Bind_Unset()}};
  h.m_row = 2 + 10;
  h.m_column = 2;
  EXPECT_TRUE(Press(h, kUIInput_Accept));
  ASSERT_FALSE(Pairs(0, 10).empty());
  // Input 10 has default key 10 + 1 = 11 from GetMap, and no controller button since it lies above
  // 8.
  EXPECT_TRUE(Bind_Equal(Pairs(0, 10)[0].base, Key(11)));

  // The fast modifier on a binding clears it; input 10 need not stay bound, so no message shows.
  h.m_row = 2 + 10;
  h.m_column = 3;
  // No button is newly pressed here: the held modifier alone triggers the clearing.
  EXPECT_TRUE(Press(h, 0, kUIInput_FastStep));
  EXPECT_FALSE(Bind_IsSet(Pairs(0, 10)[0].base));
  EXPECT_FALSE(DialogOpen());
  // Clearing every base of a required input makes the repair put its defaults back: the message.
  Pairs(0, 1) = {{Key(2), {}, Bind_Unset()}};
  // Row 3 is input 1. The pair just written is its only one, so clearing its base leaves the input
  // with nothing bound.
  h.m_row = 3;
  h.m_column = 3;
  EXPECT_TRUE(Press(h, 0, kUIInput_FastStep));
  EXPECT_EQ(DialogText(), Text(u"STR_DONTCRIPPLEYOURSELF"));
  EXPECT_TRUE(Bind_IsSet(Pairs(0, 1)[0].base));
}

TEST_F(MenuBindsTest, ComboCaptureStoresTheHeldInputAsModifier)
{
  CZorvaneMenuBindsMenuHandler& h = Editor(0);
  struct SCombo
  {
    const char* what;
    bool buttons;
  };
  const SCombo cases[] = {{"keys", false}, {"controller buttons", true}};
  for (const SCombo& c : cases)
  {
    SCOPED_TRACE(c.what);
    Pairs(0, 12).clear();
    // The previous pass left the editor open. It is closed by hand so that the accept in OpenAt
    // opens it and does not act on a cell.
    h.m_open = false;
    OpenAt(h, 2 + 12, 0);
    // Accept is still held when the capture begins: nothing happens until it is let go.
    s_control->SetKey(0x0D, true);
    EXPECT_TRUE(Press(h, kUIInput_Accept));
    ASSERT_EQ(Pairs(0, 12).size(), 1u);
    // Adding appends an empty pair and moves the cursor to its base, column 3, before the capture
    // starts.
    EXPECT_EQ(h.m_column, 3);
    ASSERT_TRUE(DialogOpen());
    EXPECT_NE(DialogText().find(Text(u"STR_BINDALLPROMPT")), std::u16string::npos);
    // With the key down at 10 ms the capture stays unarmed. The frame at 20 ms sees nothing held
    // and arms it.
    Frame(10);
    EXPECT_FALSE(h.m_armed);
    s_control->SetKey(0x0D, false);
    Frame(20);
    EXPECT_TRUE(h.m_armed);
    // Hold the shoulder, then press the face input; release both.
    auto set = [&](uint32_t which, bool down) {
      if (c.buttons)
        s_control->SetButton(0, which, down);
      else
        s_control->SetKey('A' + which, down);
    };
    set(10, true);
    // A frame runs between the two presses so that the capture can tell which input came first.
    // The earlier one becomes the modifier, the later one the base.
    Frame(30);
    set(3, true);
    Frame(40);
    // Both inputs are down, yet the dialog is still open: the combo is stored once they are
    // released, at 50 ms.
    ASSERT_TRUE(DialogOpen());
    set(10, false);
    set(3, false);
    Frame(50);
    EXPECT_FALSE(DialogOpen());
    // Still one pair, as the capture fills the one that add created. For keys, 'A' + 3 is the base
    // 'D' and 'A' + 10 the modifier 'K'.
    ASSERT_EQ(Pairs(0, 12).size(), 1u);
    const SBindingPair& pair = Pairs(0, 12)[0];
    EXPECT_EQ(pair.base.code, c.buttons ? 3 : 'A' + 3);
    EXPECT_EQ(pair.modifier.code, c.buttons ? 10 : 'A' + 10);
    EXPECT_EQ(pair.base.isKey, c.buttons ? 0 : 1);
  }

  // Escape cancels an ADD capture: the added pair stays, empty.
  Pairs(0, 13).clear();
  OpenAt(h, 2 + 13, 0);
  EXPECT_TRUE(Press(h, kUIInput_Accept));
  Frame(60);
  Frame(70, kUIInput_Escape);
  EXPECT_FALSE(DialogOpen());
  ASSERT_EQ(Pairs(0, 13).size(), 1u);
  EXPECT_FALSE(Bind_IsSet(Pairs(0, 13)[0].base));
  EXPECT_FALSE(Bind_IsSet(Pairs(0, 13)[0].modifier));
}

TEST_F(MenuBindsTest, SingleCaptureStoresRefusesOrAsksToLetGo)
{
  CZorvaneMenuBindsMenuHandler& h = Editor(0);
  // Input 14 holds key 15; input 15 holds key 16 with key 'M' held as its modifier.
  Pairs(0, 15) = {{Key(16), {}, Key('M')}};
  // The pair above was written straight into the table, so the device's lookup is built again to
  // match it before the captures check which keys are in use.
  Bind_RebuildLookup(g_BindTables[0]);
  // Starts from a clean state, because a refused case leaves its dialog open. The frame at 100 ms
  // runs with no key down and arms the capture.
  auto capture = [&](int32_t element, int32_t column) {
    m_fe->m_flags = 0;
    h.m_open = false;
    OpenAt(h, 2 + element, column);
    EXPECT_TRUE(Press(h, kUIInput_Accept));
    EXPECT_TRUE(DialogOpen());
    Frame(100);
    EXPECT_TRUE(h.m_armed);
  };
  // The key is down for exactly one frame. It is released without a further frame, so the next
  // capture begins with nothing held.
  auto press = [&](int32_t vk, double at) {
    s_control->SetKey(uint32_t(vk), true);
    Frame(at);
    s_control->SetKey(uint32_t(vk), false);
  };

  struct SSingle
  {
    const char* what;
    int32_t element, column, key;
    const char16_t* message; ///< null: the dialog closes and the cell holds the key
  };
  // The order matters: the first case stores 'K', the second presses the key that is then already
  // there, and the end of the test still expects it. 'M' and 16 clash with input 15 as set up
  // above. Key 2 is the default of input 1.
  const SSingle cases[] = {
    {"a new key is stored in the base", 14, 3, 'K', nullptr},
    {"the key the cell already has closes the prompt", 14, 3, 'K', nullptr},
    {"a key held as another input's modifier is refused as a base", 14, 3, 'M', u"STR_ALREADYINUSEHOLD"},
    {"a key bound as another input's base is refused as a modifier", 14, 4, 16, u"STR_ALREADYINUSENONHOLD"},
    {"a pair another required input has is refused", 0, 3, 2, u"STR_ALREADYINUSE"},
  };
  for (const SSingle& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A copy, since the capture may write to the table entry. The refused cases compare their cell
    // with it.
    const SBindingPair before = Pairs(0, c.element)[0];
    capture(c.element, c.column);
    ASSERT_NE(DialogText().find(Text(c.column == 3 ? u"STR_BINDPROMPT" : u"STR_BINDPROMPTHOLD")), std::u16string::npos);
    press(c.key, 200);
    if (c.message == nullptr)
      EXPECT_FALSE(DialogOpen());
    else
    {
      ASSERT_TRUE(DialogOpen());
      // Searching backwards from position 0 can match just at the start, so this checks how the
      // text begins. More text may follow the refusal.
      EXPECT_EQ(DialogText().rfind(Text(c.message), 0), 0u) << "the message starts with the refusal";
    }
    const SBindingPair& pair = Pairs(0, c.element)[0];
    const SInputBinding& cell = c.column == 3 ? pair.base : pair.modifier;
    if (c.message == nullptr)
      EXPECT_TRUE(Bind_Equal(cell, Key(c.key)));
    else
      EXPECT_TRUE(Bind_Equal(cell, c.column == 3 ? before.base : before.modifier)) << "nothing changes";
  }

  // A key held from before the capture keeps the prompt waiting; after 2 s it names that key.
  m_fe->m_flags = 0;
  h.m_open = false;
  OpenAt(h, 2 + 14, 3);
  s_control->SetKey('P', true);
  EXPECT_TRUE(Press(h, kUIInput_Accept));
  m_fe->m_uiClock = 1000;
  // The start of the capture is set to 1000 by hand. At 2500 the wait is 1500 ms and no key is
  // named yet; at 3100 it is 2100 ms, past the limit.
  h.m_captureTime = 1000;
  Frame(2500);
  EXPECT_FALSE(Bind_IsSet(h.m_release));
  Frame(3100);
  EXPECT_EQ(h.m_release.code, 'P');
  const std::u16string prompt = DialogText();
  EXPECT_NE(prompt.find(Text(u"STR_CUTITOUT")), std::u16string::npos);
  // 'P' has the key code 80, hence the name.
  EXPECT_NE(prompt.find(u"Key 80"), std::u16string::npos) << "the plug-in's name of the key";
  s_control->SetKey('P', false);
  // Once the key is up, the capture stops asking for it. That release does not count as a press to
  // store.
  Frame(3200);
  EXPECT_FALSE(Bind_IsSet(h.m_release));
  EXPECT_EQ(Pairs(0, 14)[0].base.code, 'K') << "the key held from before was never stored";
}

TEST_F(MenuBindsTest, BindAllWalksTheAcceptedPositionsThenAppliesEverything)
{
  CZorvaneMenuBindsMenuHandler& h = Editor(0);
  OpenAt(h, 0, 0);
  EXPECT_TRUE(Press(h, kUIInput_Accept));
  ASSERT_TRUE(DialogOpen());
  EXPECT_NE(DialogText().find(Text(u"STR_BINDALLPROMPT")), std::u16string::npos);
  double t = 100;
  // A first frame with nothing held, so that the sequence is ready to take keys.
  Frame(t);
  int prompts = 0;
  // The loop ends when the result message takes over the dialog, as that has a different execute
  // callback. The limit of 20 keeps a sequence that does not advance from looping forever.
  while (DialogOpen() && m_fe->m_dialogExec == BindsMenu_BindAllExecute && prompts < 20)
  {
    ++prompts;
    // Codes from 'a' = 97 to 108 lie outside the default keys 1 to 29, so no captured key collides
    // with a default one.
    const uint32_t key = 'a' + uint32_t(h.m_capturePosition);
    s_control->SetKey(key, true);
    Frame(t += 10);
    EXPECT_EQ(h.m_row, 2 + h.m_capturePosition) << "the editor's row follows the sequence";
    s_control->SetKey(key, false);
    Frame(t += 10);
  }
  EXPECT_EQ(prompts, 12);
  EXPECT_EQ(DialogText(), Text(u"STR_BINDALLGOOD"));
  for (int32_t n = 0; n < 12; ++n)
  {
    // The new key is looked for in all pairs of the input, as it need not be the first. The list
    // must also stay within the limit, although a pair has been captured on top of the defaults.
    bool found = false;
    for (const SBindingPair& pair : Pairs(0, n))
      found = found || (pair.base.isKey && pair.base.code == 'a' + n);
    EXPECT_TRUE(found) << "input " << n << " has its new key";
    EXPECT_LE(Pairs(0, n).size(), kBindsMaxPairs);
  }

  // Escape part-way drops what was captured.
  m_fe->m_flags = 0;
  const std::vector<SBindingPair> before = Pairs(0, 0);
  h.m_row = 0;
  h.m_column = 0;
  EXPECT_TRUE(Press(h, kUIInput_Accept));
  Frame(t += 10);
  s_control->SetKey('z', true);
  Frame(t += 10);
  s_control->SetKey('z', false);
  Frame(t += 10);
  // One press and one release have moved the sequence from position 0 to 1, so there is a captured
  // key to drop.
  EXPECT_EQ(h.m_capturePosition, 1);
  Frame(t += 10, kUIInput_Escape);
  EXPECT_FALSE(DialogOpen());
  // The table still equals the copy taken before the sequence, so 'z' had not been written to
  // input 0 while later prompts were open.
  ASSERT_EQ(Pairs(0, 0).size(), before.size());
  for (size_t k = 0; k < before.size(); ++k)
    EXPECT_TRUE(Bind_Equal(Pairs(0, 0)[k].base, before[k].base));
}

TEST_F(MenuBindsTest, ResetAllAsksAndOnlyAcceptResetsTheDevice)
{
  CZorvaneMenuBindsMenuHandler& h = Editor(1);
  const std::vector<SBindingPair> defaults = Pairs(3, 4);
  struct SAnswer
  {
    uint32_t pressed;
    bool resets;
  };
  // A frame without a press leaves the question open. Back and escape close it without touching
  // the bindings, and accept is the one answer that resets.
  const SAnswer cases[] = {{0, false}, {kUIInput_Back, false}, {kUIInput_Escape, false}, {kUIInput_Accept, true}};
  for (const SAnswer& c : cases)
  {
    SCOPED_TRACE(c.pressed);
    // A binding unlike the defaults, so that both outcomes can be told apart: 'X' still there, or
    // the default pairs back.
    Pairs(3, 4) = {{Key('X'), {}, Bind_Unset()}};
    m_fe->m_flags = 0;
    h.m_open = false;
    OpenAt(h, 1, 0);
    EXPECT_TRUE(Press(h, kUIInput_Accept));
    ASSERT_TRUE(DialogOpen());
    EXPECT_EQ(m_fe->m_dialogMode, kDialogMode_AcceptCancel);
    EXPECT_EQ(DialogText(), Text(u"STR_RESETALL_CONFIRM"));
    Frame(10, c.pressed);
    EXPECT_EQ(DialogOpen(), c.pressed == 0);
    if (c.resets)
    {
      ASSERT_EQ(Pairs(3, 4).size(), defaults.size());
      for (size_t k = 0; k < defaults.size(); ++k)
        EXPECT_TRUE(Bind_Equal(Pairs(3, 4)[k].base, defaults[k].base));
    }
    else
    {
      ASSERT_EQ(Pairs(3, 4).size(), 1u);
      EXPECT_EQ(Pairs(3, 4)[0].base.code, 'X');
    }
  }
}
