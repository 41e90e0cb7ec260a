// The frame-step tests' fixture.
#include "host/run/tests/frame_step_test_support.h"

#include "base/utf.h"
#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/core/command_line.h"
#include "host/run/frame_step.h"
#include "host/run/host_runner.h"
#include "host/plugins/plugin_choice.h"
#include "host/core/startup.h"
#include "host/shell/window_shell.h"
#include "platform/test_support.h"
#include "platform/window.h"

#include <mutex>

namespace
{
std::vector<std::string> s_trace;

void RecordStep(const char* step)
{
  s_trace.push_back(step);
}
} // namespace

void CFrameStepTest::SetUp()
{
  CFrameTest::SetUp();
  s_trace.clear();
  Host_SetTraceSink(RecordStep);
}

void CFrameStepTest::TearDown()
{
  Plat_SetManualClock(false);
  Stop();
  CFrameTest::TearDown();
}

void CFrameStepTest::Start(const std::string& extra, std::vector<std::u16string> args, const std::u16string& content)
{
  // A second start in one test begins as a fresh program would.
  Stop();
  ResetFrameState();
  Host_ResetCommandLine();
  Config_GetDefaultSettings(g_Settings);
  args.insert(args.begin(), u"-bginput");
  CFrameTest::Start(extra, args, content);
  ASSERT_NE(Host_GetRunner(), nullptr);
}

std::u16string CFrameStepTest::PutImage(const std::string& name) const
{
  m_dir->Write(name, "machine image " + name);
  return Utf_ToUtf16((m_dir->Path() / name).string());
}

void CFrameStepTest::Stop()
{
  if (g_Host.mainWindow != nullptr && Plat_IsWindow(g_Host.mainWindow))
    Plat_DestroyWindow(g_Host.mainWindow);
  g_Host.mainWindow = nullptr;
}

void CFrameStepTest::LoadContent(int32_t runAhead)
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  ASSERT_NE(runner, nullptr);
  // The mode first, as booting content does: otherwise the producer thread, not yet told that
  // frames run on the main thread, can queue a frame of the new content before the switch.
  runner->ApplyRunAheadSetting(runAhead);
  ASSERT_TRUE(runner->LoadContent(nullptr, 0, nullptr, u"game.fake"));
  // As mounting content does, the (stand-in) menu opened at start-up closes.
  Test_SetMenuShown(false);
}

uint64_t CFrameStepTest::MountAndRun(int steps)
{
  Host_FrameStep(g_Host.mainWindow);
  EXPECT_TRUE(Host_HasContent());
  for (int i = 0; i < steps; ++i)
    Host_FrameStep(g_Host.mainWindow);
  return FrameNumber();
}

uint64_t CFrameStepTest::FrameNumber()
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  std::lock_guard lock(runner->MachineLock());
  return runner->GetMachine() != nullptr ? runner->GetMachine()->GetFrameNumber() : 0;
}

void CFrameStepTest::BindKey(int32_t row, uint8_t virtualKey)
{
  std::lock_guard lock(Host_GetDeviceLock());
  SDeviceBindTable& table = g_BindTables[0];
  // Fresh defaults each time: the tables outlive a host started again in the same test.
  Bind_BuildAllDefaultBindings(Plugin_GetRecord(kPluginTypeInput));
  SInputBinding key = Bind_Unset();
  key.isKey = 1;
  key.code = virtualKey;
  key.value = 0.0f;
  table.inputs[size_t(row)].pairs.push_back({key, {}, Bind_Unset()});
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
