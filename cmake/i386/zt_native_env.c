/* The native side of a C test program: reports go to standard output, kmain's result last. */
#include "zt_program.h"

#include <stdio.h>

void zt_report(const void* bytes, uint32_t count)
{
  fwrite(bytes, 1, count, stdout);
}

int main(void)
{
  int result = kmain();
  zt_report(&result, 4);
  return 0;
}
