/* What a C test program sees: it defines kmain, whose result is reported last, and reports bytes
 * with zt_report. The same source builds for i386 (script VM and qemu-i386) and natively. */
#ifndef ZT_PROGRAM_H
#define ZT_PROGRAM_H

#include <stdint.h>

void zt_report(const void* bytes, uint32_t count);
int kmain(void);

/* Reports one 32-bit value. */
static inline void zt_report32(uint32_t v)
{
  zt_report(&v, 4);
}

/* Floating-point programs start here: FNINIT, then a control word with 53-bit precision and
 * every exception masked, so each x87 add, multiply, divide and square root rounds as the native
 * SSE2 build's does and the two reports match bit for bit. Harmless in the native build, whose
 * double arithmetic never touches the x87. */
static inline void zt_x87_init(void)
{
  /* In memory from the start: building it on the stack would take a 16-bit immediate store. */
  static const uint16_t cw = 0x027F;
  __asm__ volatile("fninit\n\tfldcw %0" : : "m"(cw));
}

/* Square root without libm: FSQRT on i386, SQRTSD natively (both correctly rounded). */
static inline double zt_sqrt(double x)
{
#if defined(__i386__)
  __asm__("fsqrt" : "+t"(x));
#else
  __asm__("sqrtsd %1, %0" : "=x"(x) : "x"(x));
#endif
  return x;
}

#endif
