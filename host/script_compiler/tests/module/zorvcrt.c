/* The run-time object of the compiler's module tests: the routines generated code calls, an
   exported output buffer the programs print into, the exported test_main that runs the
   program's main, and the module entry, which answers 2 to reason 1 as the loader wants.
   Built by ZorvCC_BuildRuntime, which defines _M_AMD64 for the runtime alone. */
#ifndef _M_AMD64
#error the runtime build defines _M_AMD64
#endif
#include "cc_runtime.c"

__attribute__((dllexport)) char zc_output[16384];
static int zc_used;
static int failures;

void zc_print(char *text)
{
  while (*text && zc_used < (int)sizeof zc_output - 1)
    zc_output[zc_used++] = *text++;
}
#include "zc_assert.h"

int main(void);

__attribute__((dllexport)) int test_main(void)
{
  int status = main();
  return failures ? 1 : status;
}

int _dllstart(unsigned base, unsigned reason, void *reserved)
{
  return reason == 1 ? 2 : 1;
}
