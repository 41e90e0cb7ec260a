// The FM synthesiser at register level: its tables against their defining formulas (computed here
// a second way), operator and chip output values worked out by hand, envelope phase changes and
// the pitch of a keyed channel measured by FFT.
#include "host/audio/music/ym3812.h"
#include "host/audio/music/ym3812_tables.h"

#include "music_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace
{

// Checks a software FM chip from its lookup tables up to its sample output. The table tests
// recompute entries from formulas and compare a few with fixed numbers; the others write
// registers, step the chip one sample at a time and read back operator state or the left and right
// outputs. Writes are applied in list order, so the helpers set rates and levels before the key
// bit in 0xB0 starts the note. Many expected values depend on the exact number of steps since the
// chip was made, because the envelope increments follow its clock. Each chip test builds its own
// chip, while the tables are shared.
const SYM3812Tables& T()
{
  return YM3812_Tables();
}

TEST(YM3812Tables, ExponentAndLogSineFollowTheirFormulas)
{
  for (int i = 0; i < 256; i++)
  {
    const long double v = (std::pow(2.0L, i / 256.0L) - 1.0L) * 1024.0L;
    ASSERT_EQ(T().exp[i], static_cast<int>(std::floor(v + 0.5L))) << i;
  }
  // The 512 entries cover half a sine and are sampled at midpoints, so the sine is never zero and
  // its logarithm stays finite. Entry 0 is -log2(sin(pi / 1024)) x 256, about 2137, which is the
  // largest; entries 255 and 256 at the crest round to 0.
  for (int i = 0; i < 512; i++)
  {
    const long double s = std::sin((2 * i + 1) * std::numbers::pi_v<long double> / 1024.0L);
    ASSERT_EQ(T().logSin[i], static_cast<int>(std::floor(-std::log(s) / std::log(2.0L) * 256.0L + 0.5L))) << i;
  }
  struct Point
  {
    const char* name;
    int value, expected;
  };
  const Point points[] = {{"E[0]", T().exp[0], 0},           {"E[255]", T().exp[255], 1018},
                          {"L[0]", T().logSin[0], 2137},     {"L[511]", T().logSin[511], 2137},
                          {"L[255]", T().logSin[255], 0},    {"L[256]", T().logSin[256], 0},
                          {"W0[768]", T().wave[0][768], 0x8000}, {"W1[768]", T().wave[1][768], 0x0FFF},
                          {"W2[768]", T().wave[2][768], 0},  {"W3[256]", T().wave[3][256], 0x0FFF},
                          {"W3[512]", T().wave[3][512], 2137}, {"W3[767]", T().wave[3][767], 0}, {"W3[768]", T().wave[3][768], 0x0FFF}};
  for (const Point& p : points)
    EXPECT_EQ(p.value, p.expected) << p.name;
}

// Wave entries are attenuations, so the sign needs its own bit, 0x8000, and 0x0FFF is an
// attenuation deep enough to give output 0. Wave 0 is the full sine, 1 its first half, 2 both
// halves positive, and 3 the rising quarter of each half.
TEST(YM3812Tables, WaveformsAreBuiltFromTheLogSine)
{
  for (int i = 0; i < 1024; i++)
  {
    const int l = T().logSin[i % 512];
    ASSERT_EQ(T().wave[0][i], i < 512 ? l : (l | 0x8000)) << i;
    ASSERT_EQ(T().wave[1][i], i < 512 ? l : 0x0FFF) << i;
    ASSERT_EQ(T().wave[2][i], l) << i;
    ASSERT_EQ(T().wave[3][i], (i % 512) < 256 ? l : 0x0FFF) << i;
  }
}

// The key-scale attenuation in eighths of a dB, so the check runs in integers.
constexpr int kDbEighths[16] = {0, 72, 96, 111, 120, 129, 135, 141, 144, 150, 153, 156, 159, 162, 165, 168};

// Rounds towards minus infinity, where plain division would round towards zero: -3 by 2 gives -2.
// The divisor must be positive.
int FloorDiv(int a, int b)
{
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

TEST(YM3812Tables, LevelTableFollowsKeyScaleLevel)
{
  for (int block = 0; block < 8; block++)
    for (int f = 0; f < 16; f++)
      for (int tl = 0; tl < 64; tl++)
        for (int ksl = 0; ksl < 4; ksl++)
        {
          // Each block below 7 takes off 3 dB, or 24 eighths. Low notes drop below zero there and
          // then get no key-scale attenuation at all.
          const int b8 = kDbEighths[f] - 24 * (7 - block);
          int k = 0;
          if (ksl != 0 && b8 >= 0)
          {
            // Setting 1 takes the full dB value, 2 half of it and 3 double. The floor to whole dB
            // comes before the conversion to level units of 3/16 dB, and the order matters: 21 dB
            // halved is 10 after the floor and gives 160 / 3 = 53, whereas 10.5 would give 56.
            const int whole = ksl == 1 ? FloorDiv(b8, 8) : ksl == 2 ? FloorDiv(b8, 16) : FloorDiv(b8, 4);
            k = whole * 16 / 3;
          }
          ASSERT_EQ(T().level[block][f][tl][ksl], tl * 4 + k) << block << " " << f << " " << tl << " " << ksl;
        }
  struct Case
  {
    int block, f, tl, ksl, expected;
  };
  static constexpr Case kCases[] = {{7, 15, 0, 1, 112}, {7, 15, 0, 2, 53}, {7, 15, 0, 3, 224}, {7, 15, 1, 1, 116},
                                    {7, 15, 1, 2, 57},  {7, 15, 1, 3, 228}, {0, 15, 0, 3, 0},   {0, 0, 0, 1, 0},
                                    {7, 3, 0, 1, 69},   {6, 15, 0, 1, 96}};
  for (const Case& c : kCases)
    EXPECT_EQ(T().level[c.block][c.f][c.tl][c.ksl], c.expected) << c.block << " " << c.f << " " << c.ksl;
}

TEST(YM3812Tables, KeyScaleMultiplierVibratoAndTremolo)
{
  for (int n = 0; n < 32; n++)
  {
    // The index packs the block above the two top F-number bits. The table's first index chooses
    // whether bit 9 alone or bits 9 and 8 together add the last 1; with the final index at 0 the
    // value is just half the block.
    const int block = n / 4, bit9 = (n / 2) % 2, bit8 = n % 2;
    ASSERT_EQ(T().keyScale[0][n][1], 2 * block + bit9) << n;
    ASSERT_EQ(T().keyScale[1][n][1], 2 * block + (bit9 && bit8 ? 1 : 0)) << n;
    ASSERT_EQ(T().keyScale[0][n][0], block / 2) << n;
    ASSERT_EQ(T().keyScale[1][n][0], block / 2) << n;
  }
  EXPECT_EQ(T().keyScale[1][3 * 4 + 2][1], 6); // block 3, F-number bits 9,8 = 1,0
  EXPECT_EQ(T().keyScale[1][3 * 4 + 3][1], 7); // = 1,1
  // The entries are twice the frequency multiple, which lets setting 0, meaning one half, be
  // stored as the integer 1. The phase step shifts the factor of two out again.
  const int mult[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(T().mult[i], mult[i]) << i;
  const int vib7[8] = {0, 3, 7, 3, 0, -3, -7, -3};
  for (int s = 0; s < 8; s++)
  {
    EXPECT_EQ(T().vibrato[7][s], vib7[s]) << s;
    EXPECT_EQ(T().vibrato[1][s], (s == 2 ? 1 : s == 6 ? -1 : 0)) << s;
  }
  // A triangle over 210 steps: it climbs to 105 / 8 = 13 in the middle and falls back the same
  // way.
  for (int i = 0; i < 210; i++)
    ASSERT_EQ(T().tremolo[i], std::min(i, 210 - i) / 8) << i;
  EXPECT_EQ(T().tremolo[104], 13);
  EXPECT_EQ(T().tremolo[105], 13);
  // The rows add up to 4, 5, 6 and 7 over eight clocks, and those of the faster table to exactly
  // twice that. A finer rate is thus made by the mix of increments within a row.
  const int inc12[4][8] = {{0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
  const int inc13[4][8] = {{1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};
  for (int r = 0; r < 4; r++)
    for (int s = 0; s < 8; s++)
    {
      EXPECT_EQ(T().inc12[r][s], inc12[r][s]);
      EXPECT_EQ(T().inc13[r][s], inc13[r][s]);
    }
}

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

void Apply(CZorYM3812& chip, const Writes& writes)
{
  for (auto [a, v] : writes)
    chip.WriteRegister(a, v);
}

void Steps(CZorYM3812& chip, int n)
{
  for (int i = 0; i < n; i++)
    chip.Step();
}

// Channel 0 at block 7, F-number 512, multiplier 1: the phase index moves 64 per step, so step n
// plays index 64n. The modulator has AR 15 (level 0 at once), DR 0 and TL 0.
Writes LoudModulator(uint8_t carrierAttack)
{
  // Offsets 0 and 3 are channel 0's two operators. 0xC0 = 1 adds their outputs without one
  // modulating the other, and the key bit comes last. The phase step is (2 x 512 << 7) >> 1 =
  // 65536, or 64 in the top ten of 20 phase bits.
  return {{0x20, 0x01}, {0x40, 0x00}, {0x60, 0xF0}, {0x80, 0x00}, {0x23, 0x01}, {0x43, 0x00},
          {0x63, carrierAttack}, {0x83, 0x00}, {0xC0, 0x01}, {0xA0, 0x00}, {0xB0, 0x20 | (7 << 2) | 2}};
}

TEST(YM3812Output, NewChipIsSilent)
{
  CZorYM3812 chip;
  for (int i = 0; i < 2000; i++)
  {
    chip.Step();
    ASSERT_EQ(chip.Left(), 0);
    ASSERT_EQ(chip.Right(), 0);
  }
  // Level 511 is full attenuation, so the idle operators are silent through their envelopes.
  for (int k = 0; k < 18; k++)
  {
    EXPECT_EQ(chip.Operator(k).phase, kYM3812Release);
    EXPECT_EQ(chip.Operator(k).level, 511);
  }
}

TEST(YM3812Output, OperatorValuesAtQuarterAndThreeQuarterPhase)
{
  struct Case
  {
    const char* name;
    uint8_t carrierAttack; // 0xF0: both operators sound; 0x00: the carrier stays silent
    uint8_t waveformSelect;
    uint8_t modulatorWave;
    int steps;
    int expectedLeft;
  };
  // The mix inverts and halves operator output: 8168 at index 256 comes out as -4084, and two such
  // operators as -8168. At index 768 the half sine holds 0x0FFF and gives 0, while asking for it
  // without the enable bit still plays the full sine.
  static constexpr Case kCases[] = {
    {"one operator, index 256", 0x00, 0x00, 0, 4, -4084},
    {"one operator, index 768", 0x00, 0x00, 0, 12, 4086},
    {"two operators added, index 256", 0xF0, 0x00, 0, 4, -8168},
    {"two operators added, index 768", 0xF0, 0x00, 0, 12, 8172},
    {"half sine, index 768", 0x00, 0x20, 1, 12, 0},
    {"half sine, index 256", 0x00, 0x20, 1, 4, -4084},
    {"waveform asked without enable", 0x00, 0x00, 1, 12, 4086},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    CZorYM3812 chip;
    // The enable bit in 0x01 has to come before 0xE0, since a waveform written while selection is
    // off is stored as 0.
    Apply(chip, {{0x01, c.waveformSelect}, {0xE0, c.modulatorWave}});
    Apply(chip, LoudModulator(c.carrierAttack));
    Steps(chip, c.steps);
    EXPECT_EQ(chip.Operator(0).phaseIndex, uint32_t(64 * c.steps));
    EXPECT_EQ(chip.Left(), c.expectedLeft);
    EXPECT_EQ(chip.Right(), c.expectedLeft);
  }
}

TEST(YM3812Output, OperatorOutputsAreExact)
{
  CZorYM3812 chip;
  Apply(chip, LoudModulator(0xF0));
  Steps(chip, 4);
  // At the crest the attenuation is 0 and the value is (1018 + 1024) x 4 = 8168. The negative half
  // is the bitwise complement of 2042, which is -2043, so it reaches -8172 and the two halves are
  // not symmetric.
  EXPECT_EQ(chip.Operator(0).out[0], 8168);
  EXPECT_EQ(chip.Operator(1).out[0], 8168);
  Steps(chip, 8);
  EXPECT_EQ(chip.Operator(0).out[0], -8172);
  EXPECT_EQ(chip.Operator(1).out[0], -8172);
}

TEST(YM3812Output, WaveformStoredWhileDisabledStaysZero)
{
  CZorYM3812 chip;
  // Enabling selection afterwards does not bring the earlier write back; the waveform has to be
  // written again.
  Apply(chip, {{0xE0, 0x03}, {0x01, 0x20}});
  EXPECT_EQ(chip.Operator(0).waveform, 0);
  Apply(chip, {{0xE3, 0x02}});
  EXPECT_EQ(chip.Operator(1).waveform, 2);
  Apply(chip, {{0xF5, 0x03}}); // offset 21: operator 17
  EXPECT_EQ(chip.Operator(17).waveform, 3);
  Apply(chip, {{0xE6, 0x03}}); // offset 6 addresses nothing
  for (int k = 2; k < 17; k++)
    EXPECT_EQ(chip.Operator(k).waveform, 0) << k;
}

// Keys channel 0's operators with the given 0x60/0x80/0x20 bytes for both.
Writes KeyedEnvelope(uint8_t r20, uint8_t r60, uint8_t r80)
{
  // 0x60 holds attack and decay rate, 0x80 sustain level and release rate, high half first. Block
  // 4 with F-number 256 fixes the key-scale value on which the expected rates below depend. The
  // key bit is written last so that the note starts with these rates in place.
  return {{0x20, r20}, {0x23, r20}, {0x60, r60}, {0x63, r60}, {0x80, r80}, {0x83, r80},
          {0xA0, 0x00}, {0xB0, 0x20 | (4 << 2) | 1}};
}

TEST(YM3812Envelope, PhaseChanges)
{
  struct Case
  {
    const char* name;
    uint8_t r20, r60, r80;
    int steps;
    uint32_t phase;
    int level;
  };
  // Sustain level n stands for 16n, except 15, which is never reached, so the operator keeps
  // decaying down to 511. In the DR 13 case eight steps pass once through row 2 of the faster
  // table, and 1 + 2 + 1 + 2 + 1 + 2 + 1 + 2 = 12 wherever the clock starts.
  static constexpr Case kCases[] = {
    {"AR 15 goes to decay at level 0", 0x00, 0xF0, 0xF0, 1, kYM3812Decay, 0},
    {"AR 0 stays in attack unchanged", 0x00, 0x00, 0x00, 5000, kYM3812Attack, 511},
    {"SL 15 never sustains, decays to silence", 0x00, 0xFF, 0xF0, 4000, kYM3812Decay, 511},
    {"SL 1 sustains at level 16", 0x20, 0xFF, 0x1F, 4000, kYM3812Sustain, 16},
    {"EGT clear falls at the release rate in sustain", 0x00, 0xFF, 0x1F, 4000, kYM3812Sustain, 511},
    {"SL 0 sustains straight after the attack", 0x20, 0xF0, 0x00, 1, kYM3812Sustain, 0},
    {"DR 13 steps by the rate-13 increments", 0x00, 0xFD, 0xF0, 8, kYM3812Decay, 12},
    {"attack rate 12 reaches level 0", 0x00, 0xC0, 0xF0, 4000, kYM3812Decay, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    CZorYM3812 chip;
    Apply(chip, KeyedEnvelope(c.r20, c.r60, c.r80));
    Steps(chip, c.steps);
    EXPECT_EQ(chip.Operator(0).phase, c.phase);
    EXPECT_EQ(chip.Operator(0).level, c.level);
  }
}

TEST(YM3812Envelope, AttackFallsByTheIncrementFormula)
{
  // AR 12, block 4, KSR clear: KS = 2, g = 12, shift 0, row 2: every step uses inc12[2][clock & 7].
  CZorYM3812 chip;
  Apply(chip, KeyedEnvelope(0x00, 0xC0, 0x00));
  int level = 511;
  for (uint32_t clock = 1; clock <= 12; clock++)
  {
    chip.Step();
    const int d = T().inc12[2][clock & 7];
    // Adding 7 rounds the fall up, so even a level of 1 still drops by one. From 511 the first
    // steps take 64 and then 56, giving 447 and 391; at clock 4 the increment is 0 and so is the
    // fall.
    level -= ((level + 1) * d + 7) / 8;
    ASSERT_EQ(chip.Operator(0).level, level) << clock;
  }
  EXPECT_LT(level, 511);
}

TEST(YM3812Envelope, KeyWritesAndRhythmReKey)
{
  CZorYM3812 chip;
  // AR 4 at block 4: rate 4, shift 8, row 2; the level falls by 64 at clock 256 and 56 at 512.
  Apply(chip, KeyedEnvelope(0x01, 0x4F, 0x0F));
  // 600 lies between the updates at 512 and 768, so the few single steps that follow do not change
  // the attack level by themselves.
  Steps(chip, 600);
  // A copy, because the comparison further down needs the state as it was before the chip moved
  // on.
  const SYM3812Operator before = chip.Operator(0);
  ASSERT_EQ(before.phase, kYM3812Attack);
  ASSERT_EQ(before.level, 391);

  // The same key bit again: neither envelope nor phase restarts.
  Apply(chip, {{0xB0, 0x20 | (4 << 2) | 1}});
  chip.Step();
  EXPECT_EQ(chip.Operator(0).phase, kYM3812Attack);
  EXPECT_GT(chip.Operator(0).phaseAcc, before.phaseAcc);

  // Any 0xBD write re-keys: attack restarts from the current level, the phase from 0.
  const int level = chip.Operator(0).level;
  Apply(chip, {{0xBD, 0x00}});
  chip.Step();
  EXPECT_EQ(chip.Operator(0).phase, kYM3812Attack);
  EXPECT_EQ(chip.Operator(0).level, level);
  EXPECT_EQ(chip.Operator(0).phaseAcc, 4096u); // one step of (2 x 256 << 4) >> 1 from 0
  EXPECT_EQ(chip.Operator(2).phase, kYM3812Release); // channel 1 is not keyed

  // Key off: release at the next step, at RR 15 four levels a step.
  Apply(chip, {{0xB0, (4 << 2) | 1}});
  // The write only records the key change; the phase turns to release when the chip is stepped.
  EXPECT_EQ(chip.Operator(0).phase, kYM3812Attack);
  chip.Step();
  EXPECT_EQ(chip.Operator(0).phase, kYM3812Release);
  EXPECT_EQ(chip.Operator(0).level, level + 4);
  // From about 395 at four levels a step, full attenuation needs 29 more steps; the rest show that
  // the level stops at 511.
  Steps(chip, 200);
  EXPECT_EQ(chip.Operator(0).level, 511);
}

TEST(YM3812Envelope, RateWritesWhileKeyedTakeEffect)
{
  CZorYM3812 chip;
  Apply(chip, KeyedEnvelope(0x00, 0x00, 0xF0)); // AR 0: attack without change
  Steps(chip, 10);
  ASSERT_EQ(chip.Operator(0).level, 511);
  Apply(chip, {{0x60, 0xF0}}); // AR 15 reached in attack: the level still does not change
  Steps(chip, 10);
  EXPECT_EQ(chip.Operator(0).phase, kYM3812Attack);
  EXPECT_EQ(chip.Operator(0).level, 511);
  Apply(chip, {{0x60, 0xC0}}); // AR 12: the attack runs
  // The count of steps matters here: this is clock 21, whose increment, at place 5 of the row, is
  // 1. At place 0 or 4 the increment is 0 and one step would show no fall.
  Steps(chip, 1);
  EXPECT_LT(chip.Operator(0).level, 511);
}

TEST(YM3812Registers, TimerControlAndConnection)
{
  CZorYM3812 chip;
  // Timer 1 counts in units of 4 and timer 2 in units of 16, so 0x10 and 0x20 load 0x40 and 0x200.
  // In 0x04 the low two bits start the timers, 0x40 masks timer 1 and 0x20 timer 2; a masked timer
  // keeps its value even when its preset has changed.
  Apply(chip, {{0x02, 0x10}, {0x03, 0x20}, {0x04, 0x03}});
  EXPECT_EQ(chip.Timer1(), 0x40u);
  EXPECT_EQ(chip.Timer2(), 0x200u);
  Apply(chip, {{0x02, 0x11}, {0x04, 0x60}}); // both masked: unchanged
  EXPECT_EQ(chip.Timer1(), 0x40u);
  EXPECT_EQ(chip.Timer2(), 0x200u);
  Apply(chip, {{0x04, 0x41}}); // timer 2 unmasked and off
  EXPECT_EQ(chip.Timer1(), 0x40u);
  EXPECT_EQ(chip.Timer2(), 0u);
  Apply(chip, {{0x04, 0x02}});
  EXPECT_EQ(chip.Timer1(), 0u);
  EXPECT_EQ(chip.Timer2(), 0x200u);
  // The top bit is a command: the register then reads 0 and the timers keep what they hold.
  Apply(chip, {{0x04, 0x80}});
  EXPECT_EQ(chip.Register(0x04), 0x00);
  EXPECT_EQ(chip.Timer2(), 0x200u);
  // Feedback sits in bits 1 to 3, so 0x0F gives 7, with bit 0 belonging to the connection. It is
  // kept with the first operator of the pair.
  Apply(chip, {{0xC8, 0x0F}});
  EXPECT_EQ(chip.Operator(16).feedback, 7);
  EXPECT_EQ(chip.Operator(17).feedback, 0);
  // The four bytes are packed with 0x20's group lowest and 0x80's highest.
  Apply(chip, {{0x35, 0xAB}, {0x55, 0x3F}, {0x75, 0x12}, {0x95, 0x34}});
  EXPECT_EQ(chip.Operator(17).registers, 0x34123FABu);
}

// The frequency of a keyed sine: each step adds (M x F << B) >> 1 to a 20-bit phase.
TEST(YM3812Output, KeyedChannelPeaksAtItsFrequency)
{
  struct Case
  {
    uint8_t mult;
    uint32_t fnum, block;
  };
  static constexpr Case kCases[] = {{1, 580, 4}, {2, 345, 3}, {0, 900, 5}};
  constexpr uint32_t kN = 16384;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.fnum);
    CZorYM3812 chip;
    // The first operator has attack rate 0 and stays silent, so it cannot modulate the second and
    // the output is a plain sine. Decay rate 0 holds the level for the whole run. The F-number is
    // split into its low eight bits and the two that share 0xB0 with block and key.
    Apply(chip, {{0x20, 0x00}, {0x23, c.mult}, {0x40, 0x00}, {0x43, 0x00}, {0x60, 0x00}, {0x63, 0xF0},
                 {0x80, 0x00}, {0x83, 0x00}, {0xC0, 0x00}, {0xA0, uint8_t(c.fnum & 0xFF)},
                 {0xB0, uint8_t(0x20 | (c.block << 2) | (c.fnum >> 8))}});
    std::vector<float> x(kN);
    for (uint32_t i = 0; i < kN; i++)
    {
      chip.Step();
      x[i] = chip.Left() / 32768.0f;
    }
    // One cycle is 2^20 phase units, and the doubled multiple adds one more factor of two, hence
    // 2^21. For the first case 2 x 580 x 16 / 2^21 x 48000 is about 424.8 Hz. The tolerance is one
    // FFT bin, about 2.9 Hz.
    const double expected = T().mult[c.mult] * double(c.fnum) * double(1u << c.block) / double(1u << 21) * 48000.0;
    EXPECT_NEAR(PeakFrequency(x), expected, 48000.0 / kN);
  }
}

} // namespace
