// The emulation runner against the fake machine plug-in: run-ahead, the frame queue, pausing,
// hooks, content and state loading, the producer thread and the lock order under stress.
#include "host/run/emu_runner.h"
#include "host/run/netplay_hooks.h"

#include "host/content/content_capture.h"
#include "host/frontend/frontend.h"

#include "host/plugins/host_api.h"
#include "base/log.h"
#include "platform/event.h"
#include "plugin_api/plugin_api.h"
#include "testing/fake_machine/fake_machine.h"
#include "testing/plugin_loading/test_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
struct SMachineView
{
  uint64_t counter = 0;
  uint64_t frameNumber = 0;
};

class EmuRunnerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_plugin = TestPlugin_Load(kFakeMachinePluginName, Host_GetHostApi());
    ASSERT_TRUE(m_plugin->IsLoaded()) << m_plugin->error;
    m_api = m_plugin->record.MachinePlugin_GetMachineAPI();
    ASSERT_NE(m_api, nullptr);
    ASSERT_TRUE(m_api->MachineApi_GlobalInit());
  }
  void TearDown() override
  {
    m_runner.reset();
    if (m_api != nullptr)
      m_api->MachineApi_GlobalShutdown();
  }

  /// A runner in main-thread mode (the producer stays idle) with content loaded.
  CZorvaneEmuRunner& MainThreadRunner()
  {
    m_runner = std::make_unique<CZorvaneEmuRunner>(m_api, 2, 8.0);
    m_runner->SetMainThreadMode(true);
    EXPECT_TRUE(m_runner->LoadContent(nullptr, 0, nullptr, u"game.fake"));
    return *m_runner;
  }

  /// The machine's counter and frame number, read through a state save.
  SMachineView View()
  {
    std::vector<uint8_t> bytes(kFakeMachineMaxStateSize);
    SMachineStateBuffer buffer{bytes.data(), uint32_t(bytes.size()), 0, 0};
    m_runner->SaveState(&buffer, false);
    SMachineView view;
    std::memcpy(&view.counter, bytes.data() + 4, 8);
    std::memcpy(&view.frameNumber, bytes.data() + 12, 8);
    return view;
  }

  std::unique_ptr<STestPlugin> m_plugin;
  const SMachineApi* m_api = nullptr;
  std::unique_ptr<CZorvaneEmuRunner> m_runner;
};

TEST_F(EmuRunnerTest, RunAheadRunsHiddenFramesShowsTheLastAndKeepsTheTrueFrame)
{
  for (int32_t forward = 0; forward <= 3; forward++)
  {
    SCOPED_TRACE(forward);
    CZorvaneEmuRunner& runner = MainThreadRunner();
    runner.SetRunForwardFrames(forward);
    for (uint64_t step = 1; step <= 2; step++)
    {
      runner.RunFrame();
      SEmuFrameOutput frame;
      ASSERT_TRUE(runner.TakeFrame(frame));
      // The shown frame is `forward` frames ahead of the true one; its picture and audio leave.
      const uint64_t shownCounter = step + uint64_t(forward);
      EXPECT_EQ(frame.frameNumber, step - 1);
      ASSERT_NE(frame.picture, nullptr);
      EXPECT_EQ(frame.picture[0], shownCounter);
      EXPECT_EQ(frame.width, kFakeMachineWidth);
      EXPECT_EQ(frame.audioRate, kFakeMachineSampleRate);
      ASSERT_EQ(frame.audioCount, kFakeMachineAudioValues);
      EXPECT_EQ(frame.audioSamples[0], int16_t(shownCounter));
      // What stays is the state after the true frame.
      EXPECT_EQ(View().counter, step);
      EXPECT_EQ(View().frameNumber, step);
    }
  }
}

bool g_catchingUp = false;

TEST_F(EmuRunnerTest, NetplayCatchUpFramesAreNeitherShownNorHeard)
{
  g_RunNetplayHooks.catchingUp = [] { return g_catchingUp; };
  CZorvaneEmuRunner& runner = MainThreadRunner();
  for (const bool catchingUp : {true, false})
  {
    SCOPED_TRACE(catchingUp);
    g_catchingUp = catchingUp;
    runner.RunFrame();
    SEmuFrameOutput frame;
    ASSERT_TRUE(runner.TakeFrame(frame));
    if (catchingUp)
    {
      EXPECT_EQ(frame.picture, nullptr);
      EXPECT_EQ(frame.audioCount, 0u);
    }
    else
    {
      ASSERT_NE(frame.picture, nullptr);
      EXPECT_EQ(frame.picture[0], 2u);
      EXPECT_EQ(frame.audioCount, kFakeMachineAudioValues);
    }
  }
  // The machine ran both frames.
  EXPECT_EQ(View().counter, 2u);
  g_RunNetplayHooks.catchingUp = nullptr;
}

TEST_F(EmuRunnerTest, FrameMovedOutKeepsItsPlaceUntilPopped)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  runner.RunFrame();
  runner.RunFrame();
  SEmuFrameOutput shown;
  ASSERT_TRUE(runner.MoveOutOldestFrame(shown));
  EXPECT_EQ(shown.frameNumber, 0u);
  // While it is shown the queue stays full: the producer runs at most one frame ahead of it.
  EXPECT_EQ(runner.GetQueuedCount(), 2u);
  runner.PopFrame();
  EXPECT_EQ(runner.GetQueuedCount(), 1u);
  SEmuFrameOutput next;
  ASSERT_TRUE(runner.TakeFrame(next));
  EXPECT_EQ(next.frameNumber, 1u);
  EXPECT_FALSE(runner.TakeFrame(next));
}

TEST_F(EmuRunnerTest, RunForwardFramesAreClamped)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  const std::pair<int32_t, int32_t> cases[] = {{-1, 0}, {-100, 0}, {0, 0}, {8, 8}, {9, 8}, {1000, 8}};
  for (auto [given, kept] : cases)
  {
    runner.SetRunForwardFrames(given);
    EXPECT_EQ(runner.GetRunForwardFrames(), kept) << given;
  }
}

TEST_F(EmuRunnerTest, FullQueueDropsTheNewestFrame)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  for (int i = 0; i < 3; i++)
    runner.RunFrame(); // frames 0 and 1 queued, 2 dropped
  EXPECT_EQ(runner.GetQueuedCount(), 2u);
  SEmuFrameOutput frame;
  ASSERT_TRUE(runner.TakeFrame(frame));
  EXPECT_EQ(frame.frameNumber, 0u);
  runner.RunFrame(); // frame 3 joins frame 1
  ASSERT_TRUE(runner.TakeFrame(frame));
  EXPECT_EQ(frame.frameNumber, 1u);
  ASSERT_TRUE(runner.TakeFrame(frame));
  EXPECT_EQ(frame.frameNumber, 3u);
  EXPECT_FALSE(runner.TakeFrame(frame));
  EXPECT_EQ(frame.frameNumber, 3u); // a failed take leaves the caller's entry alone
}

TEST_F(EmuRunnerTest, QueuedFramesKeepTheirPictureAndAudioWhenTheMachineReusesItsBuffers)
{
  // The fake machine draws every frame into one buffer, as real machines reuse theirs: each
  // queued entry must still show the frame it was made from.
  CZorvaneEmuRunner& runner = MainThreadRunner();
  runner.RunFrame();
  runner.RunFrame();
  for (uint8_t expected = 1; expected <= 2; expected++)
  {
    SEmuFrameOutput frame;
    ASSERT_TRUE(runner.TakeFrame(frame));
    ASSERT_NE(frame.picture, nullptr);
    EXPECT_EQ(frame.picture[2], expected); // the machine's frame number when it drew
    ASSERT_NE(frame.audioSamples, nullptr);
    ASSERT_EQ(frame.audioCount, kFakeMachineAudioValues);
    EXPECT_EQ(frame.audioSamples[0], int16_t(frame.picture[0])); // the counter of that frame
    runner.RunFrame(); // overwrites the machine's buffers while this entry is held
    EXPECT_EQ(frame.picture[2], expected);
  }
}

TEST_F(EmuRunnerTest, EntriesMoveThroughTheQueueWithTheirLists)
{
  SEmuFrameOutput a;
  a.frameNumber = 7;
  a.scriptCallbacks.push_back({0x100, 2, 3, 4, 1});
  a.imageInputs.push_back(SMachineImageInput{});
  SEmuFrameOutput b = std::move(a);
  EXPECT_EQ(b.frameNumber, 7u);
  EXPECT_EQ(b.scriptCallbacks.size(), 1u);
  EXPECT_EQ(b.imageInputs.size(), 1u);
  EXPECT_EQ(a.frameNumber, 0u);
  EXPECT_TRUE(a.scriptCallbacks.empty());
  EXPECT_TRUE(a.imageInputs.empty());
}

TEST_F(EmuRunnerTest, PauseAfterFrameRunsExactlyOneStep)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  runner.SetPaused(true);
  runner.RunFrame();
  EXPECT_EQ(runner.GetQueuedCount(), 0u);
  runner.SetPaused(false);
  runner.SetPauseAfterFrame(true);
  runner.RunFrame();
  runner.RunFrame();
  EXPECT_TRUE(runner.IsPaused());
  EXPECT_EQ(runner.GetQueuedCount(), 1u);
  EXPECT_EQ(View().frameNumber, 1u);
}

TEST_F(EmuRunnerTest, FramesPerStepRunsSeveralMachineFramesPerQueuedFrame)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  runner.SetFramesPerStep(3);
  runner.RunFrame();
  EXPECT_EQ(View().frameNumber, 3u);
  EXPECT_EQ(runner.GetQueuedCount(), 1u);
  runner.SetFramesPerStep(0); // nothing runs, nothing is queued
  runner.RunFrame();
  EXPECT_EQ(View().frameNumber, 3u);
  EXPECT_EQ(runner.GetQueuedCount(), 1u);
}

std::atomic<int> g_postHookCalls{0};
std::atomic<bool> g_preHookAllows{true};

TEST_F(EmuRunnerTest, FrameHooksEndTheStepOrRepeatAPass)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  g_postHookCalls = 0;
  g_preHookAllows = true;
  runner.SetFrameHooks([](CZorvaneMachineBase*, uint64_t) { return g_preHookAllows.load(); },
                       [](CZorvaneMachineBase*, uint64_t) { return ++g_postHookCalls > 1; });
  runner.RunFrame(); // the first pass is refused by the post-frame hook and does not count
  EXPECT_EQ(View().frameNumber, 2u);
  EXPECT_EQ(runner.GetQueuedCount(), 1u);
  g_preHookAllows = false;
  runner.RunFrame();
  EXPECT_EQ(View().frameNumber, 2u);
  EXPECT_EQ(runner.GetQueuedCount(), 1u);
}

CZorvaneEmuRunner* g_callbackRunner = nullptr;
std::vector<bool> g_callbackAdded;

TEST_F(EmuRunnerTest, ScriptFrameCallbacksReplaceByKeyAndFunctionUpToTheLimit)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  g_callbackRunner = &runner;
  g_callbackAdded.clear();
  // Added from the step itself, as a script in machine context does.
  runner.SetFrameHooks(
      [](CZorvaneMachineBase*, uint64_t)
      {
        const SEmuScriptFrameCallback records[] = {
            {0x10, 1, 5, 1, 0}, {0x10, 2, 5, 1, 1}, {0x20, 3, 5, 1, 0}, {0x10, 4, 5, -1, 0}, {0x10, 5, 5, -1, 0},
        };
        for (const SEmuScriptFrameCallback& r : records)
          g_callbackAdded.push_back(g_callbackRunner->AddScriptFrameCallback(r));
        while (g_callbackAdded.back())
          g_callbackAdded.push_back(g_callbackRunner->AddScriptFrameCallback({0x30, 0, 5, -1, 0}));
        // A full frame still replaces by key.
        g_callbackAdded.push_back(g_callbackRunner->AddScriptFrameCallback({0x20, 9, 5, 1, 1}));
        return true;
      },
      nullptr);
  runner.RunFrame();
  SEmuFrameOutput frame;
  ASSERT_TRUE(runner.MoveOutOldestFrame(frame));
  const std::vector<SEmuScriptFrameCallback>& list = frame.scriptCallbacks;
  ASSERT_EQ(list.size(), kEmuMaxScriptFrameCallbacks);
  EXPECT_EQ(g_callbackAdded.size(), 5 + (kEmuMaxScriptFrameCallbacks - 4) + 1 + 1);
  EXPECT_FALSE(g_callbackAdded[g_callbackAdded.size() - 2]) << "the 1,025th record is refused";
  EXPECT_TRUE(g_callbackAdded.back());
  const uint32_t arguments[] = {2, 9, 4, 5};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(list[i].argument, arguments[i]) << i;
  EXPECT_EQ(list[0].kind, 1u);
  EXPECT_EQ(list[1].kind, 1u);
  runner.PopFrame();
  runner.SetFrameHooks(nullptr, nullptr);
  g_callbackAdded.clear();
  runner.RunFrame();
  ASSERT_TRUE(runner.MoveOutOldestFrame(frame));
  EXPECT_TRUE(frame.scriptCallbacks.empty()) << "each frame starts with no callbacks";
}

TEST_F(EmuRunnerTest, InputCallbackFeedsTheMachineAndItsCountIsClamped)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  runner.SetInputCallback(
      [](SMachineInput* inputs, CZorvaneMachineBase*, uint64_t) -> uint32_t
      {
        inputs[0].buttons = 0x5A;
        return 1000;
      });
  runner.RunFrame();
  SEmuFrameOutput frame;
  ASSERT_TRUE(runner.TakeFrame(frame));
  EXPECT_EQ(frame.picture[1], 0x5A);
  EXPECT_EQ(runner.GetInputCount(), kMachineInputMaxRecords);
}

TEST_F(EmuRunnerTest, ContentLoadingStartsFromANewMachine)
{
  m_runner = std::make_unique<CZorvaneEmuRunner>(m_api, 2, 8.0);
  m_runner->SetMainThreadMode(true);
  m_runner->SetStartPaused(true);
  EXPECT_FALSE(m_runner->LoadContent(nullptr, 0, nullptr, u"refuse.fake"));
  ASSERT_NE(m_runner->GetMachine(), nullptr);
  EXPECT_FALSE(m_runner->GetMachine()->IsContentLoaded());
  EXPECT_FALSE(m_runner->IsPaused()); // start paused waits for a load that succeeds
  EXPECT_TRUE(m_runner->LoadContent(nullptr, 0, nullptr, u"game.fake"));
  EXPECT_TRUE(m_runner->IsPaused());
  m_runner->SetPaused(false);
  EXPECT_TRUE(m_runner->LoadContent(nullptr, 0, nullptr, u"game.fake"));
  EXPECT_FALSE(m_runner->IsPaused()); // start paused is used up by one load
}

// Touch-overlay elements a script hid go with the machine it hid them for.
TEST_F(EmuRunnerTest, ANewMachineShowsEveryTouchElement)
{
  g_FrontEnd = std::make_unique<CZorvaneFrontEnd>(nullptr);
  g_FrontEnd->m_overlayHidden = 0x5;
  m_runner = std::make_unique<CZorvaneEmuRunner>(m_api, 2, 8.0);
  m_runner->SetMainThreadMode(true);
  EXPECT_EQ(g_FrontEnd->m_overlayHidden, 0u) << "the first machine";
  g_FrontEnd->m_overlayHidden = 0x5;
  EXPECT_TRUE(m_runner->LoadContent(nullptr, 0, nullptr, u"game.fake"));
  EXPECT_EQ(g_FrontEnd->m_overlayHidden, 0u) << "content loading makes a new machine";
  g_FrontEnd.reset();
}

TEST_F(EmuRunnerTest, NoMachineInterfaceMeansNoMachineAndNoFrames)
{
  m_runner = std::make_unique<CZorvaneEmuRunner>(nullptr, 2, 8.0);
  EXPECT_EQ(m_runner->GetMachine(), nullptr);
  EXPECT_FALSE(m_runner->LoadContent(nullptr, 0, nullptr, u"game.fake"));
  m_runner->RunFrame();
  EXPECT_EQ(m_runner->GetQueuedCount(), 0u);
}

// The host section written after the machine's data, as the state hooks of the script host do.
std::vector<uint8_t> g_hostSection;
std::vector<uint8_t> g_hostSectionRead;
int g_hostSectionReads = 0;

void WriteHostSection(CZorvaneMachineBase*, SMachineStateBuffer* stream, uint8_t)
{
  for (uint8_t byte : g_hostSection)
  {
    if (stream->position < stream->capacity)
      stream->data[stream->position] = byte;
    stream->position++;
  }
}

void ReadHostSection(CZorvaneMachineBase*, SMachineStateBuffer* stream)
{
  g_hostSectionReads++;
  g_hostSectionRead.assign(stream->data + stream->position, stream->data + stream->capacity);
}

TEST_F(EmuRunnerTest, StatesCarryTheHostSectionBehindItsLength)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  runner.GetMachine()->m_pfnWriteHostState = WriteHostSection;
  runner.GetMachine()->m_pfnReadHostState = ReadHostSection;
  g_hostSection = {1, 2, 3};
  g_hostSectionRead.clear();
  runner.RunFrame();
  std::vector<uint8_t> bytes(kFakeMachineMaxStateSize);
  SMachineStateBuffer save{bytes.data(), uint32_t(bytes.size()), 0, 0};
  runner.SaveState(&save, false);
  ASSERT_EQ(save.position, kFakeMachineStateBytes + 4 + 3);
  uint32_t length = 0;
  std::memcpy(&length, bytes.data() + kFakeMachineStateBytes, 4);
  EXPECT_EQ(length, 3u);

  runner.RunFrame();
  SMachineStateBuffer load{bytes.data(), save.position, 0, 0};
  ASSERT_TRUE(runner.LoadState(&load));
  EXPECT_EQ(g_hostSectionRead, g_hostSection);
  EXPECT_EQ(View().frameNumber, 1u);

  // A length word naming more bytes than the state holds reaches the reader cut to what is there.
  g_hostSectionRead.clear();
  SMachineStateBuffer shortLoad{bytes.data(), save.position - 1, 0, 0};
  ASSERT_TRUE(runner.LoadState(&shortLoad));
  EXPECT_EQ(g_hostSectionRead, (std::vector<uint8_t>{1, 2}));
  // A state without its length word loads, and no host section is read.
  g_hostSectionRead.clear();
  SMachineStateBuffer bare{bytes.data(), kFakeMachineStateBytes, 0, 0};
  EXPECT_TRUE(runner.LoadState(&bare));
  EXPECT_TRUE(g_hostSectionRead.empty());
  SMachineStateBuffer broken{bytes.data(), kFakeMachineStateBytes - 1, 0, 0};
  EXPECT_FALSE(runner.LoadState(&broken));
  // Half a length word is no length word: nothing past the state's end is read for it.
  g_hostSectionReads = 0;
  SMachineStateBuffer halfWord{bytes.data(), kFakeMachineStateBytes + 2, 0, 0};
  EXPECT_TRUE(runner.LoadState(&halfWord));
  EXPECT_EQ(g_hostSectionReads, 0);
}

TEST_F(EmuRunnerTest, RunAheadStateThatOverflowsIsNotRestored)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  runner.GetMachine()->m_pfnWriteHostState = WriteHostSection;
  g_hostSection.assign(kFakeMachineMaxStateSize, 0xEE); // machine data + length + this cannot fit
  runner.SetRunForwardFrames(2);
  runner.RunFrame();
  runner.RunFrame();
  // Nothing truncated was loaded, and no hidden frame ran that could not be taken back: the
  // machine ran one frame per step.
  EXPECT_EQ(View().frameNumber, 2u);
  g_hostSection.clear();
}

std::atomic<int> g_runAheadRefusals{0};

bool SinkWantsAll()
{
  return true;
}

void CountRunAheadRefusals(int32_t, const char* text)
{
  if (std::strstr(text, "Run-ahead is off") != nullptr)
    g_runAheadRefusals++;
}

// A machine that cannot restore its state runs plain frames, one per shown frame, and says so
// once per content; run-ahead comes back as soon as a state saved and restored at once survives.
TEST_F(EmuRunnerTest, RunAheadHoldsOffWhileTheMachineRefusesItsState)
{
  static constexpr SLogSink kCountingSink{SinkWantsAll, SinkWantsAll, CountRunAheadRefusals};
  Log_SetSink(&kCountingSink);
  uint8_t& refuseState = *static_cast<uint8_t*>(m_api->MachineApi_GetSettings()->first[kFakeSettingRefuseState].current);
  for (int32_t forward : {0, 1, 3})
  {
    SCOPED_TRACE(forward);
    g_runAheadRefusals = 0;
    refuseState = 1;
    CZorvaneEmuRunner& runner = MainThreadRunner();
    runner.SetRunForwardFrames(forward);
    for (uint64_t step = 1; step <= 10; step++)
    {
      runner.RunFrame();
      SEmuFrameOutput frame;
      ASSERT_TRUE(runner.TakeFrame(frame));
      ASSERT_NE(frame.picture, nullptr);
      EXPECT_EQ(frame.picture[0], step);
    }
    EXPECT_EQ(View().frameNumber, 10u);
    EXPECT_EQ(View().counter, 10u);
    EXPECT_EQ(g_runAheadRefusals.load(), forward > 0 ? 1 : 0);

    refuseState = 0;
    runner.RunFrame();
    SEmuFrameOutput frame;
    ASSERT_TRUE(runner.TakeFrame(frame));
    EXPECT_EQ(frame.picture[0], 11u + uint64_t(forward));
    EXPECT_EQ(View().frameNumber, 11u);

    // A refusal after run-ahead worked: the machine has run ahead this once and cannot come back;
    // from then on it runs one frame per step again, and the log keeps quiet about it.
    refuseState = 1;
    runner.RunFrame();
    const uint64_t afterRefusal = View().frameNumber;
    EXPECT_EQ(afterRefusal, 12u + uint64_t(forward));
    runner.RunFrame();
    EXPECT_EQ(View().frameNumber, afterRefusal + 1);
    EXPECT_EQ(g_runAheadRefusals.load(), forward > 0 ? 1 : 0);

    // New content is told once more.
    ASSERT_TRUE(runner.LoadContent(nullptr, 0, nullptr, u"other.fake"));
    runner.RunFrame();
    EXPECT_EQ(g_runAheadRefusals.load(), forward > 0 ? 2 : 0);
  }
  refuseState = 0;
  Log_SetSink(nullptr);
}

// The main thread hands the machine its settings every step; while a frame holds the machine lock
// it must not wait for it: the settings then reach the machine before the next frame.
TEST_F(EmuRunnerTest, MachineSettingsWaitForNoRunningFrame)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  int32_t& step = *static_cast<int32_t*>(m_api->MachineApi_GetSettings()->first[kFakeSettingStep].current);
  step = 3;
  CPlatEvent held;
  CPlatEvent applied;
  bool returnedWhileHeld = false;
  std::thread frame([&] {
    std::lock_guard lock(runner.MachineLock()); // a frame that runs long
    held.Set();
    // Let go in the end even when the call waits, so a waiting call fails rather than hangs.
    returnedWhileHeld = applied.Wait(5000.0);
  });
  held.Wait();
  runner.ApplyMachineSettings();
  applied.Set();
  frame.join();
  EXPECT_TRUE(returnedWhileHeld);
  runner.RunFrame();
  EXPECT_EQ(View().counter, 3u) << "the settings reached the machine before its next frame";
  // With the lock free they apply at once.
  step = 2;
  runner.ApplyMachineSettings();
  runner.RunFrame();
  EXPECT_EQ(View().counter, 5u);
  step = 1;
}

struct SPictureCase
{
  const char* name;
  bool picture;
  uint32_t width, height;
};
const SPictureCase* g_pictureCase = nullptr;

// After the machine's own picture, the post-frame hook hands over the case's picture instead.
bool HandOverCasePicture(CZorvaneMachineBase* machine, uint64_t)
{
  static const std::vector<uint8_t> pixels(kFakeMachineWidth * kFakeMachineHeight * 4, 0x55);
  machine->m_pfnFrameOut(machine, g_pictureCase->picture ? pixels.data() : nullptr, g_pictureCase->width,
                         g_pictureCase->height, 0, nullptr, nullptr, false);
  return true;
}

// Pictures the machine hands over that the entry cannot hold are dropped, never copied.
TEST_F(EmuRunnerTest, UnusablePicturesLeaveTheEntryWithoutAPicture)
{
  static constexpr SPictureCase kCases[] = {
      {"no picture", false, kFakeMachineWidth, kFakeMachineHeight},
      {"no width", true, 0, kFakeMachineHeight},
      {"larger than any frame buffer", true, 65536, 65536},
  };
  CZorvaneEmuRunner& runner = MainThreadRunner();
  runner.SetFrameHooks(nullptr, HandOverCasePicture);
  for (const SPictureCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    g_pictureCase = &c;
    runner.RunFrame();
    SEmuFrameOutput frame;
    ASSERT_TRUE(runner.TakeFrame(frame));
    EXPECT_EQ(frame.picture, nullptr);
    EXPECT_EQ(frame.width, 0u);
    EXPECT_EQ(frame.height, 0u);
  }
  runner.SetFrameHooks(nullptr, nullptr);
}

const SMachineApi* g_realApi = nullptr;
int g_machinesDestroyed = 0;

void CountingDestroy(CZorvaneMachineBase* machine)
{
  g_machinesDestroyed++;
  g_realApi->MachineApi_DestroyMachine(machine);
}

// Each content load, each new machine and the runner's end destroy the machine they replace.
TEST_F(EmuRunnerTest, EveryReplacedMachineIsDestroyed)
{
  SMachineApi api = *m_api;
  g_realApi = m_api;
  g_machinesDestroyed = 0;
  api.MachineApi_DestroyMachine = CountingDestroy;
  {
    CZorvaneEmuRunner runner(&api, 2, 8.0);
    runner.SetMainThreadMode(true);
    ASSERT_TRUE(runner.LoadContent(nullptr, 0, nullptr, u"game.fake"));
    EXPECT_EQ(g_machinesDestroyed, 1);
    runner.CreateMachine();
    EXPECT_EQ(g_machinesDestroyed, 2);
  }
  EXPECT_EQ(g_machinesDestroyed, 3);
}

TEST_F(EmuRunnerTest, CapturedStateSurvivesAPluginRestart)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  runner.GetMachine()->m_pfnWriteHostState = WriteHostSection;
  g_hostSection = {9, 8};
  for (int i = 0; i < 5; i++)
    runner.RunFrame();
  std::vector<uint8_t> state;
  ASSERT_TRUE(Host_CaptureMachineState(runner, m_api, state));
  EXPECT_EQ(state.size(), kFakeMachineStateBytes + 4 + 2);
  g_hostSection.clear();

  // Tear everything down and load the plug-in again, as a restart does.
  m_runner.reset();
  m_api->MachineApi_GlobalShutdown();
  m_plugin.reset();
  m_plugin = TestPlugin_Load(kFakeMachinePluginName, Host_GetHostApi());
  ASSERT_TRUE(m_plugin->IsLoaded()) << m_plugin->error;
  m_api = m_plugin->record.MachinePlugin_GetMachineAPI();
  ASSERT_TRUE(m_api->MachineApi_GlobalInit());
  CZorvaneEmuRunner& again = MainThreadRunner();
  again.GetMachine()->m_pfnReadHostState = ReadHostSection;
  g_hostSectionRead.clear();
  ASSERT_TRUE(Host_RestoreMachineState(again, state));
  EXPECT_EQ(View().frameNumber, 5u);
  EXPECT_EQ(g_hostSectionRead, (std::vector<uint8_t>{9, 8}));
  EXPECT_FALSE(Host_RestoreMachineState(again, {}));
}

TEST_F(EmuRunnerTest, CaptureThatDoesNotFitFails)
{
  CZorvaneEmuRunner& runner = MainThreadRunner();
  runner.GetMachine()->m_pfnWriteHostState = WriteHostSection;
  g_hostSection.assign(kFakeMachineMaxStateSize, 1);
  std::vector<uint8_t> state(3, 7);
  EXPECT_FALSE(Host_CaptureMachineState(runner, m_api, state));
  EXPECT_TRUE(state.empty());
  g_hostSection.clear();
  EXPECT_FALSE(Host_CaptureMachineState(runner, nullptr, state));
}

TEST_F(EmuRunnerTest, ProducerRunsFramesUnlessMainThreadModeOrPaused)
{
  m_runner = std::make_unique<CZorvaneEmuRunner>(m_api, 2, 1.0);
  EXPECT_TRUE(m_runner->HasProducer());
  ASSERT_TRUE(m_runner->LoadContent(nullptr, 0, nullptr, u"game.fake"));
  uint64_t last = 0;
  for (int i = 0; i < 5; i++)
  {
    SEmuFrameOutput frame;
    while (!m_runner->TakeFrame(frame))
    {
      ASSERT_TRUE(m_runner->WaitForFrame(5000.0));
    }
    if (i > 0)
    {
      EXPECT_GT(frame.frameNumber, last);
    }
    last = frame.frameNumber;
  }
  // Paused, then in main-thread mode: the producer leaves the machine alone.
  for (bool mainThread : {false, true})
  {
    m_runner->SetPaused(!mainThread);
    m_runner->SetMainThreadMode(mainThread);
    {
      std::lock_guard lock(m_runner->MachineLock()); // a frame in flight finishes first
    }
    SEmuFrameOutput frame;
    while (m_runner->TakeFrame(frame))
    {
    }
    m_runner->WaitForFrame(0.0); // a signal left by a frame drained above
    const uint64_t before = View().frameNumber;
    EXPECT_FALSE(m_runner->WaitForFrame(30.0));
    EXPECT_EQ(m_runner->GetQueuedCount(), 0u);
    EXPECT_EQ(View().frameNumber, before);
  }
}

TEST_F(EmuRunnerTest, RunAheadSettingChoosesWhereFramesRun)
{
  m_runner = std::make_unique<CZorvaneEmuRunner>(m_api, 2, 8.0);
  const std::pair<int32_t, bool> cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {0, true}, {7, false}};
  for (auto [setting, mainThread] : cases)
  {
    m_runner->ApplyRunAheadSetting(setting);
    EXPECT_EQ(m_runner->IsMainThreadMode(), mainThread) << setting;
  }
}

// The device lock as the input plug-in's callers take it: always inside the machine lock.
CRankedMutexT<std::recursive_mutex, true> g_deviceLock{ELockRank::Device};
std::atomic<uint32_t> g_inputCalls{0};

TEST_F(EmuRunnerTest, MachineThenDeviceLockOrderHoldsUnderStress)
{
  m_runner = std::make_unique<CZorvaneEmuRunner>(m_api, 2, 0.0);
  g_inputCalls = 0;
  m_runner->SetInputCallback(
      [](SMachineInput*, CZorvaneMachineBase*, uint64_t) -> uint32_t
      {
        std::lock_guard device(g_deviceLock);
        g_inputCalls++;
        return 1;
      });
  ASSERT_TRUE(m_runner->LoadContent(nullptr, 0, nullptr, u"game.fake"));
  std::atomic<bool> done{false};
  // Another thread flips pause and reads the machine the way the menu does.
  std::thread menu(
      [&]
      {
        while (!done)
        {
          std::lock_guard machine(m_runner->MachineLock());
          std::lock_guard device(g_deviceLock);
          m_runner->SetPaused(!m_runner->IsPaused());
        }
      });
  for (int i = 0; i < 2000; i++)
  {
    m_runner->SetMainThreadMode(i % 200 < 100); // frames from both threads
    if (m_runner->IsMainThreadMode())
      m_runner->RunFrame();
    m_runner->PopFrame();
  }
  done = true;
  menu.join();
  // The flipping thread may have kept the runner paused for every step of a loaded machine: one
  // more unpaused frame shows the input path still works after the stress.
  m_runner->SetPaused(false);
  m_runner->SetMainThreadMode(true);
  m_runner->RunFrame();
  m_runner->Stop();
  EXPECT_GT(g_inputCalls.load(), 0u);
}
} // namespace
