// Binds the fake machine plug-in through the contract exactly as the host does and runs frames
// through its machine object.
#include "platform/library.h"
#include "plugin_api/plugin_api.h"
#include "testing/fake_host/fake_host.h"
#include "testing/fake_machine/fake_machine.h"
#include "testing/plugin_loading/test_plugin.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// What the machine handed to the host callbacks during the frames run so far.
struct SFrameSink
{
  // Counts OnFrame calls, so a frame the machine keeps hidden does not add to it.
  int frames = 0;
  std::vector<uint8_t> lastPixels;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t audioValues = 0;
  uint32_t sampleRateDuringAudio = 0;
  // OnFrameKind answers with this; a test sets it before running frames.
  int32_t frameKind = kMachineFrameShown;
};
// The callbacks get no pointer to the fixture, so they reach its sink through this global. It is
// valid from SetUp to the end of TearDown, and a callback outside that span would dereference
// null.
SFrameSink* s_sink = nullptr;

void OnFrame(CZorvaneMachineBase*, const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t,
             const SMachineDrawBatchRange*, const SMachineImageInputRange*, bool)
{
  s_sink->frames++;
  s_sink->width = width;
  s_sink->height = height;
  // Takes width x height pixels of 4 bytes with no gap between rows. The cast comes first so that
  // the product is formed in size_t, not in 32 bits. The sink keeps a copy because the tests look
  // at the pixels after the frame has ended.
  s_sink->lastPixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
}

void OnAudio(CZorvaneMachineBase* machine, const int16_t*, uint32_t count)
{
  s_sink->audioValues += count;
  // Asked from inside the callback, to show that the machine already answers with the right rate
  // while it hands over audio.
  s_sink->sampleRateDuringAudio = machine->GetAudioSampleRate();
}

int32_t OnFrameKind(CZorvaneMachineBase*)
{
  return s_sink->frameKind;
}

TEST(PluginContract, ExportsVersionInitAndTypeBits)
{
  const std::string path = TestPlugin_Folder() + kFakeMachinePluginName + ".so";
  std::string error;
  ZorvModuleHandle library = Plat_LoadLibrary(path.c_str(), &error);
  ASSERT_NE(library, nullptr) << error;
  auto getVersion =
      reinterpret_cast<ZorvanePluginGetAPIVersionFn>(Plat_GetProcAddress(library, kZorvanePluginGetApiVersionName));
  auto init = reinterpret_cast<ZorvanePluginInitFn>(Plat_GetProcAddress(library, kZorvanePluginInitName));
  // Both pointers are checked before the first call, because a missing export would otherwise
  // crash the test instead of failing it.
  ASSERT_NE(getVersion, nullptr);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(getVersion(), 66671);

  // A record full of garbage shows that Init writes every slot, not only the ones it offers.
  SZorvanePluginRecord record;
  std::memset(&record, 0xA5, sizeof(record));
  ASSERT_TRUE(init(&record, FakeHost_GetApi()));
  ASSERT_NE(record.Plugin_GetType, nullptr);
  // Masked, so the plug-in may carry further type bits beside the machine one.
  EXPECT_EQ(record.Plugin_GetType() & kPluginTypeMachine, kPluginTypeMachine);
  ASSERT_NE(record.MachinePlugin_GetMachineAPI, nullptr);
  // Reads the record as a plain array of pointers, which relies on every slot being pointer-sized
  // with no padding between them.
  const void* const* slots = reinterpret_cast<const void* const*>(&record);
  // A slot that Init skipped would still hold the 0xA5 fill, 0xA5A5A5A5A5A5A5A5 with 64-bit
  // pointers, and so fail the null check.
  for (size_t slot = 4; slot <= 110; slot++)
    EXPECT_EQ(slots[slot], nullptr) << "slot " << slot;

  const SMachineApi* api = record.MachinePlugin_GetMachineAPI();
  ASSERT_NE(api, nullptr);
  const void* const* entries = reinterpret_cast<const void* const*>(api);
  // The machine table is walked the same way, but here no entry is optional: each of them must be
  // filled.
  for (int entry = 0; entry < kMachineApiEntryCount; entry++)
    EXPECT_NE(entries[entry], nullptr) << "machine entry " << entry;
  // Comes after the last use of record and api, since their function pointers lead into the
  // library's code.
  Plat_FreeLibrary(library);
}

class MachineThroughContract : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FakeHost_Reset();
    s_sink = &m_sink;
    m_plugin = TestPlugin_Load(kFakeMachinePluginName, FakeHost_GetApi());
    // A fatal failure in SetUp skips the test body, but GoogleTest still runs TearDown, which is
    // why m_api is tested for null there.
    ASSERT_TRUE(m_plugin->IsLoaded()) << m_plugin->error;
    m_api = m_plugin->record.MachinePlugin_GetMachineAPI();
    ASSERT_TRUE(m_api->MachineApi_GlobalInit());
    m_machine = m_api->MachineApi_CreateMachine();
    ASSERT_NE(m_machine, nullptr);
    // The callbacks are in place before a test can load content or run a frame.
    m_machine->m_pfnFrameOut = OnFrame;
    m_machine->m_pfnAudioOut = OnAudio;
    m_machine->m_pfnFrameKind = OnFrameKind;
  }

  void TearDown() override
  {
    if (m_api != nullptr)
    {
      // The machine goes before the global shutdown, the reverse of the order in SetUp. s_sink is
      // cleared last, so a callback during destruction would still find its sink.
      m_api->MachineApi_DestroyMachine(m_machine);
      m_api->MachineApi_GlobalShutdown();
    }
    s_sink = nullptr;
  }

  // Loads the content, resets and then runs, so frame number and counter start afresh on each
  // call, even on a machine that has already run. The ASSERT leaves only this helper: after a
  // refused load the calling test carries on with no frames run.
  void LoadAndRun(int frames, uint32_t buttons = 0)
  {
    ASSERT_TRUE(m_machine->LoadContent(nullptr, 0, nullptr, u"/content/game.fake"));
    m_machine->Reset();
    RunFrames(frames, buttons);
  }

  // Runs frames for one player who holds the same buttons throughout. There is no reset, so it
  // continues from the machine's present state. Settings are applied before every frame, so a
  // changed value counts from the next frame on.
  void RunFrames(int frames, uint32_t buttons = 0)
  {
    SMachineInput input{};
    input.buttons = buttons;
    input.scale = 1.0f;
    for (int i = 0; i < frames; i++)
    {
      m_machine->ApplySettings();
      m_machine->SetInput(&input, 1);
      m_machine->RunFrame();
    }
  }

  // Returns a reference into the plug-in's own table, so a write through `current` changes the
  // live setting, not a copy.
  SMachineSetting& Setting(int index) { return m_api->MachineApi_GetSettings()->first[index]; }

  SFrameSink m_sink;
  std::unique_ptr<STestPlugin> m_plugin;
  // Points into the library that m_plugin keeps loaded, as m_machine does; neither may be used
  // once m_plugin is gone.
  const SMachineApi* m_api = nullptr;
  CZorvaneMachineBase* m_machine = nullptr;
};

TEST_F(MachineThroughContract, FramesReachTheHostCallbacks)
{
  EXPECT_FALSE(m_machine->IsContentLoaded());
  LoadAndRun(3, 0x5);
  EXPECT_TRUE(m_machine->IsContentLoaded());
  EXPECT_EQ(m_machine->GetFrameNumber(), 3u);
  EXPECT_EQ(m_sink.frames, 3);
  // The sizes are asserted before the pixels are indexed below.
  ASSERT_EQ(m_sink.width, m_machine->GetFrameWidth());
  ASSERT_EQ(m_sink.height, m_machine->GetFrameHeight());
  // First pixel: counter, buttons, frame number, opaque.
  EXPECT_EQ(m_sink.lastPixels[0], 3);
  // The buttons passed to LoadAndRun come back in the second byte, which shows that SetInput
  // reached the frame.
  EXPECT_EQ(m_sink.lastPixels[1], 0x5);
  EXPECT_EQ(m_sink.lastPixels[2], 3);
  EXPECT_EQ(m_sink.lastPixels[3], 0xFF);
  EXPECT_EQ(m_sink.audioValues, 3u * kFakeMachineAudioValues);
  EXPECT_EQ(m_sink.sampleRateDuringAudio, kFakeMachineSampleRate);
}

TEST_F(MachineThroughContract, HiddenFramesKeepAudioButNoPicture)
{
  // Must be set before the frames run, because the machine asks for the kind through the callback
  // while running.
  m_sink.frameKind = kMachineFrameHidden;
  LoadAndRun(2);
  EXPECT_EQ(m_sink.frames, 0);
  // Hidden frames still count as emulated: two frames and two blocks of audio, yet OnFrame was not
  // called.
  EXPECT_EQ(m_machine->GetFrameNumber(), 2u);
  EXPECT_EQ(m_sink.audioValues, 2u * kFakeMachineAudioValues);
}

TEST_F(MachineThroughContract, SaveAndLoadStateRoundTrip)
{
  LoadAndRun(4);
  std::vector<uint8_t> bytes(m_api->MachineApi_GetMaxStateSize());
  SMachineStateBuffer save{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0};
  m_machine->SaveState(&save, false);
  // The position tells how many bytes the state took, which may be less than the largest size the
  // buffer was made for.
  EXPECT_EQ(save.position, kFakeMachineStateBytes);
  const uint64_t checksum = m_machine->GetStateChecksum();

  // Moves on from frame 4 to frame 9, so that a load which did nothing could not pass the checks
  // below.
  RunFrames(5);
  EXPECT_NE(m_machine->GetStateChecksum(), checksum);
  // The capacity is the number of bytes saved, so the load has to manage with exactly the written
  // part of the buffer.
  SMachineStateBuffer load{bytes.data(), save.position, 0, 0};
  ASSERT_TRUE(m_machine->LoadState(&load));
  EXPECT_EQ(load.position, save.position);
  EXPECT_EQ(m_machine->GetFrameNumber(), 4u);
  EXPECT_EQ(m_machine->GetStateChecksum(), checksum);
}

TEST_F(MachineThroughContract, StateWriterPastCapacityOnlyCountsAndShortStatesAreRefused)
{
  LoadAndRun(2);
  uint8_t small[8] = {};
  SMachineStateBuffer save{small, sizeof(small), 0, 0};
  // Only 8 bytes are on offer, yet the position must run on to the full state size without a write
  // past the array.
  m_machine->SaveState(&save, true);
  EXPECT_EQ(save.position, kFakeMachineStateBytes); // the size the stream needs

  std::vector<uint8_t> bytes(kFakeMachineStateBytes);
  SMachineStateBuffer full{bytes.data(), kFakeMachineStateBytes, 0, 0};
  m_machine->SaveState(&full, false);
  const uint64_t checksum = m_machine->GetStateChecksum();
  // One byte short of a full state, with otherwise valid contents.
  SMachineStateBuffer shortState{bytes.data(), kFakeMachineStateBytes - 1, 0, 0};
  EXPECT_FALSE(m_machine->LoadState(&shortState));
  // Flips every bit of the first byte, so the size is right but the start of the stream no longer
  // matches.
  bytes[0] ^= 0xFF;
  SMachineStateBuffer foreign{bytes.data(), kFakeMachineStateBytes, 0, 0};
  EXPECT_FALSE(m_machine->LoadState(&foreign));
  // Neither refused load may leave the machine half changed: its checksum is the one taken before
  // them.
  EXPECT_EQ(m_machine->GetStateChecksum(), checksum);
}

TEST_F(MachineThroughContract, ContentIsRefusedOnDemand)
{
  struct SCase
  {
    const char* name;
    const char16_t* path;
    // Written to the refuse setting before the load. No ApplySettings call follows, so the setting
    // has to take effect without one.
    uint8_t refuseSetting;
    bool loads;
  };
  static constexpr SCase kCases[] = {
      {"plain path", u"/content/game.fake", 0, true},
      {"null path", nullptr, 0, false},
      {"empty path", u"", 0, false},
      {"path asks for refusal", u"/content/refuse.fake", 0, false},
      {"setting asks for refusal", u"/content/game.fake", 1, false},
  };
  // Each round writes the setting anew, so no case depends on what the one before left there.
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    *static_cast<uint8_t*>(Setting(kFakeSettingRefuse).current) = c.refuseSetting;
    EXPECT_EQ(m_machine->LoadContent(nullptr, 0, nullptr, c.path), c.loads);
    // The first case leaves content loaded, so the null path after it also shows that a refused
    // load drops the earlier content.
    EXPECT_EQ(m_machine->IsContentLoaded(), c.loads);
  }
}

TEST_F(MachineThroughContract, SettingsReachTheMachineThroughApplySettings)
{
  SMachineSetting& step = Setting(kFakeSettingStep);
  EXPECT_STREQ(step.name, "FAKE_Step");
  EXPECT_EQ(step.type, kMachineSettingInt32);
  EXPECT_EQ(step.labelCount, 4);
  *static_cast<int32_t*>(step.current) = 3;
  LoadAndRun(2);
  // The counter grows by the step each frame: 2 frames x step 3 = 6.
  EXPECT_EQ(m_sink.lastPixels[0], 6);

  // The reset writes the default back into the same table, so the reference taken above reads 1
  // again.
  m_api->MachineApi_ResetSettings();
  EXPECT_EQ(*static_cast<int32_t*>(step.current), 1);
}

TEST_F(MachineThroughContract, InputMapFillsEveryRow)
{
  std::vector<SMachineInputDesc> rows(kMachineInputMapRows);
  // The call returns the caller's own array, not a table of the plug-in.
  EXPECT_EQ(m_api->MachineApi_GetInputMap(rows.data(), 0), rows.data());
  // Samples of the layout: row 3 is button bit 3 (1 << 3), row 12 system bit 0 and row 36 system
  // bit 16 (1 << 16).
  EXPECT_EQ(rows[3].buttonMask, 0x8u);
  EXPECT_EQ(rows[12].systemMask, 0x1u);
  EXPECT_EQ(rows[36].systemMask, 0x10000u);
  // The OR is zero only when both masks are, so row 24 stands for no input at all.
  EXPECT_EQ(rows[24].buttonMask | rows[24].systemMask, 0u);
}

// One frame with `records` as every player's input.
void RunWith(CZorvaneMachineBase* machine, const std::vector<SMachineInput>& records)
{
  machine->ApplySettings();
  machine->SetInput(records.data(), static_cast<uint32_t>(records.size()));
  machine->RunFrame();
}

// Each case plays two frames and changes one thing in the second. Checksum and picture must then
// both differ from the reference run, so an input field that the machine ignored would show up
// here.
TEST_F(MachineThroughContract, EveryFieldOfEveryPlayersInputReachesTheHistory)
{
  SMachineInput base{};
  base.scale = 1.0f;
  const std::vector<SMachineInput> kTwoPlayers = {base, base};
  struct SCase
  {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // constexpr.
    void (*change)(std::vector<SMachineInput>&);
  };
  static constexpr SCase kCases[] = {
      {"player 2's buttons", [](std::vector<SMachineInput>& in) { in[1].buttons = 1; }},
      {"player 2's device type", [](std::vector<SMachineInput>& in) { in[1].controllerType = 2; }},
      {"player 2's last axis", [](std::vector<SMachineInput>& in) { in[1].axes[3] = -1; }},
      {"player 2's system buttons", [](std::vector<SMachineInput>& in) { in[1].systemButtons = 0x200; }},
      {"player 2's flags", [](std::vector<SMachineInput>& in) { in[1].flags = kMachineInputAxesValid; }},
      {"player 2's scale", [](std::vector<SMachineInput>& in) { in[1].scale = 0.5f; }},
      {"player 1's first axis", [](std::vector<SMachineInput>& in) { in[0].axes[0] = 7; }},
      {"a third player", [](std::vector<SMachineInput>& in) { in.push_back(in[0]); }},
  };
  ASSERT_TRUE(m_machine->LoadContent(nullptr, 0, nullptr, u"/content/game.fake"));
  auto runTwoFrames = [&](const std::vector<SMachineInput>& second) {
    // Every run starts from the same reset state; otherwise the frames of earlier runs would
    // change the checksum by themselves.
    m_machine->Reset();
    RunWith(m_machine, kTwoPlayers);
    RunWith(m_machine, second);
    // Bytes 4 to 7 are the second pixel. The first is left out because it shows counter, buttons
    // and frame number.
    return std::make_pair(m_machine->GetStateChecksum(), std::vector<uint8_t>(m_sink.lastPixels.begin() + 4,
                                                                             m_sink.lastPixels.begin() + 8));
  };
  const auto reference = runTwoFrames(kTwoPlayers);
  // Without this check a machine that gave random results would pass all the cases below.
  EXPECT_EQ(runTwoFrames(kTwoPlayers), reference) << "the same inputs give the same history";
  EXPECT_EQ(reference.second[3], 0xFF);
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // A fresh copy per case, so that changes do not add up from one case to the next.
    std::vector<SMachineInput> changed = kTwoPlayers;
    c.change(changed);
    const auto result = runTwoFrames(changed);
    EXPECT_NE(result.first, reference.first);
    EXPECT_NE(result.second, reference.second) << "the picture shows the history";
    // The fourth byte is the pixel's alpha, which stays opaque whatever the inputs were.
    EXPECT_EQ(result.second[3], 0xFF);
  }
}

TEST_F(MachineThroughContract, TheHistoryTravelsWithTheState)
{
  SMachineInput pressed{};
  pressed.buttons = 0x3;
  const std::vector<SMachineInput> kPressed = {pressed, pressed};
  ASSERT_TRUE(m_machine->LoadContent(nullptr, 0, nullptr, u"/content/game.fake"));
  m_machine->Reset();
  RunWith(m_machine, kPressed);
  std::vector<uint8_t> bytes(kFakeMachineMaxStateSize);
  SMachineStateBuffer save{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0};
  m_machine->SaveState(&save, false);
  ASSERT_EQ(save.position, kFakeMachineStateBytes);
  // Frame 2 straight after the save gives the checksum that the restored run has to reach.
  RunWith(m_machine, kPressed);
  const uint64_t goingForward = m_machine->GetStateChecksum();

  // Another run with other inputs, then the state back: the same next frame gives the same checksum.
  m_machine->Reset();
  // One player with nothing pressed instead of two with buttons 0x3, so the history differs from
  // the saved one before the load.
  RunWith(m_machine, {SMachineInput{}});
  SMachineStateBuffer load{bytes.data(), save.position, 0, 0};
  ASSERT_TRUE(m_machine->LoadState(&load));
  RunWith(m_machine, kPressed);
  // Equal only if the load brought back the history of frame 1 as well; what is left of the other
  // run would change the result.
  EXPECT_EQ(m_machine->GetStateChecksum(), goingForward);
}

TEST_F(MachineThroughContract, SettingsSnapshotRulesTheSharedSettingsOnlyInASession)
{
  ASSERT_EQ(m_api->MachineApi_GetSettingsSnapshotSize(), kFakeMachineSnapshotBytes);
  *static_cast<int32_t*>(Setting(kFakeSettingStep).current) = 3;
  *static_cast<int32_t*>(Setting(kFakeSettingStatePad).current) = 5;
  SKISettingsSnapshot made{};
  // The fill pattern makes visible which bytes the call writes.
  std::memset(&made, 0xEE, sizeof(made));
  m_api->MachineApi_MakeSettingsSnapshot(&made);
  int32_t words[8] = {};
  // Copied into words to be read one by one: word 0 is the version, word 1 the step, word 2 the
  // state pad and word 3 zero.
  std::memcpy(words, &made, sizeof(made));
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[1], 3);
  EXPECT_EQ(words[2], 5);
  EXPECT_EQ(words[3], 0);
  EXPECT_EQ(words[4], static_cast<int32_t>(0xEEEEEEEE)) << "nothing past the snapshot's 16 bytes is written";

  // A peer with other settings applies the host's snapshot.
  *static_cast<int32_t*>(Setting(kFakeSettingStep).current) = 1;
  *static_cast<int32_t*>(Setting(kFakeSettingStatePad).current) = 0;
  // Each row spoils a good snapshot in one way: either a word gets a bad value or the size is
  // wrong. The rows for size write 1 to word 0, which it already holds.
  struct SRefused
  {
    const char* name;
    int32_t word;
    int32_t value;
    uint32_t size;
  };
  static constexpr SRefused kRefused[] = {
      {"short", 0, 1, 15}, {"long", 0, 1, 17},    {"version 2", 0, 2, 16},
      {"step 0", 1, 0, 16}, {"step 5", 1, 5, 16}, {"negative pad", 2, -1, 16},
      {"pad past the largest", 2, kFakeMachineMaxStatePad + 1, 16},
  };
  for (const SRefused& c : kRefused)
  {
    SCOPED_TRACE(c.name);
    int32_t bad[8] = {};
    // Starts from the good snapshot each time, so only the named word can be the reason for the
    // refusal.
    std::memcpy(bad, &made, sizeof(made));
    bad[c.word] = c.value;
    SKISettingsSnapshot in{};
    std::memcpy(&in, bad, sizeof(in));
    EXPECT_FALSE(m_api->MachineApi_ApplySettingsSnapshot(&in, c.size));
  }
  // The session is on before the next run, so a snapshot taken over by mistake would show: its
  // step 3 would give 3 after one frame, not the local step's 1.
  FakeHost_SetNetplayActive(true);
  LoadAndRun(1);
  EXPECT_EQ(m_sink.lastPixels[0], 1) << "a refused snapshot changes nothing";
  EXPECT_FALSE(m_api->MachineApi_ApplySettingsSnapshot(nullptr, kFakeMachineSnapshotBytes));
  ASSERT_TRUE(m_api->MachineApi_ApplySettingsSnapshot(&made, kFakeMachineSnapshotBytes));
  // The reload starts the counter at zero, so 2 frames x the snapshot's step 3 = 6, although the
  // local setting still says 1.
  LoadAndRun(2);
  EXPECT_EQ(m_sink.lastPixels[0], 6) << "the snapshot's step while the session runs";
  std::vector<uint8_t> bytes(kFakeMachineMaxStateSize);
  SMachineStateBuffer save{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0};
  m_machine->SaveState(&save, false);
  // With a pad of 0 the state takes just the base size; a pad of 5 adds 4 + 5 = 9 bytes.
  EXPECT_EQ(save.position, kFakeMachineStateBytes + 4 + 5) << "and its state pad";

  FakeHost_SetNetplayActive(false);
  // The accepted snapshot no longer counts: 2 frames x the local step 1 = 2.
  LoadAndRun(2);
  EXPECT_EQ(m_sink.lastPixels[0], 2) << "outside a session the settings rule again";
}

TEST_F(MachineThroughContract, TheFrameLogHoldsEveryFrameRunWithItsChecksum)
{
  // The process id keeps test processes that run at the same time from sharing one log.
  const std::string path = ::testing::TempDir() + "fake_machine_frames_" + std::to_string(getpid()) + ".log";
  // Clears a log left by an earlier process with the same id, whose lines could spoil the
  // comparison.
  std::remove(path.c_str());
  std::vector<std::string> expected;
  {
    // The variable is set only within this block. The fixture's own machine was made before it, in
    // SetUp, and so must stay out of the log.
    CScopedEnv env(kFakeMachineLogVariable, path.c_str());
    CZorvaneMachineBase* logged = m_api->MachineApi_CreateMachine();
    ASSERT_TRUE(logged->LoadContent(nullptr, 0, nullptr, u"/content/game.fake"));
    logged->Reset();
    // Notes the line expected for the frame just run, so it has to be called before the machine
    // moves on or loads a state.
    auto expect = [&] {
      char line[64];
      // Sixteen hex digits with leading zeros. The longest line is 6 + 20 + 10 + 16 = 52
      // characters, which fits the buffer.
      std::snprintf(line, sizeof(line), "frame %" PRIu64 " checksum %016" PRIx64, logged->GetFrameNumber(),
                    logged->GetStateChecksum());
      expected.emplace_back(line);
    };
    SMachineInput input{};
    RunWith(logged, {input});
    expect();
    std::vector<uint8_t> bytes(kFakeMachineMaxStateSize);
    SMachineStateBuffer save{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0};
    // Saved after frame 1, so that the load below returns there and the next frame is number 2
    // once more.
    logged->SaveState(&save, false);
    RunWith(logged, {input});
    expect();
    // Frame 2 again with another input, as a rollback re-runs it: logged again, checksum changed.
    SMachineStateBuffer load{bytes.data(), save.position, 0, 0};
    ASSERT_TRUE(logged->LoadState(&load));
    input.buttons = 0x10;
    RunWith(logged, {input});
    expect();
    // The two lines for frame 2 must differ, or the log could not show which of the two runs it
    // holds.
    ASSERT_NE(expected[2], expected[1]);
    // Destroyed before the file is read, so that nothing the machine still holds back is missing.
    m_api->MachineApi_DestroyMachine(logged);
  }
  // A machine made without the variable writes nothing.
  RunFrames(3);
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);)
    lines.push_back(line);
  // Three lines in the order of running: frame 1, frame 2 and frame 2 again. A line from the other
  // machine's frames would make the lists differ.
  EXPECT_EQ(lines, expected);
  std::remove(path.c_str());
}

} // namespace
