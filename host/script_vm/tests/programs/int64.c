/* 64-bit multiply, divide, remainder and shifts, signed and unsigned, over edge values. */
#include "zt_program.h"

static const uint64_t kValues[] = {0, 1, 2, 3, 7, 0xFFull, 0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFFull,
                                   0x100000000ull, 0x123456789ABCDEFull, 0x7FFFFFFFFFFFFFFFull,
                                   0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF00000001ull};
#define COUNT (sizeof kValues / sizeof kValues[0])

int kmain(void)
{
  uint64_t check = 0;
  for (uint32_t i = 0; i < COUNT; ++i)
    for (uint32_t j = 0; j < COUNT; ++j)
    {
      const uint64_t a = kValues[i], b = kValues[j];
      const int64_t sa = (int64_t)a, sb = (int64_t)b;
      uint64_t r[8];
      r[0] = a * b;
      /* A zero divisor would raise a divide error, so those slots hold 0. */
      r[1] = b != 0 ? a / b : 0;
      r[2] = b != 0 ? a % b : 0;
      /* INT64_MIN / -1 overflows in C; keep it out. */
      const int bad = sb == 0 || (sb == -1 && sa == (int64_t)0x8000000000000000ull);
      r[3] = bad ? 0 : (uint64_t)(sa / sb);
      r[4] = bad ? 0 : (uint64_t)(sa % sb);
      /* Masking keeps the count in 0..63, because C leaves a shift by 64 or more undefined; b =
         0xFF shifts by 63. */
      r[5] = a << (b & 63);
      r[6] = a >> (b & 63);
      /* Shifting the signed value copies the sign bit down, unlike r[6]; the two differ when the
         top bit of a is set and the count is not 0. */
      r[7] = (uint64_t)(sa >> (b & 63));
      for (int k = 0; k < 8; ++k)
        check = (check ^ r[k]) * 0x100000001B3ull;
      /* Raw results are reported for equal indices only; the other pairs show up through check
         alone. */
      if (j == i)
        zt_report(r, sizeof r);
    }
  zt_report(&check, 8);
  return (int)(check >> 16);
}
