// The keyboard the joystick layer reports: DirectInput key codes from the platform's key-state
// array (fed by the pumped key events), and SDL's key names by DirectInput key code.
#include "platform/joystick.h"
#include "platform/keys.h"
#include "platform/test_support.h"
#include "platform/tests/window_fixture.h"

#include <cstring>

namespace
{
class PlatKeyboardTest : public PlatWindowTest
{
protected:
  void TearDown() override
  {
    Plat_ReleaseAllKeys();
    PlatWindowTest::TearDown();
  }
};

TEST_F(PlatKeyboardTest, KeyStateByDirectInputCode)
{
  ASSERT_TRUE(Plat_InjectKey(m_window, 0x41, true));          // A
  ASSERT_TRUE(Plat_InjectKey(m_window, PlatVk_RShift, true)); // right shift
  ASSERT_TRUE(Plat_InjectKey(m_window, 0x26, true));          // up arrow
  Plat_PumpMessages();
  uint8_t keys[256];
  Plat_KeyboardReadDik(keys);
  EXPECT_EQ(keys[0x1E], 0x80);
  EXPECT_EQ(keys[0x36], 0x80);
  EXPECT_EQ(keys[0xC8], 0x80);
  EXPECT_EQ(keys[0x2A], 0); // left shift stays up
  ASSERT_TRUE(Plat_InjectKey(m_window, 0x41, false));
  Plat_PumpMessages();
  Plat_KeyboardReadDik(keys);
  EXPECT_EQ(keys[0x1E], 0);
}

TEST(PlatKeyboard, NamesAndIdentity)
{
  EXPECT_EQ(Plat_KeyNameOfDik(0x1E), "A");
  EXPECT_EQ(Plat_KeyNameOfDik(0xC8), "Up");
  EXPECT_EQ(Plat_KeyNameOfDik(0x01), "Escape");
  EXPECT_EQ(Plat_KeyNameOfDik(0), "");
  uint8_t product[16], instance[16];
  Plat_KeyboardGuids(product, instance);
  EXPECT_EQ(std::memcmp(product, instance, 16), 0);
  EXPECT_EQ(product[0], 0x61);
}
} // namespace
