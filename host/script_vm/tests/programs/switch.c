/* Dense switches become jump tables, sparse ones compare chains; a table of function pointers
 * adds indirect calls. */
#include "zt_program.h"

static uint32_t Dense(uint32_t k, uint32_t v)
{
  switch (k)
  {
  case 0: return v + 1;
  case 1: return v * 3;
  case 2: return v ^ 0x5A5A5A5Au;
  case 3: return v >> 3;
  case 4: return v << 2;
  case 5: return ~v;
  case 6: return v - 77;
  case 7: return v * v;
  case 8: return v / 7;
  case 9: return v % 13;
  case 10: return (v << 7) | (v >> 25);
  default: return v + k;
  }
}

static int32_t Sparse(int32_t k)
{
  switch (k)
  {
  case -1000: return 1;
  case -3: return 2;
  case 17: return 3;
  case 255: return 4;
  case 4096: return 5;
  case 65537: return 6;
  default: return -k;
  }
}

static uint32_t Twice(uint32_t v) { return v * 2; }
static uint32_t Half(uint32_t v) { return v / 2; }
static uint32_t Negate(uint32_t v) { return 0u - v; }
static uint32_t (*const kOps[3])(uint32_t) = {Twice, Half, Negate};

int kmain(void)
{
  uint32_t v = 1;
  for (uint32_t i = 0; i < 3000; ++i)
  {
    /* The selectors 11 to 13 reach the default of Dense. */
    v = Dense(i % 14, v);
    /* The key lies in -1000..3999, so the cases 4096 and 65537 are reached only through kKeys
       below. At i = 0, Dense makes v 2, Sparse(-998) adds 998, and 1000 % 3 = 1 picks Half,
       leaving 500. */
    v += (uint32_t)Sparse((int32_t)(v % 5000) - 1000);
    /* The remainder keeps the index within the three entries of kOps. */
    v = kOps[v % 3](v);
    if (i % 250 == 0)
      zt_report32(v);
  }
  static const int32_t kKeys[] = {-1000, -3, 17, 255, 4096, 65537, 5, -7};
  for (uint32_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i)
    zt_report32((uint32_t)Sparse(kKeys[i]));
  /* Each step feeds on the last v, so one wrong operation normally carries through to this value. */
  return (int)v;
}
