// The demo's rules and picture as the host compiles them: the same code the program runs, so
// the machine tests can rebuild any picture the program shows.
#include "machine_ki/demo/tests/e2e_expected.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{
// Checks the demo's input rule, font and drawing by calling the shared inline code directly, with
// no machine running. The step cases start from a fresh view, apply one pair of key samples and
// compare the resulting view. The picture tests render views into pages of RGB555 words and
// compare them pixel by pixel or as whole pages, so they need no stored reference images.
struct SStepCase
{
  const char* name;
  uint32_t startCol, startRow;
  // Key masks of the current and the previous sample; only bits set in the first and clear in the
  // second count as a press.
  uint32_t now, before;
  // The view after the step; the last value is what E2E_Step returns, 1 also for an arrow blocked
  // at an edge, which still counts as a step.
  uint32_t col, row, steps, busy, changed;
};

TEST(E2EStep, OneStepPerPressClampedToTheField)
{
  const SStepCase cases[] = {
      {"up", 9, 5, E2E_KEY_UP, 0, 9, 4, 1, 0, 1},
      {"down", 9, 5, E2E_KEY_DOWN, 0, 9, 6, 1, 0, 1},
      {"left", 9, 5, E2E_KEY_LEFT, 0, 8, 5, 1, 0, 1},
      {"right", 9, 5, E2E_KEY_RIGHT, 0, 10, 5, 1, 0, 1},
      {"held key does nothing", 9, 5, E2E_KEY_UP, E2E_KEY_UP, 9, 5, 0, 0, 0},
      {"release does nothing", 9, 5, 0, E2E_KEY_RIGHT, 9, 5, 0, 0, 0},
      {"new key beside a held one", 9, 5, E2E_KEY_UP | E2E_KEY_LEFT, E2E_KEY_UP, 8, 5, 1, 0, 1},
      {"two keys at once are one step", 9, 5, E2E_KEY_DOWN | E2E_KEY_RIGHT, 0, 10, 6, 1, 0, 1},
      {"top edge", 3, 0, E2E_KEY_UP, 0, 3, 0, 1, 0, 1},
      {"bottom edge", 3, E2E_ROWS - 1, E2E_KEY_DOWN, 0, 3, E2E_ROWS - 1, 1, 0, 1},
      {"left edge", 0, 3, E2E_KEY_LEFT, 0, 0, 3, 1, 0, 1},
      {"right edge", E2E_COLS - 1, 3, E2E_KEY_RIGHT, 0, E2E_COLS - 1, 3, 1, 0, 1},
      {"busy key toggles busy mode", 9, 5, E2E_KEY_BUSY, 0, 9, 5, 0, 1, 1},
      {"other buttons do nothing", 9, 5, 0xFC3Eu, 0, 9, 5, 0, 0, 0},
  };
  for (const SStepCase& c : cases)
  {
    SE2EView view = E2ETestView(1);
    view.markerCol = c.startCol;
    view.markerRow = c.startRow;
    EXPECT_EQ(E2E_Step(&view, c.now, c.before), c.changed) << c.name;
    EXPECT_EQ(view.markerCol, c.col) << c.name;
    EXPECT_EQ(view.markerRow, c.row) << c.name;
    EXPECT_EQ(view.steps, c.steps) << c.name;
    EXPECT_EQ(view.busy, c.busy) << c.name;
  }
}

TEST(E2EFont, EveryCharacterTheProgramPrintsHasItsOwnGlyph)
{
  // Holds each letter and digit E2E_DrawScene prints exactly once: a repeated character would fail
  // the insert below, and a new letter in the picture's text has to be added here.
  const std::string printed = "ZORVANEDMBUSYTPCKI0123456789";
  std::set<std::string> seen;
  for (char ch : printed)
  {
    const uint8_t* g = kE2EGlyphs[E2E_GlyphIndex(ch)];
    // The explicit length keeps zero rows in the comparison; a plain C string would end at the
    // first one.
    std::string rows(reinterpret_cast<const char*>(g), E2E_GLYPH_HEIGHT);
    EXPECT_NE(rows, std::string(E2E_GLYPH_HEIGHT, '\0')) << ch << " draws as a blank";
    EXPECT_TRUE(seen.insert(rows).second) << ch << " looks like another character";
  }
  // E2E_DrawText tests bits 0x10 down to 0x01, so a higher bit would never be drawn.
  for (const uint8_t* g : kE2EGlyphs)
    for (uint32_t r = 0; r < E2E_GLYPH_HEIGHT; ++r)
      EXPECT_EQ(g[r] & ~0x1Fu, 0u) << "glyph rows are 5 pixels wide";
  EXPECT_EQ(E2E_GlyphIndex('a'), 0u);
  EXPECT_EQ(E2E_GlyphIndex('\0'), 0u);
}

TEST(E2EScene, TextIsTheGlyphAtTwiceItsSizeAndClipped)
{
  std::vector<uint16_t> page(E2E_WIDTH * E2E_HEIGHT, 0);
  E2E_DrawText(page.data(), 10, 20, "7", 1, 0x7FFF);
  const uint8_t* g = kE2EGlyphs[E2E_GlyphIndex('7')];
  for (uint32_t y = 0; y < E2E_HEIGHT; ++y)
    for (uint32_t x = 0; x < E2E_WIDTH; ++x)
    {
      // Each font pixel covers 2 x 2 page pixels: x = 13 gives (13 - 10) / 2 = 1, mask 0x08, the
      // second column from the left.
      bool inGlyph = x >= 10 && x < 20 && y >= 20 && y < 34 && (g[(y - 20) / 2] & (0x10u >> ((x - 10) / 2)));
      ASSERT_EQ(page[y * E2E_WIDTH + x], inGlyph ? 0x7FFF : 0) << x << "," << y;
    }
  // Text running past the right and bottom edges writes nothing outside the page.
  std::vector<uint16_t> guarded(E2E_WIDTH * E2E_HEIGHT + 64, 0);
  // On row 239 the fifth character's cell extends to x = 312 + 48 + 9 = 369; unclipped, that is
  // index 76,849, 49 words past the page's end and within the 64 guard words.
  E2E_DrawText(guarded.data(), E2E_WIDTH - 8, E2E_HEIGHT - 4, "88888", 5, 0x7FFF);
  for (size_t i = E2E_WIDTH * E2E_HEIGHT; i < guarded.size(); ++i)
    EXPECT_EQ(guarded[i], 0) << "wrote past the page";
}

TEST(E2EScene, DrawsEveryPixelAndMovingTheMarkerChangesOnlyItsTwoCells)
{
  SE2EView a = E2ETestView(3);
  std::vector<uint16_t> before = E2ETestPage(a);
  // E2ETestPage prefills with this value; it has bit 15 set, which no RGB555 colour drawn here
  // has, so a leftover cannot be mistaken for a drawn pixel.
  for (uint16_t p : before)
    ASSERT_NE(p, 0xDEAD) << "a pixel was left undrawn";
  SE2EView b = a;
  b.markerCol += 1;
  std::vector<uint16_t> after = E2ETestPage(b);
  for (uint32_t y = 0; y < E2E_HEIGHT; ++y)
    for (uint32_t x = 0; x < E2E_WIDTH; ++x)
    {
      // With the marker going from column 9 to 10 in row 5, this is x 144 to 175 and y 112 to 127.
      bool inCells = y >= E2E_FIELD_TOP + a.markerRow * E2E_CELL && y < E2E_FIELD_TOP + (a.markerRow + 1) * E2E_CELL &&
                     x >= a.markerCol * E2E_CELL && x < (a.markerCol + 2) * E2E_CELL;
      if (!inCells)
      {
        ASSERT_EQ(before[y * E2E_WIDTH + x], after[y * E2E_WIDTH + x]) << x << "," << y;
      }
    }
  // Without this, a marker that is never drawn would pass the loop above.
  EXPECT_NE(before, after);
}

TEST(E2EScene, CountersBusyModeAndErrorsShowInThePicture)
{
  const SE2EView base = E2ETestView(1);
  SE2EView boots = base, steps = base, busy = base, error = E2ETestView(0, E2E_ERROR_NO_DRIVE);
  boots.boots = 2;
  steps.steps = 1;
  busy.busy = 1;
  SE2EView busyLater = busy;
  busyLater.busyFrames = 1;
  SE2EView otherError = E2ETestView(0, E2E_ERROR_READ);
  const std::vector<uint16_t> basePage = E2ETestPage(base);
  for (const SE2EView* v : {&boots, &steps, &busy, &error})
    EXPECT_NE(E2ETestPage(*v), basePage);
  // Compared with the busy page, not the base page, because the frame count is drawn only in busy
  // mode.
  EXPECT_NE(E2ETestPage(busyLater), E2ETestPage(busy));
  EXPECT_NE(E2ETestPage(otherError), E2ETestPage(error));
  // The error screen shows no game state.
  SE2EView errorMoved = error;
  // The error background is chosen before the marker is looked at, so its position must have no
  // effect.
  errorMoved.markerCol = 0;
  EXPECT_EQ(E2ETestPage(errorMoved), E2ETestPage(error));
}
} // namespace
