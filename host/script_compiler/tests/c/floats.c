/*
 * Checks floating-point arithmetic, conversions, truth tests and sizes, scaling or casting many
 * results to int for exact comparison.
 */
#include "test.h"

double half(double x) { return x / 2; }
float twice(float x) { return x * 2; }
double mix(int i, double d) { return i + d; }

double gd = 2.5;
long double ld_half(long double x) { return x / 2; }

int main(void)
{
  double d = 3.75;
  float f = 1.5f;
  long long big = 1234567890123LL;
  ASSERT(3, (int)d);
  /* Conversion to int drops the fraction toward zero, so -3.75 gives -3, not -4. */
  ASSERT(-3, (int)-d);
  ASSERT(1, d > f);
  ASSERT(0, d == f);
  ASSERT(1, f == 1.5);
  ASSERT(5, (int)(d + f));
  ASSERT(11, (int)(d * 3));
  ASSERT(2, (int)(d / f));
  ASSERT(1, (int)half(3.0));
  ASSERT(3, (int)twice(f));
  ASSERT(7, (int)mix(4, d - 0.75));
  ASSERT(2, (int)gd);
  /* The value is below 2^53, so a double holds it exactly. */
  ASSERT(1234567890123LL, (long long)(double)big);
  ASSERT(-1, -0.0 == 0.0 ? -1 : 0);
  ASSERT(1, 0.1 + 0.2 != 0.3);
  d = 10;
  d /= 4;
  ASSERT(25, (int)(d * 10));
  d++;
  ASSERT(35, (int)(d * 10));
  ASSERT(8, sizeof(double));
  /* long double has the size of double on this target. */
  ASSERT(8, sizeof(long double));
  ASSERT(8, sizeof 1.5L);
  ASSERT(7, (int)(ld_half(14.0L) + 0.25L));
  ASSERT(4, sizeof f);
  ASSERT(1, !0.0);
  ASSERT(0, !d);
  ASSERT(1, d && f);
  return 0;
}
