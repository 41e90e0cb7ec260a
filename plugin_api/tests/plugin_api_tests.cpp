/*
 * Pins the plug-in API version, so a changed constant fails here.
 */
#include "plugin_api/plugin_api.h"

#include <gtest/gtest.h>

TEST(PluginApi, VersionIs66671)
{
  // 0x1046F is 65536 + 1135.
  EXPECT_EQ(kZorvanePluginApiVersion, 0x1046F);
}
