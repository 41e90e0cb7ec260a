// Dynamic directories over a fake script VM (memory, settings, a call log and its two locks)
// and a hand-made screen effect: the rows each provider makes, how they step and show, what
// their actions call and under which lock, and that leaving a directory empties it.
#include "menu_test_fixture.h"

#include "host/effects/screen_fx.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_menu.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/menu/menu_dyn_dir.h"
#include "host/text/text_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct SCall
{
  uint32_t function;
  int32_t argument;
  int runDepth, settingsDepth;
};

// The VM as the menu reaches it through the front end's record.
struct FakeVM
{
  std::vector<uint8_t> memory = std::vector<uint8_t>(4096, 0);
  std::vector<SFrontEndVMSetting> settings;
  std::vector<SCall> calls;
  int runDepth = 0, settingsDepth = 0;
  int maxSettingsDepthWhileRunning = 0;
  int resets = 0, resetsUnderLock = 0;
  uint64_t generation = 1;

  void Put32(uint32_t at, uint32_t v)
  {
    for (int i = 0; i < 4; ++i)
      memory[at + uint32_t(i)] = uint8_t(v >> (8 * i));
  }
  uint32_t Get32(uint32_t at) const
  {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= uint32_t(memory[at + uint32_t(i)]) << (8 * i);
    return v;
  }
  void PutText(uint32_t at, const char* text) { std::memcpy(&memory[at], text, std::strlen(text) + 1); }

  SFrontEndScriptVM Record()
  {
    SFrontEndScriptVM r;
    r.vm = this;
    r.call = [](void* vm, uint32_t function, const void* args, uint32_t bytes) -> uint32_t {
      FakeVM& v = *static_cast<FakeVM*>(vm);
      int32_t argument = 0;
      if (bytes >= 4)
        std::memcpy(&argument, args, 4);
      v.calls.push_back({function, argument, v.runDepth, v.settingsDepth});
      return 0;
    };
    r.generation = [](void* vm) { return static_cast<FakeVM*>(vm)->generation; };
    r.memory = [](void* vm, uint32_t* size) {
      FakeVM& v = *static_cast<FakeVM*>(vm);
      *size = uint32_t(v.memory.size());
      return v.memory.data();
    };
    r.settingCount = [](void* vm) { return uint32_t(static_cast<FakeVM*>(vm)->settings.size()); };
    r.getSetting = [](void* vm, uint32_t index, SFrontEndVMSetting* out) {
      FakeVM& v = *static_cast<FakeVM*>(vm);
      if (index >= v.settings.size())
        return false;
      *out = v.settings[index];
      return true;
    };
    r.setSettingValue = [](void* vm, uint32_t index, int32_t value) {
      FakeVM& v = *static_cast<FakeVM*>(vm);
      EXPECT_GT(v.settingsDepth, 0) << "a setting written outside the settings lock";
      if (index >= v.settings.size())
        return false;
      v.settings[index].value = value;
      return true;
    };
    r.resetSettings = [](void* vm) {
      FakeVM& v = *static_cast<FakeVM*>(vm);
      ++v.resets;
      v.resetsUnderLock += v.settingsDepth > 0;
      for (SFrontEndVMSetting& s : v.settings)
        s.value = s.defaultValue;
    };
    r.settingsLock = [](void* vm, bool enter) { static_cast<FakeVM*>(vm)->settingsDepth += enter ? 1 : -1; };
    r.runLock = [](void* vm, bool enter) {
      FakeVM& v = *static_cast<FakeVM*>(vm);
      // The run lock ranks before the settings lock: never taken while that is held.
      EXPECT_EQ(v.settingsDepth, 0) << "the run lock taken under the settings lock";
      v.runDepth += enter ? 1 : -1;
    };
    return r;
  }
};

uint32_t Bits(float f)
{
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

SFrontEndVMSetting Setting(std::string name, int32_t kind, int32_t value, int32_t lo = 0, int32_t hi = 0,
                           int32_t step = 1)
{
  SFrontEndVMSetting s;
  s.name = std::move(name);
  s.kind = kind;
  s.value = value;
  s.defaultValue = kind == kMenuScriptSetting_Action ? 0 : value;
  s.minimum = lo;
  s.maximum = hi;
  s.step = step;
  return s;
}

class MenuDynDirTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    Menu_SetServices(SMenuServices{});
    m_record = m_vm.Record();
    FrontEnd_SetScriptVM(&m_record);
    m_fe = std::make_unique<CZorvaneFrontEnd>(Strings());
    m_menu = Build(nullptr, nullptr);
    m_fe->m_menu = m_menu.get();
  }

  void TearDown() override
  {
    FrontEnd_SetScriptVM(nullptr);
    m_fe->m_menu = nullptr;
    m_fe.reset();
    m_menu.reset();
    MenuTest::TearDown();
  }

  /// The dynamic directory of `provider` in the embedded definition.
  int32_t Directory(int32_t provider) const
  {
    for (const SMenuNode& node : m_menu->nodes)
      if (auto* dir = dynamic_cast<CZorvaneMenuDynDirHandler*>(node.handler.get()))
        if (dir->m_provider == provider)
          return node.index;
    return -1;
  }
  CZorvaneMenuDynDirHandler& Handler(int32_t dir) const
  {
    return *dynamic_cast<CZorvaneMenuDynDirHandler*>(m_menu->nodes[size_t(dir)].handler.get());
  }
  SMenuNode& Row(int32_t dir, size_t position) const
  {
    return m_menu->nodes[m_menu->nodes[size_t(dir)].children.at(position)];
  }
  std::u16string Label(const SMenuNode& row) const { return row.text ? row.text : u""; }
  std::u16string Value(const SMenuNode& row) const
  {
    auto* pref = dynamic_cast<CZorvaneMenuUserPrefHandler*>(row.handler.get());
    if (pref == nullptr || pref->m_desc == nullptr)
      return u"<no descriptor>";
    char16_t out[kPrefTextSize];
    Menu_FormatPrefValue(out, *pref->m_desc, row.inheritedContextIndex, Strings());
    return out;
  }
  /// Presses `bits` on `row` as the current row.
  void Press(const SMenuNode& row, uint32_t bits)
  {
    m_menu->currentNode = row.index;
    Menu_HandleInput(*m_menu, m_fe.get(), 0, bits);
  }
  /// One frame's path and draw-slot pass over the directory's own row.
  void DrawDirectory(int32_t dir)
  {
    Menu_RefreshVisibleNodes(*m_menu, m_frameTime += 1.0);
    SMenuDrawContext ctx;
    ctx.frontEnd = m_fe.get();
    Handler(dir).DrawActiveView(m_menu->drawList, ctx);
  }
  std::u16string Text(const char16_t* key) const { return TextSys_GetString(Strings(), key, true); }

  FakeVM m_vm;
  SFrontEndScriptVM m_record;
  double m_frameTime = 0;
  std::unique_ptr<CZorvaneFrontEnd> m_fe;
  std::unique_ptr<CZorvaneMenu> m_menu;
};
} // namespace

TEST_F(MenuDynDirTest, ScriptSettingsListWhatFitsThenASpacerAndTheResetRow)
{
  for (int i = 0; i < 300; ++i)
    m_vm.settings.push_back(Setting("Setting " + std::to_string(i), kMenuScriptSetting_Integer, i, 0, 1000));
  m_vm.settings[1] = Setting("Go", kMenuScriptSetting_Action, 0);
  const int32_t dir = Directory(kMenuProvider_ScriptSettings);
  ASSERT_GE(dir, 0);
  // The row is enabled because the VM lists settings; accept fills it and the menu enters it.
  EXPECT_TRUE(Menu_IsItemEnabled(*m_menu, m_menu->nodes[size_t(dir)]));
  Press(m_menu->nodes[size_t(dir)], kUIInput_Accept);
  const SMenuNode& node = m_menu->nodes[size_t(dir)];
  ASSERT_EQ(node.children.size(), 256u);
  EXPECT_EQ(m_menu->currentNode, int32_t(node.children[0]));
  EXPECT_EQ(Label(Row(dir, 0)), u"Setting 0");
  EXPECT_EQ(Row(dir, 0).itemType, kMenuItem_UserPref);
  EXPECT_EQ(Row(dir, 0).offsetX, kDynRowOffsetX);
  EXPECT_EQ(Row(dir, 0).parent, dir);
  EXPECT_EQ(Row(dir, 0).depth, node.depth + 1);
  EXPECT_EQ(Row(dir, 1).itemType, kMenuItem_Trigger);
  EXPECT_EQ(Label(Row(dir, 253)), u"Setting 253");
  EXPECT_EQ(Row(dir, 254).itemType, kMenuItem_Spacer);
  EXPECT_EQ(Row(dir, 255).itemType, kMenuItem_Trigger);
  EXPECT_EQ(Label(Row(dir, 255)), Text(u"STR_RESETALL"));
  EXPECT_EQ(Value(Row(dir, 7)), u"7");
  for (size_t i = 0; i < node.children.size(); ++i)
    EXPECT_EQ(node.childPositions.at(int32_t(node.children[i])), int32_t(i));

  // A value changed elsewhere shows at once; leaving and entering again rebuilds the rows.
  m_vm.settings[7].value = 70;
  EXPECT_EQ(Value(Row(dir, 7)), u"70");
  m_vm.settings.resize(3);
  m_menu->currentNode = dir;
  Press(m_menu->nodes[size_t(dir)], kUIInput_Accept);
  EXPECT_EQ(node.children.size(), 5u);
  EXPECT_EQ(Row(dir, 3).itemType, kMenuItem_Spacer);
  EXPECT_EQ(m_menu->nodes[size_t(Handler(dir).m_firstReserved + 10)].itemType, 0) << "an old row was left filled";
}

TEST_F(MenuDynDirTest, LeavingADirectoryEmptiesItsRows)
{
  m_vm.settings = {Setting("A", kMenuScriptSetting_Switch, 0), Setting("B", kMenuScriptSetting_Switch, 1)};
  const int32_t dir = Directory(kMenuProvider_ScriptSettings);
  ASSERT_GE(dir, 0);
  const int32_t first = Handler(dir).m_firstReserved;
  Press(m_menu->nodes[size_t(dir)], kUIInput_Accept);
  ASSERT_EQ(m_menu->currentNode, first);
  // Still inside, and back on the directory row itself: the rows stay.
  DrawDirectory(dir);
  EXPECT_EQ(Handler(dir).RowCount(), 4);
  m_menu->currentNode = dir;
  DrawDirectory(dir);
  EXPECT_EQ(Handler(dir).RowCount(), 4);
  // On another row: every generated node is an empty reserved node again.
  const int32_t sibling = Menu_FindSiblingWrapped(*m_menu, m_menu->nodes[size_t(dir)], 1);
  ASSERT_GE(sibling, 0);
  m_menu->currentNode = sibling;
  DrawDirectory(dir);
  EXPECT_EQ(Handler(dir).RowCount(), 0);
  EXPECT_TRUE(m_menu->nodes[size_t(dir)].children.empty());
  EXPECT_TRUE(m_menu->nodes[size_t(dir)].childPositions.empty());
  EXPECT_EQ(m_menu->nodes[size_t(dir)].rememberedChild, -1);
  for (int32_t i = first; i < first + 4; ++i)
  {
    const SMenuNode& row = m_menu->nodes[size_t(i)];
    EXPECT_EQ(row.index, i);
    EXPECT_EQ(row.parent, dir);
    EXPECT_EQ(row.itemType, 0);
    EXPECT_EQ(row.text, nullptr);
    EXPECT_EQ(row.handler, nullptr);
  }
}

TEST_F(MenuDynDirTest, ScriptSettingsStepUnderTheSettingsLockAndWrap)
{
  m_vm.settings = {Setting("Switch", kMenuScriptSetting_Switch, 0),
                   Setting("Count", kMenuScriptSetting_Integer, 9, 0, 10, 2),
                   Setting("Level", kMenuScriptSetting_Float, int32_t(Bits(0.5f)), int32_t(Bits(0.0f)),
                           int32_t(Bits(1.0f)), int32_t(Bits(0.25f))),
                   Setting("Extremes", kMenuScriptSetting_Integer, INT32_MAX - 1, INT32_MIN, INT32_MAX, 5)};
  const int32_t dir = Directory(kMenuProvider_ScriptSettings);
  Press(m_menu->nodes[size_t(dir)], kUIInput_Accept);
  struct Case
  {
    size_t row;
    uint32_t input;
    int32_t value;
    const char16_t* shown;
  };
  const Case cases[] = {
    {0, kUIInput_Right, 1, u"true"},
    {0, kUIInput_Left, 0, u"false"},
    {1, kUIInput_Right, 0, u"0"},  // 9 + 2 passes the maximum: the minimum
    {1, kUIInput_Left, 10, u"10"}, // below the minimum: the maximum
    {1, kUIInput_Left, 8, u"8"},
    {2, kUIInput_Right, int32_t(Bits(0.75f)), u"0.75"},
    {2, kUIInput_Right, int32_t(Bits(1.0f)), u"1.00"},
    {2, kUIInput_Right, int32_t(Bits(0.0f)), u"0.00"},
    {3, kUIInput_Right, INT32_MIN, u"-2147483648"}, // no overflow on the way
  };
  for (const Case& c : cases)
  {
    Press(Row(dir, c.row), c.input);
    EXPECT_EQ(m_vm.settings[c.row].value, c.value) << "row " << c.row;
    EXPECT_EQ(Value(Row(dir, c.row)), c.shown) << "row " << c.row;
    EXPECT_EQ(m_vm.settingsDepth, 0);
  }
  // The scripts were reloaded and another setting now sits at that place: nothing changes.
  m_vm.settings[1].name = "Other";
  m_vm.settings[1].value = 3;
  Press(Row(dir, 1), kUIInput_Right);
  EXPECT_EQ(m_vm.settings[1].value, 3);
  EXPECT_EQ(Value(Row(dir, 1)), u"");
  // The reset row puts every value back, under the settings lock.
  Press(Row(dir, 5), kUIInput_Accept);
  EXPECT_EQ(m_vm.resets, 1);
  EXPECT_EQ(m_vm.resetsUnderLock, 1);
  EXPECT_EQ(m_vm.settings[2].value, int32_t(Bits(0.5f)));
}

// Rows show the display names the VM gives (group, " - ", name), and settings that share a name
// (two modules, or two groups) are still stepped each on its own.
TEST_F(MenuDynDirTest, ScriptSettingsShowDisplayNamesAndSharedNamesStepApart)
{
  m_vm.settings = {Setting("Gain", kMenuScriptSetting_Integer, 1, 0, 9), Setting("Gain", kMenuScriptSetting_Integer, 5, 0, 9),
                   Setting("Plain", kMenuScriptSetting_Switch, 0)};
  m_vm.settings[0].displayName = "Audio - Gain";
  m_vm.settings[1].displayName = "Video - Gain";
  const int32_t dir = Directory(kMenuProvider_ScriptSettings);
  Press(m_menu->nodes[size_t(dir)], kUIInput_Accept);
  EXPECT_EQ(Label(Row(dir, 0)), u"Audio - Gain");
  EXPECT_EQ(Label(Row(dir, 1)), u"Video - Gain");
  EXPECT_EQ(Label(Row(dir, 2)), u"Plain") << "no display name: the name";
  struct Case
  {
    size_t row;
    int32_t first, second;
  };
  const Case cases[] = {{0, 2, 5}, {1, 2, 6}, {1, 2, 7}, {0, 3, 7}};
  for (const Case& c : cases)
  {
    Press(Row(dir, c.row), kUIInput_Right);
    EXPECT_EQ(m_vm.settings[0].value, c.first) << "row " << c.row;
    EXPECT_EQ(m_vm.settings[1].value, c.second) << "row " << c.row;
  }
  EXPECT_EQ(Value(Row(dir, 0)), u"3");
  EXPECT_EQ(Value(Row(dir, 1)), u"7");
}

TEST_F(MenuDynDirTest, SettingActionsCallTheirFunctionUnderTheRunLock)
{
  SFrontEndVMSetting go = Setting("Go", kMenuScriptSetting_Action, 0);
  go.defaultValue = 0x2000; // the function
  go.minimum = 42;          // its argument
  SFrontEndVMSetting none = Setting("Nothing", kMenuScriptSetting_Action, 0);
  m_vm.settings = {go, none};
  const int32_t dir = Directory(kMenuProvider_ScriptSettings);
  Press(m_menu->nodes[size_t(dir)], kUIInput_Accept);
  Press(Row(dir, 0), kUIInput_Accept);
  ASSERT_EQ(m_vm.calls.size(), 1u);
  EXPECT_EQ(m_vm.calls[0].function, 0x2000u);
  EXPECT_EQ(m_vm.calls[0].argument, 42);
  EXPECT_EQ(m_vm.calls[0].runDepth, 1);
  EXPECT_EQ(m_vm.calls[0].settingsDepth, 0);
  Press(Row(dir, 1), kUIInput_Accept);
  EXPECT_EQ(m_vm.calls.size(), 1u) << "a zero function address was called";
  // The action runs only from its own row: not from the directory, nor from the reset row (a
  // trigger row of another kind).
  for (const int32_t row : {dir, Row(dir, 3).index})
  {
    m_menu->currentNode = row;
    ScriptSetting_RunAction(*m_fe, Strings());
    UserMenuItem_RunAction(*m_fe, Strings());
  }
  EXPECT_EQ(m_vm.calls.size(), 1u);
  EXPECT_EQ(m_vm.resets, 0);
}

TEST_F(MenuDynDirTest, TheSliderWritesScriptSettingsUnderTheSettingsLock)
{
  m_vm.settings = {Setting("Switch", kMenuScriptSetting_Switch, 0),
                   Setting("Count", kMenuScriptSetting_Integer, 4, -5, 10, 3),
                   Setting("Level", kMenuScriptSetting_Float, int32_t(Bits(0.5f)), int32_t(Bits(0.0f)),
                           int32_t(Bits(2.0f)), int32_t(Bits(0.25f)))};
  const int32_t dir = Directory(kMenuProvider_ScriptSettings);
  Press(m_menu->nodes[size_t(dir)], kUIInput_Accept);
  auto descOf = [&](size_t row) {
    return dynamic_cast<CZorvaneMenuUserPrefHandler*>(Row(dir, row).handler.get())->m_desc;
  };
  // The slider's range is the setting's own; its value goes through the descriptor.
  const SSettingDesc* count = descOf(1);
  EXPECT_EQ(count->intMin, -5);
  EXPECT_EQ(count->intMax, 10);
  EXPECT_EQ(count->intStep, 3);
  EXPECT_EQ(count->size, 0) << "the slider must not write the row's record as a value";
  EXPECT_FLOAT_EQ(descOf(2)->floatMax, 2.0f);
  EXPECT_EQ(descOf(0)->intMin, 0);
  EXPECT_EQ(descOf(0)->intMax, 1);
  struct Case
  {
    size_t row;
    double stored;
    int32_t value;
  };
  const Case cases[] = {
    {0, 1.0, 1},  {0, 0.2, 0}, {0, 0.5, 1},
    {1, 7.4, 7},  {1, 99.0, 10}, {1, -80.0, -5}, // held to the setting's limits
    {2, 1.25, int32_t(Bits(1.25f))}, {2, 9.0, int32_t(Bits(2.0f))},
  };
  for (const Case& c : cases)
  {
    const SSettingDesc* desc = descOf(c.row);
    ASSERT_NE(desc->store, nullptr);
    desc->store(desc, c.stored);
    EXPECT_EQ(m_vm.settings[c.row].value, c.value) << c.row << " " << c.stored;
    EXPECT_EQ(m_vm.settingsDepth, 0);
  }
  EXPECT_DOUBLE_EQ(descOf(2)->load(descOf(2)), 2.0);
  EXPECT_DOUBLE_EQ(count->load(count), -5.0);
  // Another setting at that place now (the scripts were reloaded): nothing is written.
  m_vm.settings[1].name = "Renamed";
  count->store(count, 3.0);
  EXPECT_EQ(m_vm.settings[1].value, -5);
}

namespace
{
// A script's item array laid out in the fake VM's memory.
struct ItemWriter
{
  FakeVM& vm;
  uint32_t at;
  uint32_t text = 2048;
  uint32_t Text(const char* s)
  {
    const uint32_t where = text;
    vm.PutText(where, s);
    text += uint32_t(std::strlen(s)) + 1;
    return where;
  }
  void Item(const char* name, int32_t kind, int32_t type, uint32_t value, uint32_t lo, uint32_t hi, uint32_t step,
            uint32_t function = 0, int32_t argument = 0, uint32_t labels = 0, int32_t labelCount = 0,
            const char* description = nullptr)
  {
    const uint32_t words[12] = {name ? Text(name) : 0, description ? Text(description) : 0, uint32_t(kind),
                                uint32_t(type), value, lo, hi, step, function, uint32_t(argument), labels,
                                uint32_t(labelCount)};
    for (uint32_t i = 0; i < 12; ++i)
      vm.Put32(at + 4 * i, words[i]);
    vm.Put32(at + 48, Bits(10.0f));
    vm.Put32(at + 52, Bits(2.0f));
    vm.Put32(at + 56, Bits(6.0f));
    at += kUserMenuItemBytes;
  }
};
} // namespace

TEST_F(MenuDynDirTest, AScriptMenuShowsItsItemsAndActsOnThem)
{
  Menu_InstallFrontEndOps();
  ASSERT_NE(FrontEnd_GetMenuOps().setUserScriptItems, nullptr);
  ItemWriter w{m_vm, 256};
  const uint32_t labels = 1800;
  m_vm.Put32(labels, w.Text("low"));
  m_vm.Put32(labels + 4, w.Text("!STR_RESETALL"));
  m_vm.Put32(labels + 8, w.Text("high"));
  w.Item("Fire", kUserMenuItem_Action, 0, 0, 0, 0, 0, 0x3000, -7, 0, 0, "!NO_SUCH_KEY_HERE");
  w.Item("Level", kUserMenuItem_Value, kUserMenuValue_Integer, 1, 0, 5, 1, 0, 0, labels, 3);
  w.Item(nullptr, kUserMenuItem_Spacer, 0, 0, 0, 0, 0);
  w.Item("!STR_RESETALL", kUserMenuItem_Value, kUserMenuValue_Bool, 0, 0, 0, 0);
  w.Item("Odd", 7, 0, 0, 0, 0, 0);
  w.Item("Idle", kUserMenuItem_Action, 0, 0, 0, 0, 0, 0, 0);
  const int32_t dir = Directory(kMenuProvider_UserScript);
  ASSERT_EQ(dir, m_menu->userScriptNode);
  const int32_t before = m_menu->currentNode = Directory(kMenuProvider_ScriptSettings);
  EXPECT_EQ(FrontEnd_GetMenuOps().setUserScriptItems(m_menu.get(), *m_fe, 256, 6), 6);
  EXPECT_EQ(m_vm.runDepth, 0);
  EXPECT_EQ(FrontEnd_GetMenuOps().enterScriptMenu(m_menu.get()), before);
  EXPECT_EQ(m_menu->inUserScriptMenu, 1);
  EXPECT_EQ(m_menu->currentNode, int32_t(m_menu->nodes[size_t(dir)].children.at(0)));

  EXPECT_EQ(Label(Row(dir, 0)), u"Fire");
  EXPECT_EQ(Row(dir, 0).itemType, kMenuItem_Trigger);
  ASSERT_NE(Row(dir, 0).description, nullptr);
  EXPECT_EQ(std::u16string(Row(dir, 0).description), u"NO_SUCH_KEY_HERE"); // a missing key shows as the key
  EXPECT_EQ(Row(dir, 0).offsetX, 10.0f);
  EXPECT_EQ(Row(dir, 0).offsetY, 2.0f);
  EXPECT_EQ(Row(dir, 0).additionalHeight, 6.0f);
  EXPECT_EQ(Row(dir, 1).itemType, kMenuItem_UserPref);
  EXPECT_EQ(Value(Row(dir, 1)), Text(u"STR_RESETALL")); // label 1, itself a key
  EXPECT_EQ(Row(dir, 2).itemType, kMenuItem_Spacer);
  EXPECT_EQ(Label(Row(dir, 3)), Text(u"STR_RESETALL"));
  EXPECT_EQ(Value(Row(dir, 3)), u"false");
  EXPECT_EQ(Row(dir, 4).itemType, 0); // an unknown kind keeps its place, empty
  EXPECT_EQ(Row(dir, 4).handler, nullptr);

  // Values step in VM memory, where the script reads them.
  Press(Row(dir, 1), kUIInput_Right);
  EXPECT_EQ(m_vm.Get32(256 + 60 + 16), 2u);
  EXPECT_EQ(Value(Row(dir, 1)), u"high");
  m_vm.Put32(256 + 60 + 16, 5); // the script set it to its maximum
  EXPECT_EQ(Value(Row(dir, 1)), u"5");
  Press(Row(dir, 1), kUIInput_Right);
  EXPECT_EQ(m_vm.Get32(256 + 60 + 16), 0u);
  EXPECT_EQ(Value(Row(dir, 1)), u"low");
  for (const uint32_t input : {kUIInput_Right, kUIInput_Left})
  {
    const uint32_t was = m_vm.Get32(256 + 180 + 16);
    Press(Row(dir, 3), input);
    EXPECT_EQ(m_vm.Get32(256 + 180 + 16), was ? 0u : 1u);
  }
  EXPECT_EQ(m_vm.runDepth, 0);
  EXPECT_EQ(m_vm.settingsDepth, 0);

  // Actions: their function with their argument, under the run lock; none without an address,
  // none after a reset of the scripts.
  Press(Row(dir, 0), kUIInput_Accept);
  ASSERT_EQ(m_vm.calls.size(), 1u);
  EXPECT_EQ(m_vm.calls[0].function, 0x3000u);
  EXPECT_EQ(m_vm.calls[0].argument, -7);
  EXPECT_EQ(m_vm.calls[0].runDepth, 1);
  Press(Row(dir, 5), kUIInput_Accept);
  EXPECT_EQ(m_vm.calls.size(), 1u);
  ++m_vm.generation;
  Press(Row(dir, 0), kUIInput_Accept);
  EXPECT_EQ(m_vm.calls.size(), 1u);
}

TEST_F(MenuDynDirTest, ScriptItemsOutsideMemoryAreLeftOutAndNamesShareADescriptor)
{
  Menu_InstallFrontEndOps();
  const SFrontEndMenuOps& ops = FrontEnd_GetMenuOps();
  // Two value items of one name share one descriptor, which acts for the last of them.
  ItemWriter w{m_vm, uint32_t(m_vm.memory.size()) - 3 * kUserMenuItemBytes};
  w.Item("Same", kUserMenuItem_Value, kUserMenuValue_Integer, 1, 0, 9, 1);
  w.Item("Same", kUserMenuItem_Value, kUserMenuValue_Integer, 4, 0, 9, 1);
  w.Item("Far", kUserMenuItem_Value, kUserMenuValue_Integer, 1, 0, 9, 1, 0, 0, 0xFFFFFFF0u, 3);
  const int32_t dir = Directory(kMenuProvider_UserScript);
  // Five items asked for, three inside memory: the two past the end are left out.
  EXPECT_EQ(ops.setUserScriptItems(m_menu.get(), *m_fe, w.at - 3 * kUserMenuItemBytes, 5), 3);
  EXPECT_EQ(Value(Row(dir, 0)), u"4");
  EXPECT_EQ(Value(Row(dir, 1)), u"4");
  EXPECT_EQ(Value(Row(dir, 2)), u"1"); // labels outside memory: the number
  // Nothing readable, a count of 0, an address past the end, no VM memory: no rows.
  EXPECT_EQ(ops.setUserScriptItems(m_menu.get(), *m_fe, 0xFFFFFFF0u, 2), 0);
  EXPECT_EQ(ops.setUserScriptItems(m_menu.get(), *m_fe, 0, 0), 0);
  EXPECT_EQ(ops.enterScriptMenu(m_menu.get()), -1);
  EXPECT_EQ(m_menu->inUserScriptMenu, 0);
  FrontEnd_SetScriptVM(nullptr);
  EXPECT_EQ(ops.setUserScriptItems(m_menu.get(), *m_fe, w.at - 3 * kUserMenuItemBytes, 3), 0);
}

TEST_F(MenuDynDirTest, EffectOptionsStepInTheEffectsBufferAndResetWithANotice)
{
  SScreenFXHost* fx = ScreenFX_CreateStack();
  const int32_t dir = Directory(kMenuProvider_ScreenFXOpts);
  ASSERT_GE(dir, 0);
  // The slots as the effect reader lays them out: five of the type's size (a bool's is 1).
  auto option = [&](const char* constant, const char* label, int32_t type, std::vector<uint32_t> five) {
    SScreenFXUserOption& o = fx->stack.options.emplace_back();
    o.constant = constant;
    o.description = label;
    o.type = type;
    const uint32_t size = type == 2 ? 1 : 4;
    o.values = std::make_shared<std::vector<uint8_t>>(five.size() * size);
    for (size_t i = 0; i < five.size(); ++i)
      std::memcpy(o.values->data() + i * size, &five[i], size);
    o.defaultOffset = size, o.minOffset = 2 * size, o.maxOffset = 3 * size, o.stepOffset = 4 * size;
  };
  // current, default, minimum, maximum, step
  option("BIG", "Big", 0, {0xFFFFFFF0u, 1, 1, 0xFFFFFFFAu, 0x10});
  option("SIGNED", "Signed", 1, {uint32_t(-2), 0, uint32_t(-3), 3, 1});
  option("ON", "On", 2, {1, 0, 0, 1, 1});
  option("GAIN", "Gain", 3, {Bits(1.5f), Bits(1.0f), Bits(0.0f), Bits(2.0f), Bits(0.5f)});
  option("VEC", "Vector", 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); // not a value a row can step
  option("SHORT", "Short", 1, {1, 0});                         // slots missing
  // Options but no effect with passes loaded: the directory stays empty.
  EXPECT_EQ(Handler(dir).Populate(m_fe.get(), m_menu->nodes[size_t(dir)]), 0);
  EXPECT_FALSE(Menu_IsItemEnabled(*m_menu, m_menu->nodes[size_t(dir)]));
  fx->stack.passes.emplace_back();
  EXPECT_TRUE(Menu_IsItemEnabled(*m_menu, m_menu->nodes[size_t(dir)]));
  Press(m_menu->nodes[size_t(dir)], kUIInput_Accept);
  const SMenuNode& node = m_menu->nodes[size_t(dir)];
  ASSERT_EQ(node.children.size(), 6u); // the four scalar options, the spacer, the reset row
  EXPECT_EQ(Label(Row(dir, 0)), u"Big");
  EXPECT_EQ(Value(Row(dir, 0)), u"4294967280"); // unsigned
  Press(Row(dir, 0), kUIInput_Right);           // past the maximum, compared without sign
  EXPECT_EQ(Value(Row(dir, 0)), u"1");
  Press(Row(dir, 1), kUIInput_Left);
  EXPECT_EQ(Value(Row(dir, 1)), u"-3");
  Press(Row(dir, 1), kUIInput_Left);
  EXPECT_EQ(Value(Row(dir, 1)), u"3");
  Press(Row(dir, 2), kUIInput_Left);
  EXPECT_EQ(Value(Row(dir, 2)), u"false");
  Press(Row(dir, 3), kUIInput_Right);
  EXPECT_EQ(Value(Row(dir, 3)), u"2.00");
  EXPECT_EQ(Row(dir, 4).itemType, kMenuItem_Spacer);
  EXPECT_EQ(Label(Row(dir, 5)), Text(u"STR_RESETALL"));
  Press(Row(dir, 5), kUIInput_Accept);
  EXPECT_EQ(Value(Row(dir, 0)), u"1");
  EXPECT_EQ(Value(Row(dir, 1)), u"0");
  EXPECT_EQ(Value(Row(dir, 2)), u"false");
  EXPECT_EQ(Value(Row(dir, 3)), u"1.00");
  ASSERT_FALSE(m_fe->m_notifyShown.empty());
  EXPECT_EQ(m_fe->m_notifyShown.back().text, Text(u"STR_SETTING_FXOPTS_RESNOTIF"));
  // The effect goes while the rows still show: they keep its buffer alive and read it safely.
  ScreenFX_DestroyStack();
  EXPECT_EQ(Value(Row(dir, 3)), u"1.00");
  Press(Row(dir, 3), kUIInput_Right);
  EXPECT_EQ(Value(Row(dir, 3)), u"1.50");
}
