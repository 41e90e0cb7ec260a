/* Variadic functions with int, 64-bit and pointer arguments. */
#include "zt_program.h"

#include <stdarg.h>

static uint64_t Mix(const char* format, ...)
{
  va_list ap;
  va_start(ap, format);
  uint64_t acc = 0;
  for (const char* f = format; *f != 0; ++f)
  {
    /* Each letter picks the type va_arg reads, so the format must match the arguments in order and
       width: a wrong letter misreads its own argument and can misplace the later ones. Other
       letters consume nothing. */
    if (*f == 'i')
      acc = acc * 31 + (uint64_t)(int64_t)va_arg(ap, int);
    else if (*f == 'l')
      acc = acc * 37 + va_arg(ap, uint64_t);
    else if (*f == 'p')
      acc = acc * 41 + *va_arg(ap, const uint32_t*);
  }
  va_end(ap);
  return acc;
}

int kmain(void)
{
  static const uint32_t kWord = 0xDEADBEEFu;
  uint64_t total = 0;
  for (int i = -50; i < 50; ++i)
  {
    /* The cast comes before the shift because shifting a negative int left is undefined. */
    total += Mix("iil", i, i * i, (uint64_t)i << 40);
    total ^= Mix("plil", &kWord, 0x0123456789ABCDEFull * (uint64_t)i, -i, ~(uint64_t)i);
  }
  zt_report(&total, 8);
  return (int)total;
}
