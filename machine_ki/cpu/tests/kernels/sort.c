// Shell sort and insertion sort of pseudo-random signed values, then an order-sensitive hash.
#include "zk.h"

#define COUNT 3000
static s32 s_values[COUNT];
static s32 s_small[300];

static void ShellSort(s32* a, int n)
{
  // For n = 3000 the gaps run 1500, 750, 375 and on down to 1; that last pass is a plain insertion
  // sort, so the result is fully ordered.
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; ++i)
    {
      s32 v = a[i];
      int j = i;
      for (; j >= gap && a[j - gap] > v; j -= gap)
        a[j] = a[j - gap];
      a[j] = v;
    }
}

static void InsertionSort(s32* a, int n)
{
  for (int i = 1; i < n; ++i)
  {
    s32 v = a[i];
    int j = i - 1;
    while (j >= 0 && a[j] > v)
    {
      a[j + 1] = a[j];
      --j;
    }
    a[j + 1] = v;
  }
}

static u32 Hash(const s32* a, int n)
{
  u32 h = 2166136261u;
  for (int i = 0; i < n; ++i)
    h = (h ^ (u32)a[i]) * 16777619u;
  return h;
}

u32 kernel_main(void)
{
  u32 x = 7;
  // Runs only when ZK_SCALE is 2 or more; x restarts at 7 afterwards, so the reported values are
  // the same at every scale.
  for (int pass = 1; pass < ZK_SCALE; ++pass)
  {
    for (int i = 0; i < COUNT; ++i)
      s_values[i] = (s32)(x = x * 1664525u + 1013904223u);
    ShellSort(s_values, COUNT);
  }
  x = 7;
  for (int i = 0; i < COUNT; ++i)
  {
    x = x * 1664525u + 1013904223u;
    s_values[i] = (s32)x >> 3;
  }
  // Taken before the big sort, while the values are still unordered; % keeps the sign, giving -999
  // to 999.
  for (int i = 0; i < 300; ++i)
    s_small[i] = s_values[i] % 1000;
  ShellSort(s_values, COUNT);
  InsertionSort(s_small, 300);
  u32 sorted = 1;
  for (int i = 1; i < COUNT; ++i)
    sorted &= s_values[i - 1] <= s_values[i];
  zk_report(Hash(s_values, COUNT));
  zk_report(Hash(s_small, 300));
  zk_report(sorted);
  return sorted;
}
