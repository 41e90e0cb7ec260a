// The host mixer with fake sources: rates, ramps, levels, pause, commands, handles, the mixer
// thread's FIFO and taps.
#include "host/audio/audio_mixer.h"
#include "host/audio/mix_saturate.h"

#include "platform/event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// Renders a constant frame, or (counter) the running frame index on both channels; records
// what it was asked.
class CFakeSource final : public CZorvaneAudioSource
{
public:
  CFakeSource(int16_t left, int16_t right, uint32_t flags = 0)
      : CZorvaneAudioSource(flags), m_left(left), m_right(right)
  {
  }
  uint32_t Render(int16_t* out, uint32_t frames) override
  {
    m_asked.push_back(frames);
    const uint32_t n = std::min(frames, m_writeLimit);
    for (uint32_t i = 0; i < n; ++i)
    {
      out[2 * i] = m_counter ? int16_t(m_rendered & 0x7FFF) : m_left;
      out[2 * i + 1] = m_counter ? int16_t(m_rendered & 0x7FFF) : m_right;
      ++m_rendered;
    }
    return m_claimMore ? frames + 100 : n;
  }
  bool IsFinished() override { return m_finished; }
  bool IsSeekable() override { return m_seekable; }
  void Seek(double position) override { m_seeks.push_back(position); }

  int16_t m_left, m_right;
  bool m_counter = false;
  std::atomic<bool> m_finished{false};
  bool m_seekable = false;
  bool m_claimMore = false;
  uint32_t m_writeLimit = UINT32_MAX;
  uint64_t m_rendered = 0;
  std::vector<uint32_t> m_asked;
  std::vector<double> m_seeks;
};

bool s_paused = false;
int32_t s_spatial = 0;

// Lists a fake source and keeps a pointer for inspection (the list owns it).
CFakeSource* AddFake(int16_t left, int16_t right, uint32_t flags = 0)
{
  auto source = std::make_unique<CFakeSource>(left, right, flags);
  CFakeSource* raw = source.get();
  Audio_AddSource(std::move(source));
  return raw;
}

std::vector<int16_t> Pull(uint32_t frames, uint32_t rate = 48000)
{
  std::vector<int16_t> out(size_t(frames) * 2, 0x5555);
  HostApi_RenderHostAudio(out.data(), frames, rate);
  return out;
}

void QueueRamp(uint64_t handle, bool startGiven, float start, float target, float rate)
{
  SAudioCommand c;
  c.kind = kAudioCommandVolumeRamp;
  c.handle = handle;
  c.startGiven = startGiven;
  c.startVolume = start;
  c.targetVolume = target;
  c.rate = rate;
  Audio_QueueCommand(c);
}

class AudioMixerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Audio_Shutdown();
    s_paused = false;
    s_spatial = 0;
    SAudioMixerHooks hooks;
    hooks.isEmulationPaused = [] { return s_paused; };
    hooks.spatialSetting = [] { return s_spatial; };
    AudioMixer_SetHooks(hooks);
  }
  void TearDown() override
  {
    Audio_Shutdown();
    AudioMixer_SetHooks({});
  }
};

TEST_F(AudioMixerTest, PullAtAnotherRateMixesAt48kAndResamples)
{
  CFakeSource* s = AddFake(1000, -2000);
  const std::vector<int16_t> out = Pull(441, 44100);
  ASSERT_EQ(s->m_asked.size(), 1u);
  EXPECT_EQ(s->m_asked[0], 480u);
  for (size_t i = 0; i < out.size(); i += 2)
  {
    ASSERT_EQ(out[i], 1000) << i;
    ASSERT_EQ(out[i + 1], -2000) << i;
  }
}

TEST_F(AudioMixerTest, DirectPullEdges)
{
  struct Case
  {
    const char* name;
    uint32_t frames, rate;
    uint32_t asked; // frames the source is asked for; 0 = not rendered
    int16_t expect; // every value of the pull
  };
  static constexpr Case kCases[] = {
      {"same rate", 960, 48000, 960, 700},
      {"upsampled pull", 480, 96000, 240, 700},
      {"rate 0 is silence", 100, 0, 0, 0},
      {"48 kHz count beyond the limit is silence", 1000, 1, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Audio_Shutdown();
    CFakeSource* s = AddFake(700, 700);
    const std::vector<int16_t> out = Pull(c.frames, c.rate);
    EXPECT_EQ(s->m_asked.empty() ? 0u : s->m_asked[0], c.asked);
    for (int16_t v : out)
      ASSERT_EQ(v, c.expect);
  }
  // A null buffer or no frames: nothing is rendered, nothing written.
  Audio_Shutdown();
  CFakeSource* s = AddFake(1, 1);
  HostApi_RenderHostAudio(nullptr, 10, 48000);
  std::vector<int16_t> untouched(4, 9);
  HostApi_RenderHostAudio(untouched.data(), 0, 48000);
  EXPECT_TRUE(s->m_asked.empty());
  EXPECT_EQ(untouched, std::vector<int16_t>(4, 9));
}

TEST_F(AudioMixerTest, SourcesAddWithSaturationAndShortRendersArePadded)
{
  CFakeSource* a = AddFake(30000, -30000);
  AddFake(10000, -10000);
  CFakeSource* shortOne = AddFake(-5, 0);
  shortOne->m_writeLimit = 3;
  const std::vector<int16_t> out = Pull(8);
  // Each addition saturates on its own: the third source lowers the already limited sum.
  EXPECT_EQ(out[0], 32762);
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(a->m_asked[0], 8u);
  // Frames beyond what the short source wrote hold only the other two (saturated).
  EXPECT_EQ(out[2 * 2], 32762);
  EXPECT_EQ(out[2 * 3], 32767);
  Audio_Shutdown();
  CFakeSource* liar = AddFake(100, 100);
  liar->m_claimMore = true;
  liar->m_writeLimit = 2;
  const std::vector<int16_t> padded = Pull(4);
  EXPECT_EQ(padded, (std::vector<int16_t>{100, 100, 100, 100, 0, 0, 0, 0}));
}

TEST_F(AudioMixerTest, VolumeRampsAndConstants)
{
  struct Case
  {
    const char* name;
    bool startGiven;
    float start, target, rate;
    int16_t in;
    std::vector<int16_t> firstLefts; // left values of the first frames of the first block
  };
  const Case kCases[] = {
      {"unity passes samples unchanged", true, 1.0f, 1.0f, 0.0f, 12345, {12345, 12345}},
      {"rate 0 jumps after one frame", true, 1.0f, 0.25f, 0.0f, 20000, {20000, 5000, 5000}},
      {"double volume saturates", true, 2.0f, 2.0f, 0.0f, 30000, {32767, 32767}},
      {"double volume saturates negative", true, 2.0f, 2.0f, 0.0f, -30000, {-32768, -32768}},
      {"products truncate toward zero", true, 0.5f, 0.5f, 0.0f, -3, {-1, -1}},
      {"each frame takes the volume before its step", true, 1.0f, 0.0f, 0.5f, 32767, {32767, 32766, 32766}},
      {"distance within 0.001 applies as a constant", true, 0.0005f, 0.0f, 0.5f, 32767, {16, 16, 16}},
      {"not a number silences", true, NAN, 1.0f, 0.0f, 1000, {0, 0}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Audio_Shutdown();
    CFakeSource* s = AddFake(c.in, c.in);
    QueueRamp(s->m_handle, c.startGiven, c.start, c.target, c.rate);
    const std::vector<int16_t> out = Pull(uint32_t(c.firstLefts.size()));
    for (size_t i = 0; i < c.firstLefts.size(); ++i)
      EXPECT_EQ(out[2 * i], c.firstLefts[i]) << i;
  }
}

TEST_F(AudioMixerTest, SlowRampTakes96000FramesAndResidualNeverSnaps)
{
  CFakeSource* s = AddFake(32767, 32767);
  QueueRamp(s->m_handle, true, 1.0f, 0.0f, 0.5f);
  for (int block = 0; block < 99; ++block)
    Pull(960);
  EXPECT_NEAR(s->m_currentVolume, 0.01, 1e-9);
  Pull(960);
  EXPECT_NEAR(s->m_currentVolume, 0.0, 1e-9);

  // A ramp that starts a block within 0.001 of its target keeps that value for good.
  QueueRamp(s->m_handle, true, 0.0005f, 0.0f, 0.5f);
  for (int block = 0; block < 3; ++block)
  {
    const std::vector<int16_t> out = Pull(960);
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[1919], 16);
  }
  EXPECT_EQ(float(s->m_currentVolume), 0.0005f);

  // Without a start volume the ramp continues from the current one.
  QueueRamp(s->m_handle, false, 0.0f, 1.0f, 0.0f);
  const std::vector<int16_t> out = Pull(2);
  EXPECT_EQ(out[0], 16);
  EXPECT_EQ(out[2], 32767);
}

TEST_F(AudioMixerTest, LevelIsTheSignedMean)
{
  struct Case
  {
    const char* name;
    int16_t left, right;
    bool meterOn;
    float level;
  };
  static constexpr Case kCases[] = {
      {"half scale on one channel", 32767, 0, true, 0.5f},
      {"opposite channels cancel", 1000, -1000, true, 0.0f},
      {"negative mean", -32767, -32767, true, -1.0f},
      {"meter off keeps 0", 32767, 32767, false, 0.0f},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Audio_Shutdown();
    CFakeSource* s = AddFake(c.left, c.right);
    s->m_levelMeterOn = c.meterOn;
    Pull(64);
    EXPECT_FLOAT_EQ(s->m_level, c.level);
  }
}

TEST_F(AudioMixerTest, PauseFreezesOnlyPausableSourcesAndFinishedOnesGo)
{
  CFakeSource* pausable = AddFake(100, 100, kAudioSourcePausable);
  CFakeSource* free = AddFake(10, 10, 0);
  CFakeSource* finished = AddFake(1, 1, kAudioSourcePausable);
  finished->m_finished = true;
  s_paused = true;
  const std::vector<int16_t> out = Pull(4);
  EXPECT_TRUE(pausable->m_asked.empty());
  EXPECT_EQ(free->m_asked.size(), 1u);
  EXPECT_EQ(out[0], 10);
  s_paused = false;
  EXPECT_EQ(Pull(4)[0], 110);
  EXPECT_EQ(pausable->m_rendered, 4u);

  // The finished source was deleted before it rendered: a command to its handle finds nothing.
  free->m_finished = true;
  Pull(4);
  pausable->m_finished = true;
  Pull(4);
  EXPECT_FALSE(HostApi_HasHostAudio());
}

TEST_F(AudioMixerTest, CommandsFindTheirSourceOrAreDropped)
{
  CFakeSource* seekable = AddFake(0, 0);
  seekable->m_seekable = true;
  CFakeSource* fixed = AddFake(0, 0);
  SAudioCommand seek;
  seek.kind = kAudioCommandSeek;
  seek.position = 2500000.0;
  seek.handle = seekable->m_handle;
  Audio_QueueCommand(seek);
  seek.handle = fixed->m_handle;
  Audio_QueueCommand(seek);
  QueueRamp(999, true, 0.0f, 0.0f, 0.0f);
  SAudioCommand unknownKind;
  unknownKind.kind = 7;
  unknownKind.handle = fixed->m_handle;
  Audio_QueueCommand(unknownKind);
  Pull(1);
  EXPECT_EQ(seekable->m_seeks, std::vector<double>{2500000.0});
  EXPECT_TRUE(fixed->m_seeks.empty());
  EXPECT_EQ(fixed->m_currentVolume, 1.0);
  // The queue was taken whole: the next mix applies nothing again.
  Pull(1);
  EXPECT_EQ(seekable->m_seeks.size(), 1u);
}

TEST_F(AudioMixerTest, HandlesCountFromOneAgainAfterShutdown)
{
  EXPECT_EQ(Audio_AddSource(nullptr), 0u);
  EXPECT_EQ(AddFake(0, 0)->m_handle, 1u);
  EXPECT_EQ(AddFake(0, 0)->m_handle, 2u);
  CFakeSource unlisted(0, 0); // a sequence's inner source takes a handle too
  EXPECT_EQ(unlisted.m_handle, 3u);
  EXPECT_TRUE(HostApi_HasHostAudio());
  Audio_Shutdown();
  EXPECT_FALSE(HostApi_HasHostAudio());
  EXPECT_EQ(AddFake(0, 0)->m_handle, 1u);
}

TEST_F(AudioMixerTest, PluginMixSlotIsCalledOnlyWhileSourcesPlay)
{
  static int s_calls = 0;
  s_calls = 0;
  SZorvanePluginRecord record{};
  Audio_ServicePluginMix(&record);
  Audio_ServicePluginMix(nullptr);
  record.AudioPlugin_PumpHostAudio = [] { ++s_calls; };
  Audio_ServicePluginMix(&record);
  EXPECT_EQ(s_calls, 0);
  AddFake(0, 0);
  Audio_ServicePluginMix(&record);
  EXPECT_EQ(s_calls, 1);
}

TEST(AudioMixSaturate, VectorPathEqualsScalarPath)
{
  // Every length up to two vectors and a remainder, with sums that overflow both ways.
  std::vector<int16_t> a, b;
  for (int i = 0; i < 37; ++i)
  {
    a.push_back(int16_t(i % 3 == 0 ? 32000 : i % 3 == 1 ? -32000 : i * 100));
    b.push_back(int16_t(i % 2 ? 1000 : -1000 - i));
  }
  for (uint32_t n = 0; n <= a.size(); ++n)
  {
    std::vector<int16_t> scalar = a, vector = a;
    Audio_MixSaturate16Scalar(scalar.data(), b.data(), n);
    Audio_MixSaturate16Vector(vector.data(), b.data(), n);
    ASSERT_EQ(scalar, vector) << n;
  }
  std::vector<int16_t> d = {32767, -32768, 100};
  const std::vector<int16_t> s = {1, -1, -200};
  HostApi_MixSaturate16(d.data(), s.data(), 3);
  EXPECT_EQ(d, (std::vector<int16_t>{32767, -32768, -100}));
  HostApi_MixSaturate16(nullptr, s.data(), 3);
  HostApi_MixSaturate16(d.data(), nullptr, 3);

  // Overlapping blocks are added one value at a time: each sum sees the one stored before it.
  std::vector<int16_t> overlapped(20, 1);
  HostApi_MixSaturate16(overlapped.data() + 1, overlapped.data(), 16);
  for (int i = 0; i <= 16; ++i)
    ASSERT_EQ(overlapped[size_t(i)], i + 1) << i;
  std::vector<int16_t> same(16, 20000);
  HostApi_MixSaturate16(same.data(), same.data(), 16); // the same block twice is no overlap
  EXPECT_EQ(same, std::vector<int16_t>(16, 32767));
}

// The mixer thread: a tap tells the test when the thread has appended a block.
CPlatEvent s_tapped;
std::vector<int16_t> s_tapFrames;

void RecordTap(const int16_t* frames, uint32_t count)
{
  s_tapFrames.assign(frames, frames + size_t(count) * 2);
  s_tapped.Set();
}

bool WaitTap()
{
  return s_tapped.Wait(60000.0); // a safety net against a hang, not a measure of speed
}

TEST_F(AudioMixerTest, ThreadedPullsLagOnePullAndKeepQueuedFramesAcrossARateChange)
{
  s_tapped.Reset();
  AudioMixer_AddTap(RecordTap);
  AudioMixer_AddTap(RecordTap); // listed once
  CFakeSource* s = AddFake(0, 0);
  s->m_counter = true;
  Audio_RefreshSpatialSwitch(); // asks for the mixer thread
  EXPECT_FALSE(Audio_IsSpatialSwitchOn());

  EXPECT_EQ(Pull(480), std::vector<int16_t>(960, 0)); // the first threaded pull is silent
  ASSERT_TRUE(WaitTap());
  EXPECT_EQ(s_tapFrames.size(), 960u);
  const std::vector<int16_t> second = Pull(480);
  for (int i = 0; i < 480; ++i)
    ASSERT_EQ(second[2 * i], i);
  ASSERT_TRUE(WaitTap());
  EXPECT_EQ(s_tapFrames[0], 480);

  // A new rate: silence now, then the frames still queued, then frames mixed at the new rate.
  EXPECT_EQ(Pull(441, 44100), std::vector<int16_t>(882, 0));
  const std::vector<int16_t> queued = Pull(441, 44100);
  for (int i = 0; i < 441; ++i)
    ASSERT_EQ(queued[2 * i], 480 + i);
  ASSERT_TRUE(WaitTap());
  EXPECT_EQ(s_tapFrames.size(), 2u * (441 - 39));
  EXPECT_EQ(s->m_asked.back(), 438u); // 402 frames at 44.1 kHz: (uint32)(437.55 + 0.5) at 48 kHz

  // Threaded mode lasts with no source left.
  s->m_finished = true;
  Pull(441, 44100);
  ASSERT_TRUE(WaitTap());
  Pull(441, 44100);
  EXPECT_TRUE(HostApi_HasHostAudio());
  AudioMixer_RemoveTap(RecordTap);
}

TEST_F(AudioMixerTest, SpatialSwitchFollowsTheSetting)
{
  struct Case
  {
    int32_t setting;
    bool on;
  };
  static constexpr Case kCases[] = {{0, false}, {1, true}, {2, false}, {-1, false}};
  for (const Case& c : kCases)
  {
    s_spatial = c.setting;
    Audio_RefreshSpatialSwitch();
    EXPECT_EQ(Audio_IsSpatialSwitchOn(), c.on) << c.setting;
    EXPECT_TRUE(HostApi_HasHostAudio());
  }
}

// Pulls on one thread while another adds sources and queues commands; run under TSan too.
TEST_F(AudioMixerTest, ConcurrentPullsCommandsAndSources)
{
  Audio_RefreshSpatialSwitch();
  std::atomic<bool> done{false};
  std::thread puller(
      [&]
      {
        while (!done.load())
          Pull(256, 44100);
      });
  std::vector<uint64_t> handles;
  for (int i = 0; i < 200; ++i)
  {
    handles.push_back(AddFake(int16_t(i), 0)->m_handle);
    QueueRamp(handles.back(), false, 0.0f, 0.5f, 10.0f);
  }
  done.store(true);
  puller.join();
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
  EXPECT_EQ(handles.back(), 200u);
}
} // namespace
