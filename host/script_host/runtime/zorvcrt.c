/* The script runtime: the routines compiled code calls (cc_runtime.c, beside zorvcrt.h in the
   include folder) and the module entry, which hands the loader's call to the script's dllmain. */
#include "cc_runtime.c"

int dllmain(unsigned base, unsigned reason, void *reserved);

int _dllstart(unsigned base, unsigned reason, void *reserved)
{
  return dllmain(base, reason, reserved);
}
