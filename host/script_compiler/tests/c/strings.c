/*
 * Checks the sizes and contents of narrow and wide string literals, as arrays and through
 * pointers, with wide characters held in unsigned short.
 */
#include "test.h"

unsigned short wide[] = L"wide";
unsigned short *wide_pointer = L"ab";
char joined[] = "con" "cat";

int main(void)
{
  char local[] = "two" " parts";
  unsigned short local_wide[] = L"xy";
  unsigned short *w = L"\u00e9t\u00e9";
  /* The hex and octal escapes both give 65; \0 ends before z, which is no octal digit, so z is
     still stored at index 7. */
  char *s = "a\tb\n\x41\101\0z";
  ASSERT(10, sizeof wide);
  ASSERT(100, wide[2]);
  ASSERT(0, wide[4]);
  ASSERT(98, wide_pointer[1]);
  ASSERT(7, sizeof joined);
  ASSERT(99, joined[3]);
  ASSERT(10, sizeof local);
  ASSERT(112, local[4]);
  ASSERT(6, sizeof local_wide);
  ASSERT(121, local_wide[1]);
  ASSERT(233, w[0]);
  ASSERT(116, w[1]);
  ASSERT(9, s[1]);
  ASSERT(10, s[3]);
  ASSERT(65, s[4]);
  ASSERT(65, s[5]);
  ASSERT(0, s[6]);
  ASSERT(122, s[7]);
  ASSERT(4, sizeof(L"abc") / sizeof(L"abc"[0]));
  return 0;
}
