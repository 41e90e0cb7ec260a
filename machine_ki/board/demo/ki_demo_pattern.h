/* The demo's picture as a function of position, frame and input: shared by the boot ROM
   program (C, compiled for the guest) and the tests that check the frames it produces. */
#ifndef KI_DEMO_PATTERN_H
#define KI_DEMO_PATTERN_H

#include <stdint.h>

#define KI_DEMO_WIDTH 320u
#define KI_DEMO_HEIGHT 240u
#define KI_DEMO_PAGE0 0x30000u
#define KI_DEMO_PAGE1 0x58000u

/* Number of pressed player buttons (board bits of elements 0..11) in an active-high word. */
static inline uint32_t KiDemo_CountButtons(uint32_t pressed)
{
  uint32_t n = 0;
  for (uint32_t bit = 0x1; bit <= 0x800u; bit <<= 1)
    n += (pressed & bit) ? 1u : 0u;
  return n;
}

/* RGB555 pixel at (x, y). pressedA/pressedB are the input words inverted (1 = pressed). */
static inline uint16_t KiDemo_Pixel(uint32_t x, uint32_t y, uint32_t frame, uint32_t pressedA, uint32_t pressedB)
{
  uint32_t squareX = 16u * KiDemo_CountButtons(pressedB);
  if (x >= squareX && x < squareX + 16u && y >= 112u && y < 128u)
    return 0x7FFF;
  uint32_t r = (x + frame) & 31u;
  uint32_t g = (y + (frame >> 1)) & 31u;
  uint32_t b = ((x ^ y) >> 3) & 31u;
  uint16_t p = (uint16_t)((r << 10) | (g << 5) | b);
  return (pressedA & 0x1u) ? (uint16_t)(p ^ 0x7FFF) : p;
}

#endif
