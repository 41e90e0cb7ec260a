/* The C comparisons of doubles and floats over every pair of a table that holds both zeros, both
 * infinities, a denormal and NaNs: ==, !=, <, <=, >, >= must all be false for an unordered pair
 * except !=. Each pair's results are one bit mask; the report holds every mask. */
#include "zt_program.h"

static const uint64_t kBits[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x3FF0000000000000ull, 0x3FF0000000000001ull,
    0xBFF0000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF8000000000000ull,
    0xFFF8000000000000ull, 0x7FF4000000000000ull, 0x0000000000000001ull, 0x7FEFFFFFFFFFFFFFull,
    0x4000000000000000ull,
};
#define COUNT (sizeof kBits / sizeof kBits[0])

static double AsDouble(uint64_t bits)
{
  double d;
  __builtin_memcpy(&d, &bits, 8);
  return d;
}

static uint32_t Masks(double a, double b)
{
  return (uint32_t)(a == b) | (uint32_t)(a != b) << 1 | (uint32_t)(a < b) << 2 | (uint32_t)(a <= b) << 3 |
         (uint32_t)(a > b) << 4 | (uint32_t)(a >= b) << 5 | (uint32_t)(a != a) << 6;
}

/* The same compares of floats; a branch per compare, as conditions in code usually are. */
static uint32_t FloatMasks(float a, float b)
{
  uint32_t m = 0;
  if (a == b)
    m |= 1;
  if (a != b)
    m |= 2;
  if (a < b)
    m |= 4;
  if (!(a >= b))
    m |= 8;
  if (a > b)
    m |= 16;
  return m;
}

int kmain(void)
{
  zt_x87_init();
  uint32_t check = 0;
  for (uint32_t i = 0; i < COUNT; ++i)
    for (uint32_t j = 0; j < COUNT; ++j)
    {
      const double a = AsDouble(kBits[i]), b = AsDouble(kBits[j]);
      const uint32_t m = Masks(a, b) | FloatMasks((float)a, (float)b) << 8;
      zt_report32(m);
      check = check * 33 + m;
    }
  return (int)check;
}
