// The machine as scripts reach it: frame number, the machine plug-in's script commands, the
// pause request, the hidden-frame question and the machine lock, without a machine, through the
// runner's machine (the fake machine plug-in) and through the machine that called the script.
#include "host/script_host/tests/vm_service_fixture.h"

#include "base/utf.h"
#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/plugins/plugin_choice.h"
#include "host/plugins/plugin_loader.h"
#include "host/run/frame_state.h"
#include "host/run/frame_step.h"
#include "host/run/host_runner.h"
#include "host/content/script_state.h"
#include "host/netplay/net_context.h"
#include "host/netplay/net_input_sync.h"
#include "host/netplay/net_protocol.h"
#include "host/run/run_script_vm.h"
#include "host/script_host/script_host.h"
#include "testing/fake_machine/fake_machine.h"
#include "testing/stub_machine.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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
  // A service call made while no frame runs. The runner's thread takes the machine lock each
  // time it wakes, and a call that finds the lock taken finds no machine; holding it here (it is
  // recursive) keeps that wake from racing the call.
  int32_t CallBetweenFrames(uint32_t n, uint32_t p, uint32_t a = 0, uint32_t b = 0)
  {
    std::lock_guard lock(Host_GetRunner()->MachineLock());
    return Call(n, p, a, b);
  }
  uint64_t RunnerFrame()
  {
    CZorvaneEmuRunner* runner = Host_GetRunner();
    std::lock_guard lock(runner->MachineLock());
    return runner->GetMachine()->GetFrameNumber();
  }
  // The stress's main-thread script: `rounds` state captures (324), each inside 334 / 335 when
  // `holdMachineFirst`; how many captured a state.
  int ScriptCaptureRounds(int rounds, bool holdMachineFirst, std::atomic<int>* done = nullptr)
  {
    int captured = 0;
    for (int i = 0; i < rounds; ++i)
    {
      if (done != nullptr)
        done->store(i);
      const uint32_t cell = Cell(0);
      if (holdMachineFirst)
        Call(334, 0);
      const int32_t size = Call(324, cell);
      if (holdMachineFirst)
        Call(335, 0);
      if (size > 0 && Get(cell) != 0)
      {
        captured++;
        std::lock_guard run(m.vm.runLock);
        VM_FreeBlock(&m.vm, uint32_t(Get(cell)) - 16, ((uint32_t(size) + 15) & ~15u) + 16);
      }
      next = cell; // the cells are reused
      std::this_thread::yield();
    }
    return captured;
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
    EXPECT_EQ(CallBetweenFrames(c.service, cell, c.command, block), 0) << "the command's own result is not returned";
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
  EXPECT_EQ(CallBetweenFrames(120, frame), 0);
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

// The machine plug-in calls a script function through the state record's callback: the function
// runs in machine context with the calling machine as the instance (120 reads its frame), its
// argument is the value, and afterwards neither the flag nor a run lock level is left behind.
TEST_F(ScriptHostMachineServices, MachineScriptCallbackRunsWithTheCallingMachine)
{
  SScriptStateVm record;
  Script_FillStateRecord(record, &m.vm);
  const uint32_t frame = Cell(kUntouched);
  SVMTestCode c(m.code);
  c.HostCall(120, frame, 0, 0).Raw({0x8B, 0x44, 0x24, 0x04}).Ret(); // then mov eax, [esp+4]
  const uint32_t function = m.Place(c);
  CCountingMachine machine;
  EXPECT_EQ(record.callScript(record.vm, &machine, 41, function), 41u);
  EXPECT_EQ(Get(frame), 77u);
  EXPECT_EQ(m.vm.machineCall, 0);
  EXPECT_EQ(m.vm.runLock.HeldDepth(), 0u);
  // A plain call with the same host object is not machine context: no instance, frame 0.
  VMView_PutU64(&m.vm.cpu, frame, kUntouched);
  const uint32_t argument = 5;
  EXPECT_EQ(VM_CallFunction(&m.vm, function, &argument, 4, &machine), 5u);
  EXPECT_EQ(Get(frame), 0u);
}

TEST_F(ScriptHostMachineServices, HiddenFrameFollowsTheStateSaveMark)
{
  EXPECT_EQ(Call(280, 0), 0) << "no runner, no netplay, no mark";
  m.vm.stateSaveByte = 1;
  EXPECT_EQ(Call(280, 0), 1) << "a run-ahead state save being served";
  m.vm.stateSaveByte = 0;
  EXPECT_EQ(Call(280, 0), 0);
}

// What 280 answers from inside each machine frame of one runner step: the fake machine hands
// its audio every frame, hidden or shown, so the audio hand-off asks the VM there.
std::function<int32_t()> g_askHidden;
std::vector<int32_t> g_frameAnswers;

void AskHiddenFrame(CZorvaneMachineBase*, const int16_t*, uint32_t)
{
  g_frameAnswers.push_back(g_askHidden());
}

// A netplay host in slot 0 with one remote player, rollback on and a delay of 2 frames.
SNetSyncView RollbackHostView()
{
  SNetSyncView view;
  view.running = view.stateSync = view.rollbackAllowed = view.maskReceived = true;
  view.ownSlot = 0;
  view.inputDelay = 2;
  view.playerMask = 3;
  view.slots[0] = view.slots[1] = SNetSyncSlot{true, true, 0, true};
  return view;
}

// Player 2's input record with these buttons.
SMachineInput RemoteInput(uint32_t buttons)
{
  SMachineInput record = Net_NeutralInput();
  record.buttons = buttons;
  return record;
}

bool SyncPreFrame(CZorvaneMachineBase* machine, uint64_t)
{
  return Net_GetContext().inputSync.PreFrame(machine);
}

bool SyncPostFrame(CZorvaneMachineBase* machine, uint64_t)
{
  return Net_GetContext().inputSync.PostFrame(machine);
}

TEST_F(ScriptHostMachineRunner, HiddenFrameAnswersFromInsideRunAheadAndCatchUpFrames)
{
  LoadContent();
  CZorvaneEmuRunner* runner = Host_GetRunner();
  runner->SetMainThreadMode(true);
  {
    std::lock_guard lock(runner->MachineLock());
    runner->GetMachine()->m_pfnAudioOut = AskHiddenFrame;
  }
  g_askHidden = [this] { return Call(280, 0); };
  const auto step = [&] {
    g_frameAnswers.clear();
    runner->SetPaused(false);
    runner->RunFrame();
    runner->SetPaused(true);
    return g_frameAnswers;
  };

  struct SCase
  {
    const char* name;
    int32_t forward;
    std::vector<int32_t> answers; // one per machine frame of the step, in order
  };
  // Run-ahead: the true frame and the frames past it are hidden, the last one is shown. The first
  // step after a change is not compared: it checks the state round trip on a shown frame.
  const SCase cases[] = {
      {"no run-ahead", 0, {0}},
      {"one frame ahead", 1, {1, 0}},
      {"three frames ahead", 3, {1, 1, 1, 0}},
      {"back to none", 0, {0}},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    runner->SetRunForwardFrames(c.forward);
    step();
    EXPECT_EQ(step(), c.answers);
    EXPECT_FALSE(runner->IsHiddenFrame()) << "the flag is down once the step ends";
    EXPECT_EQ(Call(280, 0), 0) << "asked between steps";
  }

  // A netplay host with rollback whose remote player's inputs came late: the step re-runs the
  // frames after the rollback target (hidden) and then runs the live frame (shown).
  CNetInputSync& sync = Net_GetContext().inputSync;
  sync.SetView(RollbackHostView());
  runner->SetFrameHooks(SyncPreFrame, SyncPostFrame);
  const SMachineInput local = Net_NeutralInput();
  for (int i = 0; i < 20; ++i)
  {
    sync.SetRunnerInputs(&local, 1);
    sync.PushRemoteInput(SNetPlayerInput{RunnerFrame(), 1, RemoteInput(0x9)});
    ASSERT_EQ(step(), std::vector<int32_t>{0}) << "in step, nothing to re-run";
  }
  const uint64_t frame = RunnerFrame();
  for (uint64_t f = frame - 3; f <= frame; ++f)
    sync.PushRemoteInput(SNetPlayerInput{f, 1, RemoteInput(0x2)});
  sync.SetRunnerInputs(&local, 1);
  // Back to the last frame with the right input, frame - 3: that frame and the two after it run
  // again, then the live frame.
  EXPECT_EQ(step(), (std::vector<int32_t>{1, 1, 1, 0}));
  EXPECT_EQ(RunnerFrame(), frame + 1);
  EXPECT_FALSE(sync.CatchingUp());
  EXPECT_EQ(Call(280, 0), 0);

  runner->SetFrameHooks(nullptr, nullptr);
  sync.SetView(SNetSyncView{});
  sync.ClearInputQueues();
  step(); // sizes the ring back to nothing
  g_askHidden = nullptr;
}

TEST_F(ScriptHostMachineServices, MachineLockWithoutARunnerDoesNothing)
{
  EXPECT_EQ(Call(334, 0), 0);
  EXPECT_EQ(m.vm.machineHoldDepth.load(), 0u);
  EXPECT_EQ(Call(335, 0), 0);
}

// True when a thread other than the caller gets the runner's machine lock within `waitMs` (a
// running frame of the producer may hold it for a moment).
bool OtherThreadGetsMachineLock(double waitMs = 2000.0)
{
  bool got = false;
  std::thread other([&] {
    CRankedRecursiveMutex& lock = Host_GetRunner()->MachineLock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(waitMs);
    while (!(got = lock.try_lock()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (got)
      lock.unlock();
  });
  other.join();
  return got;
}

TEST_F(ScriptHostMachineRunner, MachineLockIsHeldUntilEveryLevelIsGivenBack)
{
  EXPECT_EQ(Call(334, 0), 0);
  EXPECT_EQ(Call(334, 0), 0);
  EXPECT_FALSE(OtherThreadGetsMachineLock(50.0));
  EXPECT_EQ(Call(335, 0), 0);
  EXPECT_FALSE(OtherThreadGetsMachineLock(50.0)) << "one level is still held";
  EXPECT_EQ(Call(335, 0), 0);
  EXPECT_TRUE(OtherThreadGetsMachineLock());

  // A 335 without a 334 gives back nothing, not even a level the thread holds for itself (as a
  // frame does around the scripts it runs).
  {
    std::lock_guard own(Host_GetRunner()->MachineLock());
    EXPECT_EQ(Call(335, 0), 0);
    EXPECT_FALSE(OtherThreadGetsMachineLock(50.0));
  }
  EXPECT_TRUE(OtherThreadGetsMachineLock());

  // Only the thread that took the levels gives them back.
  EXPECT_EQ(Call(334, 0), 0);
  std::thread([&] { Call(335, 0); }).join();
  EXPECT_EQ(m.vm.machineHoldDepth.load(), 1u);
  EXPECT_EQ(Call(335, 0), 0);
  EXPECT_TRUE(OtherThreadGetsMachineLock());
}

// Inside the netplay events the script runs under netplay's peer lock: 334 takes no level there,
// and the 335 that follows gives back nothing.
TEST_F(ScriptHostMachineRunner, MachineLockIsRefusedInsideTheNetplayEvents)
{
  for (const uint32_t event : {uint32_t(kVMEvent_NetUpdate), uint32_t(kVMEvent_NetScriptData)})
  {
    SCOPED_TRACE(event);
    m.vm.currentEvent = event;
    EXPECT_EQ(Call(334, 0), 0);
    EXPECT_EQ(m.vm.machineHoldDepth.load(), 0u);
    EXPECT_TRUE(OtherThreadGetsMachineLock());
    EXPECT_EQ(Call(335, 0), 0);
  }
  // Other events take it as usual.
  m.vm.currentEvent = kVMEvent_FrameBegin;
  EXPECT_EQ(Call(334, 0), 0);
  EXPECT_FALSE(OtherThreadGetsMachineLock(50.0));
  EXPECT_EQ(Call(335, 0), 0);
  m.vm.currentEvent = 0;
  EXPECT_TRUE(OtherThreadGetsMachineLock());
}

// The frame's order: the machine lock, then the VM's locks. A script that holds the run lock
// and asks for the machine lock while such a frame waits for the run lock must not deadlock.
TEST_F(ScriptHostMachineRunner, MachineLockWaitsOutsideTheVmLocks)
{
  std::atomic<bool> frameHoldsMachine{false};
  std::atomic<bool> frameRanEvent{false};
  std::thread frame([&] {
    std::lock_guard machine(Host_GetRunner()->MachineLock());
    frameHoldsMachine.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard run(m.vm.runLock);
    std::lock_guard event(m.vm.eventLock);
    frameRanEvent.store(true);
  });
  while (!frameHoldsMachine.load())
    std::this_thread::yield();
  {
    std::lock_guard run(m.vm.runLock);
    std::lock_guard event(m.vm.eventLock);
    EXPECT_EQ(Call(334, 0), 0);
    EXPECT_TRUE(frameRanEvent.load()) << "the frame finished while the script waited";
    EXPECT_EQ(m.vm.runLock.HeldDepth(), 1u) << "the script's run lock level is back";
    EXPECT_EQ(m.vm.eventLock.HeldDepth(), 1u);
  }
  frame.join();
  EXPECT_EQ(Call(335, 0), 0);
  EXPECT_TRUE(OtherThreadGetsMachineLock());
}

TEST_F(ScriptHostMachineRunner, ForgottenMachineLockLevelsAreGivenBack)
{
  // At the VM's reset, on the thread that took them.
  EXPECT_EQ(Call(334, 0), 0);
  EXPECT_EQ(Call(334, 0), 0);
  VMHost_ReleaseMachineHolds(&m.vm, "reset");
  EXPECT_TRUE(OtherThreadGetsMachineLock());
  ASSERT_FALSE(s_log.empty());
  EXPECT_NE(s_log.back().find("machine lock held (2 level(s)); given back at the reset"), std::string::npos)
      << s_log.back();

  // At the end of the frame whose script took a level: the run record's step end.
  SRunScriptVm record;
  Script_FillRunRecord(record, &m.vm);
  Run_SetScriptVm(&record);
  LoadContent();
  CZorvaneEmuRunner* runner = Host_GetRunner();
  std::thread emulation([&] {
    std::lock_guard machine(runner->MachineLock());
    Call(334, 0);
    runner->SetPaused(false);
    runner->RunFrame();
    runner->SetPaused(true);
  });
  emulation.join();
  EXPECT_EQ(m.vm.machineHoldDepth.load(), 0u);
  EXPECT_TRUE(OtherThreadGetsMachineLock());
  EXPECT_NE(s_log.back().find("given back at the frame end"), std::string::npos) << s_log.back();

  // Before the runner stops: a level left on the main thread would keep its producer waiting.
  EXPECT_EQ(Call(334, 0), 0);
  Host_CreateRunner(); // stops and replaces the runner
  Run_SetScriptVm(nullptr);
  EXPECT_EQ(m.vm.machineHoldDepth.load(), 0u);
  EXPECT_NE(s_log.back().find("given back at the runner's stop"), std::string::npos) << s_log.back();
  EXPECT_TRUE(OtherThreadGetsMachineLock());

  // Levels on a runner that was replaced are dropped, never released on the new one (which may
  // live at the old one's address).
  EXPECT_EQ(Call(334, 0), 0);
  m.vm.machineHoldLock->unlock();
  Host_CreateRunner();
  s_log.clear();
  EXPECT_EQ(Call(335, 0), 0);
  EXPECT_EQ(m.vm.machineHoldDepth.load(), 0u);
  ASSERT_FALSE(s_log.empty());
  EXPECT_NE(s_log.back().find("runner that is gone"), std::string::npos);
}

// The emulation thread raises event 3 under the machine lock every frame while a main-thread
// script loops on capturing a state: once with the machine lock taken first (334, 324, 335), and
// once with 324 alone, which takes the machine lock itself while the frame waits at event 3 for
// the VM's locks. Any reversed lock order hangs here (and shows under the thread checker).
// ZORV_MACHINE_LOCK_ROUNDS sets the rounds per case (10000 for the thread-checker run).
TEST_F(ScriptHostMachineRunner, MachineLockStressWithFramesRaisingEvents)
{
  const char* env = std::getenv("ZORV_MACHINE_LOCK_ROUNDS");
  const int rounds = env != nullptr ? std::atoi(env) : 300;
  LoadContent();
  CZorvaneEmuRunner* runner = Host_GetRunner();
  runner->SetPaused(false);
  m.vm.eventMask.fetch_or(uint64_t(1) << 3);
  struct Case
  {
    const char* what;
    bool holdMachineFirst;
  };
  const Case cases[] = {{"334, 324, 335", true}, {"324 alone", false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> frames{0};
    std::thread emulation([&] {
      while (!stop.load())
      {
        std::lock_guard machine(runner->MachineLock());
        runner->RunFrame();
        VM_DispatchEvent(&m.vm, 3, runner->GetMachine(), 0, 0);
        frames.fetch_add(1);
      }
    });
    while (frames.load() == 0)
      std::this_thread::yield();
    const int captured = ScriptCaptureRounds(rounds, c.holdMachineFirst);
    stop.store(true);
    emulation.join();
    EXPECT_EQ(captured, rounds) << "every round captured a state";
    EXPECT_GT(frames.load(), 0u);
    EXPECT_EQ(m.vm.machineHoldDepth.load(), 0u);
    EXPECT_TRUE(OtherThreadGetsMachineLock());
    RecordProperty(std::string(c.holdMachineFirst ? "frames_with_334" : "frames_324_alone"), int(frames.load()));
  }
  runner->SetPaused(true);
  RecordProperty("rounds", rounds);
}

// The stress's frames as the program runs them: through the runner's frame hooks, event 3 before
// each machine pass. Run-ahead hides frames inside one pass; catch-up re-runs passes after a
// rollback, each with its own event 3.
CZorvaneVM* g_stressVm = nullptr;
std::vector<uint64_t> g_stressEvents; // the machine frame each event 3 saw, in order
bool g_stressSync = false;

bool StressPreFrame(CZorvaneMachineBase* machine, uint64_t)
{
  if (g_stressSync && !Net_GetContext().inputSync.PreFrame(machine))
    return false;
  g_stressEvents.push_back(machine->GetFrameNumber());
  VM_DispatchEvent(g_stressVm, 3, machine, 0, 0);
  return true;
}

bool StressPostFrame(CZorvaneMachineBase* machine, uint64_t)
{
  return !g_stressSync || Net_GetContext().inputSync.PostFrame(machine);
}

// Player 2's final input for a frame; in the catch-up runs every eighth frame's first arrives
// wrong and is corrected three frames later, which rolls the machine back.
uint32_t RemoteButtons(uint64_t frame)
{
  return frame % 8 == 0 ? 0x2 : 0x9;
}

// The same script loops as the stress above, with the frames run ahead (2) or caught up after
// rollbacks. Nothing deadlocks; every event 3 sees the frame after the one before it, or, at a
// rollback, an earlier frame from which the re-run climbs past the frame it left; the machine
// ends where a plain run of as many frames with the same inputs ends, to the checksum.
TEST_F(ScriptHostMachineRunner, MachineLockStressWithRunAheadAndCatchUpFrames)
{
  const char* env = std::getenv("ZORV_MACHINE_LOCK_ROUNDS");
  const int rounds = env != nullptr ? std::atoi(env) : 300;
  CZorvaneEmuRunner* runner = Host_GetRunner();
  runner->SetMainThreadMode(true);
  m.vm.eventMask.fetch_or(uint64_t(1) << 3);
  g_stressVm = &m.vm;
  CNetInputSync& sync = Net_GetContext().inputSync;
  const SNetSyncView view = RollbackHostView();
  const SMachineInput local = Net_NeutralInput();
  // One step under the machine lock: the catch-up runs hand over this frame's inputs (and a late
  // correction) first.
  const auto step = [&](bool late) {
    std::lock_guard machine(runner->MachineLock());
    if (g_stressSync)
    {
      const uint64_t frame = runner->GetMachine()->GetFrameNumber();
      sync.SetRunnerInputs(&local, 1);
      sync.PushRemoteInput(SNetPlayerInput{frame, 1, RemoteInput(late && frame % 8 == 0 ? 0x9 : RemoteButtons(frame))});
      if (late && frame >= 3 && (frame - 3) % 8 == 0)
        sync.PushRemoteInput(SNetPlayerInput{frame - 3, 1, RemoteInput(RemoteButtons(frame - 3))});
    }
    runner->RunFrame();
  };
  const auto checksum = [&] {
    std::lock_guard machine(runner->MachineLock());
    return std::make_pair(runner->GetMachine()->GetFrameNumber(), runner->GetMachine()->GetStateChecksum());
  };

  struct SCase
  {
    const char* what;
    int32_t forward;
    bool catchUp;
    bool holdMachineFirst;
  };
  const SCase cases[] = {
      {"run-ahead 2, 334, 324, 335", 2, false, true},
      {"run-ahead 2, 324 alone", 2, false, false},
      {"catch-up, 334, 324, 335", 0, true, true},
      {"catch-up, 324 alone", 0, true, false},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    LoadContent();
    g_stressSync = c.catchUp;
    if (c.catchUp)
      sync.SetView(view);
    g_stressEvents.clear();
    runner->SetRunForwardFrames(c.forward);
    runner->SetFrameHooks(StressPreFrame, StressPostFrame);
    runner->SetPaused(false);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> steps{0};
    std::atomic<int> roundsDone{0};
    // The frames keep pace with the script's rounds (a few steps ahead at most), so the plain run
    // that checks them stays as long as the rounds, also under the thread checker.
    std::thread emulation([&] {
      while (!stop.load())
      {
        if (steps.load() > uint64_t(roundsDone.load()) + 8)
        {
          std::this_thread::yield();
          continue;
        }
        step(true);
        steps.fetch_add(1);
      }
    });
    while (steps.load() == 0)
      std::this_thread::yield();
    const int captured = ScriptCaptureRounds(rounds, c.holdMachineFirst, &roundsDone);
    stop.store(true);
    emulation.join();
    // A catch-up run ends once the last wrong input has had its correction: the step from a
    // frame 3 past a multiple of 8 corrects it, and the frames after it got theirs on time.
    while (c.catchUp && checksum().first % 8 != 4)
    {
      step(true);
      steps.fetch_add(1);
    }
    EXPECT_EQ(captured, rounds) << "every round captured a state";
    EXPECT_EQ(m.vm.machineHoldDepth.load(), 0u);
    EXPECT_TRUE(OtherThreadGetsMachineLock());
    const auto [frames, sum] = checksum();
    EXPECT_EQ(frames, steps.load()) << "one machine frame per step: hidden and re-run frames leave no trace";

    const std::vector<uint64_t> events = g_stressEvents;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), 0u);
    int rollbacks = 0;
    uint64_t left = 0; // the frame a rollback left, which its re-run must pass
    for (size_t i = 1; i < events.size(); ++i)
    {
      if (events[i] == events[i - 1] + 1)
        continue;
      ASSERT_LE(events[i], events[i - 1]) << "event " << i << " skipped frames";
      ASSERT_GE(events[i] + 16, events[i - 1]) << "a rollback beyond the ring";
      ASSERT_GT(events[i - 1], left) << "a rollback before the re-run passed the frame the last one left";
      left = events[i - 1];
      ++rollbacks;
    }
    EXPECT_EQ(events.back() + 1, frames);
    if (c.catchUp)
      EXPECT_GT(rollbacks, 0);
    else
      EXPECT_EQ(rollbacks, 0);

    // The plain run: the same frames, every input on time, no run-ahead, no script.
    runner->SetFrameHooks(nullptr, nullptr);
    runner->SetRunForwardFrames(0);
    if (c.catchUp)
    {
      sync.SetView(SNetSyncView{});
      sync.ClearInputQueues();
      step(false); // sizes the ring back to nothing
    }
    LoadContent();
    if (c.catchUp)
    {
      sync.SetView(view);
      runner->SetFrameHooks(StressPreFrame, StressPostFrame);
    }
    m.vm.eventMask.fetch_and(~(uint64_t(1) << 3));
    runner->SetPaused(false);
    for (uint64_t f = 0; f < frames; ++f)
      step(false);
    EXPECT_EQ(checksum(), std::make_pair(frames, sum)) << "the plain run ends elsewhere";
    m.vm.eventMask.fetch_or(uint64_t(1) << 3);
    runner->SetFrameHooks(nullptr, nullptr);
    if (c.catchUp)
    {
      sync.SetView(SNetSyncView{});
      sync.ClearInputQueues();
      step(false);
    }
    g_stressSync = false;
    runner->SetPaused(true);
    RecordProperty(std::string("frames, ") + c.what, int(frames));
  }
  g_stressVm = nullptr;
  RecordProperty("rounds", rounds);
}

} // namespace
