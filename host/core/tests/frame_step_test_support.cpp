// The frame-step tests' fixture.
#include "host/core/tests/frame_step_test_support.h"

#include "base/utf.h"
#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/core/command_line.h"
#include "host/core/frame_state.h"
#include "host/core/host_runner.h"
#include "host/core/plugin_choice.h"
#include "host/core/startup.h"
#include "host/core/window_shell.h"
#include "platform/test_support.h"
#include "platform/window.h"
#include "testing/fake_input/fake_input.h"

#include <mutex>

namespace
{
// RecordStep is a free function with no fixture to reach, so the trace lives at file scope and has
// to be cleared for each test.
std::vector<std::string> s_trace;

void RecordStep(const char* step)
{
  s_trace.push_back(step);
}

// The frame step's own state back to a fresh program's.
void ResetFrameStepState()
{
  g_FrameStep.restartRequest = 0;
  g_FrameStep.fullScreenToggleRequest = false;
  g_FrameStep.reloadRequest = false;
  g_FrameStep.hotKeyBits = 0;
  g_FrameStep.previousHotKeyBits = 0;
  g_FrameStep.enterWasDown = false;
  g_FrameStep.menuPaused = false;
  g_FrameStep.audioStopped = false;
  g_FrameStep.lastPresentTime = 0.0;
  g_FrameStep.idleDeadline = 0.0;
  g_FrameStep.firstScreenContent = false;
  g_Host.quit = false;
  g_Host.menuOpen = false;
  g_PluginReloadLevel = 0;
  // Content requests are queued outside g_FrameStep. One left over would otherwise be carried out
  // by the next host's frame steps.
  Host_CancelContentRequests();
}
} // namespace

void CFrameStepTest::SetUp()
{
  CStartupTest::SetUp();
  s_trace.clear();
  Host_SetTraceSink(RecordStep);
}

// The window goes before the state is reset, so whatever its destruction changes in g_Host or
// g_FrameStep is overwritten too.
void CFrameStepTest::TearDown()
{
  Plat_SetManualClock(false);
  Stop();
  ResetFrameStepState();
  CStartupTest::TearDown();
}

// May be called more than once in a test: it stops the running host and starts from default state.
// The ASSERT checks return only from this function, so a test should wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void CFrameStepTest::Start(const std::string& extra, std::vector<std::u16string> args)
{
  Stop();
  ResetFrameStepState();
  Host_ResetCommandLine();
  Config_GetDefaultSettings(g_Settings);
  // The separator is added only with extra settings, so an empty `extra` leaves no dangling comma
  // in the config body.
  std::string body = std::string(kFakePluginsConfig) + (extra.empty() ? "" : ", " + extra);
  // The empty first element fills the content's place. Without it the parser would take
  // `-cfgpathabs` for the content and never read the test's config.
  std::vector<std::u16string> argv = {u"", u"-cfgpathabs", Utf_ToUtf16(WriteConfig(body)), u"-bginput"};
  argv.insert(argv.end(), args.begin(), args.end());
  Host_SetArgumentVector(argv);
  ASSERT_TRUE(Host_CreateMainWindow());
  ASSERT_NE(Host_GetRunner(), nullptr);
  const SZorvanePluginRecord* input = Plugin_GetRecord(kPluginTypeInput);
  ASSERT_NE(input, nullptr);
  // Fetched anew at each start, because it comes from the input plug-in's current record.
  m_input = static_cast<const SFakeInputControl*>(input->Plugin_GetExtensionAPI(kFakeInputControlName, nullptr));
  ASSERT_NE(m_input, nullptr);
}

void CFrameStepTest::Stop()
{
  // The program may already have destroyed its window, hence the Plat_IsWindow test. The pointer
  // is cleared either way, so a second Stop does nothing.
  if (g_Host.mainWindow != nullptr && Plat_IsWindow(g_Host.mainWindow))
    Plat_DestroyWindow(g_Host.mainWindow);
  g_Host.mainWindow = nullptr;
}

void CFrameStepTest::LoadContent(int32_t runAhead)
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  ASSERT_NE(runner, nullptr);
  ASSERT_TRUE(runner->LoadContent(nullptr, 0, nullptr, u"game.fake"));
  runner->ApplyRunAheadSetting(runAhead);
  // As mounting content does, the (stand-in) menu opened at start-up closes.
  g_Host.menuOpen = false;
}

// Call after Start, since the runner itself is not checked. The lock spans both the null test and
// the read, so the machine cannot change between them. 0 also stands for "no machine".
uint64_t CFrameStepTest::FrameNumber()
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  std::lock_guard lock(runner->MachineLock());
  return runner->GetMachine() != nullptr ? runner->GetMachine()->GetFrameNumber() : 0;
}

void CFrameStepTest::BindKey(int32_t row, uint8_t virtualKey)
{
  // Held over the whole edit, so other holders of the lock see the defaults, the added pair and
  // the lookup only as a finished set.
  std::lock_guard lock(Host_GetDeviceLock());
  SDeviceBindTable& table = g_BindTables[0];
  // Fresh defaults each time: the tables outlive a host started again in the same test.
  Bind_BuildAllDefaultBindings(Plugin_GetRecord(kPluginTypeInput));
  SInputBinding key = Bind_Unset();
  key.isKey = 1;
  key.code = virtualKey;
  key.value = 0.0f;
  table.inputs[size_t(row)].pairs.push_back({key, {}, Bind_Unset()});
  // The lookup is built from the pairs, so it has to be rebuilt after the push or the new key is
  // missing from it.
  Bind_RebuildLookup(table);
}

void CFrameStepTest::PressKey(uint8_t virtualKey, bool down) const
{
  m_input->SetKey(virtualKey, down);
}

const std::vector<std::string>& CFrameStepTest::Trace()
{
  return s_trace;
}

void CFrameStepTest::ClearTrace()
{
  s_trace.clear();
}
