/*
 * Checks 64-bit arithmetic, comparison, shifts and narrowing on values too wide for 32 bits, with
 * multiply and right shift also run through calls.
 */
#include "test.h"

long long mul(long long a, long long b) { return a * b; }
unsigned long long shr(unsigned long long a, int n) { return a >> n; }

int main(void)
{
  long long a = 10000000000LL;
  long long b = -3;
  unsigned long long u = 18000000000000000000ULL;
  ASSERT(10000000000LL, a);
  ASSERT(-30000000000LL, a * b);
  ASSERT(-3333333333LL, a / b);
  ASSERT(1, a % b);
  ASSERT(9999999997LL, a + b);
  ASSERT(1, a > b);
  ASSERT(0, (unsigned long long)a > u);
  ASSERT(9000000000000000000LL, (long long)(u / 2));
  ASSERT(40000000000LL, mul(a, 4));
  ASSERT(140625000000000000LL, (long long)shr(u, 7));
  ASSERT(-1, b >> 40);
  ASSERT(20000000000LL, a << 1);
  /* 10000000000 is 2 * 4294967296 + 1410065408, so the high word is 2 and the cast to int below
     keeps 1410065408. */
  ASSERT(2, (int)(a >> 32));
  ASSERT(1410065408, (int)a);
  a++;
  ASSERT(10000000001LL, a);
  ASSERT(8, sizeof a);
  return 0;
}
