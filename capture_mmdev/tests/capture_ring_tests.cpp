// The capture ring's reader: the read position's arithmetic and the sample conversions.
#include "capture_mmdev/capture_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
SCaptureFormat Stereo16(uint32_t rate = 48000)
{
  return {false, 16, 2, rate};
}

// A ring whose frame i holds (i, -i) as 16-bit stereo, with `written` frames written.
void Fill(SCaptureRing& ring, uint32_t written, uint32_t rate = 48000)
{
  ASSERT_TRUE(CaptureRing_Reset(ring, Stereo16(rate)));
  std::vector<int16_t> frames;
  for (uint32_t i = 0; i < written; ++i)
  {
    frames.push_back(int16_t(i));
    frames.push_back(int16_t(-int32_t(i)));
  }
  CaptureRing_Write(ring, reinterpret_cast<const uint8_t*>(frames.data()), written, false);
}

TEST(CaptureRing, ReadPositionFollowsTheWriter)
{
  struct Case
  {
    const char* name;
    uint32_t written;
    int32_t startRead;
    int32_t count, outFrames;
    bool lowLatency;
    int32_t consumed;
    int16_t firstLeft; // the first frame written out
    int32_t readAfter;
  };
  static constexpr Case kCases[] = {
      {"nothing captured yet", 0, 0, 640, 648, true, 0, 0, 0},
      {"low latency jumps to count behind", 3000, 0, 640, 648, true, 640, 2360, 3000},
      {"low latency within reach", 2000, 0, 640, 648, true, 640, 0, 640},
      {"low latency short", 300, 0, 640, 648, true, 300, 0, 300},
      {"normal steady", 1270, 0, 640, 648, false, 640, 0, 640},
      {"normal with room reads outFrames", 1400 + 640, 0, 640, 648, false, 648, 0, 648},
      {"normal far behind resynchronises", 20000, 0, 640, 648, false, 648, 20000 - 1280, 20000 - 1280 + 648},
      {"normal starved resynchronises", 500, 0, 640, 648, false, 500, 0, 500 - 1280 + 48000 + 500},
      {"normal a little short slows down", 1200, 0, 640, 648, false, 632, 0, 632},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SCaptureRing ring;
    Fill(ring, c.written);
    ring.readPos = c.startRead;
    std::vector<int16_t> out(size_t(c.outFrames) * 2 + 2, 0x5555);
    EXPECT_EQ(CaptureRing_ReadFrames(ring, out.data(), c.count, c.outFrames, c.lowLatency), c.consumed);
    EXPECT_EQ(out[0], c.firstLeft);
    EXPECT_EQ(out[1], int16_t(-c.firstLeft));
    EXPECT_EQ(out[size_t(c.outFrames) * 2], 0x5555); // exactly outFrames frames
    EXPECT_EQ(ring.readPos, c.readAfter);
  }
}

TEST(CaptureRing, ReaderWrapsWithTheWriter)
{
  // A 100 Hz ring holds 100 frames: after 130 frames the writer is at 30 and a reader at 90 of
  // the previous lap has 40 frames to read, continuing across the end of the ring.
  SCaptureRing ring;
  Fill(ring, 130, 100);
  ring.readPos = 90;
  std::vector<int16_t> out(2 * 12);
  EXPECT_EQ(CaptureRing_ReadFrames(ring, out.data(), 10, 12, false), 12);
  EXPECT_EQ(out[0], 90);
  EXPECT_EQ(out[2 * 10], 100); // frame 100 was written at ring index 0
  // The position is not wrapped after the read: the next read brings it back behind the writer.
  EXPECT_EQ(ring.readPos, 102);
  EXPECT_EQ(CaptureRing_ReadFrames(ring, out.data(), 10, 12, false), 10); // 28 frames left
  EXPECT_EQ(out[0], 102); // ring index 2 holds the second lap's frame 102
}

TEST(CaptureRing, RefusesWhatItCannotRead)
{
  SCaptureRing ring;
  int16_t out[4] = {7, 7, 7, 7};
  EXPECT_EQ(CaptureRing_ReadFrames(ring, out, 2, 2, true), 0); // no capture
  Fill(ring, 100);
  EXPECT_EQ(CaptureRing_ReadFrames(ring, out, -1, 2, true), 0);
  EXPECT_EQ(CaptureRing_ReadFrames(ring, out, 2, -2, true), 0);
  EXPECT_EQ(CaptureRing_ReadFrames(ring, nullptr, 2, 2, true), 0);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(CaptureRing_ReadFrames(ring, out, INT32_MAX, 2, false), 100); // no overflow
  EXPECT_FALSE(CaptureRing_Reset(ring, {false, 16, 0, 48000}));
  EXPECT_FALSE(CaptureRing_Reset(ring, {false, 16, 2, 0}));
  ASSERT_TRUE(CaptureRing_Reset(ring, {false, 24, 2, 100}));
  CaptureRing_Write(ring, nullptr, 50, true);
  EXPECT_EQ(CaptureRing_ReadFrames(ring, out, 2, 2, true), 0); // 24-bit samples are not converted
}

TEST(CaptureRing, SampleConversions)
{
  struct Case
  {
    const char* name;
    SCaptureFormat format;
    std::vector<uint8_t> frame;
    int16_t left, right;
  };
  auto bytes = [](auto... values) {
    std::vector<uint8_t> b;
    ((b.resize(b.size() + sizeof values), std::memcpy(b.data() + b.size() - sizeof values, &values, sizeof values)), ...);
    return b;
  };
  const Case kCases[] = {
      {"float 1.5 saturates", {true, 32, 2, 48000}, bytes(1.5f, -1.0f), 32767, -32767},
      {"float rounds toward zero", {true, 32, 2, 48000}, bytes(0.5f, -0.00002f), 16383, 0},
      {"float not a number", {true, 32, 2, 48000}, bytes(NAN, -2.0f), 0, -32768},
      {"double", {true, 64, 2, 48000}, bytes(0.25, -0.25), 8191, -8191},
      {"64-bit top bits", {false, 64, 2, 48000}, bytes(int64_t(0x1234567890ABCDEF), int64_t(-1)), 0x1234, -1},
      {"32-bit top bits", {false, 32, 2, 48000}, bytes(int32_t(0x7FFF0000), int32_t(0x80000000)), 32767, -32768},
      {"16-bit as is", {false, 16, 2, 48000}, bytes(int16_t(-5), int16_t(6)), -5, 6},
      {"8-bit unsigned", {false, 8, 2, 48000}, bytes(uint8_t(0), uint8_t(255)), -32768, 32512},
      {"mono repeats left", {false, 16, 1, 48000}, bytes(int16_t(1234)), 1234, 1234},
      {"third channel ignored", {false, 16, 3, 48000}, bytes(int16_t(1), int16_t(2), int16_t(3)), 1, 2},
  };
  for (const Case& c : kCases)
  {
    int16_t l = 99, r = 99;
    ASSERT_TRUE(Capture_ConvertFrame(c.format, c.frame.data(), &l, &r)) << c.name;
    EXPECT_EQ(l, c.left) << c.name;
    EXPECT_EQ(r, c.right) << c.name;
  }
  int16_t l, r;
  EXPECT_FALSE(Capture_ConvertFrame({false, 24, 2, 48000}, bytes(0, 0).data(), &l, &r));
  EXPECT_FALSE(Capture_ConvertFrame({true, 16, 2, 48000}, bytes(0).data(), &l, &r));
}
} // namespace
