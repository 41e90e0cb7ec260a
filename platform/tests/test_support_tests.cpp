// The test-support injection calls and the manual clock, as host tests will use them.
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/test_support.h"
#include "platform/tests/window_fixture.h"

namespace
{
// Adds to the recording window a teardown for the state that the injection calls and the manual
// clock leave behind, and a pump that returns only the messages of its own round.
class PlatTestSupportTest : public PlatWindowTest
{
protected:
  void TearDown() override
  {
    // Neither the clock nor the held keys belong to one window, so destroying the window would not
    // reset them and they would carry over into later tests.
    Plat_SetManualClock(false);
    Plat_ReleaseAllKeys();
    PlatWindowTest::TearDown();
  }

  std::vector<SSeen> Pump()
  {
    // Without this the result would also hold messages from earlier rounds, and the exact counts
    // in the tests would fail.
    m_seen.clear();
    Plat_PumpMessages();
    return m_seen;
  }
};
} // namespace

TEST_F(PlatTestSupportTest, InjectedInputArrivesAsMessages)
{
  struct Case
  {
    const char* name;
    bool (*inject)(SPlatWindow*);
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
  };
  // The order of the cases matters, because held keys carry over. Shift goes down in the third
  // case and stays down, so the mouse cases expect PlatMk_Shift, and the wheel case also expects
  // the middle button pressed just before it. The wheel's 0xFF88 is -120 in 16 bits, one notch
  // backwards; its lParam of -1 means the point is not checked.
  static const Case kCases[] = {
      {"key", [](SPlatWindow* w) { return Plat_InjectKey(w, 'K', true); }, PlatMsg_KeyDown, 'K', 1 | (0x25 << 16)},
      {"key up", [](SPlatWindow* w) { return Plat_InjectKey(w, 'K', false); }, PlatMsg_KeyUp, 'K',
       static_cast<int64_t>(1 | (0x25 << 16) | PlatKeyFlag_WasDown | PlatKeyFlag_Transition)},
      {"side-less shift", [](SPlatWindow* w) { return Plat_InjectKey(w, PlatVk_Shift, true); }, PlatMsg_KeyDown,
       PlatVk_Shift, 1 | (0x2A << 16)},
      {"mouse move", [](SPlatWindow* w) { return Plat_InjectMouseMove(w, 3, 4); }, PlatMsg_MouseMove, PlatMk_Shift,
       (4 << 16) | 3},
      {"middle button", [](SPlatWindow* w) { return Plat_InjectMouseButton(w, PlatVk_MButton, true, 9, 8); },
       PlatMsg_MButtonDown, PlatMk_Shift | PlatMk_MButton, (8 << 16) | 9},
      {"wheel", [](SPlatWindow* w) { return Plat_InjectMouseWheel(w, -1); }, PlatMsg_MouseWheel,
       (0xFF88ull << 16) | PlatMk_Shift | PlatMk_MButton, -1},
      {"device", [](SPlatWindow*) { return Plat_InjectDeviceChange(false); }, PlatMsg_DeviceChange,
       PlatDbt_DevNodesChanged, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.inject(m_window));
    std::vector<SSeen> seen = Pump();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, c.message);
    EXPECT_EQ(seen[0].wParam, c.wParam);
    if (c.lParam >= 0) // the wheel's point is on the desktop, which the offscreen driver places freely
    {
      EXPECT_EQ(seen[0].lParam, c.lParam);
    }
  }
  EXPECT_FALSE(Plat_InjectKey(m_window, 0xFF, true)); // no key has that code
  // 'A' is a keyboard code, so it is refused as a mouse button.
  EXPECT_FALSE(Plat_InjectMouseButton(m_window, 'A', true, 0, 0));
}

TEST_F(PlatTestSupportTest, LongInjectedTextKeepsEveryCharacter)
{
  // 20 two-byte characters: 40 bytes, more than one text event holds, split between characters.
  std::string text;
  // Each pair C3 A9 decodes to 0xE9: (0x03 << 6) | 0x29. An SDL2 text event has room for 31 bytes
  // and a terminator, so a plain cut there would keep 15 characters and split the sixteenth.
  for (int i = 0; i < 20; ++i)
    text += "\xC3\xA9";
  text += "!";
  ASSERT_TRUE(Plat_InjectText(m_window, text.c_str()));
  std::vector<uint64_t> units;
  for (const SSeen& s : Pump())
  {
    if (s.message == PlatMsg_Char)
      units.push_back(s.wParam);
  }
  std::vector<uint64_t> expected(20, 0xE9);
  expected.push_back('!');
  EXPECT_EQ(units, expected);
  EXPECT_FALSE(Plat_InjectText(m_window, nullptr));
}

TEST_F(PlatTestSupportTest, InjectedCloseDestroysByDefault)
{
  ASSERT_TRUE(Plat_InjectClose(m_window));
  Pump();
  EXPECT_EQ(Seen(PlatMsg_Destroy).size(), 1u);
  EXPECT_FALSE(Plat_IsWindow(m_window));
  EXPECT_FALSE(Plat_InjectClose(m_window));
  // The window is already gone, so TearDown must not be handed its old handle.
  m_window = nullptr;
}

TEST_F(PlatTestSupportTest, ManualClockDrivesSleepsAndTimers)
{
  Plat_SetManualClock(true, 1000.0);
  EXPECT_EQ(Plat_GetTimeMs(), 1000.0);
  // A sleep under the manual clock moves the time itself, 1000 + 250 = 1250. Whole numbers of this
  // size are exact in a double, so equality is a fair check.
  Plat_SleepMs(250.0);
  EXPECT_EQ(Plat_GetTimeMs(), 1250.0);
  Plat_AdvanceManualClock(50.0);
  EXPECT_EQ(Plat_GetTimeMs(), 1300.0);

  // Three restarts 200 ms apart, then a wait: one timer message, a full period after the last.
  for (int i = 0; i < 3; ++i)
  {
    // Set at 1300, 1500 and 1700, so the last restart makes it due at 2700, while the loop ends at
    // 1900.
    ASSERT_TRUE(Plat_SetTimer(m_window, 6666, 1000));
    Plat_AdvanceManualClock(200.0);
    Plat_PumpMessages();
  }
  EXPECT_TRUE(Seen(PlatMsg_Timer).empty());
  // The wait ends at the timer, at 2700, and not at its own limit of 6900.
  Plat_WaitMessages(5000.0);
  ASSERT_EQ(Seen(PlatMsg_Timer).size(), 1u);
  EXPECT_EQ(Plat_GetTimeMs(), 1300.0 + 400.0 + 1000.0);
  Plat_KillTimer(m_window, 6666);

  // With no timer the wait's own timeout passes at once.
  Plat_WaitMessages(30.0);
  EXPECT_EQ(Plat_GetTimeMs(), 2730.0);
  Plat_SetManualClock(false);
  EXPECT_FALSE(Plat_IsManualClock());
}
