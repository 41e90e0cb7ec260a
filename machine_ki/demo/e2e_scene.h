/* The end-to-end demo's picture and rules, shared by the program on the disk (C, compiled for
   the guest) and the host tests that rebuild the picture it must show. The picture is a pure
   function of the view, and the view changes only through E2E_Step (one step per key press)
   and, in busy mode, one frame count per frame. */
#ifndef E2E_SCENE_H
#define E2E_SCENE_H

#include "machine_ki/demo/e2e_font.h"

#include <stdint.h>

#define E2E_WIDTH 320u
#define E2E_HEIGHT 240u
#define E2E_PAGE0 0x30000u
#define E2E_PAGE1 0x58000u

/* The play field: 20 x 12 cells of 16 pixels between the title band and the status line. */
#define E2E_CELL 16u
#define E2E_FIELD_TOP 32u
#define E2E_COLS 20u
#define E2E_ROWS 12u
#define E2E_START_COL 9u
#define E2E_START_ROW 5u
#define E2E_STATUS_TOP 224u

/* Player 1 input word A bits (active high here: the program inverts the board's word). */
#define E2E_KEY_BUSY 0x1u
#define E2E_KEY_UP 0x40u
#define E2E_KEY_DOWN 0x80u
#define E2E_KEY_LEFT 0x100u
#define E2E_KEY_RIGHT 0x200u
/* The sound keys leave the picture alone: they only send the sound board a command. */
#define E2E_KEY_TONE 0x8u   /* player button 1 (S by default): plays the sound program's tone */
#define E2E_KEY_QUIET 0x10u /* player button 2 (D by default): silences it */
/* The tone's command: the sound program plays command x rate / 1024 Hz, 488.28 Hz at 31,250. */
#define E2E_TONE_COMMAND 16u

/* Why the program stopped before running the game; shown on the error screen. */
#define E2E_ERROR_NONE 0u
#define E2E_ERROR_NO_DRIVE 1u /* the drive never became ready */
#define E2E_ERROR_READ 2u     /* a sector read failed or timed out */
#define E2E_ERROR_BAD_GAME 3u /* the game's header on the disk is not valid */
#define E2E_ERROR_WRITE 4u    /* writing the counter back failed */

typedef struct SE2EView
{
  uint32_t markerCol;
  uint32_t markerRow;
  uint32_t steps;      /* arrow presses since the start */
  uint32_t boots;      /* the disk counter: how many times the game has started on this disk */
  uint32_t busy;       /* 1 in busy mode */
  uint32_t busyFrames; /* frames drawn in busy mode */
  uint32_t error;      /* E2E_ERROR_* */
} SE2EView;

static inline void E2E_InitView(SE2EView* view, uint32_t boots, uint32_t error)
{
  view->markerCol = E2E_START_COL;
  view->markerRow = E2E_START_ROW;
  view->steps = 0;
  view->boots = boots;
  view->busy = 0;
  view->busyFrames = 0;
  view->error = error;
}

/* Applies the keys pressed now that were not pressed at the last sample. Returns 1 when the
   picture changes. Holding a key does nothing more: one step per press. */
static inline uint32_t E2E_Step(SE2EView* view, uint32_t pressedNow, uint32_t pressedBefore)
{
  uint32_t fresh = pressedNow & ~pressedBefore;
  uint32_t changed = 0;
  if (fresh & E2E_KEY_UP && view->markerRow > 0)
    --view->markerRow;
  if (fresh & E2E_KEY_DOWN && view->markerRow + 1 < E2E_ROWS)
    ++view->markerRow;
  if (fresh & E2E_KEY_LEFT && view->markerCol > 0)
    --view->markerCol;
  if (fresh & E2E_KEY_RIGHT && view->markerCol + 1 < E2E_COLS)
    ++view->markerCol;
  if (fresh & (E2E_KEY_UP | E2E_KEY_DOWN | E2E_KEY_LEFT | E2E_KEY_RIGHT))
  {
    ++view->steps;
    changed = 1;
  }
  if (fresh & E2E_KEY_BUSY)
  {
    view->busy ^= 1u;
    changed = 1;
  }
  return changed;
}

#define E2E_RGB(r, g, b) ((uint16_t)(((r) << 10) | ((g) << 5) | (b)))

/* Background and marker at one pixel, before text. */
static inline uint16_t E2E_FieldPixel(uint32_t x, uint32_t y, const SE2EView* view)
{
  if (view->error)
    return E2E_RGB(12, 0, 0);
  if (y < E2E_FIELD_TOP)
    return E2E_RGB(2, 3, 10 + y / 8u);
  if (y >= E2E_STATUS_TOP)
    return E2E_RGB(3, 3, 3);
  uint32_t col = x / E2E_CELL, row = (y - E2E_FIELD_TOP) / E2E_CELL;
  uint32_t cx = x % E2E_CELL, cy = (y - E2E_FIELD_TOP) % E2E_CELL;
  if (col == view->markerCol && row == view->markerRow)
  {
    if (cx < 2 || cy < 2 || cx >= E2E_CELL - 2 || cy >= E2E_CELL - 2)
      return E2E_RGB(4, 2, 0);
    return E2E_RGB(31, 26, 4);
  }
  uint32_t shade = ((col ^ row) & 1u) ? 14u : 11u;
  return E2E_RGB(2, shade + (row >> 2), 4);
}

#define E2E_CHAR_ADVANCE (2u * (E2E_GLYPH_WIDTH + 1u))

/* Draws text at twice the font size, 12 pixels per character; clipped to the page. */
static inline void E2E_DrawText(uint16_t* page, uint32_t x, uint32_t y, const char* text, uint32_t length,
                                uint16_t colour)
{
  for (uint32_t i = 0; i < length; ++i, x += E2E_CHAR_ADVANCE)
  {
    const uint8_t* glyph = kE2EGlyphs[E2E_GlyphIndex(text[i])];
    for (uint32_t gy = 0; gy < 2u * E2E_GLYPH_HEIGHT; ++gy)
      for (uint32_t gx = 0; gx < 2u * E2E_GLYPH_WIDTH; ++gx)
      {
        uint32_t px = x + gx, py = y + gy;
        if (px < E2E_WIDTH && py < E2E_HEIGHT && (glyph[gy / 2u] & (0x10u >> (gx / 2u))))
          page[py * E2E_WIDTH + px] = colour;
      }
  }
}

/* Draws value as `digits` decimal digits (leading zeros, the highest digits dropped). Built one
   glyph at a time: no character arrays on the stack, whose copies would need unaligned loads. */
static inline void E2E_DrawNumber(uint16_t* page, uint32_t x, uint32_t y, uint32_t value, uint32_t digits,
                                  uint16_t colour)
{
  for (uint32_t i = digits; i > 0; --i)
  {
    char digit = (char)('0' + value % 10u);
    E2E_DrawText(page, x + (i - 1u) * E2E_CHAR_ADVANCE, y, &digit, 1, colour);
    value /= 10u;
  }
}

/* The whole picture of a view into a 320 x 240 RGB555 page. */
static inline void E2E_DrawScene(uint16_t* page, const SE2EView* view)
{
  for (uint32_t y = 0; y < E2E_HEIGHT; ++y)
    for (uint32_t x = 0; x < E2E_WIDTH; ++x)
      page[y * E2E_WIDTH + x] = E2E_FieldPixel(x, y, view);
  const uint16_t white = E2E_RGB(31, 31, 31);
  if (view->error)
  {
    E2E_DrawText(page, 100, 100, "DISK ERROR", 10, white);
    E2E_DrawText(page, 106, 124, "CODE", 4, white);
    E2E_DrawNumber(page, 106 + 5u * E2E_CHAR_ADVANCE, 124, view->error, 4, white);
    return;
  }
  if (view->busy)
  {
    E2E_DrawText(page, 82, 9, "BUSY", 4, white);
    E2E_DrawNumber(page, 82 + 5u * E2E_CHAR_ADVANCE, 9, view->busyFrames, 8, white);
  }
  else
    E2E_DrawText(page, 88, 9, "ZORVANE DEMO", 12, white);
  const uint16_t statusColour = E2E_RGB(28, 28, 20);
  const uint32_t statusY = E2E_STATUS_TOP + 1u;
  E2E_DrawText(page, 34, statusY, "BOOTS", 5, statusColour);
  E2E_DrawNumber(page, 34 + 6u * E2E_CHAR_ADVANCE, statusY, view->boots, 4, statusColour);
  E2E_DrawText(page, 34 + 11u * E2E_CHAR_ADVANCE, statusY, "STEPS", 5, statusColour);
  E2E_DrawNumber(page, 34 + 17u * E2E_CHAR_ADVANCE, statusY, view->steps, 4, statusColour);
}

#endif
