// The main window after a real start-up with the fake plug-ins, under SDL's offscreen driver: the
// viewport and vsync rule after a resize, the device-change debounce, the second-instance
// hand-off, the window modes and the display and pointer services.
#include "host/config/config.h"
#include "host/core/command_line.h"
#include "host/run/frame_state.h"
#include "host/plugins/host_api.h"
#include "host/plugins/plugin_choice.h"
#include "host/core/single_instance.h"
#include "host/core/startup.h"
#include "host/core/tests/startup_test_support.h"
#include "host/shell/touch_input.h"
#include "host/shell/window_shell.h"
#include "platform/display.h"
#include "platform/message.h"
#include "platform/test_support.h"
#include "platform/window.h"
#include "testing/fake_video/fake_video.h"

#include "base/utf.h"

#include <string>

namespace
{
// Drives a started host by sending platform messages to its main window and calling its services,
// then checks the shell state, the log and the calls recorded by the fake video plug-in. A test
// calls Start first, since that creates the window and fills m_video, which LastVideoCall reads.
// The host state lives in globals that outlast a test, so SetUp and TearDown put back the parts
// that would change the outcome of the next one. Timing tests switch to a manual clock and pump
// messages themselves, so nothing waits in real time.
class WindowShellTest : public CStartupTest
{
protected:
  void SetUp() override
  {
    CStartupTest::SetUp();
    // A frequency left by an earlier test would decide the vsync flag of the next resize, and a
    // leftover refresh request would look like a debounce that fired.
    g_WindowShell.recordedFrequency = 0;
    g_WindowShell.deviceRefreshRequest = false;
    // A path still queued from before would make the first Host_TakeContentRequest of the hand-off
    // test succeed.
    Host_CancelContentRequests();
  }
  void TearDown() override
  {
    // Goes back to the real clock, so a test that does not ask for a manual one never runs on a
    // stopped clock.
    Plat_SetManualClock(false);
    // Tests that release the host window leave this pointer null, so there may be nothing to
    // destroy.
    if (g_Host.mainWindow != nullptr)
      Plat_DestroyWindow(g_Host.mainWindow);
    // Left set, this flag would make Host_ReleaseHostWindow return at once and keep
    // Host_ApplyWindowMode from placing the next test's window.
    g_WindowShell.windowGivenUp = false;
    CStartupTest::TearDown();
  }

  // `extra` holds further config sections without a leading comma, because it is joined to the
  // fake plug-ins' sections here. `args` follow the config path on the command line. The function
  // returns void because the ASSERT_ macros need that.
  void Start(const std::string& extra = "", std::vector<std::u16string> args = {})
  {
    std::string body = std::string(kFakePluginsConfig) + (extra.empty() ? "" : ", " + extra);
    std::vector<std::u16string> argv = {u"", u"-cfgpathabs", Utf_ToUtf16(WriteConfig(body))};
    argv.insert(argv.end(), args.begin(), args.end());
    Host_SetArgumentVector(argv);
    ASSERT_TRUE(Host_CreateMainWindow());
    const SZorvanePluginRecord* video = Plugin_GetRecord(kPluginTypeVideo);
    ASSERT_NE(video, nullptr);
    // The fake plug-in hands out its recorder as a named extension. The cast is unchecked, so the
    // name and SFakeVideoControl have to stay a matching pair.
    m_video = static_cast<const SFakeVideoControl*>(video->Plugin_GetExtensionAPI(kFakeVideoControlName, nullptr));
    ASSERT_NE(m_video, nullptr);
  }

  std::string LastVideoCall() const
  {
    // The count is unsigned, so an empty record has to be caught before subtracting 1 from it.
    uint32_t count = m_video->GetCallCount();
    return count ? m_video->GetCall(count - 1) : "";
  }

  // Packs the size as the message expects it, height in the upper 16 bits and width in the lower:
  // 640x480 becomes 0x01E00280. A width above 65535 would spill into the height.
  void SendSize(uint32_t width, uint32_t height)
  {
    Plat_SendMessage(g_Host.mainWindow, PlatMsg_Size, PlatSize_Restored, int64_t((height << 16) | width));
  }

  const SFakeVideoControl* m_video = nullptr;
};

TEST_F(WindowShellTest, ResizeSetsViewportWithTheVsyncRule)
{
  Start(R"("Video": {"VSync": 1})");
  // The cases below are worked out for a 60 Hz machine and would mean nothing at another rate.
  ASSERT_EQ(Host_GetMachineRefreshRate(), 60);
  struct Case
  {
    uint32_t recorded;
    const char* expected;
  };
  // One hertz of slack is allowed, so the limit is 59: 50 turns vsync off, 59 keeps it on, and 0
  // stands for an unknown rate and keeps it on too.
  const Case cases[] = {
      {50, "VideoPlugin_SetViewport 640x480 vsync=0"},
      {59, "VideoPlugin_SetViewport 640x480 vsync=1"},
      {0, "VideoPlugin_SetViewport 640x480 vsync=1"},
  };
  for (const Case& c : cases)
  {
    // Written straight into the shell state, so the rate of the offscreen display plays no part.
    g_WindowShell.recordedFrequency = c.recorded;
    SendSize(640, 480);
    EXPECT_EQ(LastVideoCall(), c.expected) << c.recorded << " Hz";
  }
}

// Both settings are 1 so that RecordFrequency gets past its first guard, and the unknown rate is
// what makes it return.
TEST_F(WindowShellTest, HeadlessStartRecordsNoFrequency)
{
  // The offscreen display does not know its refresh rate: no warning, vsync stays on.
  Start(R"("Video": {"VSync": 1, "ShittyFreqWarn": 1})");
  EXPECT_EQ(g_WindowShell.recordedFrequency, 0u);
  EXPECT_FALSE(Logged("Current frequency is below minimum frequency"));
  SendSize(320, 240);
  EXPECT_EQ(LastVideoCall(), "VideoPlugin_SetViewport 320x240 vsync=1");
}

TEST_F(WindowShellTest, DeviceChangesAreDebounced)
{
  Start();
  Plat_SetManualClock(true, 1000.0);
  // Changes arrive at 1000, 1250 and 1500 ms, and the clock stands at 1750 after the loop. Each
  // change comes before the previous one's second has run out.
  for (int i = 0; i < 3; ++i)
  {
    Plat_SendMessage(g_Host.mainWindow, PlatMsg_DeviceChange, PlatDbt_DevNodesChanged, 0);
    Plat_AdvanceManualClock(250.0);
    Plat_PumpMessages();
  }
  EXPECT_TRUE(Logged("DEVICECHANGE message: l(0000000000000000) w(0000000000000007)"));
  // The last change came at 1500; the request follows a second later, once.
  Plat_AdvanceManualClock(1000.0 - 250.0 - 1.0);
  Plat_PumpMessages();
  // The clock is at 2499 here. The first two changes would have been due at 2000 and 2250, so a
  // quiet flag shows that the later changes replaced their timers.
  EXPECT_FALSE(g_WindowShell.deviceRefreshRequest);
  Plat_AdvanceManualClock(1.0);
  Plat_PumpMessages();
  // The exchange reads and clears the flag in one step, so the check five seconds later can tell a
  // second request from this one.
  EXPECT_TRUE(g_WindowShell.deviceRefreshRequest.exchange(false));
  Plat_AdvanceManualClock(5000.0);
  Plat_PumpMessages();
  EXPECT_FALSE(g_WindowShell.deviceRefreshRequest);
}

// The first message goes out with the option off and leaves a timer running. The option is then
// turned on, which has to silence both new messages and that timer.
TEST_F(WindowShellTest, NoDeviceChangeIgnoresMessagesAndPendingTimers)
{
  Start();
  Plat_SetManualClock(true, 0.0);
  Plat_SendMessage(g_Host.mainWindow, PlatMsg_DeviceChange, PlatDbt_DevNodesChanged, 0);
  g_CmdLine.noDeviceChange = true;
  // The first message was logged, and its line would satisfy the search for DEVICECHANGE below.
  ClearLog();
  Plat_SendMessage(g_Host.mainWindow, PlatMsg_DeviceChange, PlatDbt_DevNodesChanged, 0);
  EXPECT_FALSE(Logged("DEVICECHANGE"));
  // Well past the one second after which the pending timer is due.
  Plat_AdvanceManualClock(2000.0);
  Plat_PumpMessages();
  EXPECT_FALSE(g_WindowShell.deviceRefreshRequest);
}

TEST_F(WindowShellTest, SecondInstanceQueuesItsContentPath)
{
  Start();
  auto send = [](uint64_t tag, const std::u16string& path)
  {
    // The terminator travels with the path and the size is in bytes, so "/games/one.bin" goes out
    // as 15 units, 30 bytes. Both the text and the copy block are locals, so the message has to be
    // handled before Plat_SendMessage returns.
    std::u16string units = path + u'\0';
    SPlatCopyData copy{tag, uint32_t(units.size() * 2), units.data()};
    Plat_SendMessage(g_Host.mainWindow, PlatMsg_CopyData, 0, reinterpret_cast<int64_t>(&copy));
  };
  std::u16string queued;
  bool notice = false;
  // A foreign tag with a good path and the right tag with an empty path are both ignored, which
  // one failed take proves for the two.
  send(kSingleInstanceTag + 1, u"/games/other.bin");
  send(kSingleInstanceTag, u"");
  EXPECT_FALSE(Host_TakeContentRequest(queued));
  send(kSingleInstanceTag, u"/games/one.bin");
  ASSERT_TRUE(Host_TakeContentRequest(queued, &notice));
  EXPECT_EQ(queued, u"/games/one.bin");
  EXPECT_TRUE(notice); // the frame step reports the outcome of a hand-off
  // A join link is offered to the join-link reader and never becomes content, whatever its id.
  for (const char16_t* link : {u"harrowquill://joinmaster=12", u"harrowquill://joinmaster=../../etc"})
  {
    send(kSingleInstanceTag, link);
    // The label narrows the first 27 units of the link: 25 up to the equals sign and two of the
    // id. Both literals are at least that long and plain ASCII.
    EXPECT_FALSE(Host_TakeContentRequest(queued)) << std::string(link, link + 27);
  }
  send(kSingleInstanceTag, u"HARROWQUILL://joinmaster=12");
  ASSERT_TRUE(Host_TakeContentRequest(queued)) << "only the lower-case scheme is a link";
  EXPECT_EQ(queued, u"HARROWQUILL://joinmaster=12");
  // Before the runner exists, a hand-off is dropped.
  g_WindowShell.runnerReady = false;
  send(kSingleInstanceTag, u"/games/two.bin");
  EXPECT_FALSE(Host_TakeContentRequest(queued));
}

TEST_F(WindowShellTest, WindowModes)
{
  Start(R"("Video": {"DisplayMode": 1, "DisplayWidth": 960, "DisplayHeight": 720})");
  SPlatWindow* window = g_Host.mainWindow;
  EXPECT_TRUE(Plat_IsWindowShown(window));
  EXPECT_EQ(Plat_GetWindowFullscreen(window), EPlatFullscreen::Off);
  int w = 0, h = 0;
  Plat_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 720);
  EXPECT_TRUE(g_WindowShell.cursorShown);

  // Host_ApplyWindowMode reads the settings afresh on each call, so changing them in place and
  // calling it again is a full mode change.
  g_Settings.Video.DisplayMode = 0;
  Host_ApplyWindowMode();
  EXPECT_EQ(Plat_GetWindowFullscreen(window), EPlatFullscreen::Desktop);
  EXPECT_FALSE(g_WindowShell.cursorShown);
  // Borderless full screen leaves the display's mode alone, so there is no switch to undo later.
  EXPECT_FALSE(g_WindowShell.displayModeChanged);

  g_Settings.Video.DisplayMode = 1;
  Host_ApplyWindowMode();
  EXPECT_EQ(Plat_GetWindowFullscreen(window), EPlatFullscreen::Off);
  EXPECT_TRUE(g_WindowShell.cursorShown);
  // The display name was written back into the empty setting.
  EXPECT_NE(g_Settings.Video.Display[0], 0);
  EXPECT_EQ(Host_FindDisplayIndex(), 0);
}

TEST_F(WindowShellTest, ExclusiveModeFallsBackToNearestMode)
{
  Start(R"("Video": {"DisplayMode": 2, "DisplayWidth": 1000, "DisplayHeight": 700})");
  ASSERT_FALSE(g_WindowShell.displays.empty());
  const SDisplayEntry& entry = g_WindowShell.displays[0];
  // Repeats the host's choice from the display's own mode list, so the test holds whatever modes
  // the driver offers.
  int32_t chosen = Display_ChooseMode(entry.modes, 1000, 700, 32, 60);
  ASSERT_GE(chosen, 0);
  const SDisplayMode& mode = entry.modes[size_t(chosen)];
  // The fallback line is logged when the chosen size differs from the requested one, so an exact
  // match has nothing to look for.
  if (mode.width != 1000 || mode.height != 700)
  {
    EXPECT_TRUE(Logged("1000x700 was not available, chose " + std::to_string(mode.width) + "x" +
                       std::to_string(mode.height) + " as the fallback."));
  }
  EXPECT_TRUE(g_WindowShell.displayModeChanged);
  EXPECT_EQ(Plat_GetWindowFullscreen(g_Host.mainWindow), EPlatFullscreen::Exclusive);
  Host_DestroyHostWindow();
  EXPECT_FALSE(g_WindowShell.displayModeChanged);
}

TEST_F(WindowShellTest, DisplayAndPointerServices)
{
  Start(R"("Video": {"DisplayMode": 0, "VSync": 1}, "Input": {"MouseInput": 1, "MouseSens": 30.0, "MouseThresh": 2.0})",
        {u"-forcewidth", u"640"});
  const SZorvaneHostApi* api = Host_GetHostApi();
  SDisplayModeInfo info{};
  api->HostApi_GetDisplayModeInfo(&info);
  EXPECT_EQ(info.width, 640u);
  // The setting asks for borderless, but a forced width turns the reported mode into exclusive
  // full screen.
  EXPECT_EQ(info.flags, kDisplayFlagExclusiveFullscreen | kDisplayFlagVSync);
  EXPECT_EQ(info.x, kDisplayPositionAny);
  EXPECT_EQ(info.display, 0);

  EXPECT_TRUE(api->HostApi_IsPointerInputEnabled());
  float sens = 0, thresh = 0;
  api->HostApi_GetMouseParams(&sens, &thresh);
  // Sensitivity is reported relative to 15, so 30 gives 2. The threshold passes through unchanged.
  EXPECT_FLOAT_EQ(sens, 2.0f);
  EXPECT_FLOAT_EQ(thresh, 2.0f);

  CTouchInput& touch = Host_GetTouchInput();
  // The touch state is one process-wide instance and may still hold text from an earlier test.
  touch.TextQueue().clear();
  // The count is in UTF-16 units, not bytes: these three bytes convert to two units, and both are
  // taken.
  api->HostApi_PushTextInput("h\xC3\xA9", 2);
  Plat_SendMessage(g_Host.mainWindow, PlatMsg_Char, u'!', 1);
  EXPECT_EQ(touch.TextQueue(), u"h\u00E9!");
}

TEST_F(WindowShellTest, TouchMessagesBecomePointsInUIUnits)
{
  Start(R"("Video": {"DisplayMode": 1, "DisplayWidth": 960, "DisplayHeight": 720}, "Input": {"TouchUI": 1})");
  SendSize(960, 720); // the recording plug-in's UI area follows its back buffer
  float uiWidth = 0, uiHeight = 0;
  Plugin_GetRecord(kPluginTypeVideo)->VideoPlugin_GetUISize(&uiWidth, &uiHeight);
  // With a UI size of zero the centre checks below would compare 0 with 0.
  ASSERT_GT(uiWidth, 0.0f);
  SPlatTouchInput down{48000, 36000, 5, PlatTouch_Down}; // the client area's centre, in 1/100 px
  Plat_SendMessage(g_Host.mainWindow, PlatMsg_Touch, 1, reinterpret_cast<int64_t>(&down));
  Host_ApplyTouchEvents(false);
  CTouchInput& touch = Host_GetTouchInput();
  ASSERT_EQ(touch.PointCount(), 1u);
  EXPECT_FLOAT_EQ(touch.Point(0).x, uiWidth / 2);
  EXPECT_FLOAT_EQ(touch.Point(0).y, uiHeight / 2);
  // The same id 5 as the down, because a release finds its point by id.
  SPlatTouchInput up{48000, 36000, 5, PlatTouch_Up};
  Plat_SendMessage(g_Host.mainWindow, PlatMsg_Touch, 1, reinterpret_cast<int64_t>(&up));
  Host_ApplyTouchEvents(false);
  EXPECT_EQ(touch.PointCount(), 1u); // ups wait until after the pump
  Host_ApplyTouchEvents(true);
  EXPECT_EQ(touch.PointCount(), 0u);
}

TEST_F(WindowShellTest, ReleasingTheHostWindowTwiceDestroysItOnce)
{
  Start();
  const SZorvaneHostApi* api = Host_GetHostApi();
  api->HostApi_ReleaseHostWindow();
  EXPECT_EQ(g_Host.mainWindow, nullptr);
  EXPECT_TRUE(g_WindowShell.windowGivenUp);
  EXPECT_FALSE(g_Host.quit); // giving the window up does not shut the host down
  // The second call has to stop at the windowGivenUp guard, as there is no window left to destroy.
  api->HostApi_ReleaseHostWindow();
  EXPECT_EQ(g_Host.mainWindow, nullptr);
  // Adoption without a display-owning plug-in makes the host window again.
  api->HostApi_SyncPluginWindow();
  EXPECT_FALSE(g_WindowShell.windowGivenUp);
  EXPECT_TRUE(Plat_IsWindow(g_Host.mainWindow));
}
} // namespace
