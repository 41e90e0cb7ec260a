/* Guest-side helpers of the end-to-end demo: the board's registers, COP0 access, the vertical
   blank handshake and the disk layout. Shared by the boot ROM and the game on the disk. */
#ifndef E2E_GUEST_H
#define E2E_GUEST_H

#include <stdint.h>

/* Board variant 0 (the demo's content id selects it). */
#define E2E_INPUT_A ((volatile uint32_t*)0xB0000080u)
#define E2E_CONTROL ((volatile uint32_t*)0xB0000080u)

/* The vertical blank handler counts blanks here (low RAM, kseg0: reset zeroes it). */
#define E2E_VBLANK_COUNT ((volatile uint32_t*)0x80000200u)
#define E2E_VECTOR_ADDRESS 0x80000180u

#define E2E_CAUSE_IP2 0x400u
#define E2E_STATUS_IM2 0x400u
#define E2E_STATUS_IE 0x1u

/* Disk layout: the game image from sector 0 (its header first), the counter in its own sector. */
#define E2E_GAME_MAGIC 0x4D414745u /* "EGAM" */
#define E2E_GAME_MAX_SECTORS 64u
#define E2E_COUNTER_LBA 64u
#define E2E_COUNTER_MAGIC 0x544E4345u /* "ECNT" */
#define E2E_GAME_LOW 0x88100000u
#define E2E_GAME_HIGH 0x88700000u

typedef struct SE2EGameHeader
{
  uint32_t magic;
  uint32_t bytes; /* loaded bytes from the header on */
  uint32_t loadAddress;
  uint32_t entry;
} SE2EGameHeader;

static inline uint32_t E2E_ReadCause(void)
{
  uint32_t v;
  __asm__ volatile("mfc0 %0, $13" : "=r"(v));
  return v;
}

static inline uint32_t E2E_ReadStatus(void)
{
  uint32_t v;
  __asm__ volatile("mfc0 %0, $12" : "=r"(v));
  return v;
}

static inline void E2E_WriteStatus(uint32_t v)
{
  __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(v) : "memory");
}

/* Keeps the compiler from moving page stores past the page flip. */
static inline void E2E_MemoryBarrier(void)
{
  __asm__ volatile("" : : : "memory");
}

/* Spins until the blank line is raised, in the exact form the processor recognises as an idle
   loop (read Cause, nop, mask, branch back while clear), so waiting for the blank costs the host
   no time. */
static inline void E2E_IdleUntilBlank(void)
{
  uint32_t cause;
  __asm__ volatile(".set push\n\t.set noreorder\n"
                   "1:\tmfc0 %0, $13\n\t"
                   "nop\n\t"
                   "andi %0, %0, 0x400\n\t"
                   "beq %0, $0, 1b\n\t"
                   "nop\n\t"
                   ".set pop"
                   : "=&r"(cause)
                   :
                   : "memory");
}

/* The blank line stays raised for the whole blank and has no acknowledge: the handler masks
   IM2, and it is unmasked here only once the line has dropped. Then waits for the next blank:
   idle until the line rises, then until the handler has counted it. */
static inline void E2E_WaitVBlank(void)
{
  while (E2E_ReadCause() & E2E_CAUSE_IP2)
    ;
  E2E_WriteStatus(E2E_ReadStatus() | E2E_STATUS_IM2);
  uint32_t seen = *E2E_VBLANK_COUNT;
  E2E_IdleUntilBlank();
  while (*E2E_VBLANK_COUNT == seen)
    ;
}

#endif
