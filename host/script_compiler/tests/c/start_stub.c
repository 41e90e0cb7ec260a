/* Start of the test programs, built by gcc -m32 for both sides: the x87 control word both run
   with, output and exit by int 0x80, and the check that ASSERT calls. */
static int failures;

static void put(const char *s, int n)
{
  __asm__ volatile("int $0x80" : : "a"(4), "b"(1), "c"(s), "d"(n) : "memory");
}

void zc_print(char *text)
{
  int n = 0;
  while (text[n])
    ++n;
  put(text, n);
}

#include "zc_assert.h"

int main(void);

void _start(void)
{
  unsigned short cw = 0x027F;
  __asm__ volatile("fldcw %0" : : "m"(cw));
  int status = main();
  if (failures)
    status = 1;
  __asm__ volatile("int $0x80" : : "a"(1), "b"(status));
  for (;;)
    ;
}
