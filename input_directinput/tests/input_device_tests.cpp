// The device set, centres, polling and the keyboard state over the fake device layer.
#include "input_directinput/tests/input_test_support.h"

#include <cmath>

namespace
{
TEST(InputNormalise, SnapCentres)
{
  struct Case
  {
    int32_t rest, centre;
  };
  // With a snap range of 8192 the ends catch a rest value up to 8192 away, but the middle only up
  // to half of that: 36863 is 4096 from 32767 and snaps, 36864 is 4097 away and stays. Other rest
  // values become the centre unchanged.
  static constexpr Case kCases[] = {{30000, 32767}, {20000, 20000}, {28671, 32767}, {36863, 32767}, {36864, 36864},
                                    {65000, 65535}, {57343, 65535}, {5000, 0},      {8192, 0},      {8193, 8193}};
  for (const Case& c : kCases)
    EXPECT_EQ(Input_SnapCentre(c.rest, 8192), c.centre) << c.rest;
}

TEST(InputNormalise, AxesWithDeadZone)
{
  struct Case
  {
    int32_t raw, centre;
    float deadZone, expected;
  };
  static constexpr Case kCases[] = {
      {32767 + 8192, 32767, 0.25f, 0.0f},      // v = 0.25: inside the dead zone
      {32767 + 16384, 32767, 0.25f, 0.33334f}, // v = 0.5
      {65535, 32767, 0.25f, 1.0f},             // v = 1
      {0, 32767, 0.25f, -1.0f},                // v = -1
      {65535, 32767, 1.0f, 0.0f},              // dead zone 1: nothing moves
      {65535 - 32767, 65535, 0.25f, -1.0f},    // trigger centred at its end: -1 from half travel on
      {16384, 0, 0.0f, 0.50002f},
  };
  for (const Case& c : kCases)
  {
    // A dead zone of 1 would divide by zero, so the factor becomes 0 there.
    const float rescale = 1.0f - c.deadZone > 0 ? 1.0f / (1.0f - c.deadZone) : 0.0f;
    EXPECT_NEAR(Input_NormaliseAxis(c.raw, c.centre, c.deadZone, rescale), c.expected, 1e-4f) << c.raw;
  }
}

TEST(InputNormalise, Hats)
{
  EXPECT_FLOAT_EQ(Input_NormaliseHat(9000), 0.25f);
  EXPECT_FLOAT_EQ(Input_NormaliseHat(0), 0.0f);
  EXPECT_FLOAT_EQ(Input_NormaliseHat(31500), 0.875f);
  EXPECT_FLOAT_EQ(Input_NormaliseHat(0xFFFF), -1.0f);
  // Only the low word decides, so this counts as centred in spite of its high word.
  EXPECT_FLOAT_EQ(Input_NormaliseHat(0x1234FFFF), -1.0f);
  // Past a full turn of 36000 the value is clamped to 1, not wrapped round.
  EXPECT_FLOAT_EQ(Input_NormaliseHat(40000), 1.0f);
}

// Having no controllers is a normal open. A failed enumeration is an error, and since the plug-in
// was already open here, it also shows that the earlier context does not survive a failed reopen.
TEST_F(InputPluginTest, OpensWithZeroControllersAndFailsWhenEnumerationFails)
{
  Open();
  EXPECT_EQ(m_r.InputPlugin_GetControllerCount(), 0);
  EXPECT_EQ(m_r.InputPlugin_GetDeviceCount(), 0);
  EXPECT_FALSE(m_r.InputPlugin_HasKeyboard());
  EXPECT_TRUE(FakeHost_LogContains("RefreshDevices: Full"));
  FakeInput_FailEnumeration(true);
  EXPECT_FALSE(m_r.InputPlugin_Open(false, true));
  EXPECT_EQ(InputPlugin_GetContext(), nullptr);
  EXPECT_EQ(m_r.InputPlugin_GetControllerCount(), 0);
}

TEST_F(InputPluginTest, SettleReadAndCentresAtOpen)
{
  auto pad = FakeInput_AddController(0x045E, 0x028E, 1);
  // 30000 lies 2767 from the middle and snaps to 32767; 65000 on the z axis lies 535 from the top
  // and snaps to 65535, as for a trigger that rests at its end.
  pad->joy.lX = 30000;
  pad->joy.lZ = 65000;
  ASSERT_TRUE(m_r.InputPlugin_Open(false, false));
  EXPECT_EQ(pad->reads, 2u); // the settle read, then the centres
  const SInputDevice& d = Context().set.devices[0];
  EXPECT_TRUE(d.centred);
  EXPECT_EQ(d.centre[0], 32767);
  EXPECT_EQ(d.centre[2], 65535);
  // The device log names the device and its database key.
  EXPECT_TRUE(FakeHost_LogContains("Input device - type %i"));
  EXPECT_TRUE(FakeHost_LogContains("(03000000%02X%02X0000%02X%02X)"));
  EXPECT_TRUE(FakeHost_LogContains("\tInstID: "));
}

TEST_F(InputPluginTest, ControllerIdsAndFailedAcquisition)
{
  auto a = FakeInput_AddController(1, 2, 1);
  auto broken = FakeInput_AddController(1, 2, 2);
  // Must be set before Open, since that is when the devices are acquired.
  broken->failAcquire = true;
  auto c = FakeInput_AddController(1, 2, 3);
  Open();
  EXPECT_EQ(m_r.InputPlugin_GetDeviceCount(), 3); // the failed one stays as a record
  ASSERT_EQ(m_r.InputPlugin_GetControllerCount(), 2);
  SGuid id{};
  // Controller indexes skip the device that could not be acquired, so index 1 is the third pad,
  // not the broken one.
  EXPECT_TRUE(m_r.InputPlugin_GetControllerId(&id, 1));
  EXPECT_EQ(id.bytes[0], 3);
  EXPECT_FALSE(m_r.InputPlugin_GetControllerId(&id, -1));
  EXPECT_FALSE(m_r.InputPlugin_GetControllerId(&id, 2));
}

// A delta refresh drops the detached pad, keeps the one still there and appends the new one.
// Controller indexes are therefore not stable across a refresh; the instance id is what identifies
// a pad.
TEST_F(InputPluginTest, DeltaRefreshKeepsNewDevicesAndRenumbers)
{
  auto first = FakeInput_AddController(1, 2, 1);
  auto second = FakeInput_AddController(1, 2, 2);
  Open();
  first->attached = false;
  auto third = FakeInput_AddController(3, 4, 3);
  m_r.InputPlugin_RefreshDevices(false);
  EXPECT_TRUE(FakeHost_LogContains("Device removed"));
  EXPECT_TRUE(FakeHost_LogContains("Device added"));
  ASSERT_EQ(m_r.InputPlugin_GetControllerCount(), 2);
  SGuid id{};
  ASSERT_TRUE(m_r.InputPlugin_GetControllerId(&id, 0));
  EXPECT_EQ(id.bytes[0], 2); // controller 1 became controller 0
  ASSERT_TRUE(m_r.InputPlugin_GetControllerId(&id, 1));
  EXPECT_EQ(id.bytes[0], 3); // the arrival is kept and comes last
  // The arrival has its centres already, without a poll in between.
  EXPECT_TRUE(Context().set.devices[1].centred);
  // A second delta with nothing changed keeps everything.
  m_r.InputPlugin_RefreshDevices(false);
  EXPECT_EQ(m_r.InputPlugin_GetControllerCount(), 2);
}

TEST_F(InputPluginTest, PollNormalisesAndReacquiresLostControllers)
{
  auto pad = FakeInput_AddController(1, 2, 1);
  Open();
  pad->joy.lY = 32767 + 16384;
  pad->joy.rgdwPOV[0] = 9000;
  pad->joy.rgbButtons[5] = 0x80;
  m_r.InputPlugin_Poll();
  // This reference is used across several polls, which works because polling reuses the state
  // object and does not replace it.
  const SJoyState& s = *Context().set.devices[0].state;
  // The offset 16384 / 32767 is about 0.5; with a dead zone of 0.25 it becomes 0.25 / 0.75, about
  // 0.333.
  EXPECT_NEAR(s.axis[1], 0.33334f, 1e-4f);
  EXPECT_FLOAT_EQ(s.hat[0], 0.25f);
  EXPECT_TRUE(Context().set.devices[0].stateValid);

  // A failed read keeps the last values; a lost device is acquired again.
  pad->failRead = true;
  m_r.InputPlugin_Poll();
  EXPECT_FALSE(Context().set.devices[0].stateValid);
  EXPECT_NEAR(s.axis[1], 0.33334f, 1e-4f);
  pad->failRead = false;
  // A detached device reports a lost input, the one error that makes the poll acquire it again.
  // The attempt fails, but the fake still counts it.
  pad->attached = false;
  const uint32_t acquires = pad->acquires;
  m_r.InputPlugin_Poll();
  EXPECT_EQ(pad->acquires, acquires + 1);
}

TEST_F(InputPluginTest, RecentreReadsAtTheNextPollWithoutSleeping)
{
  auto pad = FakeInput_AddController(1, 2, 1);
  ASSERT_TRUE(m_r.InputPlugin_Open(false, false));
  // Too far from the middle and from both ends to snap, so the raw value itself must turn up as
  // the new centre.
  pad->joy.lX = 20000;
  m_r.InputPlugin_RequestRecentre();
  // Taken after the request, so the difference covers the poll alone. The request by itself only
  // sets a flag.
  const uint32_t reads = pad->reads;
  m_r.InputPlugin_Poll();
  EXPECT_EQ(pad->reads, reads + 2); // the poll and the centres, no settle read
  EXPECT_EQ(Context().set.devices[0].centre[0], 20000);
  // The request is used up by one poll; otherwise each later poll would move the centres again.
  EXPECT_FALSE(Context().recentreRequested);
}

TEST_F(InputPluginTest, KeyboardStateInHostCodes)
{
  auto keyboard = FakeInput_AddKeyboard();
  Open();
  EXPECT_TRUE(m_r.InputPlugin_HasKeyboard());
  keyboard->keys[0x28] = 0x80; // apostrophe
  keyboard->keys[0x1E] = 0x80; // A
  uint8_t state[256];
  // No poll comes before this, as the call reads the keyboards itself.
  m_r.InputPlugin_GetKeyboardState(state);
  EXPECT_EQ(state[0x27], 0x80); // the same byte as Right
  EXPECT_EQ(state[0x41], 0x80);
  // Device code 0x28 is down but host code 0x28 is not, which shows that the output is indexed by
  // host code.
  EXPECT_EQ(state[0x28], 0);
}

// Whether keyboards are polled is decided at Open. One that arrives later is listed as a device,
// yet HasKeyboard stays false and a poll never reads it.
TEST_F(InputPluginTest, KeyboardArrivingAfterOpenIsNotPolled)
{
  Open();
  auto keyboard = FakeInput_AddKeyboard();
  m_r.InputPlugin_RefreshDevices(false);
  EXPECT_EQ(m_r.InputPlugin_GetDeviceCount(), 1);
  EXPECT_FALSE(m_r.InputPlugin_HasKeyboard());
  m_r.InputPlugin_Poll();
  EXPECT_EQ(keyboard->reads, 0u);
  EXPECT_FALSE(Context().keyboardValid);
}

TEST_F(InputPluginTest, AxisParamsAndPointer)
{
  Open();
  // The dead zone is clamped to 1, where the rescale factor must be 0 and not a division by zero.
  // With 0.5 below it is 1 / (1 - 0.5) = 2.
  m_r.InputPlugin_SetAxisParams(1.5f, 0.3f, 2.0f);
  EXPECT_FLOAT_EQ(Context().deadZone, 1.0f);
  EXPECT_FLOAT_EQ(Context().axisRescale, 0.0f);
  m_r.InputPlugin_SetAxisParams(0.5f, 0.3f, 2.0f);
  EXPECT_FLOAT_EQ(Context().axisRescale, 2.0f);
  // Slightly more than an eighth of a turn, 0.125, so a diagonal still matches both of its
  // neighbouring directions.
  EXPECT_FLOAT_EQ(Context().hatTolerance, 0.13f);
  // x is clamped to -1, so a position outside the range cannot give an analog value above 1.
  m_r.InputPlugin_SetPointer(3, -4.0f, 0.5f, 0.25f);
  EXPECT_FLOAT_EQ(Context().pointerX, -1.0f);
  EXPECT_TRUE(Context().pointerActive);
}

// The host may call any filled slot before Open, so each needs a harmless answer: zero, false or
// no action. Slots that need no context, such as the type, the description and the default keys,
// answer as usual.
TEST(InputPluginClosed, SlotsAnswerNothingWithoutAContext)
{
  SZorvanePluginRecord r{};
  InputPlugin_FillRecord(&r, FakeHost_GetApi());
  EXPECT_EQ(r.Plugin_GetType(), kPluginTypeInput);
  EXPECT_STREQ(r.Plugin_GetDescription(), "Stock DirectInput input component.");
  EXPECT_EQ(r.InputPlugin_ConfigHook, nullptr);
  EXPECT_EQ(r.AudioPlugin_Open, nullptr);
  EXPECT_TRUE(r.InputPlugin_WantsDeviceNotifications());
  EXPECT_EQ(r.InputPlugin_GetDeviceCount(), 0);
  EXPECT_FALSE(r.InputPlugin_HasKeyboard());
  SInputBinding b{};
  char16_t name[4096];
  EXPECT_FALSE(r.InputPlugin_IsBindingActive(&b));
  EXPECT_FALSE(r.InputPlugin_GetBindingName(name, &b));
  EXPECT_EQ(r.InputPlugin_ScanActiveBindings(&b, 1, false), 0u);
  EXPECT_EQ(r.InputPlugin_GetDefaultKey(23), 0x92);
  // These two return nothing to check; the test passes if they come back without a context to work
  // on.
  r.InputPlugin_Poll();
  r.InputPlugin_RefreshDevices(true);
}
} // namespace
