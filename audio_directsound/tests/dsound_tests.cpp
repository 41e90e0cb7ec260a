// The audio plug-in over the fake device (cursors moved by hand, feeding passes run by the test)
// and the real plug-in library over SDL's dummy driver.
#include "audio_directsound/dsound_device.h"
#include "audio_directsound/dsound_plugin.h"
#include "audio_directsound/tests/fake_sound_output.h"
#include "platform/clock.h"
#include "platform/test_support.h"
#include "testing/fake_host/fake_host.h"
#include "testing/plugin_loading/test_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
TEST(DSoundSizes, LatencyAndChunkBytes)
{
  struct Case
  {
    int32_t ms;
    int32_t latency;
    uint32_t chunk;
  };
  static constexpr Case kCases[] = {
      {50, 9600, 9600},       {60, 12000, 12000}, {20, 3840, 3840}, {1000, 192000, 192000},
      {5000, 192000, 192000}, {0, 192, 192},      {30, 5818, 5820}, // 1000 / 30 is 33 in integers
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(DSound_LatencyBytes(16, 48000, 2, c.ms), c.latency);
    EXPECT_EQ(DSound_ChunkBytes(16, 48000, 2, c.ms), c.chunk);
  }
  // The chunk rounds (bytes + 3) down to whole frames.
  EXPECT_EQ(DSound_ChunkBytes(16, 44100, 1, 20), 1764u);
  EXPECT_EQ(DSound_ChunkBytes(16, 22050, 1, 30), 1336u);
}

class DSoundDeviceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FakeHost_Reset();
    FakeSound_Reset(false);
  }
  void TearDown() override
  {
    DSound_Close(std::move(m_device));
    Plat_SetManualClock(false);
  }
  void Open(uint32_t flags = 0, int32_t latencyMs = 50, int32_t chunkMs = 20)
  {
    SDSoundEnv env;
    env.host = FakeHost_GetApi();
    env.makeOutput = FakeSound_Create;
    env.startThread = false;
    m_device = DSound_Open(env, 16, 48000, 2, latencyMs, chunkMs, flags);
    ASSERT_TRUE(m_device);
    ASSERT_GE(FakeSound_Rings().size(), 1u);
  }
  SFakeRing& Stream() { return *FakeSound_Rings()[0]; }
  void WriteBytes(uint32_t bytes, int16_t value = 100)
  {
    std::vector<int16_t> data(bytes / 2, value);
    DSound_Write(*m_device, data.data(), int32_t(data.size()));
  }
  void MoveCursors(uint32_t play, uint32_t write)
  {
    Stream().play = play;
    Stream().write = write;
  }

  std::unique_ptr<SDSoundDevice> m_device;
};

TEST_F(DSoundDeviceTest, PlaybackStartsOnTheWriteThatFindsAChunkWritten)
{
  Open();
  WriteBytes(3840);
  EXPECT_EQ(DSound_GetQueuedSamples(*m_device), 1920u);
  DSound_FeedPass(*m_device);
  EXPECT_FALSE(Stream().playing);
  EXPECT_EQ(DSound_GetQueuedSamples(*m_device), 0u);
  WriteBytes(3840);
  DSound_FeedPass(*m_device);
  EXPECT_TRUE(Stream().playing);
  EXPECT_EQ(Stream().setPositionCalls, 1u);
  EXPECT_EQ(m_device->stream.writePos, 7680u);

  // After a stop, the next start is from the ring's beginning once a chunk is in again.
  DSound_Stop(*m_device);
  EXPECT_FALSE(Stream().playing);
  EXPECT_EQ(m_device->stream.writePos, 0u);
  WriteBytes(1000);
  DSound_FeedPass(*m_device);
  EXPECT_FALSE(Stream().playing);
}

TEST_F(DSoundDeviceTest, ASmallFirstWriteDelaysTheStart)
{
  Open();
  WriteBytes(1000);
  DSound_FeedPass(*m_device);
  WriteBytes(1000);
  DSound_FeedPass(*m_device);
  EXPECT_FALSE(Stream().playing);
  WriteBytes(3840);
  DSound_FeedPass(*m_device);
  EXPECT_FALSE(Stream().playing); // 2,000 bytes before this write: still below a chunk
  WriteBytes(4);
  DSound_FeedPass(*m_device);
  EXPECT_TRUE(Stream().playing);
}

TEST_F(DSoundDeviceTest, StagedSoundNeverOverwritesUnplayedSound)
{
  Open();
  WriteBytes(3840);
  DSound_FeedPass(*m_device);
  WriteBytes(3840);
  DSound_FeedPass(*m_device);
  ASSERT_TRUE(Stream().playing);
  WriteBytes(190000); // more than the ring holds beyond the 7,680 bytes not yet played
  DSound_FeedPass(*m_device);
  EXPECT_EQ(m_device->stream.writePos, 191996u);
  EXPECT_EQ(DSound_GetQueuedSamples(*m_device), (190000u - 184316u) / 2);
  MoveCursors(188000, 190000);
  DSound_FeedPass(*m_device);
  EXPECT_EQ(DSound_GetQueuedSamples(*m_device), 0u);
}

TEST_F(DSoundDeviceTest, WantedFramesFollowThePublishedFill)
{
  Open();
  struct Case
  {
    int32_t fill;
    uint32_t wanted;
  };
  static constexpr Case kCases[] = {{1000, 710}, {4000, 0}, {3840, 0}, {0, 960}, {-400, 1060}};
  for (const Case& c : kCases)
  {
    m_device->publishedFill.store(c.fill);
    EXPECT_EQ(DSound_GetWantedFrames(*m_device), c.wanted) << c.fill;
  }
}

TEST_F(DSoundDeviceTest, FillIsPublishedFromTheWriteCursor)
{
  Open();
  WriteBytes(3840);
  DSound_FeedPass(*m_device);
  WriteBytes(3840);
  DSound_FeedPass(*m_device);
  MoveCursors(0, 1000);
  DSound_FeedPass(*m_device);
  EXPECT_EQ(m_device->publishedFill.load(), 7680 - 1000);
  EXPECT_EQ(DSound_GetWantedFrames(*m_device), 0u);
}

TEST_F(DSoundDeviceTest, UnderrunSkipsAheadOrStops)
{
  for (uint32_t flags : {0u, 1u})
  {
    SCOPED_TRACE(flags);
    FakeSound_Reset(false);
    Open(flags);
    WriteBytes(3840);
    DSound_FeedPass(*m_device);
    WriteBytes(3840);
    DSound_FeedPass(*m_device);
    ASSERT_TRUE(Stream().playing);
    MoveCursors(9000, 10000); // the hardware passed the data
    DSound_FeedPass(*m_device);
    if (flags == 0)
    {
      EXPECT_TRUE(Stream().playing);
      EXPECT_EQ(m_device->stream.writePos, 10000u + 3840u);
    }
    else
    {
      EXPECT_FALSE(Stream().playing);
      EXPECT_EQ(m_device->stream.writePos, 0u);
    }
    DSound_Close(std::move(m_device));
  }
}

TEST_F(DSoundDeviceTest, StallOfAPlayingBufferIsReportedOncePerStall)
{
  Plat_SetManualClock(true, 0.0);
  Open();
  for (int i = 0; i < 5; ++i)
  {
    WriteBytes(8000);
    DSound_FeedPass(*m_device);
  }
  ASSERT_TRUE(Stream().playing);
  // 40,000 bytes ahead of a cursor that never moves: the pass waits, then gives up after a second.
  DSound_FeedPass(*m_device);
  const char* kLost = "no longer being consumed";
  EXPECT_TRUE(FakeHost_LogContains(kLost));
  FakeHost_Reset();
  DSound_FeedPass(*m_device);
  DSound_FeedPass(*m_device);
  EXPECT_FALSE(FakeHost_LogContains(kLost));
  // The cursor moves, then sticks again: a new stall, a new report.
  MoveCursors(4, 8);
  DSound_FeedPass(*m_device);
  EXPECT_TRUE(FakeHost_LogContains(kLost));
}

TEST_F(DSoundDeviceTest, StoppedBufferIsKickedAfterASecond)
{
  Plat_SetManualClock(true, 0.0);
  Open();
  for (int i = 0; i < 5; ++i)
  {
    WriteBytes(8000);
    DSound_FeedPass(*m_device);
  }
  Stream().playing = false; // the device dropped it; the plug-in still thinks it plays
  const uint32_t playsBefore = Stream().playCalls;
  DSound_FeedPass(*m_device);
  EXPECT_TRUE(FakeHost_LogContains("kicking buffer"));
  EXPECT_EQ(Stream().playCalls, playsBefore + 1);
  EXPECT_TRUE(Stream().playing);
}

TEST_F(DSoundDeviceTest, WritesLargerThanTheStagingAreaEndAndArriveWhole)
{
  FakeSound_Reset(true);
  SDSoundEnv env;
  env.host = FakeHost_GetApi();
  env.makeOutput = FakeSound_Create;
  m_device = DSound_Open(env, 16, 48000, 2, 50, 20, 0);
  ASSERT_TRUE(m_device);
  WriteBytes(300000);
  WriteBytes(192000);
  // The feeding thread drains both writes into the stream ring.
  for (int i = 0; i < 1000 && Stream().bytesWritten < 492000; ++i)
    Plat_SleepMs(2);
  EXPECT_EQ(Stream().bytesWritten, 492000u);
}

// The host mix: rendered in chunks into the second ring while the host has sources, stopped as
// soon as it has none.
bool s_hostAudio = false;
uint32_t s_rendered = 0;

TEST_F(DSoundDeviceTest, HostMixFollowsTheHostsSources)
{
  SZorvaneHostApi host = *FakeHost_GetApi();
  host.HostApi_HasHostAudio = [] { return s_hostAudio; };
  host.HostApi_RenderHostAudio = [](int16_t* out, uint32_t frames, uint32_t rate)
  {
    EXPECT_EQ(rate, 48000u);
    std::fill(out, out + 2 * frames, int16_t(321));
    s_rendered += frames;
  };
  SDSoundEnv env;
  env.host = &host;
  env.makeOutput = FakeSound_Create;
  env.startThread = false;
  m_device = DSound_Open(env, 16, 48000, 2, 50, 20, 0);
  ASSERT_TRUE(m_device);
  ASSERT_EQ(FakeSound_Rings().size(), 2u);
  SFakeRing& mix = *FakeSound_Rings()[1];
  s_hostAudio = false;
  s_rendered = 0;
  DSound_FeedPass(*m_device);
  EXPECT_FALSE(mix.playing);
  s_hostAudio = true;
  DSound_FeedPass(*m_device); // start: zeroed ring, one chunk of host mix, play
  EXPECT_TRUE(mix.playing);
  EXPECT_EQ(s_rendered, 960u);
  EXPECT_EQ(m_device->hostMix.writePos, 3840u);
  int16_t first;
  std::memcpy(&first, mix.bytes.data(), 2);
  EXPECT_EQ(first, 321);
  mix.play = mix.write = 3000; // the hardware is close behind: one more chunk
  DSound_FeedPass(*m_device);
  EXPECT_EQ(s_rendered, 1920u);
  EXPECT_EQ(m_device->hostMix.writePos, 7680u);
  s_hostAudio = false;
  DSound_FeedPass(*m_device);
  EXPECT_FALSE(mix.playing);
}

TEST(DSoundPlugin, SlotsAndVolumeRequests)
{
  FakeHost_Reset();
  FakeSound_Reset(false);
  DSoundPlugin_SetOutputFactory(FakeSound_Create, false);
  SZorvanePluginRecord record{};
  DSoundPlugin_FillRecord(&record, FakeHost_GetApi());
  EXPECT_EQ(record.Plugin_GetType(), kPluginTypeAudio);
  EXPECT_STREQ(record.Plugin_GetDescription(), "Stock DirectSound audio component.");
  EXPECT_EQ(record.AudioPlugin_PumpHostAudio, nullptr);
  EXPECT_EQ(record.InputPlugin_Open, nullptr);
  // Closed: everything answers 0 and a volume is not remembered.
  record.AudioPlugin_SetVolume(-5);
  EXPECT_EQ(record.AudioPlugin_GetWantedFrames(), 0u);
  EXPECT_EQ(record.AudioPlugin_GetQueuedSamples(), 0u);
  ASSERT_TRUE(record.AudioPlugin_Open(16, 48000, 2, 100, 20, 0));
  SFakeRing& stream = *FakeSound_Rings()[0];
  record.AudioPlugin_SetVolume(-5);
  record.AudioPlugin_SetVolume(-5);
  SDSoundDevice* device = DSoundPlugin_GetDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->requestedVolume.load(), -500);
  DSound_FeedPass(*device);
  DSound_FeedPass(*device);
  EXPECT_EQ(stream.volumeCalls, 1u);
  EXPECT_EQ(stream.volume, -500);
  EXPECT_EQ(record.AudioPlugin_GetWantedFrames(), 960u);
  // Volumes whose hundredths leave the int range ask for silence (or full volume), never wrap.
  struct VolumeCase
  {
    int32_t decibels;
    int32_t hundredths;
  };
  static constexpr VolumeCase kVolumes[] = {
      {INT32_MIN, kDSoundVolumeSilent}, {-100, kDSoundVolumeSilent}, {-42949673, kDSoundVolumeSilent}, {0, 0},
      {INT32_MAX, 0},
  };
  for (const VolumeCase& v : kVolumes)
  {
    SCOPED_TRACE(v.decibels);
    record.AudioPlugin_SetVolume(v.decibels);
    EXPECT_EQ(device->requestedVolume.load(), v.hundredths);
  }
  record.AudioPlugin_Close();
  EXPECT_EQ(DSoundPlugin_GetDevice(), nullptr);
  DSoundPlugin_SetOutputFactory(nullptr, true);
}

// The deliverable, loaded like the host loads it, plays through SDL's dummy driver.
TEST(DSoundPluginLibrary, OpensAndPlaysThroughTheDummyDriver)
{
  const char* bin = std::getenv("ZORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  FakeHost_Reset();
  auto plugin = TestPlugin_Load("Zorvane_Audio_DirectSound_Multi", FakeHost_GetApi(), std::string(bin) + "/Plugins/");
  ASSERT_TRUE(plugin->IsLoaded()) << plugin->error;
  const SZorvanePluginRecord& r = plugin->record;
  ASSERT_TRUE(r.AudioPlugin_Open(16, 48000, 2, 100, 20, 0));
  std::vector<int16_t> block(1600, 1000);
  for (int i = 0; i < 10; ++i)
    r.AudioPlugin_Write(block.data(), int32_t(block.size()));
  // The feeding thread takes the staged sound and the dummy device consumes it.
  for (int i = 0; i < 500 && r.AudioPlugin_GetQueuedSamples() != 0; ++i)
    Plat_SleepMs(2);
  EXPECT_EQ(r.AudioPlugin_GetQueuedSamples(), 0u);
  r.AudioPlugin_Stop();
  r.AudioPlugin_Close();
  EXPECT_EQ(r.AudioPlugin_GetWantedFrames(), 0u);
}
} // namespace
