// Movie frame records, the script input block and the per-frame fast-forward, rewind, hold-off
// and playback decisions.
#include "host/run/input_gather.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Checks the input helpers on values built by hand, with no runner or plug-in: the bytes of a
// movie frame, the script input block and its way back, and the decisions taken for a step. Record
// makes an input with one axis set, and Fields spells out the bytes the movie tests expect for it,
// so the layout is stated apart from the code under test. The block test uses raw offsets: a
// 28-byte header, then 44 bytes a record.
SMachineInput Record(uint32_t buttons, int32_t axis0, uint32_t system, uint32_t flags)
{
  SMachineInput record{};
  record.buttons = buttons;
  record.axes[0] = axis0;
  record.systemButtons = system;
  record.flags = flags;
  record.scale = 1.0f;
  return record;
}

// Builds 21 bytes: three of buttons and four of the first axis, low byte first, twelve zeros for
// the other axes, then the system and flag bytes.
std::vector<uint8_t> Fields(uint32_t buttons, int32_t axis0, uint8_t system, uint8_t flags)
{
  std::vector<uint8_t> bytes = {uint8_t(buttons), uint8_t(buttons >> 8), uint8_t(buttons >> 16)};
  // The cast to unsigned makes the shift work on the plain bit pattern: -2 becomes FE FF FF FF.
  for (int i = 0; i < 4; i++)
    bytes.push_back(uint8_t(uint32_t(axis0) >> (8 * i)));
  bytes.insert(bytes.end(), 12, 0);
  bytes.push_back(system);
  bytes.push_back(flags);
  return bytes;
}

TEST(MovieFrameRecord, OneAndTwoRecords)
{
  const SMachineInput records[2] = {Record(0x00ABCDEF, -2, 0x1FF, 1), Record(0x10, 0x01020304, 3, 0)};
  std::vector<uint8_t> one;
  Input_AppendMovieFrame(records, 1, one);
  std::vector<uint8_t> expected = {0xFE, 1};
  // The system value 0x1FF is expected to lose its upper bit and go out as 0xFF.
  auto first = Fields(0x00ABCDEF, -2, 0xFF, 1);
  expected.insert(expected.end(), first.begin(), first.end());
  EXPECT_EQ(one, expected);

  std::vector<uint8_t> two;
  Input_AppendMovieFrame(records, 2, two);
  // A second record changes the two leading bytes and puts a four-byte mask between the records.
  expected[0] = 0xFF;
  expected[1] = 2;
  expected.insert(expected.end(), {0x0F, 0, 0, 0});
  auto second = Fields(0x10, 0x01020304, 3, 0);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(two, expected);
}

TEST(MovieFrameRecord, PlayerMaskWrapsAndCountIsClamped)
{
  // The mask has four bits for each record after the first: 3 records set 8 bits, 8 set 28, and 9
  // fill all 32. Beyond that it stays full.
  const std::pair<uint32_t, uint32_t> cases[] = {{3, 0xFF}, {8, 0x0FFFFFFF}, {9, 0xFFFFFFFF}, {40, 0xFFFFFFFF}};
  std::vector<SMachineInput> records(40, Record(0, 0, 0, 0));
  for (auto [count, mask] : cases)
  {
    std::vector<uint8_t> out;
    Input_AppendMovieFrame(records.data(), count, out);
    const uint32_t kept = std::min(count, kMachineInputMaxRecords);
    EXPECT_EQ(out[1], kept) << count;
    uint32_t stored = 0;
    std::memcpy(&stored, out.data() + 2 + 21, 4);
    EXPECT_EQ(stored, mask) << count;
    // For 3 records this is 2 + 21 + 4 + 42 = 69 bytes.
    EXPECT_EQ(out.size(), 2u + 21 + 4 + 21 * (kept - 1)) << count;
  }
  std::vector<uint8_t> none;
  Input_AppendMovieFrame(nullptr, 0, none); // a neutral record 0 still goes out
  EXPECT_EQ(none.size(), 2u + 21);
}

TEST(ScriptInputBlock, FillsAndReadsBack)
{
  SMachineInput records[kMachineInputMaxRecords] = {};
  records[0] = Record(0x55, 100, 7, kMachineInputAxesValid);
  records[0].controllerType = 2;
  records[1] = Record(0x66, 200, 8, 0); // axes not valid: the block shows zero axes
  // Filled with junk so that a byte left unwritten shows, down to the last one.
  std::vector<uint8_t> block(kScriptInputBlockBytes, 0xCC);
  Input_FillScriptBlock(block.data(), 0x1000, records, 2);
  uint32_t word = 0;
  std::memcpy(&word, block.data(), 4);
  EXPECT_EQ(word, 2u);
  std::memcpy(&word, block.data() + 4, 4);
  EXPECT_EQ(word, 16u);
  // This word is an address in the script's memory: the base 0x1000 plus the header, where record
  // 0 begins.
  std::memcpy(&word, block.data() + 24, 4);
  EXPECT_EQ(word, 0x1000u + 28);
  std::memcpy(&word, block.data() + 28 + 12, 4);
  EXPECT_EQ(word, 100u);
  std::memcpy(&word, block.data() + 28 + 44 + 12, 4);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(block.back(), 0);

  // The script changes record 1 and claims far more records than exist.
  const uint32_t buttons = 0x99;
  std::memcpy(block.data() + 28 + 44 + 4, &buttons, 4);
  const uint32_t bigCount = 1000;
  std::memcpy(block.data(), &bigCount, 4);
  SMachineInput back[kMachineInputMaxRecords] = {};
  // The count now comes from the script, so it must be clamped; 1000 records would run past the
  // end of back.
  EXPECT_EQ(Input_ReadScriptBlock(block.data(), back, false), kMachineInputMaxRecords);
  EXPECT_EQ(back[0].buttons, 0x55u);
  EXPECT_EQ(back[0].controllerType, 2u);
  EXPECT_EQ(back[1].buttons, 0x99u);
  SMachineInput local[kMachineInputMaxRecords] = {};
  Input_ReadScriptBlock(block.data(), local, true); // netplay: only the local player's record
  EXPECT_EQ(local[0].buttons, 0x55u);
  EXPECT_EQ(local[1].buttons, 0u);
}

TEST(InputDecisions, FastForwardRewindHoldOffAndPlayback)
{
  const std::tuple<int32_t, bool, uint32_t> speeds[] = {{0, true, 2}, {1, true, 3},  {2, true, 4}, {3, true, 8},
                                                        {4, true, 1}, {-1, true, 1}, {3, false, 1}};
  // Speeds outside 0 to 3, or fast forward not active, give one frame.
  for (auto [speed, active, frames] : speeds)
    EXPECT_EQ(Input_FramesPerStep(speed, active), frames) << speed << active;

  EXPECT_FALSE(Input_IsRewindActive(0, true, false, false)); // nothing to rewind to
  // A held key rewinds even with fast forward toggled on, while the rewind toggle gives way to it.
  EXPECT_TRUE(Input_IsRewindActive(5, true, false, true));
  EXPECT_TRUE(Input_IsRewindActive(5, false, true, false));
  EXPECT_FALSE(Input_IsRewindActive(5, false, true, true));

  SMachineInput held = Record(0x7, 0, 0, 0);
  EXPECT_TRUE(Input_ApplyHoldOff(held, 6));
  EXPECT_EQ(held.buttons, 0x1u);
  // The first call left 0x7 without the bits of 6, which is 0x1, so no masked button remains.
  EXPECT_FALSE(Input_ApplyHoldOff(held, 6)); // released: the hold-off ends

  EXPECT_EQ(Input_PlaybackNotice(0x4, 4), kPlaybackNoticeAborted);
  EXPECT_EQ(Input_PlaybackNotice(0x1, 4), kPlaybackNoticePlaying);
  EXPECT_EQ(Input_PlaybackNotice(0, 4), kPlaybackNoticeNone);
}
} // namespace
