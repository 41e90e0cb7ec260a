// The machine as scripts reach it: frame number, the machine plug-in's script commands and the
// pause request, without a machine, through the runner's machine (the fake machine plug-in) and
// through the machine that called the script.
#include "host/script_host/tests/vm_service_fixture.h"

#include "base/utf.h"
#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/plugins/plugin_choice.h"
#include "host/plugins/plugin_loader.h"
#include "host/run/frame_state.h"
#include "host/run/frame_step.h"
#include "host/run/host_runner.h"
#include "testing/fake_machine/fake_machine.h"
#include "testing/stub_machine.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace
{

using ScriptHostMachineServices = CVMServiceTest;

constexpr uint64_t kUntouched = 0xA5A5A5A5A5A5A5A5ull;

class CCountingMachine : public CStubMachine
{
public:
  uint64_t GetFrameNumber() override { return 77; }
};

// The fake machine plug-in behind the program's runner, with content loaded and paused.
class ScriptHostMachineRunner : public CVMServiceTest
{
protected:
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    m_config = std::filesystem::temp_directory_path() / ("zorv_vm_machine_" + std::to_string(getpid()) + ".zorvcfg");
    std::ofstream(m_config) << R"({"ZorvaneConfig": {"MachinePlugin": ")" << kFakeMachinePluginName << R"("}})";
    Config_LoadFile(Utf_ToUtf16(m_config.string()), false);
    Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>());
    m_api = Host_GetMachineApi();
    ASSERT_NE(m_api, nullptr);
    ASSERT_TRUE(m_api->MachineApi_GlobalInit());
    Host_CreateRunner();
    ASSERT_NE(Host_GetRunner(), nullptr);
    g_FrameStep.scriptPauseRequest.store(-1);
  }
  void TearDown() override
  {
    Host_DestroyRunner();
    if (m_api != nullptr)
      m_api->MachineApi_GlobalShutdown();
    Plugin_SetLoader(nullptr);
    Plugin_ResetMachineChoice();
    Config_Release();
    Config_GetDefaultSettings(g_Settings);
    std::filesystem::remove(m_config);
    g_FrameStep.scriptPauseRequest.store(-1);
    CVMServiceTest::TearDown();
  }
  void LoadContent()
  {
    static const uint8_t cart[] = {'c', 'a', 'r', 't'};
    CZorvaneEmuRunner* runner = Host_GetRunner();
    ASSERT_TRUE(runner->LoadContent(cart, sizeof(cart), nullptr, nullptr));
    runner->SetPaused(true);
    ASSERT_TRUE(runner->HasContent());
  }
  uint64_t RunnerFrame()
  {
    CZorvaneEmuRunner* runner = Host_GetRunner();
    std::lock_guard lock(runner->MachineLock());
    return runner->GetMachine()->GetFrameNumber();
  }

  std::filesystem::path m_config;
  const SMachineApi* m_api = nullptr;
};

TEST_F(ScriptHostMachineServices, WithoutAMachineNothingIsCalledAndCellsHoldZero)
{
  const uint32_t frame = Cell(kUntouched);
  EXPECT_EQ(Call(120, frame), 0);
  EXPECT_EQ(Get(frame), 0u);
  const uint32_t cell = Cell(kUntouched);
  const uint32_t block = Cell(kUntouched);
  EXPECT_EQ(Call(266, cell, 5, block), 0);
  EXPECT_EQ(uint32_t(Get(cell)), 0u) << "266 without an instance writes 0";
  EXPECT_EQ(Get(cell) >> 32, kUntouched >> 32) << "only the i32 cell";
  EXPECT_EQ(Call(265, 0, 5, block), 0);
  EXPECT_EQ(Get(block), kUntouched);
  EXPECT_EQ(Call(266, 0, 5, block), 0) << "no cell given";
  EXPECT_EQ(Call(120, 0), 0);
}

TEST_F(ScriptHostMachineServices, TheCallingMachineIsTheInstance)
{
  CCountingMachine machine;
  m.vm.machineCall = 1;
  m.vm.hostObject = &machine;
  const uint32_t frame = Cell(kUntouched);
  EXPECT_EQ(Call(120, frame), 0);
  EXPECT_EQ(Get(frame), 77u);
  const uint32_t cell = Cell(kUntouched);
  EXPECT_EQ(Call(266, cell, 5, Cell(kUntouched)), 0);
  EXPECT_EQ(Get(cell), kUntouched) << "an instance exists: the cell stays";
  m.vm.machineCall = 0;
  m.vm.hostObject = nullptr;
}

TEST_F(ScriptHostMachineRunner, CommandsReachThePluginWithTheirBlock)
{
  LoadContent();
  struct Case
  {
    const char* what;
    uint32_t service;
    uint32_t command;
    uint64_t mark; // what the block holds afterwards
  };
  const Case cases[] = {
      {"plug-in command", 265, 9, 10},
      {"instance command", 266, 9, 11},
      {"instance command 0", 266, 0, 2},
      {"plug-in command 75", 265, 75, 76},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const uint32_t cell = Cell(kUntouched);
    const uint32_t block = Cell(0);
    EXPECT_EQ(Call(c.service, cell, c.command, block), 0) << "the command's own result is not returned";
    EXPECT_EQ(Get(block), c.mark);
    EXPECT_EQ(Get(cell), kUntouched);
  }
  // A block outside VM memory is never handed over.
  for (uint32_t service : {265u, 266u})
    EXPECT_EQ(Call(service, 0, 1, m.vm.cpu.memSize), 0);
  EXPECT_EQ(Call(265, 0, 1, 0xFFFFFFFFu), 0);
}

TEST_F(ScriptHostMachineRunner, FrameNumberIsTheRunnersMachine)
{
  const uint32_t frame = Cell(kUntouched);
  EXPECT_EQ(Call(120, frame), 0);
  EXPECT_EQ(Get(frame), 0u) << "a machine without content";
  LoadContent();
  Host_GetRunner()->SetPaused(false);
  Host_GetRunner()->RunFrame();
  Host_GetRunner()->SetPaused(true);
  const uint64_t want = RunnerFrame();
  ASSERT_GT(want, 0u);
  EXPECT_EQ(Call(120, frame), 0);
  EXPECT_EQ(Get(frame), want);
}

TEST_F(ScriptHostMachineRunner, PauseRequestsApplyOnlyWithContent)
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  // Asked while nothing is loaded: the step drops it, and later content does not pause.
  EXPECT_EQ(Call(143, 0, 1), 0);
  FrameStep_ApplyScriptPause(runner);
  EXPECT_EQ(g_FrameStep.scriptPauseRequest.load(), -1);
  LoadContent();
  runner->SetPaused(false);
  FrameStep_ApplyScriptPause(runner);
  EXPECT_FALSE(runner->IsPaused());

  struct Case
  {
    int32_t a;
    bool paused;
  };
  const Case cases[] = {{1, true}, {0, false}, {-7, true}, {0, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(Call(143, 0, uint32_t(c.a)), 0);
    EXPECT_EQ(runner->IsPaused(), !c.paused) << "only stored until the step";
    FrameStep_ApplyScriptPause(runner);
    EXPECT_EQ(runner->IsPaused(), c.paused);
  }
  // The last request wins; a step without a request leaves the state.
  Call(143, 0, 1);
  Call(143, 0, 0);
  FrameStep_ApplyScriptPause(runner);
  EXPECT_FALSE(runner->IsPaused());
  runner->SetPaused(true);
  FrameStep_ApplyScriptPause(runner);
  EXPECT_TRUE(runner->IsPaused());
}

} // namespace
