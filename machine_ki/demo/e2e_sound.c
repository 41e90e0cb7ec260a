/* The sound demo's boot ROM: sends the commands asked for in the low-RAM mailbox through the
   sound latch and reports each once the DSP has taken it, or pulses the sound reset line. The DSP boots its program from sound
   bank 0 by itself; this side only drives the latch and watches the handshake bit. Interrupts
   stay off (BEV and ERL are set after reset): the program polls. */
#include "machine_ki/demo/e2e_sound.h"

#include <stdint.h>

#define KSEG0(offset) ((volatile uint32_t*)(0x80000000u | (offset)))
#define KSEG1(address) ((volatile uint32_t*)(0xA0000000u | (address)))

static int CommandTaken(void)
{
  return (*KSEG1(E2E_SOUND_STATUS_ADDRESS) & E2E_SOUND_HANDSHAKE_BIT) != 0;
}

/* The latch takes the data word on a 0-to-1 change of control bit 1. */
static void SendCommand(uint32_t command)
{
  *KSEG1(E2E_SOUND_COMMAND_ADDRESS) = command;
  *KSEG1(E2E_SOUND_CONTROL_ADDRESS) = 0;
  *KSEG1(E2E_SOUND_CONTROL_ADDRESS) = 2;
}

/* Reboots the DSP: the line is held low across two writes, which is still one falling edge. */
static void PulseReset(void)
{
  *KSEG1(E2E_SOUND_RESET_ADDRESS) = 0;
  *KSEG1(E2E_SOUND_RESET_ADDRESS) = 0;
  *KSEG1(E2E_SOUND_RESET_ADDRESS) = 1;
}

int main(void)
{
  uint32_t seen = 0;
  for (;;)
  {
    const uint32_t request = *KSEG0(E2E_SOUND_REQUEST_OFFSET);
    const uint32_t sequence = request >> 16;
    if (sequence == seen)
      continue;
    if (*KSEG0(E2E_SOUND_ACTION_OFFSET) == E2E_SOUND_ACTION_RESET)
    {
      PulseReset();
      seen = sequence;
      *KSEG0(E2E_SOUND_DONE_OFFSET) = seen;
      continue;
    }
    /* A command still unread would be overwritten: wait for it first. */
    while (!CommandTaken())
      ;
    SendCommand(request & 0xFFFFu);
    while (!CommandTaken())
      *KSEG0(E2E_SOUND_WAITS_OFFSET) += 1;
    seen = sequence;
    *KSEG0(E2E_SOUND_DONE_OFFSET) = seen;
  }
  return 0;
}
