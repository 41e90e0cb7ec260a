// The demo sound program's boot page and its rates, and the page booted by the board.
#include "machine_ki/sound/tests/sound_fixture.h"
#include "tools/ki_sound_demo/ki_sound_demo.h"

namespace
{
// Checks the demo page builder's layout and the rate check, then boots the built page on the
// fixture's board. That last test goes from assembled words through ROM and the boot copy to a
// running program that starts the sample timer and answers a command.
TEST(SoundDemoProgram, BootPageLengthByteCoversTheWords)
{
  struct SCase
  {
    size_t words;
    size_t bytes;
    uint8_t lengthByte;
  };
  // Words take four bytes and are rounded up to blocks of eight, with at least one block: 9 words
  // give 16 x 4 = 64 bytes and length byte 1. Input beyond 2,048 words is cut.
  const SCase cases[] = {{0, 32, 0}, {1, 32, 0}, {8, 32, 0}, {9, 64, 1}, {2048, 8192, 255}, {3000, 8192, 255}};
  for (const SCase& c : cases)
  {
    std::vector<uint32_t> words(c.words, 0xABCDEF);
    const std::vector<uint8_t> page = KISoundDemo_BootPage(words);
    ASSERT_EQ(page.size(), c.bytes) << c.words;
    EXPECT_EQ(page[3], c.lengthByte) << c.words;
    if (c.words > 0)
    {
      EXPECT_EQ(page[0], 0xAB);
      EXPECT_EQ(page[1], 0xCD);
      EXPECT_EQ(page[2], 0xEF);
    }
  }
}

TEST(SoundDemoProgram, OnlyTheTwoRatesAssemble)
{
  // Near misses such as 31249 must fail instead of being rounded to a supported rate.
  for (uint32_t rate : {0u, 31249u, 44100u, 62501u})
  {
    std::vector<uint32_t> words;
    std::string error;
    EXPECT_FALSE(KISoundDemo_Program(rate, &words, &error)) << rate;
    EXPECT_NE(error.find(std::to_string(rate)), std::string::npos) << error;
  }
}

using SoundDemoBoot = SoundFixture;

TEST_F(SoundDemoBoot, BootedProgramStartsOutputAndReplies)
{
  for (uint32_t rate : kKISoundDemoRates)
  {
    std::vector<uint32_t> words;
    std::string error;
    ASSERT_TRUE(KISoundDemo_Program(rate, &words, &error)) << error;
    const std::vector<uint8_t> page = KISoundDemo_BootPage(words);
    std::copy(page.begin(), page.end(), m_rom.begin());
    // Clears what the previous rate's program left in memory and registers; the boot must come
    // after both resets.
    m_dsp.ResetSoundDSP();
    m_board.Reset();
    m_board.BootDSP();
    m_dsp.RunSoundDSPUntil(200);
    EXPECT_EQ(m_board.GetAudioSampleRate(), rate);
    EXPECT_EQ(m_scheduler.Pending(m_board.SampleEventId()).size(), 1u);
    // Sent only after the first slice has let the program set itself up. Command 7 is echoed and
    // gives 7 x 64 = 448.
    m_board.WriteCommandLatch(7);
    m_dsp.RunSoundDSPUntil(200);
    EXPECT_TRUE(m_board.CommandTaken());
    EXPECT_EQ(m_board.Block().replyLatch, 7);
    EXPECT_EQ(State().bank.ay0, 7 * 64) << "the phase step";
  }
}
} // namespace
