// The presentation and machine-input tests' fixture.
#include "host/run/tests/frame_test_fixture.h"

#include "base/utf.h"
#include "host/config/bindings.h"
#include "host/core/command_line.h"
#include "host/run/frame_present.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"
#include "host/plugins/plugin_choice.h"
#include "host/core/startup.h"
#include "host/shell/window_shell.h"
#include "platform/window.h"

// Brings up the program with its fake plug-ins for one test at a time and undoes it afterwards.
// SetUp runs the base start-up and then clears the shared state. Start is a separate call, made by
// a test or a derived SetUp, and fills the plug-in pointers through which the call-list helpers
// read the recorded video calls. The state is global, so it is cleared on both sides of a test;
// values left by one test would steer the next.
void CFrameTest::ResetFrameState()
{
  g_FrameStep.focus = false;
  g_FrameStep.uiTakesRawInput = false;
  g_FrameStep.menuBlocksInput = false;
  g_FrameStep.hotKeyBits = 0;
  g_FrameStep.heldMask = 0;
  g_FrameStep.fastForwardActive = false;
  g_FrameStep.rewindActive = false;
  g_FrameStep.holdOff = false;
  g_WindowShell.fastForward = false;
  g_WindowShell.rewind = false;
  g_Host.contentIds[0] = 0;
  g_FrameStep.restartRequest = 0;
  g_FrameStep.fullScreenToggleRequest = false;
  g_FrameStep.reloadRequest = false;
  g_FrameStep.previousHotKeyBits = 0;
  g_FrameStep.enterWasDown = false;
  g_FrameStep.menuPaused = false;
  g_FrameStep.audioStopped = false;
  g_FrameStep.lastPresentTime = 0.0;
  g_FrameStep.idleDeadline = 0.0;
  g_FrameStep.firstScreenContent = false;
  g_Host.quit = false;
  Test_SetMenuShown(false);
  g_PluginReloadLevel = 0;
  Host_CancelContentRequests();
  Host_ResetPresentation();
}

void CFrameTest::SetUp()
{
  CStartupTest::SetUp();
  ResetFrameState();
}

void CFrameTest::TearDown()
{
  // The runner goes first, because an input callback set on it reads the bindings and plug-ins
  // that the following steps take away.
  Host_DestroyRunner();
  Bind_SetEnv({});
  // There is no window when a test did not call Start or when Start failed early.
  if (g_Host.mainWindow != nullptr)
    Plat_DestroyWindow(g_Host.mainWindow);
  g_Host.mainWindow = nullptr;
  ResetFrameState();
  CStartupTest::TearDown();
}

void CFrameTest::Start(const std::string& extra, const std::vector<std::u16string>& args, const std::u16string& content)
{
  // The comma is added only with extra members, so an empty extra leaves no dangling separator.
  std::string body = std::string(kFakePluginsConfig) + (extra.empty() ? "" : ", " + extra);
  // The content keeps its place at the front even when empty, and the options in args come last.
  std::vector<std::u16string> argv = {content, u"-cfgpathabs", Utf_ToUtf16(WriteConfig(body))};
  argv.insert(argv.end(), args.begin(), args.end());
  Host_SetArgumentVector(argv);
  // A failed ASSERT returns from Start only. The calling test runs on, with the pointers set so
  // far.
  ASSERT_TRUE(Host_CreateMainWindow());
  m_videoRecord = Plugin_GetRecord(kPluginTypeVideo);
  m_inputRecord = Plugin_GetRecord(kPluginTypeInput);
  ASSERT_NE(m_videoRecord, nullptr);
  ASSERT_NE(m_inputRecord, nullptr);
  m_video =
      static_cast<const SFakeVideoControl*>(m_videoRecord->Plugin_GetExtensionAPI(kFakeVideoControlName, nullptr));
  m_input =
      static_cast<const SFakeInputControl*>(m_inputRecord->Plugin_GetExtensionAPI(kFakeInputControlName, nullptr));
  ASSERT_NE(m_video, nullptr);
  ASSERT_NE(m_input, nullptr);
  ASSERT_TRUE(g_HostDevices.videoOpen);
  ASSERT_TRUE(g_HostDevices.inputOpen);
  // Drops what start-up recorded, so a test's list begins with its own calls.
  m_video->ClearCalls();
}

std::vector<std::string> CFrameTest::VideoCalls() const
{
  std::vector<std::string> calls;
  for (uint32_t i = 0; i < m_video->GetCallCount(); i++)
    calls.emplace_back(m_video->GetCall(i));
  return calls;
}

std::vector<std::string> CFrameTest::VideoCallsWithoutTimes() const
{
  std::vector<std::string> calls = VideoCalls();
  for (std::string& call : calls)
  {
    // The time differs between runs and would defeat exact comparison.
    if (call.starts_with("VideoPlugin_BeginFrame "))
      call = "VideoPlugin_BeginFrame";
  }
  return calls;
}

size_t CFrameTest::CountVideoCalls(const std::string& prefix) const
{
  size_t count = 0;
  for (const std::string& call : VideoCalls())
    count += call.starts_with(prefix) ? 1 : 0;
  return count;
}
