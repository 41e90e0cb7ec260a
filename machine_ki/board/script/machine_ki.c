/* The KI machine's built-in script module. It loads before every enabled script and tells them
   which machine runs: the shared value "machine_ki" is 1, and _ZORV_MACH_KI_ is defined while
   they compile. The module's own part is small on purpose: what a script asks of the machine goes
   through the machine's script commands (zorv_machine_command and
   zorv_machine_instance_command in zorvcrt.h). */
#include "zorvcrt.h"

#ifndef _ZORV_MACH_KI_
#error "machine_ki.c is compiled with the KI machine's defines"
#endif

int dllmain(unsigned base, unsigned reason, void *reserved)
{
  (void)base;
  (void)reserved;
  if (reason == 1)
    zorv_set_shared_value("machine_ki", 1);
  return 2; /* loaded */
}
