/* FBSTP and FBLD in inline assembly, the same instructions in every build: each value is stored
 * as 18 packed decimal digits under round to nearest, with the status word that follows, and the
 * packed bytes of a stored value are loaded back and stored as a double. Covers halves rounding to even, -0, the
 * largest 18-digit value, and the packed indefinite for 10^18 and up, infinities and NaNs. */
#include "zt_program.h"

/* 999999999999999872 is the largest double below 10^18; 2^63 is past every 18-digit value. */
static const double kValues[] = {
    0.0, -0.0, 1.0, 2.5, 3.5, -0.5, -0.4, 1234.0, -1234567890.123, 999999999999999872.0, 1e18,
    9223372036854775808.0, __builtin_inf(), -__builtin_inf(), __builtin_nan(""),
};
#define COUNT (sizeof kValues / sizeof kValues[0])

/* Packed values loaded directly, -0 among them (its sign is kept). */
static const uint8_t kPacked[][10] = {
    {0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0, 0, 0},
    {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x80},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
    {0x01, 0, 0, 0, 0, 0, 0, 0, 0x10, 0},
};

int kmain(void)
{
  zt_x87_init();
  uint32_t check = 0;
  for (uint32_t i = 0; i < COUNT; ++i)
  {
    uint8_t packed[12] = {0};
    uint16_t sw = 0;
    double back = 0;
    __asm__ volatile("fnclex\n\t"
                     "fldl %2\n\t"
                     "fbstp %0\n\t"
                     "fnstsw %1"
                     : "=m"(*(uint8_t(*)[10])packed), "=m"(sw)
                     : "m"(kValues[i]));
    /* C1 (rounded up) is left out: qemu-i386 never sets it, though the chip and this VM do. */
    sw &= (uint16_t)~0x0200u;
    /* The packed indefinite's digits are not decimal; only real values are loaded back. */
    if ((sw & 1) == 0)
      __asm__ volatile("fbld %1\n\tfstpl %0" : "=m"(back) : "m"(*(const uint8_t(*)[10])packed));
    packed[10] = (uint8_t)sw;
    packed[11] = (uint8_t)(sw >> 8);
    zt_report(packed, 12);
    zt_report(&back, 8);
    check = check * 31 + sw + packed[0];
  }
  for (uint32_t i = 0; i < sizeof kPacked / sizeof kPacked[0]; ++i)
  {
    double d = 0;
    __asm__ volatile("fbld %1\n\tfstpl %0" : "=m"(d) : "m"(*(const uint8_t(*)[10])kPacked[i]));
    zt_report(&d, 8);
  }
  return (int)check;
}
