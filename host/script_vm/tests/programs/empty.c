/* Does nothing: its run under qemu-i386 measures the emulator's start-up for the benchmark. */
#include "zt_program.h"

int kmain(void)
{
  return 0;
}
