// Displays and full screen under SDL's offscreen driver: one display with its desktop mode, a
// window that goes to desktop full screen and back, and bad indexes refused.
#include "platform/display.h"
#include "platform/tests/window_fixture.h"

namespace
{
TEST_F(PlatWindowTest, DisplayListAndCurrentMode)
{
  ASSERT_GE(Plat_GetDisplayCount(), 1);
  SPlatDisplayInfo info;
  ASSERT_TRUE(Plat_GetDisplayInfo(0, &info));
  EXPECT_FALSE(info.name.empty());
  EXPECT_GT(info.width, 0);
  SPlatDisplayMode mode;
  ASSERT_TRUE(Plat_GetCurrentDisplayMode(0, &mode));
  EXPECT_EQ(int32_t(mode.width), info.width);
  EXPECT_GE(mode.bitsPerPixel, 24u);
  EXPECT_EQ(Plat_FindDisplayAt(info.x, info.y), 0);

  const int bad[] = {-1, Plat_GetDisplayCount()};
  for (int display : bad)
  {
    EXPECT_FALSE(Plat_GetDisplayInfo(display, &info)) << display;
    EXPECT_FALSE(Plat_GetCurrentDisplayMode(display, &mode)) << display;
    EXPECT_FALSE(Plat_GetDisplayMode(display, 0, &mode)) << display;
    EXPECT_EQ(Plat_GetDisplayModeCount(display), 0) << display;
  }
  EXPECT_FALSE(Plat_GetDisplayMode(0, -1, &mode));
}

TEST_F(PlatWindowTest, DesktopFullScreenAndBack)
{
  std::string error;
  ASSERT_TRUE(Plat_SetWindowFullscreen(m_window, EPlatFullscreen::Desktop, nullptr, &error)) << error;
  EXPECT_EQ(Plat_GetWindowFullscreen(m_window), EPlatFullscreen::Desktop);
  ASSERT_TRUE(Plat_SetWindowFullscreen(m_window, EPlatFullscreen::Off, nullptr, &error)) << error;
  EXPECT_EQ(Plat_GetWindowFullscreen(m_window), EPlatFullscreen::Off);
  // Exclusive full screen needs a mode.
  EXPECT_FALSE(Plat_SetWindowFullscreen(m_window, EPlatFullscreen::Exclusive, nullptr, &error));
}
} // namespace
