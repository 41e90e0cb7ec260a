// The recording video, fake audio and fake input plug-ins behave as their headers promise.
#include "testing/fake_audio/fake_audio.h"
#include "testing/fake_host/fake_host.h"
#include "testing/fake_input/fake_input.h"
#include "testing/fake_video/fake_video.h"
#include "testing/plugin_loading/test_plugin.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

// The calls logged since `from`, as strings.
std::vector<std::string> Calls(const SFakeVideoControl* control, uint32_t from = 0)
{
  std::vector<std::string> calls;
  // Each entry is copied into its own string, so the result stays usable after later calls are
  // logged or the log is cleared. A `from` at or past the count gives an empty list.
  for (uint32_t i = from; i < control->GetCallCount(); i++)
    calls.emplace_back(control->GetCall(i));
  return calls;
}

// Loads the video plug-in for each test and fetches the control extension through which a test
// reads the log and sets the answers. A fatal failure in SetUp keeps the test body from running,
// so the tests use m_plugin and m_control without checking them.
class RecordingVideo : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_plugin = TestPlugin_Load(kFakeVideoPluginName, FakeHost_GetApi());
    ASSERT_TRUE(m_plugin->IsLoaded()) << m_plugin->error;
    m_control = TestPlugin_GetExtension<SFakeVideoControl>(*m_plugin, kFakeVideoControlName);
    ASSERT_NE(m_control, nullptr);
    // Puts the plug-in in a known state, whatever loading or an earlier test left behind: empty
    // log, no shaders or render targets, and device creation that succeeds.
    m_control->ClearCalls();
    m_control->SetCapabilities(false, false);
    m_control->SetCreateDeviceResult(true);
  }

  std::unique_ptr<STestPlugin> m_plugin;
  const SFakeVideoControl* m_control = nullptr;
};

TEST_F(RecordingVideo, FillsEverySlotTheHostCallsWithoutATest)
{
  const SZorvanePluginRecord& r = m_plugin->record;
  EXPECT_EQ(r.Plugin_GetType(), kPluginTypeVideo);
  // The record is read as a flat array of pointers, so a slot number is a position in
  // SZorvanePluginRecord. Slots 0 to 41 and 97, 98, 100 and 101 must be set, 46 in all; a pointer
  // in another slot fails the test just as a missing one does.
  const void* const* slots = reinterpret_cast<const void* const*>(&r);
  for (size_t slot = 0; slot < static_cast<size_t>(kPluginRecordSlotCount); slot++)
  {
    const bool filled = slot <= 41 || slot == 97 || slot == 98 || slot == 100 || slot == 101;
    EXPECT_EQ(slots[slot] != nullptr, filled) << "slot " << slot;
  }
  // A name the plug-in does not know must give null. The template type has no meaning here, since
  // nothing is read through the result.
  EXPECT_EQ(TestPlugin_GetExtension<SFakeVideoControl>(*m_plugin, "VR_GetVRAPI"), nullptr);
}

TEST_F(RecordingVideo, LogsAFrameInCallOrder)
{
  const SZorvanePluginRecord& r = m_plugin->record;
  const uint8_t pixels[2 * 1 * 4] = {1, 2, 3, 255, 4, 5, 6, 255};
  const float rect[4] = {0, 0, 640, 480};
  ASSERT_TRUE(r.VideoPlugin_CreateDevice(false, false, false));
  // The 960x720 size is also what the UI scale at the end of this test is worked out from.
  r.VideoPlugin_SetViewport(960, 720, true, 0, 0, 1, 1);
  r.VideoPlugin_UploadFrame(pixels, 2, 1, 0, kUploadFrameNearest);
  r.VideoPlugin_SetImageInputs(nullptr, nullptr, false);
  r.VideoPlugin_BeginFrame(1000.0, 2.2f, 1.0f, 1.0f);
  r.VideoPlugin_DrawFrame(rect, 4);
  r.VideoPlugin_Present();
  // A log line is the slot's name and a selection of its arguments: VideoPlugin_BeginFrame logs
  // only the time, and null image inputs show up as counts of 0. Changing the text format in the
  // plug-in means changing these strings too.
  const std::vector<std::string> expected = {
      "VideoPlugin_CreateDevice 0 0 0",
      "VideoPlugin_SetViewport 960x720 vsync=1",
      "VideoPlugin_UploadFrame 2x1 format=0 flags=8",
      "VideoPlugin_SetImageInputs batches=0 inputs=0 scissor=0",
      "VideoPlugin_BeginFrame 1000.0",
      "VideoPlugin_DrawFrame 0.0,0.0 640.0x480.0 align=4",
      "VideoPlugin_Present",
  };
  EXPECT_EQ(Calls(m_control), expected);

  uint32_t w = 0;
  uint32_t h = 0;
  // The uploaded pixels can still be read after VideoPlugin_Present. At four bytes a pixel,
  // frame[4] is the first byte of the second pixel, which was uploaded as 4.
  const uint8_t* frame = m_control->GetLastFrame(&w, &h);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(frame[4], 4);
  float scaleX = 0;
  float scaleY = 0;
  r.VideoPlugin_GetUIScale(&scaleX, &scaleY);
  EXPECT_FLOAT_EQ(scaleX, 1.5f); // 720 / 480
}

TEST_F(RecordingVideo, ShaderSlotsAnswerFalseUntilCapabilitiesAreOn)
{
  const SZorvanePluginRecord& r = m_plugin->record;
  SGfxTextureHandle* target = nullptr;
  EXPECT_FALSE(r.VideoPlugin_SupportsShaders());
  EXPECT_FALSE(r.VideoPlugin_SupportsRenderTargets());
  // The null arguments are not the reason for the refusal: the same call succeeds below once the
  // capabilities are on.
  EXPECT_FALSE(r.VideoPlugin_DrawEffectQuad(nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 1));
  EXPECT_FALSE(r.VideoPlugin_CreateRenderTarget(&target, kRenderTargetRGBA8Srgb, 4, 4));
  m_control->SetCapabilities(true, true);
  EXPECT_TRUE(r.VideoPlugin_SupportsShaders());
  EXPECT_TRUE(r.VideoPlugin_DrawEffectQuad(nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 1));
  ASSERT_TRUE(r.VideoPlugin_CreateRenderTarget(&target, kRenderTargetRGBA8Srgb, 4, 4));
  // Render targets are released through the same slot as ordinary textures.
  r.VideoPlugin_DestroyTexture(target);
  m_control->SetCreateDeviceResult(false);
  EXPECT_FALSE(r.VideoPlugin_CreateDevice(false, false, false));
}

TEST_F(RecordingVideo, CountsLiveTexturesAndIgnoresForeignHandles)
{
  const SZorvanePluginRecord& r = m_plugin->record;
  const uint8_t texel[4] = {255, 255, 255, 255};
  SGfxTextureHandle* a = nullptr;
  SGfxTextureHandle* b = nullptr;
  ASSERT_TRUE(r.VideoPlugin_CreateTexture(&a, texel, kTextureTypeRGBA8, 1, 1, 1, 0));
  ASSERT_TRUE(r.VideoPlugin_CreateTexture(&b, texel, kTextureTypeRGBA8, 1, 1, 1, 0));
  // With kTextureFlagUpdate the handle is input as well as output: the existing texture is
  // refilled and its handle kept. That is why three successful creates leave a live count of 2.
  SGfxTextureHandle* updated = a;
  ASSERT_TRUE(r.VideoPlugin_CreateTexture(&updated, texel, kTextureTypeRGBA8, 1, 1, 1, kTextureFlagUpdate));
  EXPECT_EQ(updated, a);
  EXPECT_NE(r.VideoPlugin_GetTextureId(a), r.VideoPlugin_GetTextureId(b));
  EXPECT_EQ(r.VideoPlugin_GetTextureId(nullptr), 0u);
  EXPECT_EQ(m_control->GetLiveTextureCount(), 2);
  r.VideoPlugin_DestroyTexture(a);
  r.VideoPlugin_DestroyTexture(a); // a second destroy of the same handle is logged, not a crash
  // Two destroys of one handle lower the count only once, from 2 to 1, so b is still counted.
  EXPECT_EQ(m_control->GetLiveTextureCount(), 1);
  r.VideoPlugin_DestroyTexture(b);
  EXPECT_EQ(m_control->GetLiveTextureCount(), 0);
}

TEST(FakeAudio, RecordsOpenWritesAndStops)
{
  auto plugin = TestPlugin_Load(kFakeAudioPluginName, FakeHost_GetApi());
  ASSERT_TRUE(plugin->IsLoaded()) << plugin->error;
  const SZorvanePluginRecord& r = plugin->record;
  const auto* control = TestPlugin_GetExtension<SFakeAudioControl>(*plugin, kFakeAudioControlName);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(r.AudioPlugin_PumpHostAudio, nullptr);

  control->SetOpenResult(false);
  // A refused open must leave the plug-in asking for no frames, so this is checked before the open
  // that succeeds.
  EXPECT_FALSE(r.AudioPlugin_Open(16, 48000, 2, 100, 30, 0));
  EXPECT_EQ(r.AudioPlugin_GetWantedFrames(), 0u);
  control->SetOpenResult(true);
  ASSERT_TRUE(r.AudioPlugin_Open(16, 48000, 2, 100, 30, 0));
  int32_t args[5] = {};
  // The arguments come back in the order of the call: args[1] is the rate, 48000, and args[4] the
  // fifth argument, 30.
  control->GetOpenArgs(args);
  EXPECT_EQ(args[1], 48000);
  EXPECT_EQ(args[4], 30);
  // The written total keeps running, so the test compares the difference. It counts single values:
  // two stereo frames add 4.
  const uint64_t before = control->GetWrittenValues();
  const int16_t samples[4] = {1, -1, 2, -2};
  r.AudioPlugin_Write(samples, 4);
  r.AudioPlugin_Stop();
  EXPECT_EQ(control->GetWrittenValues() - before, 4u);
  EXPECT_EQ(control->GetLastWrite(), std::vector<int16_t>(samples, samples + 4));
  // Only a lower bound, so stops counted at other times do not fail the test.
  EXPECT_GE(control->GetStopCount(), 1u);
  // 800 frames at 48000 per second are one sixtieth of a second of sound.
  EXPECT_EQ(r.AudioPlugin_GetWantedFrames(), 800u);
  r.AudioPlugin_Close();
  EXPECT_FALSE(control->IsOpen());
}

TEST(FakeInput, KeysAndButtonsBecomeActiveBindings)
{
  auto plugin = TestPlugin_Load(kFakeInputPluginName, FakeHost_GetApi());
  ASSERT_TRUE(plugin->IsLoaded()) << plugin->error;
  const SZorvanePluginRecord& r = plugin->record;
  const auto* control = TestPlugin_GetExtension<SFakeInputControl>(*plugin, kFakeInputControlName);
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(r.InputPlugin_Open(false, false));
  // The button binding below refers to controller 0, so one controller has to be connected.
  control->SetControllerCount(1);

  SInputBinding key{};
  ASSERT_TRUE(r.InputPlugin_BindingFromVirtualKey(&key, 0x41));
  SInputBinding button{};
  ASSERT_TRUE(r.InputPlugin_GetStandardBinding(&button, 3, 0)); // standard element 3 = button 2
  EXPECT_EQ(button.code, 2);
  // A binding only names an input; its state is looked up at each call. The same key struct
  // therefore turns active after SetKey without being built again.
  EXPECT_FALSE(r.InputPlugin_IsBindingActive(&key));
  control->SetKey(0x41, true);
  control->SetButton(0, 2, true);
  EXPECT_TRUE(r.InputPlugin_IsBindingActive(&key));
  EXPECT_TRUE(r.InputPlugin_IsBindingActive(&button));

  uint8_t state[256] = {};
  r.InputPlugin_GetKeyboardState(state);
  // The state has one byte per virtual key, with the top bit (0x80) set while the key is down, so
  // the caller's array must hold 256 bytes.
  EXPECT_EQ(state[0x41], 0x80);
  SInputBinding scanned[4] = {};
  // One key and one button are held, hence 2.
  EXPECT_EQ(r.InputPlugin_ScanActiveBindings(scanned, 4, true), 2u);
  EXPECT_EQ(r.InputPlugin_ScanActiveBindings(scanned, 1, true), 1u); // never more than max
  // VideoPlugin-style length arguments do not exist here: InputPlugin_GetBindingName gets only the
  // pointer, so the array must be large enough for the name.
  char16_t name[4096];
  ASSERT_TRUE(r.InputPlugin_GetBindingName(name, &button));
  EXPECT_EQ(std::u16string_view(name), u"Button 2");

  control->SetKey(0x41, false);
  control->SetButton(0, 2, false);
  r.InputPlugin_Close();
}

// The schedule's keys after each of `polls` polls, from an Open under `seed` (null: unset).
std::vector<std::vector<uint8_t>> ScheduledKeys(const SZorvanePluginRecord& r, const char* seed, int polls)
{
  // Set before the Open and kept until the function returns, so the whole run from Open to Close
  // sees the same seed.
  CScopedEnv env(kFakeInputSeedVariable, seed);
  // EXPECT, because the ASSERT macros return without a value and cannot be used in a function that
  // returns one.
  EXPECT_TRUE(r.InputPlugin_Open(false, false));
  std::vector<std::vector<uint8_t>> runs;
  for (int i = 0; i < polls; i++)
  {
    // The state is read once after each poll, so element i holds the keys after i + 1 polls.
    r.InputPlugin_Poll();
    uint8_t state[256] = {};
    r.InputPlugin_GetKeyboardState(state);
    runs.emplace_back(state, state + 256);
  }
  r.InputPlugin_Close();
  return runs;
}

TEST(FakeInput, ASeedPressesTheMachineKeysOnARepeatableSchedule)
{
  auto plugin = TestPlugin_Load(kFakeInputPluginName, FakeHost_GetApi());
  ASSERT_TRUE(plugin->IsLoaded()) << plugin->error;
  const SZorvanePluginRecord& r = plugin->record;
  constexpr int kPolls = 600;
  const auto first = ScheduledKeys(r, "1234", kPolls);
  EXPECT_EQ(ScheduledKeys(r, "1234", kPolls), first) << "a reopen with the same seed starts the same schedule";
  EXPECT_NE(ScheduledKeys(r, "1235", kPolls), first);

  std::set<uint32_t> pressed;
  std::set<std::vector<uint8_t>> distinct;
  int changes = 0;
  for (size_t poll = 0; poll < first.size(); poll++)
  {
    for (uint32_t vk = 0; vk < 256; vk++)
    {
      if (first[poll][vk] == 0)
        continue;
      EXPECT_EQ(first[poll][vk], 0x80);
      EXPECT_TRUE(vk >= 1 && vk <= kFakeInputScheduleKeys) << "key " << vk << " is no machine button key";
      pressed.insert(vk);
    }
    distinct.insert(first[poll]);
    // Counts the polls whose keys differ from the poll before. The first has no predecessor, so
    // 600 polls give at most 599 changes.
    changes += poll > 0 && first[poll] != first[poll - 1];
  }
  // Keys outside 1 to kFakeInputScheduleKeys fail the check above, so with that check passing,
  // this size means that no key in the range was left out.
  EXPECT_EQ(pressed.size(), kFakeInputScheduleKeys) << "every button key is pressed at some time";
  // Runs of at most 30 polls per key: the keys change often, but not on every poll.
  EXPECT_GT(changes, kPolls / 10);
  EXPECT_LT(changes, kPolls - 1);
  // Rules out a schedule that changes often but only swaps between a few patterns.
  EXPECT_GT(distinct.size(), 20u);

  // Without a usable seed no key moves by itself.
  for (const char* seed : {static_cast<const char*>(nullptr), "", "0", "-5", "12x", "99999999999999999999999"})
  {
    SCOPED_TRACE(seed == nullptr ? "(unset)" : seed);
    // Forty polls outlast the 30-poll limit on a run, so a schedule that had started would have
    // had time to show a press.
    for (const auto& keys : ScheduledKeys(r, seed, 40))
      EXPECT_EQ(keys, std::vector<uint8_t>(256, 0));
  }
}

} // namespace
