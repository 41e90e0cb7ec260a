// Netplay's mode settling in the frame step, after a real start-up on the fake plug-ins with a
// build of the network plug-in from the tests' plug-in folder: a requested mode becomes the
// active one (or goes back to none when it cannot), and a host keeps the content that ran.
#include "host/run/tests/frame_step_test_support.h"

#include "host/core/tests/startup_test_support.h"
#include "host/plugins/host_state.h"
#include "host/plugins/plugin_choice.h"
#include "host/plugins/plugin_loader.h"
#include "host/run/frame_step.h"
#include "host/run/host_runner.h"

#include <unistd.h>

#include <string>

namespace
{
class NetplaySettleTest : public CFrameStepTest
{
protected:
  void TearDown() override
  {
    // The session and its sockets end with the mode, before the program shuts down.
    sNetModeRequested.store(0);
    if (g_Host.mainWindow != nullptr)
      Host_FrameStep(g_Host.mainWindow);
    CFrameStepTest::TearDown();
  }

  /// Starts with the network plug-in of the tests' folder, `device` as NetDevice, and the
  /// command line's content when `content` is not empty; returns the port it would listen on.
  int32_t StartNetplay(int32_t device, const std::u16string& content, bool withNetwork = true)
  {
    const int32_t port = 20000 + getpid() % 20000;
    std::string extra = R"("Network": {"NetDevice": )" + std::to_string(device) + R"(, "Port": )" + std::to_string(port) + "}";
    if (withNetwork)
      extra += R"(, "NetworkPlugin": "Zorvane_Network_WS2_Test")";
    Start(extra, {}, content);
    return port;
  }
};

TEST_F(NetplaySettleTest, AHostKeepsTheContentThatRanAndGoesOnFromItsFrame)
{
  const std::u16string game = PutImage("game.fake");
  const int32_t port = StartNetplay(2, game);
  const uint64_t frames = MountAndRun(4);
  ASSERT_GT(frames, 0u);

  ClearLog();
  sNetModeRequested.store(1);
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(sNetModeActive.load(), 1);
  EXPECT_TRUE(Logged("Hosting a netplay session on port " + std::to_string(port)));
  // The same content, from its own frame rather than from a fresh power-on.
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_TRUE(Host_HasContent());
  EXPECT_EQ(g_Host.contentPath, game);
  EXPECT_GE(FrameNumber(), frames);

  // Ending the session leaves the content running.
  sNetModeRequested.store(0);
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(sNetModeActive.load(), 0);
  EXPECT_TRUE(Host_HasContent());
  EXPECT_EQ(g_Host.contentPath, game);
}

TEST_F(NetplaySettleTest, ReopeningTheNetworkDeviceEndsTheSessionFirst)
{
  const int32_t port = StartNetplay(2, u"");
  sNetModeRequested.store(1);
  Host_FrameStep(g_Host.mainWindow);
  ASSERT_EQ(sNetModeActive.load(), 1);
  // The session's sockets belong to the plug-in being shut down; steps after it must not use them.
  Plugin_InitNetwork(true, false);
  ASSERT_TRUE(g_HostDevices.networkOpen);
  for (int i = 0; i < 3; ++i)
    Host_FrameStep(g_Host.mainWindow);
  // The port is free again: nothing of the old session listens on it.
  const SZorvanePluginRecord* net = Plugin_GetRecord(kPluginTypeNetwork);
  ASSERT_NE(net, nullptr);
  ZorvSocketHandle again = net->NetworkPlugin_Listen(static_cast<uint16_t>(port));
  EXPECT_NE(again, nullptr);
  if (again != nullptr)
    net->NetworkPlugin_CloseSocket(again);
}

TEST_F(NetplaySettleTest, ARequestThatCannotBeMetReturnsToNone)
{
  struct Case
  {
    const char* name;
    int32_t device;
    bool withNetwork;
    const char* logged; // "" when nothing is logged for it
  };
  const Case kCases[] = {
      {"NetDevice 0 drops every request", 0, true, ""},
      {"no network plug-in", 2, false, "Netplay needs the network plug-in, which could not be opened."},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    StartNetplay(c.device, u"", c.withNetwork);
    ClearLog();
    sNetModeRequested.store(1);
    Host_FrameStep(g_Host.mainWindow);
    EXPECT_EQ(sNetModeRequested.load(), 0);
    EXPECT_EQ(sNetModeActive.load(), 0);
    if (*c.logged != 0)
      EXPECT_TRUE(Logged(c.logged));
    EXPECT_FALSE(Logged("Hosting a netplay session"));
  }
}
} // namespace
