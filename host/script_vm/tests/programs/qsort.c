/* A recursive quicksort of 16384 signed words through a comparator pointer read from a volatile,
 * so every compare is an indirect call. */
#include "zt_program.h"

typedef int (*CompareFn)(int32_t a, int32_t b);

static int32_t s_values[16384];

static int Ascending(int32_t a, int32_t b)
{
  return a < b ? -1 : a > b ? 1 : 0;
}

static CompareFn volatile s_compare = Ascending;

static void Sort(int32_t* v, int32_t lo, int32_t hi)
{
  CompareFn compare = s_compare;
  while (lo < hi)
  {
    const int32_t pivot = v[lo + (hi - lo) / 2];
    int32_t i = lo, j = hi;
    while (i <= j)
    {
      while (compare(v[i], pivot) < 0)
        ++i;
      while (compare(v[j], pivot) > 0)
        --j;
      if (i <= j)
      {
        const int32_t t = v[i];
        v[i] = v[j];
        v[j] = t;
        ++i;
        --j;
      }
    }
    /* Recurse into the smaller side so the depth stays logarithmic. */
    if (j - lo < hi - i)
    {
      Sort(v, lo, j);
      lo = i;
    }
    else
    {
      Sort(v, i, hi);
      hi = j;
    }
  }
}

int kmain(void)
{
  uint32_t x = 88172645u;
  for (uint32_t i = 0; i < 16384; ++i)
  {
    x = x * 1664525u + 1013904223u;
    s_values[i] = (int32_t)(x ^ (x >> 11));
  }
  Sort(s_values, 0, 16383);
  uint32_t check = 0, ordered = 1;
  for (uint32_t i = 0; i < 16384; ++i)
  {
    check = (check << 5) + check + (uint32_t)s_values[i];
    if (i > 0 && s_values[i - 1] > s_values[i])
      ordered = 0;
  }
  zt_report32(ordered);
  zt_report32(check);
  return (int)check;
}
