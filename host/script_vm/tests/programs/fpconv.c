/* Conversions between double, float and the integer widths: C's truncating double-to-integer
 * casts (FISTP under a chopping control word), integer and int64 loads (FILD), and narrowing to
 * float (FSTP m32). Values near each boundary that is still defined in C. Reports every result. */
#include "zt_program.h"

static const double kDoubles[] = {
    0.0, -0.0, 0.5, -0.5, 0.9999999999999999, -1.5, 2.5, -2.5, 1e-310, 123456.789, -98765.4321,
    2147483647.9, -2147483648.9, 4294967295.5, 1e15 + 0.75, -1e15 - 0.25, 9007199254740993.0,
    9.2233720368547748e18, -9.2233720368547758e18, 3.4028235677973366e38, 1.1754942106924411e-38,
    1.401298464324817e-45, 0.1, 1.0 / 3.0, 16777217.0, 33554435.0,
};
static const int64_t kIntegers[] = {
    0, 1, -1, 2147483647, -2147483647 - 1, 9007199254740993ll, -9007199254740995ll, 0x7FFFFFFFFFFFFC00ll,
    0x7FFFFFFFFFFFFFFFll, (int64_t)0x8000000000000000ull, 16777217, -33554435, 123456789012345ll,
};

#define COUNT(a) (sizeof a / sizeof a[0])

int kmain(void)
{
  zt_x87_init();
  uint32_t check = 0;
  for (uint32_t i = 0; i < COUNT(kDoubles); ++i)
  {
    const double d = kDoubles[i];
    const float f = (float)d;
    zt_report(&f, 4);
    const double back = f;
    zt_report(&back, 8);
    if (d > -2147483649.0 && d < 2147483648.0)
    {
      const int32_t t = (int32_t)d;
      zt_report(&t, 4);
      check += (uint32_t)t;
    }
    if (d > -4294967296.0 && d < 4294967296.0)
    {
      const uint32_t u = d >= 0 ? (uint32_t)(int64_t)d : 0;
      zt_report(&u, 4);
    }
    if (d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
    {
      const int64_t t = (int64_t)d;
      zt_report(&t, 8);
      check ^= (uint32_t)(t >> 32);
    }
    if (d > -32769.0 && d < 32768.0)
    {
      const int16_t s = (int16_t)d;
      const int32_t widened = s;
      zt_report(&widened, 4);
    }
  }
  for (uint32_t i = 0; i < COUNT(kIntegers); ++i)
  {
    const int64_t v = kIntegers[i];
    const double d = (double)v;
    const float f = (float)v;
    const double d32 = (double)(int32_t)v;
    zt_report(&d, 8);
    zt_report(&f, 4);
    zt_report(&d32, 8);
  }
  return (int)check;
}
