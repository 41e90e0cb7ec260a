/*
 * Reads sectors from CZorvaneCDImageSysAudio over a fake capture table and compares them with the
 * samples the fake produced or with a sine worked out here. FakeCapture_State() is shared by all
 * discs: tests set its rate, amplitude or failures, then read its counters for reads, frames
 * consumed, starts and stops. Asking for a sector after a Seek takes the next 1/75 s of audio,
 * whatever the sector number, so the order of calls decides what a sector holds.
 */
#include "host/discs/disc_sysaudio.h"
#include "host/discs/tests/fake_capture.h"

#include "host/config/config_settings.h"
#include "host/discs/disc_id.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{

class DiscSysAudio : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FakeCapture_State() = SFakeCapture{};
    g_Settings.System.SysAudSampleScale = 1.0f;
  }
  void TearDown() override { g_Settings.System.SysAudSampleScale = 1.0f; }
};

// Samples are 16-bit, left and right interleaved, so a frame takes 4 bytes: frame 10 of channel 1
// is at byte 42. The copy avoids reading an int16_t through a byte pointer.
int16_t SampleAt(const uint8_t* sector, int frame, int channel)
{
  int16_t v;
  std::memcpy(&v, sector + 4 * frame + 2 * channel, 2);
  return v;
}

TEST_F(DiscSysAudio, DescribesOneEndlessAudioTrack)
{
  CZorvaneCDImageSysAudio disc(FakeCapture_Table(), 0);
  EXPECT_TRUE(disc.CaptureStarted());
  EXPECT_TRUE(disc.IsGood());
  EXPECT_EQ(disc.GetTrackCount(), 1u);
  EXPECT_EQ(disc.GetSessionCount(), 1u);
  EXPECT_EQ(disc.GetSessionFirstTrack(0), 1u);
  EXPECT_EQ(disc.GetTrackSession(0), 0u);
  int m = -1, s = -1, f = -1;
  disc.GetSessionLeadOutMSF(&m, &s, &f, 0);
  // At 75 sectors a second the lead-out is at one minute and the track starts after two seconds.
  EXPECT_EQ(Cd_MsfToLba(m, s, f), 4500u);
  disc.GetTrackStartMSF(&m, &s, &f, 0);
  EXPECT_EQ(Cd_MsfToLba(m, s, f), 150u);
  // Positions before the track and far past the lead-out must seek as well, since the audio has no
  // end.
  for (uint32_t sector : {0u, 150u, 4500u, 0x7FFFFFFFu})
  {
    EXPECT_TRUE(disc.Seek(sector));
    EXPECT_EQ(disc.GetPosition(), sector);
  }
  uint8_t q[kCdSubBytes];
  // The position last sought was 0x7FFFFFFF, yet the expected subchannel is the fixed one for 300:
  // it does not follow Seek.
  Cd_BuildSubchannel(q, 1, 0, 300, 300, false);
  ASSERT_NE(disc.GetSubchannelData(), nullptr);
  EXPECT_EQ(std::memcmp(disc.GetSubchannelData(), q, kCdSubBytes), 0);
  disc.AllocSectorBuffer();
  EXPECT_EQ(disc.GetLargestSectorSize(), kCdMainBytes);
}

TEST_F(DiscSysAudio, ReadingASectorAgainTakesNoAudio)
{
  CZorvaneCDImageSysAudio disc(FakeCapture_Table(), 0);
  disc.Seek(200);
  // The two iterators come from separate GetSectorData calls, so this also relies on the repeated
  // call returning the same buffer.
  std::vector<uint8_t> first(disc.GetSectorData(), disc.GetSectorData() + kCdMainBytes);
  std::vector<uint8_t> again(disc.GetSectorData(), disc.GetSectorData() + kCdMainBytes);
  EXPECT_EQ(FakeCapture_State().reads, 1);
  EXPECT_EQ(first, again);
  // Whatever number comes next, it is the next 1/75 s.
  disc.Seek(17);
  disc.GetSectorData();
  disc.Seek(200);
  std::vector<uint8_t> third(disc.GetSectorData(), disc.GetSectorData() + kCdMainBytes);
  EXPECT_EQ(FakeCapture_State().reads, 3);
  // Three sectors at 48 kHz take 48000 / 75 = 640 frames each, 1920 in all.
  EXPECT_EQ(FakeCapture_State().position, 3 * 640);
  EXPECT_NE(first, third);
}

// Per capture rate: frames taken per sector and what the sector holds. At 44.1 kHz the capture is
// the sector; at other rates the sector is the same sine at 44.1 kHz.
TEST_F(DiscSysAudio, EachRateGivesOneSeventyFifthOfASecond)
{
  struct SCase
  {
    const char* name;
    int32_t rate;
    int32_t frames; // consumed per sector; 0 for silence without a read
  };
  // The frame count is the rate divided by 75, rounded: 32000 / 75 = 426.67 gives 427 and 8000 /
  // 75 = 106.67 gives 107. Rates outside the supported range must give silence without touching
  // the capture.
  const SCase cases[] = {
      {"44.1 kHz copied", 44100, 588}, {"48 kHz squeezed", 48000, 640}, {"32 kHz stretched", 32000, 427},
      {"8 kHz, the lowest", 8000, 107}, {"384 kHz, the highest", 384000, 5120}, {"no capture rate", 0, 0},
      {"a rate below 8 kHz", 7999, 0},  {"an absurd rate", 2000000000, 0},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeCapture_State() = SFakeCapture{};
    FakeCapture_State().rate = c.rate;
    // A slow sine, two thirds of a period per sector, keeps neighbouring frames close and the
    // interpolation error small.
    FakeCapture_State().frequency = 50.0;
    CZorvaneCDImageSysAudio disc(FakeCapture_Table(), 0);
    for (int sector = 0; sector < 3; ++sector)
    {
      disc.Seek(static_cast<uint32_t>(sector));
      const uint8_t* data = disc.GetSectorData();
      EXPECT_EQ(FakeCapture_State().position, (sector + 1) * c.frames);
      if (c.frames == 0)
      {
        EXPECT_EQ(FakeCapture_State().reads, 0);
        for (uint32_t i = 0; i < kCdMainBytes; ++i)
          ASSERT_EQ(data[i], 0);
        continue;
      }
      EXPECT_EQ(FakeCapture_State().lastCount, c.frames);
      // The read is offered 8 frames of room beyond those it asks for, for example 648 for 640.
      EXPECT_EQ(FakeCapture_State().lastOutFrames, c.frames + 8);
      // Frames used by the sectors before this one; the sine has to run on across sector borders
      // without a jump.
      const int64_t base = static_cast<int64_t>(sector) * c.frames;
      for (int k = 0; k < kSysAudSectorFrames; ++k)
      {
        if (c.rate == 44100)
        {
          ASSERT_EQ(SampleAt(data, k, 0), FakeCapture_Sample(base + k, 0)) << k;
          ASSERT_EQ(SampleAt(data, k, 1), FakeCapture_Sample(base + k, 1)) << k;
          continue;
        }
        // Output frame k lies at input position k * (frames - 1) / 587 of this sector's block. The
        // interpolation between captured frames may miss by a part of one frame's step.
        const double t = (base + k * double(c.frames - 1) / (kSysAudSectorFrames - 1)) / c.rate;
        const double want = 10000.0 * std::sin(2.0 * std::numbers::pi * 50.0 * t);
        // The largest change between two captured frames: about 65 at 48 kHz, which allows an
        // error near 22, and about 393 at 8 kHz, which allows near 120.
        const double step = 2.0 * std::numbers::pi * 50.0 / c.rate * 10000.0;
        ASSERT_NEAR(SampleAt(data, k, 0), want, 0.3 * step + 2.0) << k;
        // The fake's second channel is the first one negated, so swapped channels would fail.
        ASSERT_NEAR(SampleAt(data, k, 1), -want, 0.3 * step + 2.0) << k;
      }
    }
  }
}

TEST_F(DiscSysAudio, GainScalesAndClipsOnlyAwayFromOne)
{
  struct SCase
  {
    float gain;
    // True for gains so close to 1 that samples must pass through unchanged. At 1.00005 a sample
    // of 30000 would otherwise become 30001.5.
    bool exact;
  };
  for (const SCase c : {SCase{1.0f, true}, SCase{1.00005f, true}, SCase{0.99995f, true}, SCase{2.0f, false},
                        SCase{0.5f, false}})
  {
    SCOPED_TRACE(c.gain);
    FakeCapture_State() = SFakeCapture{};
    FakeCapture_State().rate = 44100;
    // Loud enough that a gain of 2 goes past both limits, while gains near 1 stay clear of them.
    FakeCapture_State().amplitude = 30000.0;
    g_Settings.System.SysAudSampleScale = c.gain;
    CZorvaneCDImageSysAudio disc(FakeCapture_Table(), 0);
    const uint8_t* data = disc.GetSectorData();
    bool clippedHigh = false, clippedLow = false;
    for (int k = 0; k < kSysAudSectorFrames; ++k)
    {
      for (int ch = 0; ch < 2; ++ch)
      {
        const int16_t in = FakeCapture_Sample(k, ch);
        const int16_t out = SampleAt(data, k, ch);
        if (c.exact)
          ASSERT_EQ(out, in);
        else
          ASSERT_EQ(out, static_cast<int16_t>(std::clamp(in * c.gain, -32768.0f, 32767.0f)));
        clippedHigh |= out == 32767;
        clippedLow |= out == -32768;
      }
    }
    EXPECT_EQ(clippedHigh && clippedLow, c.gain == 2.0f);
  }
}

TEST_F(DiscSysAudio, CaptureFaultsGiveSilenceNotStaleOrForeignBytes)
{
  struct SCase
  {
    const char* name;
    int32_t returned;
  };
  for (const SCase c : {SCase{"nothing captured", 0}, SCase{"an error", -5}})
  {
    SCOPED_TRACE(c.name);
    FakeCapture_State() = SFakeCapture{};
    FakeCapture_State().rate = 44100;
    CZorvaneCDImageSysAudio disc(FakeCapture_Table(), 0);
    // Fills the sector buffer with sound, so a failed read that left it alone would show as stale
    // samples.
    disc.GetSectorData(); // a loud sector first
    FakeCapture_State().fixedReturn = true;
    FakeCapture_State().framesToReturn = c.returned;
    // Without a new Seek the disc would return the sector it already has and never meet the fault.
    disc.Seek(1);
    const uint8_t* data = disc.GetSectorData();
    for (uint32_t i = 0; i < kCdMainBytes; ++i)
      ASSERT_EQ(data[i], 0) << i;
  }
  // A table that claims more frames than it was given room for: only the room is read.
  FakeCapture_State() = SFakeCapture{};
  FakeCapture_State().fixedReturn = true;
  FakeCapture_State().framesToReturn = 100000;
  CZorvaneCDImageSysAudio disc(FakeCapture_Table(), 0);
  EXPECT_NE(disc.GetSectorData(), nullptr);
}

TEST_F(DiscSysAudio, CaptureIsStoppedOnlyWhenItStarted)
{
  {
    CZorvaneCDImageSysAudio disc(FakeCapture_Table(), 3);
    EXPECT_EQ(FakeCapture_State().starts, 1);
  }
  EXPECT_EQ(FakeCapture_State().stops, 1);
  FakeCapture_State() = SFakeCapture{};
  FakeCapture_State().startSucceeds = false;
  {
    CZorvaneCDImageSysAudio disc(FakeCapture_Table(), 3);
    EXPECT_FALSE(disc.CaptureStarted());
  }
  EXPECT_EQ(FakeCapture_State().stops, 0);
  // A disc without a table can still be built and read; it just reports that no capture started.
  CZorvaneCDImageSysAudio noTable(nullptr, 0);
  EXPECT_FALSE(noTable.CaptureStarted());
  EXPECT_NE(noTable.GetSectorData(), nullptr);
}

} // namespace
