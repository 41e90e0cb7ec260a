// The request that keeps the display awake, against the platform's screensaver state (SDL's
// offscreen video, brought up by a hidden window).
#include "host/run/host_watch_power.h"
#include "platform/process.h"
#include "platform/window.h"

#include <gtest/gtest.h>

namespace
{
TEST(PowerRequestTest, OneRequestHeldUntilItIsSwitchedOff)
{
  SPlatWindowDesc desc;
  desc.utf8Title = "power request test";
  desc.width = 32;
  desc.height = 32;
  std::string error;
  SPlatWindow* window = Plat_CreateWindow(desc, &error);
  ASSERT_NE(window, nullptr) << error;
  Host_SetPowerRequest(false);
  Plat_InhibitScreensaver(false);
  ASSERT_FALSE(Plat_IsScreensaverInhibited());

  Host_SetPowerRequest(true);
  EXPECT_TRUE(Plat_IsScreensaverInhibited());
  // A second request with the same state is not made again: lifting the hold behind the host's
  // back shows that nothing was asked for.
  Plat_InhibitScreensaver(false);
  Host_SetPowerRequest(true);
  EXPECT_FALSE(Plat_IsScreensaverInhibited());
  Plat_InhibitScreensaver(true);

  Host_SetPowerRequest(false);
  EXPECT_FALSE(Plat_IsScreensaverInhibited());
  Host_SetPowerRequest(true);
  EXPECT_TRUE(Plat_IsScreensaverInhibited()) << "a new request after a release";
  Host_SetPowerRequest(false);
  EXPECT_FALSE(Plat_IsScreensaverInhibited());
  Plat_DestroyWindow(window);
}
} // namespace
