/* The KI demo boot ROM: draws a moving pattern into the page that is not shown, shows it, and
   waits for the next vertical blank by polling Cause IP2. Input (active-low words):
   - player 1 holding button element 0 (board bit 0x1) inverts the pattern;
   - each pressed player 2 button (elements 0..11) moves a white 16 x 16 square 16 pixels right;
   - player 1 holding button element 11 (board bit 0x20) is busy mode: no waiting for the blank.
   After showing a page it stores, at low RAM 0x100, the frame number that page was drawn for and,
   at 0x104, the inputs it was drawn with (A low half, B high half), so a test can rebuild it. */
#include "machine_ki/board/demo/ki_demo_pattern.h"

#include <stdint.h>

#ifndef KI_VARIANT
#define KI_VARIANT 0
#endif

#define KSEG1(a) ((volatile uint32_t*)(0xA0000000u | (a)))
#if KI_VARIANT == 0
#define REG_INPUT_A KSEG1(0x10000080u)
#define REG_INPUT_B KSEG1(0x10000088u)
#define REG_CONTROL KSEG1(0x10000080u)
#else
#define REG_INPUT_A KSEG1(0x10000098u)
#define REG_INPUT_B KSEG1(0x10000090u)
#define REG_CONTROL KSEG1(0x10000098u)
#endif
#define SHOWN_FRAME KSEG1(0x00000100u)
#define SHOWN_INPUT KSEG1(0x00000104u)

void* memcpy(void* dst, const void* src, unsigned n)
{
  unsigned char* d = dst;
  const unsigned char* s = src;
  while (n--)
    *d++ = *s++;
  return dst;
}

void* memset(void* dst, int c, unsigned n)
{
  unsigned char* d = dst;
  while (n--)
    *d++ = (unsigned char)c;
  return dst;
}

static uint32_t ReadCause(void)
{
  uint32_t cause;
  __asm__ volatile("mfc0 %0, $13" : "=r"(cause));
  return cause;
}

static void WaitForVBlankStart(void)
{
  while (ReadCause() & 0x400)
    ;
  while (!(ReadCause() & 0x400))
    ;
}

static void DrawPage(uint32_t page, uint32_t frame, uint32_t pressedA, uint32_t pressedB)
{
  volatile uint16_t* pixels = (volatile uint16_t*)(0xA0000000u | (page ? KI_DEMO_PAGE1 : KI_DEMO_PAGE0));
  for (uint32_t y = 0; y < KI_DEMO_HEIGHT; ++y)
    for (uint32_t x = 0; x < KI_DEMO_WIDTH; ++x)
      pixels[y * KI_DEMO_WIDTH + x] = KiDemo_Pixel(x, y, frame, pressedA, pressedB);
}

int main(void)
{
  uint32_t page = 1;
  for (uint32_t frame = 0;; ++frame)
  {
    uint32_t pressedA = ~*REG_INPUT_A & 0xFFFFu;
    uint32_t pressedB = ~*REG_INPUT_B & 0xFFFFu;
    DrawPage(page, frame, pressedA, pressedB);
    *REG_CONTROL = page ? 4u : 0u;
    *SHOWN_FRAME = frame;
    *SHOWN_INPUT = pressedA | (pressedB << 16);
    page ^= 1;
    if (!(pressedA & 0x20u))
      WaitForVBlankStart();
  }
}
