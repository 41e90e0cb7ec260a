// The frame step after a real start-up on the fake plug-ins (SDL's offscreen driver): one frame
// per step on the main thread, the hot keys through device 0's bindings, Alt+Enter, the menu
// pause, a plug-in restart that re-creates the window, content requests and pacing on the
// platform's manual clock (computed, never timed).
#include "host/run/tests/frame_step_test_support.h"

#include "base/utf.h"
#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/core/command_line.h"
#include "host/run/frame_present.h"
#include "host/run/frame_state.h"
#include "host/run/frame_step.h"
#include "host/run/host_runner.h"
#include "host/run/netplay_hooks.h"
#include "host/run/main_loop.h"
#include "host/plugins/plugin_choice.h"
#include "host/content/content_load.h"
#include "host/core/startup.h"
#include "host/frontend/frontend_prompt.h"
#include "host/frontend/touch_overlay.h"
#include "host/shell/touch_input.h"
#include "host/shell/window_shell.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/message.h"
#include "platform/test_support.h"
#include "platform/window.h"
#include "testing/fake_audio/fake_audio.h"
#include "testing/fake_input/fake_input.h"
#include "testing/fake_machine/fake_machine.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>

namespace
{
using FrameStepTest = CFrameStepTest;

TEST_F(FrameStepTest, MainThreadModeRunsOneFrameAndShowsItInTheSameStep)
{
  Start();
  LoadContent(0);
  CZorvaneEmuRunner* runner = Host_GetRunner();
  ASSERT_TRUE(runner->IsMainThreadMode());
  for (uint64_t step = 0; step < 4; ++step)
  {
    SCOPED_TRACE(step);
    const uint64_t before = FrameNumber();
    Host_FrameStep(g_Host.mainWindow);
    // One machine frame ran, on this thread, and its picture left the queue in this step.
    EXPECT_EQ(FrameNumber(), before + 1);
    EXPECT_EQ(runner->GetQueuedCount(), 0u);
  }
}

TEST_F(FrameStepTest, OneStepUploadsDrawsAndPresentsItsFrame)
{
  Start(R"("Video": {"ScreenFilter": 0})");
  LoadContent(0);
  m_video->ClearCalls();
  Host_FrameStep(g_Host.mainWindow);
  const std::vector<std::string> expected = {
      "VideoPlugin_UploadFrame 16x8 format=0 flags=0",
      "VideoPlugin_SetImageInputs batches=0 inputs=0 scissor=0",
      "VideoPlugin_GetFrameInfo",
      "VideoPlugin_GetBackbufferSize",
      "VideoPlugin_BeginFrame",
      "VideoPlugin_DrawFrame 0.0,120.0 960.0x480.0 align=0", // 4:3 in the 960 x 720 window
      "VideoPlugin_BeginUIPass pages=1", // the shipped strings' font fits one page
      "VideoPlugin_GetUISize",           // the front end's frame, its menu closed
      "VideoPlugin_EndUIPass",
      "VideoPlugin_Present",
  };
  EXPECT_EQ(VideoCallsWithoutTimes(), expected);
  // The picture uploaded is the frame this step ran: its third byte is the machine's frame number.
  uint32_t width = 0, height = 0;
  const uint8_t* shown = m_video->GetLastFrame(&width, &height);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown[2], uint8_t(FrameNumber()));
  // Without a new frame the step still presents (the plug-in shows the last upload).
  {
    std::lock_guard lock(Host_GetRunner()->MachineLock());
    Host_GetRunner()->SetPaused(true);
  }
  m_video->ClearCalls();
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(CountVideoCalls("VideoPlugin_UploadFrame"), 0u);
  EXPECT_EQ(CountVideoCalls("VideoPlugin_Present"), 1u);
}

TEST_F(FrameStepTest, DeveloperHotKeysNeedDevMode)
{
  struct Case
  {
    const char* name;
    int32_t row; ///< device 0's binding row of the hot key
    bool devMode;
    bool startPaused;
    bool pausedAfter;
    uint64_t framesRun;
    bool fullScreenToggled;
    bool closed;
  };
  static constexpr Case kCases[] = {
      {"pause resumes, dev mode", kRowPause, true, true, false, 2, false, false},
      {"pause ignored, no dev mode", kRowPause, false, true, true, 0, false, false},
      // Running, the machine's own input gathering reads the key; the next step pauses.
      {"pause while running, dev mode", kRowPause, true, false, true, 1, false, false},
      {"pause while running ignored, no dev mode", kRowPause, false, false, false, 2, false, false},
      {"frame advance runs one frame", kRowFrameAdvance, true, true, true, 1, false, false},
      {"frame advance ignored, no dev mode", kRowFrameAdvance, false, true, true, 0, false, false},
      {"full screen toggles, dev mode", kRowFullScreen, true, true, true, 0, true, false},
      {"full screen ignored, no dev mode", kRowFullScreen, false, true, true, 0, false, false},
      {"quit closes the window, dev mode", kRowQuit, true, true, true, 0, false, true},
      {"quit ignored, no dev mode", kRowQuit, false, true, true, 0, false, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Start(R"("Video": {"DisplayMode": 1})",
          c.devMode ? std::vector<std::u16string>{u"-devmode"} : std::vector<std::u16string>{});
    LoadContent(0);
    {
      std::lock_guard lock(Host_GetRunner()->MachineLock());
      Host_GetRunner()->SetPaused(c.startPaused);
    }
    BindKey(c.row, kTestHotKey);
    const uint64_t before = FrameNumber();
    PressKey(kTestHotKey, true);
    Host_FrameStep(g_Host.mainWindow);
    PressKey(kTestHotKey, false);
    // The pass after the hot key applies what it requested (full screen) and runs the frame.
    Host_FrameStep(g_Host.mainWindow);
    Plat_PumpMessages();
    EXPECT_EQ(g_Host.mainWindow == nullptr, c.closed);
    if (c.closed)
      continue;
    EXPECT_EQ(Host_GetRunner()->IsPaused(), c.pausedAfter);
    EXPECT_EQ(FrameNumber() - before, c.framesRun);
    EXPECT_EQ(g_Settings.Video.DisplayMode == 0, c.fullScreenToggled);
    Stop();
  }
}

// The reload hot key replaces the machine in the same step that then presents: the picture size
// must come from the new machine, never from the one the reload freed (AddressSanitizer sees it;
// without aspect lock the width is the machine's own).
TEST_F(FrameStepTest, ReloadHotKeyPresentsWithTheNewMachine)
{
  for (int32_t runAhead : {0, 2})
  {
    SCOPED_TRACE(runAhead);
    const std::u16string game = PutImage("game.fake");
    Start(R"("Video": {"LockAspect": 0, "DisplayMode": 1}, "System": {"RunAhead": )" + std::to_string(runAhead) + "}",
          {u"-devmode"}, game);
    for (int i = 0; i < 3; i++)
      Host_FrameStep(g_Host.mainWindow);
    ASSERT_TRUE(Host_HasContent());
    BindKey(kRowReload, kTestHotKey);
    PressKey(kTestHotKey, true);
    // Running content reads the key with its own input; the step after acts on it.
    Host_FrameStep(g_Host.mainWindow);
    PressKey(kTestHotKey, false);
    m_video->ClearCalls();
    Host_FrameStep(g_Host.mainWindow);
    // On the main thread the new machine has run exactly the one frame of this step.
    if (runAhead == 0)
    {
      EXPECT_EQ(FrameNumber(), 1u);
    }
    EXPECT_TRUE(Host_HasContent());
    EXPECT_EQ(CountVideoCalls("VideoPlugin_DrawFrame"), 1u);
    EXPECT_EQ(CountVideoCalls("VideoPlugin_Present"), 1u);
    Stop();
  }
}

TEST_F(FrameStepTest, HotKeyActsOnItsPressOnly)
{
  Start(R"("Video": {"DisplayMode": 1})", {u"-devmode"});
  Test_SetMenuShown(false); // the developer hot keys act while the menu is closed
  BindKey(kRowFullScreen, kTestHotKey);
  PressKey(kTestHotKey, true);
  for (int i = 0; i < 4; ++i)
    Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(g_Settings.Video.DisplayMode, 0); // toggled once while held
  PressKey(kTestHotKey, false);
  Host_FrameStep(g_Host.mainWindow);
  PressKey(kTestHotKey, true);
  Host_FrameStep(g_Host.mainWindow);
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(g_Settings.Video.DisplayMode, 1);
  PressKey(kTestHotKey, false);
}

TEST_F(FrameStepTest, TheDiagramHotKeyTogglesTheControllerDiagramAndRawInputKeepsHotKeysOff)
{
  Start(R"("Video": {"DisplayMode": 1})", {});
  Test_SetMenuShown(false);
  ASSERT_TRUE(g_FrontEnd);
  BindKey(kRowOverlay, kTestHotKey);
  struct SPress
  {
    bool rawInput;
    bool shownAfter;
  };
  const SPress presses[] = {{false, true}, {false, false}, {true, false}};
  for (const SPress& p : presses)
  {
    g_FrontEnd->m_takesRawInput = p.rawInput;
    PressKey(kTestHotKey, true);
    Host_FrameStep(g_Host.mainWindow);
    Host_FrameStep(g_Host.mainWindow); // held: no second toggle
    PressKey(kTestHotKey, false);
    Host_FrameStep(g_Host.mainWindow);
    EXPECT_EQ(g_FrontEnd->m_showControllerDiagram, p.shownAfter) << p.rawInput;
    EXPECT_EQ(g_FrameStep.uiTakesRawInput.load(), p.rawInput);
  }
  g_FrontEnd->m_takesRawInput = false;
}

std::vector<std::u16string> g_chatSent;

TEST_F(FrameStepTest, TheChatHotKeyOpensThePromptOnlyWhileNetplayRuns)
{
  Start(R"("Video": {"DisplayMode": 1})", {});
  Test_SetMenuShown(false);
  ASSERT_TRUE(g_FrontEnd);
  g_chatSent.clear();
  // The mode is set by hand: netplay's own settling stays out of this test.
  const SRunNetplayHooks saved = g_RunNetplayHooks;
  g_RunNetplayHooks.frameStep = nullptr;
  g_RunNetplayHooks.chatPromptDone = [](const char16_t* text) { g_chatSent.emplace_back(text); };
  BindKey(kRowChat, kTestHotKey);
  for (const int32_t mode : {0, 2})
  {
    SCOPED_TRACE(mode);
    sNetModeActive.store(mode);
    PressKey(kTestHotKey, true);
    Host_FrameStep(g_Host.mainWindow);
    PressKey(kTestHotKey, false);
    Host_FrameStep(g_Host.mainWindow);
    EXPECT_EQ(g_FrontEnd->m_promptOpen, mode != 0);
  }
  ASSERT_NE(g_FrontEnd->m_promptDone, nullptr);
  EXPECT_EQ(g_FrontEnd->m_promptMaxLen, kChatPromptMaxLength);
  EXPECT_FALSE(g_FrontEnd->m_promptTitle.empty());
  // The accepted text goes to netplay.
  g_FrontEnd->m_promptDone(u"hello", *g_FrontEnd, g_FrontEnd->m_promptUser);
  EXPECT_EQ(g_chatSent, std::vector<std::u16string>{u"hello"});
  FrontEnd_CancelTextPrompt(*g_FrontEnd);
  sNetModeActive.store(0);
  g_RunNetplayHooks = saved;
}

TEST_F(FrameStepTest, AScheduledConnectAsksForClientModeOnceItsTimeHasPassed)
{
  Start();
  // The request is read, not acted on: netplay's own settling stays out of this test.
  const SRunNetplayHooks saved = g_RunNetplayHooks;
  g_RunNetplayHooks.frameStep = nullptr;
  Plat_SetManualClock(true, 1000.0);
  struct Case
  {
    const char* name;
    int32_t requestedBefore;
    double at;         // scheduled connect time
    double advance;    // ms the clock moves before the step
    int32_t requested; // afterwards
    double left;       // scheduled time afterwards
  };
  const Case kCases[] = {
      {"not yet due", 0, 1200.0, 100.0, 0, 1200.0},
      {"due to the ms stays", 0, 1200.0, 200.0, 0, 1200.0},
      {"past", 0, 1200.0, 201.0, 2, 0.0},
      {"past, host asked meanwhile", 1, 1200.0, 500.0, 1, 0.0},
      {"none scheduled", 0, 0.0, 500.0, 0, 0.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Plat_SetManualClock(true, 1000.0);
    sNetModeRequested.store(c.requestedBefore);
    g_FrameStep.scheduledConnectTime.store(c.at);
    Plat_AdvanceManualClock(c.advance);
    Host_FrameStep(g_Host.mainWindow);
    EXPECT_EQ(sNetModeRequested.load(), c.requested);
    EXPECT_EQ(g_FrameStep.scheduledConnectTime.load(), c.left);
  }
  // Restarting the plug-ins ends netplay, and with it a rejoin still waiting.
  sNetModeRequested.store(0);
  g_FrameStep.scheduledConnectTime.store(5000.0);
  Host_ReinitPlugins(true, false);
  EXPECT_EQ(g_FrameStep.scheduledConnectTime.load(), 0.0);
  g_RunNetplayHooks = saved;
}

TEST_F(FrameStepTest, StoredBindingsAreReadOverTheDefaultsAtStartUp)
{
  // Device 0's full-screen row bound to the test key in the configuration; the rows before it
  // are left to their defaults.
  std::string rows;
  for (int32_t row = 0; row < kRowFullScreen; ++row)
    rows += "{}, ";
  rows += R"({"Triggers": [{"B_KB": true, "B_ID": )" + std::to_string(kTestHotKey) + R"(, "B_AH": 0.0}]})";
  Start(R"("Video": {"DisplayMode": 1}, "Input": {"InputVer": 2, "Device0": {"Bindings": [)" + rows + "]}}",
        {u"-devmode"});
  Test_SetMenuShown(false);
  {
    std::lock_guard lock(Host_GetDeviceLock());
    ASSERT_EQ(g_BindTables[0].inputs.size(), size_t(kBindRowCount));
    EXPECT_FALSE(g_BindTables[0].inputs[kRowMenu].pairs.empty()) << "the menu row keeps its default key";
  }
  PressKey(kTestHotKey, true);
  Host_FrameStep(g_Host.mainWindow);
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(g_Settings.Video.DisplayMode, 0);
  PressKey(kTestHotKey, false);
}

TEST_F(FrameStepTest, AltEnterHeldTogglesFullScreenOnce)
{
  Start(R"("Video": {"DisplayMode": 1})");
  PressKey(PlatVk_Menu, true);
  PressKey(PlatVk_Return, true);
  for (int i = 0; i < 5; ++i)
    Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(g_Settings.Video.DisplayMode, 0);
  EXPECT_EQ(Plat_GetWindowFullscreen(g_Host.mainWindow), EPlatFullscreen::Desktop);
  // Enter again with Alt still held: back to the window.
  PressKey(PlatVk_Return, false);
  Host_FrameStep(g_Host.mainWindow);
  PressKey(PlatVk_Return, true);
  Host_FrameStep(g_Host.mainWindow);
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(g_Settings.Video.DisplayMode, 1);
  EXPECT_EQ(Plat_GetWindowFullscreen(g_Host.mainWindow), EPlatFullscreen::Off);
  PressKey(PlatVk_Return, false);
  PressKey(PlatVk_Menu, false);
}

TEST_F(FrameStepTest, TheMenuHotKeyLeavesTheMenuOpenWithoutContent)
{
  Start();
  ASSERT_TRUE(g_FrontEnd);
  ASSERT_TRUE(FrontEnd_IsMenuShown(*g_FrontEnd)) << "started without content, the program shows its menu";
  BindKey(kRowMenu, kTestHotKey);
  for (int press = 0; press < 2; ++press)
  {
    PressKey(kTestHotKey, true);
    Host_FrameStep(g_Host.mainWindow);
    PressKey(kTestHotKey, false);
    Host_FrameStep(g_Host.mainWindow);
    EXPECT_TRUE(FrontEnd_IsMenuShown(*g_FrontEnd)) << "press " << press;
    EXPECT_FALSE(g_FrontEnd->m_flags & kUIFlag_MenuClosing) << "press " << press;
  }
}

TEST_F(FrameStepTest, OpenMenuPausesAtTheEndOfTheStepAndClosingResumes)
{
  Start();
  LoadContent(0);
  Test_SetMenuShown(true);
  g_FrameStep.menuPaused = true;
  const uint64_t before = FrameNumber();
  Host_FrameStep(g_Host.mainWindow);
  // The frame of this step still runs and is shown; the pause comes after it.
  EXPECT_EQ(FrameNumber(), before + 1);
  EXPECT_TRUE(Host_GetRunner()->IsPaused());
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(FrameNumber(), before + 1);
  Test_SetMenuShown(false);
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_FALSE(Host_GetRunner()->IsPaused());
  EXPECT_FALSE(g_FrameStep.menuPaused);
  EXPECT_EQ(FrameNumber(), before + 2);
}

TEST_F(FrameStepTest, PausingStopsTheAudioOutputOnce)
{
  Start();
  LoadContent(0);
  const SZorvanePluginRecord* audio = Plugin_GetRecord(kPluginTypeAudio);
  ASSERT_NE(audio, nullptr);
  const auto* control =
      static_cast<const SFakeAudioControl*>(audio->Plugin_GetExtensionAPI(kFakeAudioControlName, nullptr));
  ASSERT_NE(control, nullptr);
  const uint32_t before = control->GetStopCount();
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(control->GetStopCount(), before); // running: the output plays
  for (int pause = 1; pause <= 2; ++pause)
  {
    SCOPED_TRACE(pause);
    Host_RequestPause(true);
    Host_FrameStep(g_Host.mainWindow);
    Host_FrameStep(g_Host.mainWindow);
    EXPECT_EQ(control->GetStopCount(), before + uint32_t(pause)); // once per pause
    EXPECT_TRUE(g_FrameStep.audioStopped);
    Host_RequestPause(false);
    Host_FrameStep(g_Host.mainWindow);
    EXPECT_FALSE(g_FrameStep.audioStopped);
  }
}

// Before the device plug-ins are torn down the audio path lets go of the audio device: frames
// that run in the meantime write nothing to it.
TEST_F(FrameStepTest, DetachedAudioPathWritesNothing)
{
  Start();
  LoadContent(0);
  const SZorvanePluginRecord* audio = Plugin_GetRecord(kPluginTypeAudio);
  ASSERT_NE(audio, nullptr);
  const auto* control =
      static_cast<const SFakeAudioControl*>(audio->Plugin_GetExtensionAPI(kFakeAudioControlName, nullptr));
  ASSERT_NE(control, nullptr);
  for (int i = 0; i < 3; ++i)
    Host_FrameStep(g_Host.mainWindow);
  ASSERT_GT(control->GetWrittenValues(), 0u) << "running frames reach the audio device";
  Host_DetachRunnerAudio();
  const uint64_t before = control->GetWrittenValues();
  for (int i = 0; i < 3; ++i)
    Host_GetRunner()->RunFrame();
  EXPECT_EQ(control->GetWrittenValues(), before);
}

TEST_F(FrameStepTest, PauseRequestAppliesOnlyWithContent)
{
  Start();
  Host_RequestPause(true);
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_FALSE(Host_GetRunner()->IsPaused());
  LoadContent(0);
  Host_RequestPause(true);
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_TRUE(Host_GetRunner()->IsPaused());
  Host_RequestPause(false);
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_FALSE(Host_GetRunner()->IsPaused());
}

TEST_F(FrameStepTest, PointerMotionReachesTheInputPluginWhileTheUIPolls)
{
  Start(R"("Input": {"MouseInput": 1, "MouseSens": 15.0, "MouseThresh": 0.0})");
  auto move = [](int x, int y, uint64_t buttons)
  { Plat_SendMessage(g_Host.mainWindow, PlatMsg_MouseMove, buttons, int64_t((y << 16) | x)); };
  move(100, 100, 0);             // the first move only records where the mouse is
  move(100, 99, PlatMk_LButton); // up one pixel with the left button held
  Host_FrameStep(g_Host.mainWindow);
  uint32_t buttons = 0;
  float x = 5.0f, y = 5.0f;
  m_input->GetPointer(&buttons, &x, &y);
  EXPECT_EQ(buttons, 1u);
  EXPECT_FLOAT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(y, -1.0f);
  // Handed on once: the next step passes no motion.
  Host_FrameStep(g_Host.mainWindow);
  m_input->GetPointer(&buttons, &x, &y);
  EXPECT_EQ(buttons, 0u);
  EXPECT_FLOAT_EQ(y, 0.0f);
}

TEST_F(FrameStepTest, TouchUIPlacesItsPointerOnceWithFocus)
{
  Start(R"("Input": {"TouchUI": 1})", {u"-forcewidth", u"800", u"-forceheight", u"600"});
  CTouchInput& touch = Host_GetTouchInput();
  g_WindowShell.hasFocus = false;
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_FALSE(touch.IsCursorPlaced());
  // With focus and no mouse over the window, the pointer starts in the display's centre.
  g_WindowShell.hasFocus = true;
  Host_FrameStep(g_Host.mainWindow);
  ASSERT_TRUE(touch.IsCursorPlaced());
  int32_t x = 0, y = 0;
  touch.GetCursor(&x, &y);
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 300);
  // Placed once: later steps leave it where the mouse moved it.
  touch.SetCursor(10, 20);
  Host_FrameStep(g_Host.mainWindow);
  touch.GetCursor(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
}

TEST_F(FrameStepTest, TappingTheOverlaysMenuElementOpensTheMenu)
{
  Start(R"("Input": {"TouchUI": 1})", {u"-forcewidth", u"800", u"-forceheight", u"600"});
  LoadContent(0);
  Test_SetMenuShown(false);
  Host_FrameStep(g_Host.mainWindow);
  ASSERT_FALSE(FrontEnd_IsMenuShown(*g_FrontEnd));
  int clientWidth = 0, clientHeight = 0;
  Plat_GetWindowSize(g_Host.mainWindow, &clientWidth, &clientHeight);
  const float uiWidth = g_FrontEnd->m_uiWidth, uiHeight = g_FrontEnd->m_uiHeight;
  ASSERT_TRUE(clientWidth > 0 && uiWidth > 0.0f);
  ASSERT_TRUE(FrontEnd_PrepareTouchLayout(*g_FrontEnd));
  const SOverlayHotspotRect menu = FrontEnd_OverlayHotspotRect(FrontEnd_CurrentTouchLayout(*g_FrontEnd),
                                                               kOverlayMenuElement, 0, g_FrontEnd->m_portrait);
  // Window touch messages carry hundredths of a client pixel.
  const int32_t x = int32_t(menu.cx * float(clientWidth) / uiWidth * 100.0f);
  const int32_t y = int32_t(menu.cy * float(clientHeight) / uiHeight * 100.0f);
  CTouchInput& touch = Host_GetTouchInput();
  for (uint32_t flags : {uint32_t(PlatTouch_Down), uint32_t(PlatTouch_Up)})
  {
    const SPlatTouchInput in{x, y, 5, flags};
    touch.QueueTouchInputs(&in, 1);
    // As the main loop does: downs and moves before the step, ups after it.
    Host_ApplyTouchEvents(false);
    Host_FrameStep(g_Host.mainWindow);
    Host_ApplyTouchEvents(true);
    EXPECT_FALSE(FrontEnd_IsMenuShown(*g_FrontEnd)) << "the tap counts one step after its release";
  }
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_TRUE(FrontEnd_IsMenuShown(*g_FrontEnd));
}

TEST_F(FrameStepTest, MouseIsCapturedWhileFocusedWithMouseOrTouchInput)
{
  struct Case
  {
    const char* name;
    int32_t mouseInput;
    int32_t touchUI;
    bool hasFocus;
    bool captured;
  };
  static constexpr Case kCases[] = {
      {"mouse input, focused", 1, 0, true, true},
      {"touch UI, focused", 0, 1, true, true},
      {"mouse input, no focus", 1, 0, false, false},
      {"neither, focused", 0, 0, true, false},
  };
  Start(R"("Video": {"DisplayMode": 1})");
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    g_Settings.Input.MouseInput = c.mouseInput;
    g_Settings.Input.TouchUI = c.touchUI;
    g_WindowShell.hasFocus = c.hasFocus;
    Host_FrameStep(g_Host.mainWindow);
    EXPECT_EQ(g_FrameStep.cursorClipped, c.captured);
    // The cursor shows only in a window that takes neither mouse nor touch input.
    EXPECT_EQ(g_WindowShell.cursorShown, c.mouseInput == 0 && c.touchUI == 0);
  }
}

TEST_F(FrameStepTest, DeviceChangeIsServedOnlyWithFocus)
{
  struct Case
  {
    const char* name;
    bool backgroundInput;
    bool hasFocus;
    bool served;
  };
  static constexpr Case kCases[] = {
      {"focused window", false, true, true},
      {"background input", true, false, true},
      {"no focus", false, false, false},
  };
  Start();
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    g_CmdLine.backgroundInput = c.backgroundInput;
    g_WindowShell.hasFocus = c.hasFocus;
    g_WindowShell.deviceRefreshRequest = true;
    Host_FrameStep(g_Host.mainWindow);
    EXPECT_EQ(g_WindowShell.deviceRefreshRequest.load(), !c.served);
    EXPECT_EQ(g_FrameStep.focus.load(), c.served);
    EXPECT_EQ(g_FrameStep.keyboardValid, c.served);
  }
}

TEST_F(FrameStepTest, RestartLevelThreeRecreatesTheWindowAndOpensTheMenu)
{
  Start(R"("Video": {"DisplayMode": 1})");
  LoadContent(0);
  Test_SetMenuShown(false);
  ClearTrace();
  Host_RequestRestart(3);
  Host_FrameStep(g_Host.mainWindow);
  const std::vector<std::string> expected = {
      "input closed",      "audio closed",    "video closed",          "devices torn down", "window recreated",
      "devices torn down", "user data ready", "device plugins loaded", "video open",        "audio open",
      "input open",        "scripts loaded",  "strings loaded",  "menu opened",           "restart done"};
  EXPECT_EQ(Trace(), expected);
  EXPECT_TRUE(Plat_IsWindow(g_Host.mainWindow));
  EXPECT_TRUE(Plat_IsWindowShown(g_Host.mainWindow));
  EXPECT_TRUE(g_HostDevices.videoOpen && g_HostDevices.audioOpen && g_HostDevices.inputOpen);
  EXPECT_TRUE(Test_MenuShown());
  EXPECT_EQ(g_FrameStep.restartRequest.load(), 0);
  // The new window is the host's: closing it shuts the host down.
  Plat_DestroyWindow(g_Host.mainWindow);
  EXPECT_TRUE(g_Host.quit);
}

TEST_F(FrameStepTest, RestartLevelThreeReloadsTheContentWithItsState)
{
  const std::u16string game = PutImage("game.fake");
  Start(R"("System": {"RunAhead": 0})", {}, game);
  const uint64_t frames = MountAndRun(3);
  ASSERT_GT(frames, 0u);
  Host_RequestRestart(3);
  Host_FrameStep(g_Host.mainWindow);
  const std::vector<std::string>& trace = Trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "window recreated"), trace.end());
  EXPECT_TRUE(Host_HasContent());
  EXPECT_EQ(g_Host.contentPath, game);
  EXPECT_TRUE(Test_MenuShown());
  // The captured state came back: the machine went on from the frame it had reached (the
  // restarting step ran one more).
  EXPECT_EQ(FrameNumber(), frames + 1);
}

TEST_F(FrameStepTest, ContentRequestsMountInTheNextStep)
{
  const std::u16string first = PutImage("first.fake");
  const std::u16string second = PutImage("second.fake");
  Start("", {}, first);
  // Start-up only queued the command line's content; the first step mounts it.
  EXPECT_FALSE(Host_HasContent());
  EXPECT_FALSE(Test_MenuShown());
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_TRUE(Host_HasContent());
  EXPECT_EQ(g_Host.contentPath, first);
  EXPECT_FALSE(Test_MenuShown());
  // A second instance's content replaces it and is reported; an open menu closes.
  Test_SetMenuShown(true);
  ClearLog();
  Host_RequestContent(second, true);
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(g_Host.contentPath, second);
  EXPECT_TRUE(Logged(": " + Utf_ToUtf8(second)));
  EXPECT_FALSE(Test_MenuShown());
}

TEST_F(FrameStepTest, RestartTakesTheHigherOfBothRequests)
{
  Start();
  ClearTrace();
  g_PluginReloadLevel.store(1);
  Host_RequestRestart(2);
  Host_FrameStep(g_Host.mainWindow);
  const std::vector<std::string>& trace = Trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "strings loaded"), trace.end());
  EXPECT_EQ(std::find(trace.begin(), trace.end(), "window recreated"), trace.end());
  EXPECT_EQ(g_PluginReloadLevel.load(), 0);
  EXPECT_EQ(g_FrameStep.restartRequest.load(), 0);
}

std::vector<std::string> s_stepsWithLock;

// Each step, marked when the device lock is held meanwhile (asked from another thread: a try
// there fails exactly while this thread holds it).
void RecordStepAndDeviceLock(const char* step)
{
  const bool held = std::async(std::launch::async,
                               []
                               {
                                 if (!Host_GetDeviceLock().try_lock())
                                   return true;
                                 Host_GetDeviceLock().unlock();
                                 return false;
                               })
                        .get();
  s_stepsWithLock.push_back(std::string(step) + (held ? " (device lock)" : ""));
}

TEST_F(FrameStepTest, CombinedTriggerChangeReopensTheInputDevice)
{
  Start();
  Host_FrameStep(g_Host.mainWindow);
  s_stepsWithLock.clear();
  Host_SetTraceSink(RecordStepAndDeviceLock);
  g_Settings.Input.XboxAnus = 1;
  Host_FrameStep(g_Host.mainWindow);
  // The plug-ins are loaded outside the device lock; only the input plug-in's calls are inside.
  const std::vector<std::string> reopened = {"input closed (device lock)", "device plugins loaded",
                                             "input open (device lock)"};
  EXPECT_EQ(s_stepsWithLock, reopened);
  EXPECT_TRUE(g_HostDevices.inputCombinedTriggers);
  s_stepsWithLock.clear();
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_EQ(s_stepsWithLock, std::vector<std::string>{});
}

TEST_F(FrameStepTest, QueuedContentThatFailsToMountIsReported)
{
  struct Case
  {
    const char* name;
    bool notice;
    bool firstScreen;
    bool menuAfter;
  };
  static constexpr Case kCases[] = {
      {"second instance", true, false, false},
      {"command line", false, true, true},
      {"menu or script", false, false, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Start();
    Test_SetMenuShown(false);
    ClearLog();
    g_FrameStep.firstScreenContent = c.firstScreen;
    Host_RequestContent(u"/nowhere/missing.bin", c.notice);
    Host_FrameStep(g_Host.mainWindow);
    std::u16string left;
    EXPECT_FALSE(Host_TakeContentRequest(left));
    // Every failed mount logs its load error; only a second instance's request also notifies.
    EXPECT_EQ(LoggedWith("Content load failed (load error 1): /nowhere/missing.bin: ").size(), 1u);
    const std::vector<std::string> all = LoggedWith("");
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& line) { return line.find(": /nowhere/missing.bin") != line.npos; }),
              c.notice ? 2 : 1);
    EXPECT_EQ(Test_MenuShown(), c.menuAfter);
    EXPECT_FALSE(g_FrameStep.firstScreenContent);
    Stop();
  }
}

TEST_F(FrameStepTest, MainThreadAndProducerShareTheLocksWithoutDeadlock)
{
  Start("", {u"-fullspeed"});
  LoadContent(3); // frames on the producer, 1 ms apart
  CZorvaneEmuRunner* runner = Host_GetRunner();
  runner->SetMinimumInterval(0.0);
  // Each producer frame gathers input with the host's callback: the device lock inside the
  // machine lock the frame holds.
  const uint64_t before = FrameNumber();
  for (int i = 0; i < 300; ++i)
  {
    Host_FrameStep(g_Host.mainWindow);
    {
      // What menu input and content loading do on the main thread: machine, then device.
      std::lock_guard machineLock(runner->MachineLock());
      std::lock_guard deviceLock(Host_GetDeviceLock());
      BindKey(kRowPause, kTestHotKey);
    }
    // Pausing now and then switches the UI's own input polling (machine -> device) on and off.
    if (i % 20 == 0)
      Host_RequestPause(i % 40 == 0);
  }
  EXPECT_GT(FrameNumber(), before);
}

// A content switch rewrites the settings and binding tables that every producer frame reads as it
// gathers input. Back and forth between a per-content file and the main one, with frames running
// between the switches: ThreadSanitizer reports any overlap.
TEST_F(FrameStepTest, ContentConfigurationSwitchesWhileTheProducerGathersInput)
{
  std::string rows;
  for (int32_t row = 0; row < kRowPause; ++row)
    rows += "{}, ";
  rows += R"({"Triggers": [{"B_KB": true, "B_ID": )" + std::to_string(kTestHotKey) + R"(, "B_AH": 0.0}]})";
  const std::u16string game = PutImage("game.fake");
  m_dir->Write("game.zorvcfg", R"({"ZorvaneConfig": {"Input": {"DeviceCount": 4, "InputVer": 2, "Device0": {"Bindings": [)" +
                                   rows + "]}}}}");
  Start(R"("Input": {"DeviceCount": 1})", {u"-fullspeed"});
  LoadContent(3); // frames on the producer, as many as it can
  CZorvaneEmuRunner* runner = Host_GetRunner();
  runner->SetMinimumInterval(0.0);
  g_FrameStep.focus = true; // the gathering reads the bindings only with focus
  PressKey(kTestHotKey, true);
  for (int i = 0; i < 100; ++i)
  {
    Host_ApplyContentConfig(i % 2 == 0 ? game.c_str() : nullptr);
    EXPECT_EQ(g_Settings.Input.DeviceCount, i % 2 == 0 ? 4 : 1);
    // At least one frame gathers input between two switches.
    SEmuFrameOutput frame;
    int waits = 0;
    while (!runner->TakeFrame(frame) && waits++ < 1000)
      runner->WaitForFrame(100.0);
    ASSERT_LT(waits, 1000) << "the producer stopped running frames";
  }
  PressKey(kTestHotKey, false);
}

TEST(FramePacingTest, PeriodFollowsTheMachineRefreshRate)
{
  struct Case
  {
    const char* name;
    bool haveApi;
    double (*rate)();
    double period;
  };
  const Case cases[] = {
      {"no machine interface", false, nullptr, 1000.0 / 60.0},
      {"no refresh entry", true, nullptr, 1000.0 / 60.0},
      {"50 Hz", true, [] { return 50.0; }, 20.0},
      {"59.94 Hz", true, [] { return 59.94; }, 1000.0 / 59.94},
      {"zero", true, [] { return 0.0; }, 1000.0 / 60.0},
      {"negative", true, [] { return -60.0; }, 1000.0 / 60.0},
      {"not a number", true, [] { return std::nan(""); }, 1000.0 / 60.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SMachineApi api{};
    api.MachineApi_GetRefreshRate = c.rate;
    EXPECT_DOUBLE_EQ(Host_GetPacingPeriodMs(c.haveApi ? &api : nullptr), c.period);
  }
}

TEST_F(FrameStepTest, RunningStepsArePacedToTheRefreshPeriod)
{
  Start();
  LoadContent(0);
  Plat_SetManualClock(true, 5000.0);
  g_FrameStep.lastPresentTime = 0.0;
  Host_FrameStep(g_Host.mainWindow); // long past the deadline: no sleep
  EXPECT_DOUBLE_EQ(g_FrameStep.lastPresentTime, 5000.0);
  Plat_AdvanceManualClock(4.0);
  Host_FrameStep(g_Host.mainWindow); // sleeps the rest of the period on the manual clock
  EXPECT_DOUBLE_EQ(g_FrameStep.lastPresentTime, 5000.0 + 1000.0 / 60.0);
  EXPECT_DOUBLE_EQ(g_FrameStep.idleDeadline, 0.0);
  g_CmdLine.fullSpeed = true;
  Host_FrameStep(g_Host.mainWindow); // no pacing and no time recorded
  EXPECT_DOUBLE_EQ(Plat_GetTimeMs(), 5000.0 + 1000.0 / 60.0);
  EXPECT_DOUBLE_EQ(g_FrameStep.lastPresentTime, 5000.0 + 1000.0 / 60.0);
}

TEST_F(FrameStepTest, IdleStepLeavesTheWaitToTheMainLoop)
{
  Start();
  Plat_SetManualClock(true, 2000.0);
  g_FrameStep.lastPresentTime = 1990.0;
  Host_FrameStep(g_Host.mainWindow); // no content: nothing runs
  EXPECT_DOUBLE_EQ(Plat_GetTimeMs(), 2000.0);
  EXPECT_DOUBLE_EQ(g_FrameStep.idleDeadline, 1990.0 + 1000.0 / 60.0);
  EXPECT_TRUE(Host_IsFrameLoopIdle());
  // "-fullspeed" does not make an idle loop spin.
  g_CmdLine.fullSpeed = true;
  g_FrameStep.idleDeadline = 0.0;
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_DOUBLE_EQ(g_FrameStep.idleDeadline, 1990.0 + 1000.0 / 60.0);
}

TEST_F(FrameStepTest, MainLoopEndsWhenTheWindowCloses)
{
  Start();
  Plat_SetManualClock(true, 0.0);
  Host_RequestClose();
  EXPECT_EQ(Host_MainLoop(), 0);
  EXPECT_TRUE(g_Host.quit);
  EXPECT_EQ(g_Host.mainWindow, nullptr);
  EXPECT_EQ(Host_GetRunner(), nullptr);
}
} // namespace
