// Preference rows: the descriptors the menu builds, and stepping them through the row's input.
#include "menu_test_fixture.h"

#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_handlers.h"
#include "plugin_api/machine_api.h"

#include <cmath>

namespace
{
// A machine with two settings whose names are also host preferences.
int32_t s_slotValue = 3;
uint8_t s_vsyncValue = 1;
// Objects rather than literals, because a machine setting points at its minimum, maximum and step.
const int32_t kMin = 0, kMax = 9, kStep = 1;
SMachineSetting s_settings[2];
SMachineSettingList s_list;

// Fills the static settings and returns an API that leads to them. Only the API struct is copied
// out; the list, the settings and the values they point at stay valid after the return, and the
// tests compare against those addresses.
SMachineApi ClashingMachine()
{
  s_settings[0] = {};
  s_settings[0].name = "StateSlot";
  s_settings[0].type = kMachineSettingInt32;
  s_settings[0].current = &s_slotValue;
  s_settings[0].minimum = &kMin;
  s_settings[0].maximum = &kMax;
  s_settings[0].step = &kStep;
  s_settings[0].valueSize = 4;
  s_settings[1] = {};
  s_settings[1].name = "VSync";
  s_settings[1].type = kMachineSettingBool;
  s_settings[1].current = &s_vsyncValue;
  s_settings[1].valueSize = 1;
  // The list is a first pointer and a one-past-the-end pointer, so + 2 covers both settings.
  s_list = {s_settings, s_settings + 2};
  SMachineApi api{};
  api.MachineApi_GetSettings = [] { return static_cast<const SMachineSettingList*>(&s_list); };
  return api;
}

// Builds a menu without a machine for each test, then finds rows by preference name and presses
// inputs on them. A test that needs a machine builds its own menu.
class MenuPrefTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    m_menu = Build(nullptr, nullptr);
  }
  // The row of `pref` under the directory `dirKey` (or anywhere), stepped by one input step.
  int32_t Row(const char* pref, int32_t dir = -1)
  {
    // Rows are matched by the address of their descriptor in this map, not by name. at() throws
    // for a name the menu does not have.
    const SSettingDesc* desc = &m_menu->prefs.at(pref);
    for (const SMenuNode& node : m_menu->nodes)
    {
      auto* handler = dynamic_cast<CZorvaneMenuUserPrefHandler*>(node.handler.get());
      // A negative dir accepts a row under any parent, and the first one in node order is taken.
      if (handler != nullptr && handler->m_desc == desc && (dir < 0 || node.parent == dir))
        return node.index;
    }
    ADD_FAILURE() << pref;
    return -1;
  }
  void Press(int32_t row, uint32_t fired, uint32_t held = 0)
  {
    m_menu->currentNode = row;
    // An input that has just fired is also held, so the fired bits are added to the held ones.
    // Input that the row does not handle fails the test here.
    EXPECT_TRUE(Menu_HandleInput(*m_menu, nullptr, held | fired, fired));
  }
  std::unique_ptr<CZorvaneMenu> m_menu;
};
} // namespace

TEST_F(MenuPrefTest, EveryHostPreferenceHasADescriptor)
{
  // Equal sizes rule out extra descriptors, and the loop below finds one for each host preference,
  // without a machine setting behind it.
  EXPECT_EQ(m_menu->prefs.size(), Pref_GetBuiltinPrefs().size());
  for (const SPrefDef& def : Pref_GetBuiltinPrefs())
    EXPECT_EQ(m_menu->prefs.at(def.prefName).machineSetting, nullptr) << def.prefName;
}

TEST_F(MenuPrefTest, StepsWrapAtBothEnds)
{
  // One step of one preference: set gives the starting value, get reads the result. Reading
  // through double lets float, integer and toggle settings share the table.
  struct Case
  {
    const char* name;
    const char* pref;
    void (*set)();
    uint32_t fired;
    uint32_t held;
    double (*get)();
    double expected;
  };
  // A step past either end lands on the opposite end and is not clamped, and a value already out
  // of range does the same: StateSlot 150 goes right to 0, and -5 goes left to 99. The fast step
  // multiplies the move by five, so 0 becomes 5. When left and right fire together only left
  // counts, so 4 becomes 3.
  const Case kCases[] = {
    {"UIScale 2.0 right wraps to 0.5", "UIScale", [] { g_Settings.Video.UIScale = 2.0f; }, kUIInput_Right, 0,
     [] { return double(g_Settings.Video.UIScale); }, 0.5},
    {"UIScale above its range wraps to the minimum", "UIScale", [] { g_Settings.Video.UIScale = 7.0f; },
     kUIInput_Right, 0, [] { return double(g_Settings.Video.UIScale); }, 0.5},
    {"VolumeAtten 0 right wraps to -100", "VolumeAtten", [] { g_Settings.Audio.VolumeAtten = 0; }, kUIInput_Right, 0,
     [] { return double(g_Settings.Audio.VolumeAtten); }, -100},
    {"StateSlot 0 left wraps to 99", "StateSlot", [] { g_Settings.System.StateSlot = 0; }, kUIInput_Left, 0,
     [] { return double(g_Settings.System.StateSlot); }, 99},
    {"a fast step is five steps", "StateSlot", [] { g_Settings.System.StateSlot = 0; }, kUIInput_Right,
     kUIInput_FastStep, [] { return double(g_Settings.System.StateSlot); }, 5},
    {"left and right together take left", "StateSlot", [] { g_Settings.System.StateSlot = 4; },
     kUIInput_Left | kUIInput_Right, 0, [] { return double(g_Settings.System.StateSlot); }, 3},
    {"NetPort steps up to 65,536", "NetPort", [] { g_Settings.Network.Port = 65535; }, kUIInput_Right, 0,
     [] { return double(g_Settings.Network.Port); }, 65536},
    {"NetPort 65,536 wraps to 1", "NetPort", [] { g_Settings.Network.Port = 65536; }, kUIInput_Right, 0,
     [] { return double(g_Settings.Network.Port); }, 1},
    {"a toggle flips", "VSync", [] { g_Settings.Video.VSync = 0; }, kUIInput_Left, 0,
     [] { return double(g_Settings.Video.VSync); }, 1},
    {"StateSlot 99 right wraps to 0", "StateSlot", [] { g_Settings.System.StateSlot = 99; }, kUIInput_Right, 0,
     [] { return double(g_Settings.System.StateSlot); }, 0},
    {"StateSlot above its range right wraps to 0", "StateSlot", [] { g_Settings.System.StateSlot = 150; },
     kUIInput_Right, 0, [] { return double(g_Settings.System.StateSlot); }, 0},
    {"StateSlot below its range left wraps to 99", "StateSlot", [] { g_Settings.System.StateSlot = -5; },
     kUIInput_Left, 0, [] { return double(g_Settings.System.StateSlot); }, 99},
    {"StateUndoCount 100 right wraps to 0", "StateUndoCount", [] { g_Settings.System.StateUndoCount = 100; },
     kUIInput_Right, 0, [] { return double(g_Settings.System.StateUndoCount); }, 0},
    {"RewindCount 250 right wraps to 0", "RewindCount", [] { g_Settings.System.RewindCount = 250; }, kUIInput_Right,
     0, [] { return double(g_Settings.System.RewindCount); }, 0},
    {"RewindCount 0 left wraps to 250", "RewindCount", [] { g_Settings.System.RewindCount = 0; }, kUIInput_Left, 0,
     [] { return double(g_Settings.System.RewindCount); }, 250},
    {"PerGameState flips", "PerGameState", [] { g_Settings.System.PerGameSlots = 1; }, kUIInput_Right, 0,
     [] { return double(g_Settings.System.PerGameSlots); }, 0},
    {"SaveAutoIncr flips", "SaveAutoIncr", [] { g_Settings.System.SaveAutoIncr = 0; }, kUIInput_Left, 0,
     [] { return double(g_Settings.System.SaveAutoIncr); }, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // The setting is written after the menu was built, so the step has to read the live value and
    // not one stored at build time.
    c.set();
    Press(Row(c.pref), c.fired, c.held);
    // The tolerance is for UIScale, a float; it is far too small to hide a wrong integer.
    EXPECT_NEAR(c.get(), c.expected, 1e-5);
  }
}

TEST_F(MenuPrefTest, DeviceRowsActOnTheirSlot)
{
  const int32_t input = Find(*m_menu, "STR_MENU_INPUT");
  g_Settings.Input.DeviceCount = 8;
  for (int32_t k = 1; k <= 8; ++k)
  {
    SCOPED_TRACE(k);
    // The k-th device directory (labelled "Input device k") holds slot k-1.
    int32_t dir = -1, seen = 0;
    // Only children with a context index are counted, since && stops before ++seen for the others.
    // For k = 3 the third such child is taken, wherever it stands among the children.
    for (uint32_t child : m_menu->nodes[size_t(input)].children)
      if (m_menu->nodes[child].contextIndex >= 0 && ++seen == k)
        dir = int32_t(child);
    ASSERT_GE(dir, 0);
    // Brings the device types back to their defaults, so the step made for the previous k does not
    // show up in this round.
    Config_GetDefaultSettings(g_Settings);
    // Set again because loading the defaults may replace the count.
    g_Settings.Input.DeviceCount = 8;
    // The directory is needed because the device rows share one descriptor; by name alone the
    // first directory's row would be found each time.
    Press(Row("DeviceType", dir), kUIInput_Right);
    // Checks all the slots, so a step that also reached another device fails. For k = 3, slot 2
    // must hold 1 and the rest 0.
    for (int32_t slot = 0; slot < kConfigDeviceCount; ++slot)
      EXPECT_EQ(g_Settings.Input.Devices[slot].DeviceType, slot == k - 1 ? 1 : 0) << slot;
  }
}

TEST_F(MenuPrefTest, MachineNamesClashBothWays)
{
  const SMachineApi machine = ClashingMachine();
  // Both names exist on the host and on the machine, and the one registered later wins. The value
  // pointers show which storage a row would change.
  auto menu = Build(nullptr, &machine);
  // Registered before the machine's: the machine's setting replaces the host's.
  EXPECT_EQ(menu->prefs.at("StateSlot").machineSetting, &s_settings[0]);
  EXPECT_EQ(menu->prefs.at("StateSlot").value, &s_slotValue);
  // Registered after: the host's replaces the machine's.
  EXPECT_EQ(menu->prefs.at("VSync").machineSetting, nullptr);
  // The row must edit the host's own field, not s_vsyncValue.
  EXPECT_EQ(menu->prefs.at("VSync").value, &g_Settings.Video.VSync);
}

TEST_F(MenuPrefTest, ValueTextsComeThroughTheStrings)
{
  char16_t out[kPrefTextSize];
  g_Settings.Video.VSync = 1;
  // The row's text is made from the live setting: the toggle's 1 becomes a word from the string
  // table, and the float 1.25 keeps its two decimals.
  Menu_FormatPrefValue(out, m_menu->prefs.at("VSync"), -1, Strings());
  EXPECT_EQ(std::u16string(out), u"Enabled");
  g_Settings.Video.UIScale = 1.25f;
  Menu_FormatPrefValue(out, m_menu->prefs.at("UIScale"), -1, Strings());
  EXPECT_EQ(std::u16string(out), u"1.25");
}

TEST_F(MenuPrefTest, ScriptSettingsLockCoversTheStep)
{
  // Static, so the service needs no capture and the vector still exists after the test body ends.
  // It is cleared first because it would keep its contents if the test ran again.
  static std::vector<int> s_events;
  s_events.clear();
  SMenuServices services;
  services.scriptSettingsLock = [](bool enter) { s_events.push_back(enter ? 1 : 0); };
  Menu_SetServices(services);
  g_Settings.System.StateSlot = 0;
  Press(Row("StateSlot"), kUIInput_Right, kUIInput_FastStep);
  // One enter and one leave, although the fast step moves the slot by five: the lock covers the
  // whole input, not each single step.
  EXPECT_EQ(s_events, (std::vector<int>{1, 0}));
  // Up and down are not the row's: nothing is stepped, no lock is taken.
  s_events.clear();
  m_menu->currentNode = Row("StateSlot");
  // Called directly because Press expects the input to be handled.
  Menu_HandleInput(*m_menu, nullptr, 0, kUIInput_Down);
  EXPECT_TRUE(s_events.empty());
}
