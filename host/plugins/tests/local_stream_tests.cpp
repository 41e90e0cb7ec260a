// The host's "LocalStream" capture table: its fixed answers, the ring's limits and the order in
// which frames come out. The mixer's tap is fed directly.
#include "host/plugins/extension_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Feeds numbered stereo frames into a ring and checks how many come back and in what order, then
// checks when the capture table lookup picks the host's own table. Both samples of a frame hold
// the first value plus the frame's index, so one sample tells which frame was read. The fixture
// starts its ring before each test, since a stopped one yields nothing.
std::vector<int16_t> Frames(uint32_t count, int16_t first)
{
  std::vector<int16_t> out(size_t(count) * 2);
  for (uint32_t i = 0; i < count; ++i)
    out[2 * i] = out[2 * i + 1] = int16_t(first + int16_t(i));
  return out;
}

class LocalStreamTest : public ::testing::Test
{
protected:
  void SetUp() override { ring.Start(); }
  void Feed(uint32_t count, int16_t first = 0)
  {
    const std::vector<int16_t> block = Frames(count, first);
    ring.Append(block.data(), count);
  }
  int32_t Read(uint32_t count, std::vector<int16_t>& out)
  {
    // The output is sized for the whole request and zeroed; only the returned number of frames is
    // real data.
    out.assign(size_t(count) * 2, 0);
    return int32_t(ring.Read(out.data(), count));
  }
  CLocalStreamRing ring;
};

TEST(LocalStreamTable, AnswersAsOneLoopbackDevice)
{
  const SMMDevApi* api = Host_GetLocalStreamApi();
  EXPECT_TRUE(api->MMDevApi_Init(nullptr));
  EXPECT_EQ(api->MMDevApi_GetDeviceCount(), 1);
  EXPECT_EQ(std::u16string(api->MMDevApi_GetDeviceName(0)), u"LocalStream");
  // An index past the last device gives an empty string, not null.
  EXPECT_EQ(std::u16string(api->MMDevApi_GetDeviceName(1)), u"");
  EXPECT_EQ(api->MMDevApi_GetDefaultDevice(), 0);
  EXPECT_TRUE(api->MMDevApi_IsLoopback());
  EXPECT_EQ(api->MMDevApi_GetSampleRate(), 48000);
}

TEST_F(LocalStreamTest, ReadTakesWhatIsBufferedInOrder)
{
  std::vector<int16_t> out;
  Feed(600, 100);
  EXPECT_EQ(Read(1000, out), 600);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[2 * 599], 699);
  EXPECT_EQ(Read(1000, out), 0);
  Feed(10, 1);
  Feed(10, 11);
  EXPECT_EQ(Read(5, out), 5);
  // The blocks hold 1 to 20 and five frames are gone, so the remaining 15 run from 6 to 20 across
  // the block boundary.
  EXPECT_EQ(Read(100, out), 15);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[2 * 14], 20);
}

TEST_F(LocalStreamTest, ABlockThatDoesNotFitIsDroppedWhole)
{
  std::vector<int16_t> out;
  Feed(15000, 0);
  // Had part of this block been stored, frame 15000 would read 30000 instead of 20000.
  Feed(2000, 30000);
  Feed(kLocalStreamRingFrames - 15000, 20000); // exactly fills the ring
  EXPECT_EQ(Read(kLocalStreamRingFrames, out), int32_t(kLocalStreamRingFrames));
  EXPECT_EQ(out[2 * 15000], 20000);
}

TEST_F(LocalStreamTest, NothingIsKeptOrReadOnceStopped)
{
  Feed(10, 1);
  // Stopping also discards the ten frames already buffered.
  ring.Stop();
  Feed(10, 1);
  std::vector<int16_t> out;
  EXPECT_EQ(Read(10, out), 0);
  int16_t frames[20] = {};
  EXPECT_EQ(Host_GetLocalStreamApi()->MMDevApi_ReadFrames(frames, 10, 10, false), 0); // no capture runs
}

TEST(CaptureTable, LocalAudioDiscGetsTheLocalStreamAndACacheOnlyAskDoesNotSearch)
{
  // The cached table is process-wide, so the test starts and ends by clearing it.
  Host_ForgetCaptureTable(false);
  EXPECT_EQ(Host_GetMMDevApi(true), nullptr);
  Host_SetLocalAudioWanted(true);
  EXPECT_EQ(Host_GetMMDevApi(false), Host_GetLocalStreamApi());
  EXPECT_EQ(Host_GetMMDevApi(true), Host_GetLocalStreamApi());
  Host_ForgetCaptureTable(true); // not from the audio plug-in: kept
  EXPECT_EQ(Host_GetMMDevApi(true), Host_GetLocalStreamApi());
  Host_ForgetCaptureTable(false);
  Host_SetLocalAudioWanted(false);
  // No loader, no capture plug-in and no audio plug-in: nothing, each time.
  EXPECT_EQ(Host_GetMMDevApi(false), nullptr);
  EXPECT_EQ(Host_GetMMDevApi(false), nullptr);
}
} // namespace
