// Machine input gathering after a real start-up with the fake input plug-in and bindings built
// from a small machine input map: neutral records without focus or with a latched UI flag, the
// device count, the hot-key bits and held mask, fast forward and rewind with the runner's frames
// per step, the hold-off after the menu closes and the pointer hand-off to the input plug-in.
#include "host/config/bindings.h"
#include "host/config/config.h"
#include "host/plugins/host_state.h"
#include "host/run/emu_runner.h"
#include "host/run/frame_present.h"
#include "host/run/frame_state.h"
#include "host/run/host_runner.h"
#include "host/run/machine_input.h"
#include "host/run/run_script_vm.h"
#include "host/run/tests/frame_test_fixture.h"
#include "host/shell/touch_input.h"
#include "host/shell/window_shell.h"
#include "testing/stub_machine.h"

#include <array>
#include <cstring>
#include <string>

namespace
{
// Virtual keys of the fake input plug-in's keyboard.
constexpr uint32_t kKeyA = 'A';          // machine button 0x1 on device 0
constexpr uint32_t kKeyB = 'B';          // machine button 0x2 on device 0
constexpr uint32_t kKeyC = 'C';          // machine button 0x4 on device 0
constexpr uint32_t kKeyFastForward = 53; // the host's default fast-forward key
constexpr uint32_t kKeyRewind = 'R';     // bound to device 0's rewind row by the test
constexpr uint32_t kKeyHeld = 'H';       // bound to device 1's "held" row by the test

// Menu rows of the binding tables (after the 37 machine rows).
constexpr int32_t kRewindRow = 39;
constexpr int32_t kHeldRow = 44;

// Rows 0-2: buttons 0x1, 0x2, 0x4 on keys A, B, C (device 0) and controller buttons 0-2.
bool TestInputMap(SMachineInputDesc* out, int32_t)
{
  for (uint32_t r = 0; r < kMachineInputMapRows; r++)
    out[r] = SMachineInputDesc{};
  const uint32_t keys[] = {kKeyA, kKeyB, kKeyC};
  for (uint32_t r = 0; r < 3; r++)
    out[r] = {r + 1, 1u << r, 0, keys[r], r + 1, 0};
  return true;
}

// A machine that only answers the hold-off mask (buttons 0x2 and 0x4).
class CHoldOffMachine : public CStubMachine
{
public:
  uint32_t GetHoldOffMask() override { return 0x6; }
};

class MachineInputTest : public CFrameTest
{
protected:
  void SetUp() override
  {
    CFrameTest::SetUp();
    Start();
    // Start-up connects the bindings to the machine plug-in's input map; this test's map replaces it.
    SBindEnv env = Bind_GetEnv();
    env.getInputMap = TestInputMap;
    Bind_SetEnv(env);
    m_input->SetControllerCount(2);
    Bind_BuildAllDefaultBindings(m_inputRecord);
    BindKey(0, kRewindRow, kKeyRewind);
    BindKey(1, kHeldRow, kKeyHeld);
    Host_CreateRunner();
    ASSERT_NE(Host_GetRunner(), nullptr);
    g_FrameStep.focus = true;
  }

  void TearDown() override
  {
    for (uint32_t key : {kKeyA, kKeyB, kKeyC, kKeyFastForward, kKeyRewind, kKeyHeld})
      m_input->SetKey(key, false);
    CFrameTest::TearDown();
  }

  void BindKey(int32_t device, int32_t row, uint32_t key)
  {
    SDeviceBindTable& table = g_BindTables[device];
    SInputBinding binding = Bind_Unset();
    ASSERT_TRUE(m_inputRecord->InputPlugin_BindingFromVirtualKey(&binding, key));
    table.inputs.at(row).pairs.push_back({binding, {}, Bind_Unset()});
    Bind_RebuildLookup(table);
  }

  /// Gathers into records filled with junk first, so a field that is not reset shows.
  uint32_t Gather(CZorvaneMachineBase* machine = nullptr)
  {
    std::memset(m_records.data(), 0xA5, sizeof(m_records));
    return Host_GatherMachineInput(m_records.data(), machine, 0);
  }

  void SetKeys(std::initializer_list<uint32_t> down)
  {
    for (uint32_t key : {kKeyA, kKeyB, kKeyC})
      m_input->SetKey(key, false);
    for (uint32_t key : down)
      m_input->SetKey(key, true);
  }

  std::array<SMachineInput, kMachineInputMaxRecords> m_records{};
};

void ExpectNeutral(const SMachineInput& r)
{
  EXPECT_EQ(r.buttons, 0u);
  EXPECT_EQ(r.controllerType, 0u);
  EXPECT_EQ(r.axes[0] | r.axes[1] | r.axes[2] | r.axes[3], 0);
  EXPECT_EQ(r.systemButtons, 0u);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(r.scale, 1.0f);
}

TEST_F(MachineInputTest, RecordsFollowTheBindingsOnlyWithFocusAndNoLatchedFlag)
{
  struct Case
  {
    const char* name;
    bool focus;
    bool uiTakesRawInput;
    bool menuBlocksInput;
    bool read; ///< the bindings are read into the records
    bool polled;
  };
  const Case cases[] = {
      {"focus", true, false, false, true, true},
      {"no focus", false, false, false, false, false},
      {"front end takes raw input", true, true, false, false, true},
      {"menu open in netplay", true, false, true, false, true},
  };
  g_Settings.Input.DeviceCount = 3;
  g_Settings.Input.Devices[0].DeviceType = 2;
  g_Settings.Input.Devices[0].RotaryScale = 0.5f;
  SetKeys({kKeyA, kKeyC});
  m_input->SetKey(kKeyHeld, true);
  m_input->SetButton(1, 1, true);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_FrameStep.focus = c.focus;
    g_FrameStep.uiTakesRawInput = c.uiTakesRawInput;
    g_FrameStep.menuBlocksInput = c.menuBlocksInput;
    // Left from an earlier step: replaced only when the bindings are read.
    g_FrameStep.hotKeyBits = kHotKeyPause;
    g_FrameStep.heldMask = 0x4;
    const uint32_t polls = m_input->GetPollCount();
    EXPECT_EQ(Gather(), 3u);
    EXPECT_EQ(m_input->GetPollCount() - polls, c.polled ? 1u : 0u);
    if (c.read)
    {
      EXPECT_EQ(m_records[0].buttons, 0x5u);
      EXPECT_EQ(m_records[0].controllerType, 2u);
      EXPECT_EQ(m_records[0].scale, 0.5f);
      EXPECT_EQ(m_records[0].flags, kMachineInputAxesValid);
      EXPECT_EQ(m_records[1].buttons, 0x2u); // controller 1's button 1
      EXPECT_EQ(m_records[2].buttons, 0u);
      // Device 1's "held" key marks device 1 only; only device 0's menu bits are hot keys.
      EXPECT_EQ(g_FrameStep.heldMask.load(), 0x2u);
      EXPECT_EQ(g_FrameStep.hotKeyBits.load(), 0u);
    }
    else
    {
      for (int i = 0; i < 3; i++)
        ExpectNeutral(m_records[i]);
      EXPECT_EQ(g_FrameStep.hotKeyBits.load(), uint64_t(kHotKeyPause));
      EXPECT_EQ(g_FrameStep.heldMask.load(), 0x4u);
    }
  }
}

TEST_F(MachineInputTest, DeviceCountRecordsAreFilled)
{
  struct Case
  {
    int32_t deviceCount;
    uint32_t filled;
  };
  // The configuration clamps the setting; a value that got past it still fits the 16 records.
  const Case cases[] = {{1, 1}, {2, 2}, {16, 16}, {0, 1}, {17, 16}, {-3, 1}};
  m_input->SetButton(0, 0, true);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.deviceCount);
    g_Settings.Input.DeviceCount = c.deviceCount;
    EXPECT_EQ(Gather(), c.filled);
    for (uint32_t i = 0; i < c.filled; i++)
      EXPECT_EQ(m_records[i].scale, g_Settings.Input.Devices[i].RotaryScale) << i;
    // Records past the count are not touched.
    if (c.filled < kMachineInputMaxRecords)
    {
      EXPECT_EQ(m_records[c.filled].buttons, 0xA5A5A5A5u);
    }
  }
}

// A VM that is a plain byte array: its input handler reads the block and changes it.
struct SFakeInputVm
{
  std::vector<uint8_t> memory = std::vector<uint8_t>(0x2000, 0);
  uint32_t seenCount = 0, seenCapacity = 0, seenFirst = 0, seenButtons = 0;
  int allocs = 0, frees = 0;
  uint32_t Word(uint32_t a) const
  {
    uint32_t v;
    std::memcpy(&v, &memory[a], 4);
    return v;
  }
  void SetWord(uint32_t a, uint32_t v) { std::memcpy(&memory[a], &v, 4); }
};

// The script VM record over `fake`, whose one input handler is `dispatch`.
SRunScriptVm FakeInputVmRecord(SFakeInputVm& fake, uint32_t (*dispatch)(void*, uint32_t, void*, int32_t))
{
  SRunScriptVm r;
  r.vm = &fake;
  r.hasHandler = [](void*, uint32_t event) { return event == 12; };
  r.allocBlock = [](void* v, uint32_t) { ++static_cast<SFakeInputVm*>(v)->allocs; return 0x100u; };
  r.freeBlock = [](void* v, uint32_t, uint32_t) { ++static_cast<SFakeInputVm*>(v)->frees; };
  r.memory = [](void* v, uint32_t a, uint32_t n)
  {
    auto& mem = static_cast<SFakeInputVm*>(v)->memory;
    return uint64_t(a) + n <= mem.size() ? mem.data() + a : nullptr;
  };
  r.dispatch = dispatch;
  return r;
}

TEST_F(MachineInputTest, ScriptInputEventSeesAndChangesTheRecords)
{
  static SFakeInputVm fake;
  fake = SFakeInputVm{};
  SRunScriptVm r = FakeInputVmRecord(fake, [](void* v, uint32_t event, void*, int32_t value)
  {
    auto& f = *static_cast<SFakeInputVm*>(v);
    EXPECT_EQ(event, 12u);
    const uint32_t block = uint32_t(value);
    f.seenCount = f.Word(block);
    f.seenCapacity = f.Word(block + 4);
    f.seenFirst = f.Word(block + 24);
    f.seenButtons = f.Word(block + 28 + 4);
    f.SetWord(block, 1);                // one record from now on
    f.SetWord(block + 28 + 4, 0x8001);  // record 0's buttons
    f.SetWord(block + 28 + 12, 1234);   // record 0's first axis
    return 0u;
  });
  Run_SetScriptVm(&r);
  g_Settings.Input.DeviceCount = 2;
  m_input->SetButton(0, 0, true);
  const uint32_t count = Gather();
  Run_SetScriptVm(nullptr);
  EXPECT_EQ(fake.seenCount, 2u);
  EXPECT_EQ(fake.seenCapacity, 16u);
  EXPECT_EQ(fake.seenFirst, 0x100u + 28);
  EXPECT_EQ(count, 1u) << "the count the script left";
  EXPECT_EQ(m_records[0].buttons, 0x8001u);
  EXPECT_EQ(m_records[0].axes[0], 1234);
  EXPECT_EQ(fake.allocs, 1);
  EXPECT_EQ(fake.frees, 1);
}

// In a settled netplay session the handlers may change only the local player's record; while
// the mode is still being settled, or without netplay, every record takes their changes.
TEST_F(MachineInputTest, ScriptInputEventChangesOnlyTheLocalPlayerInASettledSession)
{
  static SFakeInputVm fake;
  SRunScriptVm r = FakeInputVmRecord(fake, [](void* v, uint32_t, void*, int32_t value)
  {
    auto& f = *static_cast<SFakeInputVm*>(v);
    const uint32_t block = uint32_t(value);
    f.SetWord(block + 28 + 4, 0x11);       // record 0's buttons
    f.SetWord(block + 28 + 44 + 4, 0x22);  // record 1's buttons
    f.SetWord(block + 28 + 44 + 12, 77);   // record 1's first axis
    return 0u;
  });
  struct Case
  {
    const char* what;
    int32_t requested, active;
    bool othersChange;
  };
  const Case cases[] = {
    {"no netplay", 0, 0, true},
    {"hosting", 1, 1, false},
    {"joined", 2, 2, false},
    {"a host being set up", 1, 0, true},
    {"a session being left", 0, 2, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    fake = SFakeInputVm{};
    sNetModeRequested.store(c.requested);
    sNetModeActive.store(c.active);
    Run_SetScriptVm(&r);
    g_Settings.Input.DeviceCount = 2;
    const uint32_t count = Gather();
    Run_SetScriptVm(nullptr);
    sNetModeRequested.store(0);
    sNetModeActive.store(0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(m_records[0].buttons, 0x11u) << "the local player's record always takes the change";
    EXPECT_EQ(m_records[1].buttons, c.othersChange ? 0x22u : 0u);
    EXPECT_EQ(m_records[1].axes[0], c.othersChange ? 77 : 0);
    EXPECT_EQ(fake.frees, 1);
  }
}

TEST_F(MachineInputTest, FastForwardSetsFramesPerStepWhileActive)
{
  struct Case
  {
    const char* name;
    int32_t ffSpeed;
    bool keyHeld;
    bool toggle;
    bool latched;
    uint32_t frames;
  };
  const Case cases[] = {
      {"speed 0", 0, true, false, false, 2},       {"speed 1", 1, true, false, false, 3},
      {"speed 2", 2, true, false, false, 4},       {"speed 3", 3, true, false, false, 8},
      {"released", 3, false, false, false, 1},     {"toggle", 3, false, true, false, 8},
      {"unknown speed", 9, true, false, false, 1}, {"latched UI flag", 3, true, false, true, 1},
      {"speed 3 again", 3, true, false, false, 8},
  };
  CZorvaneEmuRunner* runner = Host_GetRunner();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_Settings.System.FFSpeed = c.ffSpeed;
    m_input->SetKey(kKeyFastForward, c.keyHeld);
    g_WindowShell.fastForward = c.toggle;
    g_FrameStep.menuBlocksInput = c.latched;
    Gather();
    EXPECT_EQ(runner->GetFramesPerStep(), c.frames);
    EXPECT_EQ(g_FrameStep.fastForwardActive.load(), c.frames > 1 || (c.ffSpeed == 9 && !c.latched));
  }
}

TEST_F(MachineInputTest, RewindNeedsRingEntriesAndTheKeyOrItsToggle)
{
  struct Case
  {
    const char* name;
    int32_t rewindCount;
    bool keyHeld;
    bool rewindToggle;
    bool fastForwardToggle;
    bool active;
  };
  const Case cases[] = {
      {"key held without a ring", 0, true, false, false, false},
      {"key held", 60, true, false, false, true},
      {"toggle", 60, false, true, false, true},
      {"toggle with fast forward toggled", 60, false, true, true, false},
      {"key held with fast forward toggled", 60, true, false, true, true},
      {"nothing", 60, false, false, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_Settings.System.RewindCount = c.rewindCount;
    m_input->SetKey(kKeyRewind, c.keyHeld);
    g_WindowShell.rewind = c.rewindToggle;
    g_WindowShell.fastForward = c.fastForwardToggle;
    Gather();
    EXPECT_EQ(g_FrameStep.rewindActive.load(), c.active);
  }
}

TEST_F(MachineInputTest, HoldOffKeepsTheMenuButtonsFromTheMachineUntilReleased)
{
  struct Step
  {
    const char* name;
    std::initializer_list<uint32_t> keys;
    bool withMachine;
    uint32_t buttons;
    bool holdOffAfter;
  };
  const Step steps[] = {
      {"held through the menu's close", {kKeyA, kKeyB}, true, 0x1, true},
      {"still held", {kKeyC}, true, 0x0, true},
      {"released", {kKeyA}, true, 0x1, false},
      {"pressed again", {kKeyA, kKeyB}, true, 0x3, false},
  };
  CHoldOffMachine machine;
  g_FrameStep.holdOff = true;
  for (const Step& s : steps)
  {
    SCOPED_TRACE(s.name);
    SetKeys(s.keys);
    Gather(s.withMachine ? &machine : nullptr);
    EXPECT_EQ(m_records[0].buttons, s.buttons);
    EXPECT_EQ(g_FrameStep.holdOff.load(), s.holdOffAfter);
  }
  // Without a machine there is nothing to hold off: the flag goes at once.
  g_FrameStep.holdOff = true;
  SetKeys({kKeyB});
  Gather(nullptr);
  EXPECT_EQ(m_records[0].buttons, 0x2u);
  EXPECT_FALSE(g_FrameStep.holdOff.load());
}

TEST_F(MachineInputTest, PointerMotionGoesToTheInputPluginOnceEvenWithoutFocus)
{
  g_FrameStep.focus = false;
  STouchInputSettings settings;
  settings.mouseSens = 7.5f; // half a unit per pixel
  CTouchInput& touch = Host_GetTouchInput();
  touch.OnMouseMove(100, 100, 0, settings);
  uint32_t buttons = 0;
  float x = 0.0f, y = 0.0f;
  touch.TakePointer(&buttons, &x, &y);
  touch.OnMouseMove(101, 99, 0x1, settings);
  Gather();
  m_input->GetPointer(&buttons, &x, &y);
  EXPECT_NE(buttons, 0u);
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, -0.5f);
  // Handed on once: the next frame has no motion.
  Gather();
  m_input->GetPointer(&buttons, &x, &y);
  EXPECT_EQ(buttons, 0u);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
}

TEST_F(MachineInputTest, RunnerFramesCarryTheGatheredInputToTheVideoPlugin)
{
  // The fake machine's first pixel is (frame counter, player 1's buttons, frame number, 0xFF).
  CZorvaneEmuRunner* runner = Host_GetRunner();
  runner->SetMainThreadMode(true);
  runner->SetInputCallback(Host_GatherMachineInput);
  ASSERT_TRUE(runner->LoadContent(nullptr, 0, nullptr, u"game.fake"));
  g_Settings.System.FFSpeed = 3;
  struct Step
  {
    const char* name;
    std::initializer_list<uint32_t> keys;
    bool fastForward;
    uint8_t counterAdvance; ///< machine frames the step ran
    uint8_t buttons;
  };
  // Input is gathered once per step, before the step reads its frame count: the speed decided
  // while gathering counts for that step already.
  const Step steps[] = {
      {"first frame", {}, false, 1, 0x0},
      {"buttons", {kKeyA, kKeyC}, false, 1, 0x5},
      {"fast forward pressed", {kKeyB}, true, 8, 0x2},
      {"fast forward held", {kKeyB}, true, 8, 0x2},
      {"fast forward released", {}, false, 1, 0x0},
  };
  uint8_t counter = 0;
  for (const Step& s : steps)
  {
    SCOPED_TRACE(s.name);
    SetKeys(s.keys);
    m_input->SetKey(kKeyFastForward, s.fastForward);
    runner->RunFrame();
    SEmuFrameOutput entry;
    ASSERT_TRUE(runner->TakeFrame(entry));
    Host_SubmitFrameVideo(entry);
    std::vector<SEmuScriptFrameCallback> callbacks;
    Host_PresentFrame(callbacks);
    uint32_t width = 0, height = 0;
    const uint8_t* shown = m_video->GetLastFrame(&width, &height);
    ASSERT_NE(shown, nullptr);
    counter = uint8_t(counter + s.counterAdvance);
    EXPECT_EQ(shown[0], counter);
    EXPECT_EQ(shown[1], s.buttons);
  }
}

TEST_F(MachineInputTest, ProducerGathersWhileTheMainThreadPresentsAndTogglesSpeed)
{
  // Input is gathered on the producer thread while the main thread toggles fast forward, latches
  // and releases the UI flags, moves the pointer and presents: every value shared between the two
  // is atomic or behind the device lock (the thread sanitizer build checks this run). The taken
  // pictures are not uploaded here: a taken entry's picture is still the machine's own buffer,
  // which the producer's next frame rewrites.
  CZorvaneEmuRunner* runner = Host_GetRunner();
  runner->SetMinimumInterval(0.0);
  runner->SetInputCallback(Host_GatherMachineInput);
  g_Settings.System.FFSpeed = 1; // before frames run: settings are plain values
  ASSERT_TRUE(runner->LoadContent(nullptr, 0, nullptr, u"game.fake"));
  STouchInputSettings pointer;
  uint64_t lastFrame = 0;
  for (int shown = 0; shown < 40;)
  {
    g_WindowShell.fastForward = (shown & 1) != 0;
    g_FrameStep.menuBlocksInput = (shown & 4) != 0;
    {
      std::lock_guard lock(Host_GetDeviceLock());
      Host_GetTouchInput().OnMouseMove(shown, shown, 0, pointer);
    }
    SEmuFrameOutput entry;
    if (!runner->TakeFrame(entry))
    {
      ASSERT_TRUE(runner->WaitForFrame(5000.0));
      continue;
    }
    EXPECT_GE(entry.frameNumber, lastFrame);
    lastFrame = entry.frameNumber;
    std::vector<SEmuScriptFrameCallback> callbacks;
    Host_PresentFrame(callbacks);
    shown++;
  }
  runner->Stop();
  EXPECT_GT(lastFrame, 0u);
}
} // namespace
