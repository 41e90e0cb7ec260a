/* Variable arguments for the script compiler when it builds programs against the C library's
   headers (the torture and csmith runs): pointer arithmetic over 4-byte argument words, and the
   type name the library's headers expect. */
#ifndef ZC_TORTURE_STDARG_H
#define ZC_TORTURE_STDARG_H
typedef char *__gnuc_va_list;
typedef char *va_list;
#define ZC_WORDS(t) ((sizeof(t) + 3) & ~3)
#define va_start(ap, last) ((ap) = (char *)&(last) + ZC_WORDS(last))
#define va_arg(ap, t) (*(t *)(((ap) += ZC_WORDS(t)) - ZC_WORDS(t)))
#define va_end(ap) ((ap) = 0)
#define va_copy(d, s) ((d) = (s))
#define __va_copy(d, s) ((d) = (s))
#endif
