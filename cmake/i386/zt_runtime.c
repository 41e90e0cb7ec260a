/* The runtime of C test programs built for i386: the 64-bit division helpers gcc calls, memcpy and
 * memset, and zt_main, which runs kmain and reports its result. Debian's 32-bit libgcc is never
 * linked: its functions start with endbr32, which the script VM runs unlike the chip.
 *
 * Everything here is written so gcc emits no call back into it: the divisions work on 32-bit
 * halves or by shift and subtract, and the copy loops stay loops (-fno-tree-loop-distribute-patterns). */
#include "zt_program.h"

typedef unsigned long long u64;
typedef long long s64;

/* Quotient of n by d, remainder in *rem; a zero divisor gives 0 and 0 rather than a fault. */
static u64 DivMod(u64 n, u64 d, u64* rem)
{
  if (d == 0)
  {
    *rem = 0;
    return 0;
  }
  if ((n >> 32) == 0 && (d >> 32) == 0)
  {
    unsigned n32 = (unsigned)n, d32 = (unsigned)d;
    *rem = n32 % d32;
    return n32 / d32;
  }
  u64 q = 0, r = 0;
  for (int i = 63; i >= 0; --i)
  {
    r = (r << 1) | ((n >> i) & 1u);
    if (r >= d)
    {
      r -= d;
      q |= (u64)1 << i;
    }
  }
  *rem = r;
  return q;
}

u64 __udivdi3(u64 n, u64 d)
{
  u64 r;
  return DivMod(n, d, &r);
}

u64 __umoddi3(u64 n, u64 d)
{
  u64 r;
  DivMod(n, d, &r);
  return r;
}

/* Signed forms truncate towards zero; the remainder takes the dividend's sign. */
s64 __divdi3(s64 n, s64 d)
{
  u64 r;
  const int negative = (n < 0) != (d < 0);
  u64 q = DivMod(n < 0 ? 0 - (u64)n : (u64)n, d < 0 ? 0 - (u64)d : (u64)d, &r);
  return negative ? (s64)(0 - q) : (s64)q;
}

s64 __moddi3(s64 n, s64 d)
{
  u64 r;
  DivMod(n < 0 ? 0 - (u64)n : (u64)n, d < 0 ? 0 - (u64)d : (u64)d, &r);
  return n < 0 ? (s64)(0 - r) : (s64)r;
}

void* memcpy(void* dst, const void* src, unsigned n)
{
  unsigned char* d = dst;
  const unsigned char* s = src;
  for (unsigned i = 0; i < n; ++i)
    d[i] = s[i];
  return dst;
}

void* memset(void* dst, int c, unsigned n)
{
  unsigned char* d = dst;
  for (unsigned i = 0; i < n; ++i)
    d[i] = (unsigned char)c;
  return dst;
}

/* gcc calls these when a quotient and a remainder of the same operands are both used. */
u64 __udivmoddi4(u64 n, u64 d, u64* rem)
{
  u64 r;
  u64 q = DivMod(n, d, &r);
  if (rem)
    *rem = r;
  return q;
}

s64 __divmoddi4(s64 n, s64 d, s64* rem)
{
  if (rem)
    *rem = __moddi3(n, d);
  return __divdi3(n, d);
}

/* Timing builds run the program several times; every kmain starts from its own initial data. */
#ifndef ZT_REPEAT
#define ZT_REPEAT 1
#endif

int zt_main(void)
{
  int result = kmain();
  for (int i = 1; i < ZT_REPEAT; ++i)
    result = kmain();
  zt_report(&result, 4);
  return result;
}
