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

#endif
