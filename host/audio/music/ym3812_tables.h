// The synthesiser's fixed tables, computed once per process from their defining formulas.
#pragma once

#include <cstdint>

struct SYM3812Tables
{
  uint16_t exp[256];           ///< round((2^(i/256) - 1) * 1024)
  uint16_t logSin[512];        ///< round(-log2(sin((i + 0.5) * pi / 512)) * 256)
  uint16_t wave[4][1024];      ///< by waveform and phase index; bit 15 = negative half
  uint8_t mult[16];            ///< twice the chip's frequency multiple
  uint16_t level[8][16][64][4]; ///< by block, F-number >> 6, TL and KSL: TL * 4 + key-scale part
  uint8_t keyScale[2][32][2];  ///< by note-select, block * 4 + (F-number >> 8) and KSR
  uint8_t inc12[4][8];         ///< envelope increments for rates 1-12, by rate row and step
  uint8_t inc13[4][8];         ///< and for rate 13 (doubled for 14)
  int8_t vibrato[8][8];        ///< by F-number >> 7 and step
  uint8_t tremolo[210];
};

/// Built on first use (thread-safe) and never changed afterwards.
const SYM3812Tables& YM3812_Tables();

/// A waveform value that always gives output 0.
inline constexpr uint16_t kYM3812Silent = 0x0FFF;
