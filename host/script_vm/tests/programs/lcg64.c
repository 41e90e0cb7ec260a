/* A 64-bit LCG mixed with xorshift: 64-bit multiply (mul with adc), shifts across the halves
 * (shld/shrd) and a 64-bit divide every 16 steps. Reports the state at intervals and the sums. */
#include "zt_program.h"

int kmain(void)
{
  uint64_t state = 0x853C49E6748FEA9Bull, sum = 0, quotients = 0;
  for (uint32_t i = 1; i <= 40000; ++i)
  {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    uint64_t x = state ^ (state >> 29) ^ (state << 17);
    x ^= x >> (i & 31);
    sum += x + (x >> 37);
    if ((i & 15) == 0)
      quotients += x / ((uint64_t)i * 2654435761u + 1) + x % 1000003u;
    if ((i & 4095) == 0)
    {
      zt_report(&state, 8);
      zt_report(&sum, 8);
    }
  }
  zt_report(&quotients, 8);
  return (int)(sum >> 32) ^ (int)quotients;
}
