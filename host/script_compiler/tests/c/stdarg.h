/* Variable arguments for our compiler as pointer arithmetic over the argument words; gcc's
   builds use its own header. Every argument takes whole 4-byte words. */
#ifndef ZC_STDARG_H
#define ZC_STDARG_H
#ifdef __ZORVCC__
typedef char *va_list;
#define ZC_WORDS(t) ((sizeof(t) + 3) & ~3)
#define va_start(ap, last) ((ap) = (char *)&(last) + ZC_WORDS(last))
#define va_arg(ap, t) (*(t *)(((ap) += ZC_WORDS(t)) - ZC_WORDS(t)))
#define va_end(ap) ((ap) = 0)
#else
#include_next <stdarg.h>
#endif
#endif
