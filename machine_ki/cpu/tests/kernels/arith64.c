// 64-bit arithmetic: multiply, divide and remainder (non-zero divisors), shifts and compares.
#include "zk.h"

static u32 Fold(u64 v) { return (u32)v ^ (u32)(v >> 32); }

u32 kernel_main(void)
{
  u64 a = 0x0123456789ABCDEFull, b = 0xFEDCBA9876543210ull, acc = 0;
  s64 s = -1234567890123ll;
  for (u32 i = 1; i < 3000u * ZK_SCALE; ++i)
  {
    a = a * 6364136223846793005ull + 1442695040888963407ull;
    b ^= a >> (i & 63);
    // A shift of up to 39 can leave d at 0, so d | 3 and d | 5 below keep the divisors at least 3
    // and 5.
    u64 d = (b | 1) >> (i % 40);
    acc += a / (d | 3) + a % (d | 5);
    s = s * 3 - (s64)(a >> 20);
    s64 q = s / (s64)((i % 97) + 1) - s % 13;
    acc ^= (u64)q << (i & 31);
    acc += (s < 0) ? (u64)(-s) >> 3 : (u64)s << 1;
    // The two compares read the same bits unsigned and signed; they disagree when just one of a
    // and b has bit 63 set.
    acc += (u64)((s64)a >> 17) + (a < b) + ((s64)a < (s64)b);
  }
  u32 lo32 = (u32)a;
  s32 m = (s32)lo32;
  acc += (u64)((s64)m * 77) + (u64)(lo32 / 7u) + (u64)(m / -3) + (u64)(m % 11);
  zk_report(Fold(acc));
  zk_report(Fold(a));
  zk_report(Fold((u64)s));
  return Fold(acc);
}
