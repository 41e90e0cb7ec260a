// Linear congruential generator with a rolling checksum: multiply, shifts, xor, compare.
#include "zk.h"

u32 kernel_main(void)
{
  u32 x = 12345, sum = 0, odd = 0;
  for (u32 i = 0; i < 200000u * ZK_SCALE; ++i)
  {
    x = x * 1103515245u + 12345u;
    sum = (sum << 5 | sum >> 27) ^ (x >> 7);
    if (x & 0x100)
      ++odd;
  }
  zk_report(sum);
  zk_report(odd);
  return sum;
}
