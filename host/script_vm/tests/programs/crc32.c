/* A 32 KiB copy by words, a table CRC-32 (the check value of "123456789" is 0xCBF43926) over the
 * copy, and Fletcher sums whose reductions divide. */
#include "zt_program.h"

static uint32_t s_table[256];
static uint32_t s_source[8192];
static uint32_t s_copy[8192];

static void MakeTable(void)
{
  /* Entry n is byte n after eight shifts of the reflected polynomial. For n = 128, seven shifts
     bring the set bit down to 1 and the eighth gives 0xEDB88320. */
  for (uint32_t n = 0; n < 256; ++n)
  {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    s_table[n] = c;
  }
}

static uint32_t Crc32(const uint8_t* p, uint32_t n)
{
  /* MakeTable must have run first. Starting from all ones lets leading zero bytes change the
     result. */
  uint32_t c = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < n; ++i)
    c = s_table[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

static uint32_t Fletcher32(const uint8_t* p, uint32_t n)
{
  uint32_t a = 0, b = 0;
  for (uint32_t i = 0; i < n; ++i)
  {
    /* Reducing at each byte keeps both sums below 65535, so nothing overflows and b << 16 cannot
       overlap a. */
    a = (a + p[i]) % 65535u;
    b = (b + a) % 65535u;
  }
  return (b << 16) | a;
}

int kmain(void)
{
  static const uint8_t kCheck[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  MakeTable();
  zt_report32(Crc32(kCheck, 9));
  uint32_t x = 12345;
  for (uint32_t i = 0; i < 8192; ++i)
  {
    x = x * 1103515245u + 12345u;
    s_source[i] = x ^ (x >> 16);
  }
  for (uint32_t i = 0; i < 8192; ++i)
    s_copy[i] = s_source[i];
  /* The words are read as bytes, so this value depends on little-endian storage. */
  const uint32_t crc = Crc32((const uint8_t*)s_copy, sizeof s_copy);
  zt_report32(crc);
  zt_report32(Fletcher32((const uint8_t*)s_copy, 4096));
  return (int)crc;
}
