// UI input gathering: key repeat, what counts as pressed right after opening, routing to dialogs
// and the menu, and the device settings kept consistent with the machine.
#include "frontend_test_fixture.h"

#include "base/utf.h"
#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/plugins/plugin_choice.h"
#include "host/plugins/plugin_loader.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace
{
// Shared record that the fake dialog and menu callbacks write and the tests read. menuPressed
// keeps the bits of the last menu call, so a gather that never reaches the menu leaves the old
// value standing; menuCalls tells the two cases apart. execPressed gains one entry per dialog
// call.
struct SRouteSpy
{
  int menuCalls = 0;
  uint32_t menuPressed = 0;
  bool menuUses = true;
  std::vector<uint32_t> execPressed;
};
SRouteSpy s_route;

bool SpyExec(CZorvaneFrontEnd&, uint32_t, uint32_t pressed, uint64_t)
{
  s_route.execPressed.push_back(pressed);
  return true;
}

// The callbacks capture nothing and work on s_route directly; create hands out its address as the
// menu object. handleInput answers with menuUses, so a test can play a menu that does not use its
// input.
SFrontEndMenuOps RouteOps()
{
  SFrontEndMenuOps ops;
  ops.create = [](CZorvaneFrontEnd&, CZorvaneTextSystem*) -> void* { return &s_route; };
  ops.handleInput = [](void*, CZorvaneFrontEnd&, uint32_t, uint32_t pressed) {
    ++s_route.menuCalls;
    s_route.menuPressed = pressed;
    return s_route.menuUses;
  };
  return ops;
}

class FrontEndInputTest : public FrontEndTest
{
protected:
  void SetUp() override
  {
    FrontEndTest::SetUp();
    // The record is file-wide, so it is reset for each test; a test that changes menuUses must do
    // so after this.
    s_route = SRouteSpy{};
  }
  // One gather with `keys` down, after `delta` ms.
  uint32_t Gather(std::initializer_list<uint8_t> keys, double delta = 16.0)
  {
    // The key table starts empty on each call, so a key left out of `keys` counts as released.
    // Holding a key means naming it in every call.
    std::array<uint8_t, 256> keyboard{};
    for (uint8_t key : keys)
      keyboard[key] = 0x80;
    // No frame runs here, so the elapsed time that drives key repeat is set by hand.
    m_fe->m_frameDelta = delta;
    FrontEnd_GatherMenuInput(*m_fe, keyboard.data(), nullptr, nullptr, nullptr);
    return m_fe->m_inputHeld;
  }
};

constexpr uint8_t kVkDown = 0x28;
constexpr uint8_t kVkEnter = 0x0D;
constexpr uint8_t kVkEscape = 0x1B;
} // namespace

TEST_F(FrontEndInputTest, HeldDirectionsRepeatFasterTheLongerTheyAreHeld)
{
  const SFrontEndMenuOps ops = RouteOps();
  FrontEnd_SetMenuOps(&ops);
  m_fe = Make();
  FrontEnd_OpenMenu(*m_fe);
  // This empty gather spends the just-opened state, so that Down at time 0 is judged as an
  // ordinary press.
  Gather({}, 0.0);
  std::vector<int> presses;
  for (int t = 0; t <= 1300; t += 5)
  {
    // The first step passes no time, which makes t the exact time held. Steps of 5 ms land on
    // every expected repeat.
    Gather({kVkDown}, t == 0 ? 0.0 : 5.0);
    if (s_route.menuPressed & kUIInput_Down)
      presses.push_back(t);
  }
  // A press at once, the first repeat after 500 ms, then one every 100 ms up to 1000 ms and every
  // 75 ms from there: 1000, 1075, 1150.
  const std::vector<int> expected = {0, 500, 600, 700, 800, 900, 1000, 1075, 1150, 1225, 1300};
  EXPECT_EQ(presses, expected);
  // Letting go resets the repeat: the next hold waits 500 ms again.
  Gather({}, 5.0);
  presses.clear();
  for (int t = 0; t <= 600; t += 5)
  {
    Gather({kVkDown}, t == 0 ? 0.0 : 5.0);
    if (s_route.menuPressed & kUIInput_Down)
      presses.push_back(t);
  }
  EXPECT_EQ(presses, (std::vector<int>{0, 500, 600}));
}

TEST_F(FrontEndInputTest, AcceptHeldWhileTheMenuOpensIsNotAPress)
{
  const SFrontEndMenuOps ops = RouteOps();
  FrontEnd_SetMenuOps(&ops);
  m_fe = Make();
  // Enter must already be down before the menu opens; the gather after opening then sees a held
  // key, not a new one.
  Gather({kVkEnter});
  FrontEnd_OpenMenu(*m_fe);
  Gather({kVkEnter});
  EXPECT_EQ(s_route.menuPressed & kUIInput_Accept, 0u);
  EXPECT_FALSE(m_fe->m_flags & kUIFlag_MenuJustOpened);
  // Releasing Enter makes the next gather a fresh press, which does count.
  Gather({});
  Gather({kVkEnter});
  EXPECT_EQ(s_route.menuPressed & kUIInput_Accept, kUIInput_Accept);
}

TEST_F(FrontEndInputTest, AnOpenDialogTakesTheInputUntilItBeginsClosing)
{
  const SFrontEndMenuOps ops = RouteOps();
  FrontEnd_SetMenuOps(&ops);
  m_fe = Make();
  FrontEnd_OpenMenu(*m_fe);
  Gather({});
  FrontEnd_OpenDialog(*m_fe, Dialog_CopyText, SpyExec, 0, kDialogMode_AcceptCancel);
  // The gather after opening the menu already reached it, so the count restarts before the
  // dialog's turn.
  s_route.menuCalls = 0;
  Gather({kVkEscape});
  ASSERT_EQ(s_route.execPressed.size(), 1u);
  EXPECT_EQ(s_route.execPressed[0], kUIInput_Escape);
  EXPECT_EQ(s_route.menuCalls, 0);
  // Closing: accept during the fade-out reaches neither the dialog nor the menu.
  FrontEnd_CloseDialog(*m_fe);
  Gather({});
  Gather({kVkEnter});
  EXPECT_EQ(s_route.execPressed.size(), 1u);
  EXPECT_EQ(s_route.menuCalls, 0);
}

TEST_F(FrontEndInputTest, BackingOutWithoutContentKeepsTheMenuOpen)
{
  s_route.menuUses = false;
  const SFrontEndMenuOps ops = RouteOps();
  FrontEnd_SetMenuOps(&ops);
  m_fe = Make();
  FrontEnd_OpenMenu(*m_fe);
  Gather({});
  Gather({kVkEscape});
  // One call for the empty gather and one for Escape: the menu was offered the key and declined
  // it, yet stays open.
  EXPECT_EQ(s_route.menuCalls, 2);
  EXPECT_TRUE(FrontEnd_IsMenuShown(*m_fe));
  EXPECT_FALSE(m_fe->m_flags & kUIFlag_MenuClosing);
}

TEST_F(FrontEndInputTest, TheEventWordSaysTheMenuWasClosing)
{
  m_fe = Make();
  FrontEnd_OpenMenu(*m_fe);
  std::array<uint8_t, 256> keyboard{};
  // Called directly because Gather returns the held bits and drops the event word. The word comes
  // back as the return value, and m_frameEvents reads 0 afterwards.
  EXPECT_EQ(FrontEnd_GatherMenuInput(*m_fe, keyboard.data(), nullptr, nullptr, nullptr), 0u);
  FrontEnd_BeginCloseMenu(*m_fe);
  EXPECT_EQ(FrontEnd_GatherMenuInput(*m_fe, keyboard.data(), nullptr, nullptr, nullptr), 1u);
  EXPECT_EQ(m_fe->m_frameEvents, 0u);
}

TEST_F(FrontEndInputTest, NetDeviceNeverStaysAtOne)
{
  m_fe = Make();
  FrontEnd_OpenMenu(*m_fe);
  struct Row
  {
    // A change that lands on 1 moves on in the same direction: 0 to 1 becomes 2, and 2 to 1
    // becomes 0. Direct changes between 0 and 2 stand.
    int32_t before, after, expect;
  } rows[] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 2}, {2, 0, 0}};
  for (const Row& row : rows)
  {
    g_Settings.Network.NetDevice = row.before;
    // This gather lets the front end see the old value; without it the next one could not tell the
    // direction of the change.
    Gather({});
    g_Settings.Network.NetDevice = row.after;
    Gather({});
    EXPECT_EQ(g_Settings.Network.NetDevice, row.expect) << row.before << "->" << row.after;
  }
  g_Settings.Network.NetDevice = 0;
}

TEST_F(FrontEndInputTest, ADeviceCountAboveTheMachinesPlayersFallsToThemOnlyFromSixteen)
{
  // The fake machine takes two players.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("zorv_fe_devices_" + std::to_string(getpid()) + ".zorvcfg");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(file) << R"({"ZorvaneConfig": {"MachinePlugin": "Zorvane_Machine_Fake"}})";
  Config_LoadFile(Utf_ToUtf16(file.string()), false);
  Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>());
  ASSERT_NE(Host_GetMachineApi(), nullptr);
  m_fe = Make();
  FrontEnd_OpenMenu(*m_fe);
  struct SRow
  {
    // With two players, 16 becomes 2, while 15 and 3 become 1; counts of 1 and 2 are within the
    // limit and stay.
    int32_t before, after;
  } rows[] = {{16, 2}, {15, 1}, {3, 1}, {2, 2}, {1, 1}};
  for (const SRow& row : rows)
  {
    g_Settings.Input.DeviceCount = row.before;
    Gather({});
    EXPECT_EQ(g_Settings.Input.DeviceCount, row.after) << row.before;
  }
  // The front end goes first, while the plug-in loader is still in place; then the global choice,
  // configuration and settings are put back for later tests.
  m_fe.reset();
  Plugin_SetLoader(nullptr);
  Plugin_ResetMachineChoice();
  Config_Release();
  Config_GetDefaultSettings(g_Settings);
  std::filesystem::remove(file);
}
