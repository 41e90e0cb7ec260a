/* An insertion sort of 4096 signed words; reports a position-weighted checksum and samples. */
#include "zt_program.h"

static int32_t s_values[4096];

int kmain(void)
{
  /* The seed must not be zero, since xorshift would then yield zeros forever. */
  uint32_t x = 2463534242u;
  for (uint32_t i = 0; i < 4096; ++i)
  {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s_values[i] = (int32_t)x;
  }
  for (int32_t i = 1; i < 4096; ++i)
  {
    const int32_t v = s_values[i];
    int32_t j = i - 1;
    /* The index test comes first so that s_values[-1] is not read, and j must be signed to reach
       -1. Equal values stop the shift. */
    while (j >= 0 && s_values[j] > v)
    {
      s_values[j + 1] = s_values[j];
      --j;
    }
    s_values[j + 1] = v;
  }
  uint32_t check = 0;
  for (uint32_t i = 0; i < 4096; ++i)
    check = check * 31u + (uint32_t)s_values[i] * (i + 1);
  for (uint32_t i = 0; i < 4096; i += 512)
    zt_report32((uint32_t)s_values[i]);
  zt_report32(check);
  return (int)check;
}
