// memcpy between buffers, then a table-driven CRC32 over the copy.
#include "zk.h"

static u32 s_table[256];
static unsigned char s_source[8192];
static unsigned char s_copy[8192];

static void BuildTable(void)
{
  for (u32 i = 0; i < 256; ++i)
  {
    u32 c = i;
    // Entry 128 shifts down to 1 in seven steps, and the eighth xors in the constant, giving
    // 0xEDB88320.
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    s_table[i] = c;
  }
}

static u32 Crc32(const unsigned char* p, u32 n)
{
  u32 c = 0xFFFFFFFFu;
  while (n--)
    c = s_table[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

u32 kernel_main(void)
{
  BuildTable();
  u32 x = 1;
  for (u32 i = 0; i < sizeof(s_source); ++i)
  {
    x = x * 69069u + 1u;
    s_source[i] = (unsigned char)(x >> 24);
  }
  u32 crc = 0;
  for (int round = 0; round < 12 * ZK_SCALE; ++round)
  {
    // The source offset peaks at 44, and 44 + 8128 = 8172 stays inside the 8192-byte buffer.
    memcpy(s_copy, s_source + (round % 12) * 4, sizeof(s_copy) - 64);
    // At larger scales the offsets repeat every 12 rounds; adding round keeps equal CRCs from
    // cancelling in the xor.
    crc ^= Crc32(s_copy, sizeof(s_copy) - 64) + (u32)round;
  }
  zk_report(crc);
  zk_report(Crc32((const unsigned char*)"123456789", 9)); // 0xCBF43926
  return crc;
}
