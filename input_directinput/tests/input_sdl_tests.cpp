// The whole input path over SDL virtual joysticks: the platform's device list and identities, the
// plug-in's refresh, polling and bindings, and the plug-in library opening with no controller.
#include "input_directinput/input_context.h"
#include "input_directinput/input_plugin.h"
#include "platform/joystick.h"
#include "platform/test_support.h"
#include "testing/fake_host/fake_host.h"
#include "testing/plugin_loading/test_plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
constexpr uint16_t kVendor = 0x045E;
constexpr uint16_t kProduct = 0x028E;

class VirtualJoystickTest : public ::testing::Test
{
protected:
  // A fatal failure here makes GoogleTest skip the test body but still call TearDown.
  void SetUp() override { ASSERT_TRUE(Plat_JoyStart()); }
  void TearDown() override
  {
    // Pads still attached go before the joystick layer stops, so none is left over for the next
    // test.
    for (int handle : m_handles)
      Plat_DetachVirtualJoystick(handle);
    Plat_JoyStop();
  }
  int Attach(const char* name = "Virtual pad")
  {
    const int handle = Plat_AttachVirtualJoystick(kVendor, kProduct, 6, 11, 1, name);
    EXPECT_GE(handle, 0);
    m_handles.push_back(handle);
    return handle;
  }
  void Detach(int handle)
  {
    Plat_DetachVirtualJoystick(handle);
    // Forgetting the handle keeps TearDown from detaching it a second time.
    std::erase(m_handles, handle);
  }
  std::vector<int> m_handles;
};

TEST_F(VirtualJoystickTest, IdentitiesAreStableAndDistinctForIdenticalPads)
{
  Attach();
  Attach();
  const auto list = Plat_JoyList();
  ASSERT_EQ(list.size(), 2u);
  uint32_t word;
  std::memcpy(&word, list[0].productGuid, 4);
  // The product is in the upper half and the vendor in the lower: 0x028E045E here.
  EXPECT_EQ(word, uint32_t(kProduct) << 16 | kVendor);
  EXPECT_EQ(std::memcmp(list[0].productGuid + 10, "PIDVID", 6), 0);
  // Both pads share vendor, product and name, so the instance identity alone tells them apart.
  EXPECT_NE(std::memcmp(list[0].instanceGuid, list[1].instanceGuid, 16), 0);
  // Replugging both gives the same identities again.
  Detach(m_handles[1]);
  // Detaching from the back keeps index 0 valid, since Detach erases the entry from m_handles.
  Detach(m_handles[0]);
  Attach();
  Attach();
  const auto again = Plat_JoyList();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(std::memcmp(list[0].instanceGuid, again[0].instanceGuid, 16), 0);
  EXPECT_EQ(std::memcmp(list[1].instanceGuid, again[1].instanceGuid, 16), 0);
}

TEST_F(VirtualJoystickTest, StateRecordFollowsTheDevice)
{
  const int handle = Attach();
  const auto list = Plat_JoyList();
  ASSERT_EQ(list.size(), 1u);
  SPlatJoystick* joystick = Plat_JoyOpen(list[0].instanceGuid);
  ASSERT_NE(joystick, nullptr);
  Plat_SetVirtualJoystickAxis(handle, 0, 32767);
  Plat_SetVirtualJoystickAxis(handle, 5, -32768);
  Plat_SetVirtualJoystickButton(handle, 10, true);
  Plat_SetVirtualJoystickHat(handle, 0, 0x08 | 0x01); // left and up
  SPlatJoyState2 state{};
  ASSERT_EQ(Plat_JoyRead(joystick, &state), PlatJoyRead_Ok);
  // Signed axis values are shifted by 32768: 32767 becomes 65535, -32768 becomes 0 and the
  // untouched axis rests at 32768.
  EXPECT_EQ(state.lX, 65535);
  EXPECT_EQ(state.lRz, 0);
  EXPECT_EQ(state.lY, 32768);
  EXPECT_EQ(state.rgbButtons[10], 0x80);
  EXPECT_EQ(state.rgbButtons[0], 0);
  // Hats read as hundredths of a degree clockwise from up, so up-left is 315 * 100; the pad has no
  // second hat, which reads as centred.
  EXPECT_EQ(state.rgdwPOV[0], 31500u);
  EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);
  Detach(handle);
  // Loss of the device is reported by the read; the open joystick still has to be closed.
  EXPECT_EQ(Plat_JoyRead(joystick, &state), PlatJoyRead_Lost);
  Plat_JoyClose(joystick);
}

TEST_F(VirtualJoystickTest, PlugInPathFromAttachToDetach)
{
  FakeHost_Reset();
  // With no factory set, the plug-in reaches the virtual pads through the platform, not a fake
  // device layer.
  InputPlugin_SetBackendFactory(nullptr);
  SZorvanePluginRecord r{};
  InputPlugin_FillRecord(&r, FakeHost_GetApi());
  const int first = Attach();
  ASSERT_TRUE(r.InputPlugin_Open(false, true));
  EXPECT_TRUE(r.InputPlugin_HasKeyboard());
  ASSERT_EQ(r.InputPlugin_GetControllerCount(), 1);
  const int second = Attach();
  r.InputPlugin_RefreshDevices(false);
  ASSERT_EQ(r.InputPlugin_GetControllerCount(), 2);
  SGuid secondId{};
  ASSERT_TRUE(r.InputPlugin_GetControllerId(&secondId, 1));

  Plat_SetVirtualJoystickAxis(second, 1, 32767);
  Plat_SetVirtualJoystickButton(second, 3, true);
  Plat_SetVirtualJoystickHat(second, 0, 0x02);
  r.InputPlugin_Poll();
  SInputBinding b{};
  b.instance = secondId;
  // Each pair matches one input set above: button 3, axis 1 at its positive end, and the hat
  // pushed right, where 0.25 is a quarter turn.
  for (auto [code, value] : {std::pair{3, 0.0f}, std::pair{129, 1.0f}, std::pair{134, 0.25f}})
  {
    b.code = code;
    b.value = value;
    EXPECT_TRUE(r.InputPlugin_IsBindingActive(&b)) << code;
  }
  // The sign of the value picks the direction, so the same axis code must not match the opposite
  // end.
  b.code = 129;
  b.value = -1.0f;
  EXPECT_FALSE(r.InputPlugin_IsBindingActive(&b));

  Detach(first);
  r.InputPlugin_RefreshDevices(false);
  ASSERT_EQ(r.InputPlugin_GetControllerCount(), 1);
  SGuid id{};
  ASSERT_TRUE(r.InputPlugin_GetControllerId(&id, 0));
  // The remaining pad moves from index 1 to 0 but keeps its identity, which is what a binding
  // stores.
  EXPECT_EQ(std::memcmp(id.bytes, secondId.bytes, 16), 0);
  r.InputPlugin_Close();
}

// The deliverable, loaded like the host loads it, opens on a machine without controllers.
TEST(InputPluginLibrary, OpensWithZeroControllers)
{
  const char* bin = std::getenv("ZORV_BIN_DIR");
  // Stops here when the variable is unset, as building a std::string from a null pointer is
  // undefined.
  ASSERT_NE(bin, nullptr);
  FakeHost_Reset();
  auto plugin = TestPlugin_Load("Zorvane_Input_DirectInput_Multi", FakeHost_GetApi(), std::string(bin) + "/Plugins/");
  ASSERT_TRUE(plugin->IsLoaded()) << plugin->error;
  const SZorvanePluginRecord& r = plugin->record;
  ASSERT_TRUE(r.InputPlugin_Open(false, false));
  EXPECT_EQ(r.InputPlugin_GetControllerCount(), 0);
  EXPECT_EQ(r.InputPlugin_GetDeviceCount(), 1); // the keyboard the platform reports
  r.InputPlugin_Poll();
  uint8_t keys[256];
  r.InputPlugin_GetKeyboardState(keys);
  r.InputPlugin_Close();
}
} // namespace
