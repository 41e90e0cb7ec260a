/* The sound demo's mailbox in low RAM (kseg0; reset zeroes it). Whoever drives the machine asks
   for a command by writing its request word; the boot ROM sends the command through the sound
   latch, waits until the DSP has taken it and reports back. Plain defines, so host-side tests
   read the same layout. */
#ifndef E2E_SOUND_H
#define E2E_SOUND_H

/* Request word: sequence number in the high half, command in the low half. A new sequence
   number asks for one more command. */
#define E2E_SOUND_REQUEST_OFFSET 0x300u
/* The sequence number of the last command the DSP has taken. */
#define E2E_SOUND_DONE_OFFSET 0x304u
/* Status reads that found the handshake bit clear, summed over all commands: proof the program
   waited for the DSP rather than finding the bit set at once. */
#define E2E_SOUND_WAITS_OFFSET 0x308u
/* What a request does: send its command, or pulse the sound reset line (low twice, then high:
   one falling edge, so the DSP reboots once) and ignore the command. */
#define E2E_SOUND_ACTION_OFFSET 0x30Cu
#define E2E_SOUND_ACTION_COMMAND 0u
#define E2E_SOUND_ACTION_RESET 1u

/* Board variant 0 registers (physical addresses). */
#define E2E_SOUND_COMMAND_ADDRESS 0x10000098u
#define E2E_SOUND_CONTROL_ADDRESS 0x10000090u
#define E2E_SOUND_STATUS_ADDRESS 0x10000090u
#define E2E_SOUND_RESET_ADDRESS 0x10000088u
#define E2E_SOUND_HANDSHAKE_BIT 0x2u

#endif
