// The synthesiser's tables. Every one follows from a short formula, so they are computed at first
// use instead of being stored as long literal lists that could hide a typing slip.
#include "host/audio/music/ym3812_tables.h"

#include <cmath>
#include <numbers>

namespace
{

void BuildExpAndLog(SYM3812Tables& t)
{
  for (int i = 0; i < 256; i++)
    t.exp[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
  // The half-step offset keeps the sine above 0, where the logarithm would have no finite value;
  // the largest entry, at i = 0, is 2137.
  for (int i = 0; i < 512; i++)
    t.logSin[i] = static_cast<uint16_t>(std::lround(-std::log2(std::sin((i + 0.5) * std::numbers::pi / 512.0)) * 256.0));
}

void BuildWaves(SYM3812Tables& t)
{
  for (int i = 0; i < 1024; i++)
  {
    // One half sine serves both halves of the cycle; the waveforms differ only in whether the
    // second half is negated, silenced or repeated, and waveform 3 keeps just the first and third
    // quarters.
    const uint16_t l = t.logSin[i & 511];
    const bool upper = i >= 512;
    t.wave[0][i] = upper ? static_cast<uint16_t>(l | 0x8000) : l;
    t.wave[1][i] = upper ? kYM3812Silent : l;
    t.wave[2][i] = l;
    t.wave[3][i] = (i & 511) < 256 ? l : kYM3812Silent;
  }
}

// Attenuation in dB of each sixteenth of the F-number range at block 7, as the chip's key-scale
// level uses it.
constexpr double kKeyScaleDb[16] = {0,      9,      12,     13.875, 15,     16.125, 16.875, 17.625,
                                    18,     18.75,  19.125, 19.5,   19.875, 20.25,  20.625, 21};
// Indexed by the KSL field, whose order is not ascending: 1, 2 and 3 mean 3, 1.5 and 6 dB per
// octave.
constexpr double kKeyScaleFactor[4] = {0, 1, 0.5, 2};

void BuildLevels(SYM3812Tables& t)
{
  for (int block = 0; block < 8; block++)
    for (int f = 0; f < 16; f++)
      for (int ksl = 0; ksl < 4; ksl++)
      {
        const double b = kKeyScaleDb[f] - 3.0 * (7 - block);
        int k = 0;
        // Dividing by 3/16 dB turns decibels into level units. Block 7, f = 3 and KSL 1 give
        // floor(13.875) = 13 dB, then floor(69.33) = 69. Low notes, where b is negative, get no
        // extra attenuation.
        if (ksl != 0 && b >= 0)
          k = static_cast<int>(std::floor(std::floor(kKeyScaleFactor[ksl] * b) * 16.0 / 3.0));
        for (int tl = 0; tl < 64; tl++)
          t.level[block][f][tl][ksl] = static_cast<uint16_t>(tl * 4 + k);
      }
}

void BuildKeyScale(SYM3812Tables& t)
{
  for (int ns = 0; ns < 2; ns++)
    for (int n = 0; n < 32; n++)
    {
      const int block = n >> 2;
      const int bit9 = (n >> 1) & 1;
      const int bit8 = n & 1;
      // For n = 22 (block 5, bit 9 set, bit 8 clear) this gives 11 without note select and 10 with
      // it; the entry without KSR is 2.
      t.keyScale[ns][n][1] = static_cast<uint8_t>(2 * block + (ns ? (bit9 & bit8) : bit9));
      t.keyScale[ns][n][0] = static_cast<uint8_t>(block >> 1);
    }
}

// The rows add up to 4, 5, 6 and 7 over eight steps, so each row is a quarter of the base speed
// faster.
constexpr uint8_t kInc12[4][8] = {
  {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
constexpr uint8_t kInc13[4][8] = {
  {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};
// Entry 0 means a multiple of one half, which is why the table holds doubled values.
constexpr uint8_t kMult[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

void BuildSmallTables(SYM3812Tables& t)
{
  for (int i = 0; i < 16; i++)
    t.mult[i] = kMult[i];
  for (int r = 0; r < 4; r++)
    for (int s = 0; s < 8; s++)
    {
      t.inc12[r][s] = kInc12[r][s];
      t.inc13[r][s] = kInc13[r][s];
    }
  for (int r = 0; r < 8; r++)
  {
    const int h = r >> 1;
    // For r = 5 the row is 0, 2, 5, 2, 0, -2, -5, -2, so higher F-numbers swing further.
    const int8_t row[8] = {0, int8_t(h), int8_t(r), int8_t(h), 0, int8_t(-h), int8_t(-r), int8_t(-h)};
    for (int s = 0; s < 8; s++)
      t.vibrato[r][s] = row[s];
  }
  // A triangle that rises to 13 in the middle and falls back to 0.
  for (int i = 0; i < 210; i++)
    t.tremolo[i] = static_cast<uint8_t>((i < 105 ? i : 210 - i) >> 3);
}

SYM3812Tables BuildTables()
{
  SYM3812Tables t{};
  BuildExpAndLog(t);
  // This has to follow BuildExpAndLog, since the waves are made from logSin.
  BuildWaves(t);
  BuildLevels(t);
  BuildKeyScale(t);
  BuildSmallTables(t);
  return t;
}

} // namespace

const SYM3812Tables& YM3812_Tables()
{
  static const SYM3812Tables s_tables = BuildTables();
  return s_tables;
}
