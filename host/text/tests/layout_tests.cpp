// Text layout and measuring over a small hand-made font whose metrics make every position
// computable by hand: line height 20, border 2 texels at 0.5 units per texel.
#include "host/text/text_layout.h"

#include "host/text/font_cache.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Checks where text layout puts its quads and pens, and what measuring reports, with expected
// numbers worked out from a four-glyph font. The fixture packs that font into the same
// header-and-entries block the text system reads, adds the table from character to entry, and
// stores both straight in m_text, so no font file or video is involved. Tests then go through a
// helper that copies the draw records out, or call the layout functions directly. Line starts and
// line right edges stay in m_text after a call and describe the latest layout, so they are checked
// before the next one.
struct SGlyphSpec
{
  char16_t unit;
  // -1 marks a glyph without an image: it moves the pen but gives no draw record.
  int32_t page;
  float leftBearing, topOffset, boxWidth, boxHeight, advance;
  // The ink's place on the page in texels, without the border. At 0.5 units per texel A's 16 x 32
  // texels are its 8 x 16 box.
  uint16_t x, y, w, h;
};

// A: 10 wide; B: bearing 2; ?: stands in for missing units; space: blank.
constexpr SGlyphSpec kGlyphs[] = {
    {u'A', 0, 1, -15, 8, 16, 10, 100, 200, 16, 32},
    {u'B', 0, 2, -15, 9, 16, 12, 120, 200, 18, 32},
    {u'?', 0, 0, -15, 7, 16, 9, 140, 200, 14, 32},
    {u' ', -1, 0, 0, 1, 1, 5, 0, 0, 0, 0},
};

class LayoutTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Values go in by position, so they must follow the field order of SFontCacheHeader; 20.0f is
    // the line height and 0.5f the units per texel.
    SFontCacheHeader h{kFontCacheMagic,
                       kFontCacheVersion,
                       0,
                       uint32_t(std::size(kGlyphs)),
                       1,
                       kFontPageBytes,
                       kFontPageSize,
                       kFontPageSize,
                       kFontPageLevels,
                       0,
                       0,
                       2,
                       2,
                       4,
                       5.0f,
                       20.0f,
                       2.0f,
                       0.5f,
                       7.0f};
    auto data = std::make_shared<std::vector<uint8_t>>(sizeof(h));
    std::memcpy(data->data(), &h, sizeof(h));
    // One slot for each char16_t value, so any unit can index it directly. The new array is
    // uninitialised, and -1 must be filled in to mark units without a glyph.
    std::shared_ptr<int16_t[]> index(new int16_t[65536]);
    std::fill(index.get(), index.get() + 65536, int16_t(-1));
    for (size_t i = 0; i < std::size(kGlyphs); ++i)
    {
      const SGlyphSpec& g = kGlyphs[i];
      SFontGlyphEntry e{g.unit, g.x,           g.y,         g.w,        g.h,         0,
                        g.page, g.leftBearing, g.topOffset, g.boxWidth, g.boxHeight, g.advance};
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&e);
      // Entries follow the header without a gap, in table order, so the number stored in the index
      // is the entry's position.
      data->insert(data->end(), bytes, bytes + sizeof(e));
      index[g.unit] = int16_t(i);
    }
    m_text.m_fontData = data;
    m_text.m_glyphIndex = index;
  }
  // `pages` is the texture index of the atlas, the place after the last page. Buttons are 20 x 20,
  // one line height, and start 15 units from the baseline. Column and row come from whole-number
  // division by 8: n = 25 gives 0.125 and 0.375.
  void AddControllerGlyphs(uint32_t pages)
  {
    for (uint32_t n = 0; n < 26; ++n)
      m_text.m_controllerGlyphs.push_back({pages, 0.0f, -15.0f, 0.125f * float(n % 8), 0.125f * float(n / 8),
                                           0.125f * float(n % 8) + 0.125f, 0.125f * float(n / 8) + 0.125f, 20.0f,
                                           20.0f});
  }
  std::vector<SDrawChar> Lay(const char16_t* text, float wrap = 0, int32_t align = 0, float scale = 1,
                             const float* base = nullptr, int32_t flags = 0, float x = 0, float y = 50)
  {
    // Starts nonzero, so a null result passes only if the call wrote 0.
    uint32_t n = 99;
    SDrawChar* r = TextSys_LayoutText(m_text, &n, text, base, flags, align, x, y, scale, 1.0f, 0.0f, wrap);
    EXPECT_EQ(r == nullptr, n == 0);
    // The copy lets a test hold one result while it lays out another text.
    return r != nullptr ? std::vector<SDrawChar>(r, r + n) : std::vector<SDrawChar>{};
  }
  CZorvaneTextSystem m_text;
};

TEST_F(LayoutTest, GlyphQuadsTextureCoordinatesAndPens)
{
  std::vector<SDrawChar> r = Lay(u"AB", 0, 0, 1, nullptr, 0, 10, 50);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FLOAT_EQ(r[0].x, 9.0f);  // pen 10 minus a border of 2 texels x 0.5
  EXPECT_FLOAT_EQ(r[0].y, 34.0f); // 50 + (-15 - 1)
  // The box plus a border of 1 unit on both sides: 8 + 2 and 16 + 2.
  EXPECT_FLOAT_EQ(r[0].w, 10.0f);
  EXPECT_FLOAT_EQ(r[0].h, 18.0f);
  // The border is included here too: 100 - 2 = 98 on the left and 100 + 16 + 2 = 118 on the right,
  // over a page of 1024 texels.
  EXPECT_FLOAT_EQ(r[0].u0, 98.0f / 1024);
  EXPECT_FLOAT_EQ(r[0].v0, 198.0f / 1024);
  EXPECT_FLOAT_EQ(r[0].u1, 118.0f / 1024);
  EXPECT_FLOAT_EQ(r[0].v1, 234.0f / 1024);
  EXPECT_EQ(r[0].textureIndex, 0);
  EXPECT_EQ(r[0].isGlyph, 1);
  EXPECT_FLOAT_EQ(r[0].advance, 10.0f);
  EXPECT_FLOAT_EQ(r[0].penX, 10.0f);
  EXPECT_FLOAT_EQ(r[0].penY, 50.0f);
  // B: pen 20 plus the bearing difference 2 - 1.
  EXPECT_FLOAT_EQ(r[1].penX, 21.0f);
  // The pen already holds the bearing difference, so the quad only takes off the border: 21 - 1.
  EXPECT_FLOAT_EQ(r[1].x, 20.0f);
  // Holds the index of the first draw record of a line.
  EXPECT_EQ(m_text.m_lineStarts, std::vector<uint32_t>{0});
}

TEST_F(LayoutTest, PenRulesForBreaksTabsAndMissingUnits)
{
  struct Case
  {
    const char* name;
    std::u16string text;
    std::vector<float> penX, penY;
    std::vector<uint32_t> lineStarts;
  };
  // A glyph's pen shifts by its bearing minus the previous one's. "A B": 10 + 5 = 15, then 2 - 0
  // gives 17; the space itself is not shifted. "AZ": 10 + (0 - 1) = 9. After a tab, CR or LF there
  // is no previous glyph, so B lands exactly on 60, 10 or 0. An empty line moves y by 20 but adds
  // no line start, as it has no record.
  const Case kCases[] = {
      {"space advances and counts as the previous glyph", u"A B", {0, 17}, {50, 50}, {0}},
      {"missing unit draws as ?", u"AZ", {0, 9}, {50, 50}, {0}},
      {"tab to the next stop of 3 line heights", u"A\tB", {0, 60}, {50, 50}, {0}},
      {"tab at a stop does not move", u"\tA", {0}, {50}, {0}},
      {"CR draws nothing and forgets the previous glyph", u"A\rB", {0, 10}, {50, 50}, {0}},
      {"LF starts a line at x", u"A\nB", {0, 0}, {50, 70}, {0, 1}},
      {"two LFs: one empty line without an entry", u"A\n\nB", {0, 0}, {50, 90}, {0, 1}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<SDrawChar> r = Lay(c.text.c_str());
    ASSERT_EQ(r.size(), c.penX.size());
    for (size_t k = 0; k < r.size(); ++k)
    {
      EXPECT_FLOAT_EQ(r[k].penX, c.penX[k]) << k;
      EXPECT_FLOAT_EQ(r[k].penY, c.penY[k]) << k;
    }
    if (!r.empty())
    {
      EXPECT_EQ(m_text.m_lineStarts, c.lineStarts);
    }
  }
  std::vector<SDrawChar> top = Lay(u"A", 0, 0, 2, nullptr, kTextLayoutFlag_YIsTop, 0, 50);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_FLOAT_EQ(top[0].penY, 90.0f); // one line height x scale lower
}

TEST_F(LayoutTest, Wrapping)
{
  struct Case
  {
    const char* name;
    std::u16string text;
    float wrap;
    std::vector<float> penX, penY;
    std::vector<uint32_t> lineStarts;
  };
  // "A A A": right edges 9, 25 and 41 on one line.
  const Case kCases[] = {
      {"no wrap when everything fits", u"A A A", 42, {0, 16, 32}, {50, 50, 50}, {0}},
      {"the crossing word moves to x on the next line", u"A A A", 30, {0, 16, 0}, {50, 50, 70}, {0, 2}},
      {"the limit lies 0.01 inside the width", u"A A", 25, {0, 0}, {50, 70}, {0, 1}},
      {"an edge just inside the limit stays", u"A A", 25.02f, {0, 16}, {50, 50}, {0}},
      {"an edge exactly at the limit stays", u"A A", 25.01f, {0, 16}, {50, 50}, {0}}, // limit 25.0f
      {"a long first word is never broken", u"AAAAA", 10, {0, 10, 20, 30, 40}, {50, 50, 50, 50, 50}, {0}},
      {"after a wrap the next needs another space", u"A AAAA", 20, {0, 0, 10, 20, 30}, {50, 70, 70, 70, 70}, {0, 1}},
      {"the whole word moves", u"A BA", 25, {0, 0, 11}, {50, 70, 70}, {0, 1}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<SDrawChar> r = Lay(c.text.c_str(), c.wrap);
    ASSERT_EQ(r.size(), c.penX.size());
    for (size_t k = 0; k < r.size(); ++k)
    {
      EXPECT_FLOAT_EQ(r[k].penX, c.penX[k]) << k;
      EXPECT_FLOAT_EQ(r[k].penY, c.penY[k]) << k;
      // The quad moves with its pen.
      EXPECT_FLOAT_EQ(r[k].x - r[k].penX, -1.0f) << k;
    }
    EXPECT_EQ(m_text.m_lineStarts, c.lineStarts);
  }
}

TEST_F(LayoutTest, MarkersMoveScaleAndPlaceButtons)
{
  // The offset in setx counts from the layout's x, not from the current pen, and is scaled.
  std::vector<SDrawChar> r = Lay(u"A***(setx=10)*A", 0, 0, 2);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FLOAT_EQ(r[1].penX, 20.0f + 0.0f); // x + 10 x scale 2, then the bearing difference 0
  r = Lay(u"A***(scale=2)*A\nA");
  ASSERT_EQ(r.size(), 3u);
  // Width 10 x 2. The marker's scale holds across the LF, so the next line lies 40 lower.
  EXPECT_FLOAT_EQ(r[1].w, 20.0f);
  EXPECT_FLOAT_EQ(r[2].penY, 90.0f); // the line step doubled
  // The limit stays 30: the scaled second A (right edge 40) wraps; at 60 it would not.
  r = Lay(u"A***(scale=2)* A", 30);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FLOAT_EQ(r[1].penY, 90.0f);
  EXPECT_EQ(m_text.m_lineStarts, (std::vector<uint32_t>{0, 1}));

  AddControllerGlyphs(3);
  r = Lay(u"A***(cglyph=25)*B");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].isGlyph, 0);
  EXPECT_EQ(r[1].textureIndex, 3);
  EXPECT_FLOAT_EQ(r[1].u0, 0.125f);
  EXPECT_FLOAT_EQ(r[1].v0, 0.375f);
  EXPECT_FLOAT_EQ(r[1].u1, 0.25f);
  EXPECT_FLOAT_EQ(r[1].v1, 0.5f);
  // A button has no border or bearing: its quad starts right at the pen, 10, and at 50 - 15 = 35.
  // Its advance of 20 leaves the next pen at 30.
  EXPECT_FLOAT_EQ(r[1].x, 10.0f);
  EXPECT_FLOAT_EQ(r[1].y, 35.0f);
  EXPECT_FLOAT_EQ(r[1].advance, 20.0f);
  EXPECT_FLOAT_EQ(r[2].penX, 30.0f); // no bearing difference after a button
  // Numbers run from 0 to 25. Outside that range the marker is still taken out of the text, so
  // neither a button nor its characters are drawn.
  EXPECT_EQ(Lay(u"***(cglyph=26)*").size(), 0u);
  EXPECT_EQ(Lay(u"***(cglyph=-1)*").size(), 0u);
  // Without ")*" the stars are ordinary (missing) characters, drawn as '?'.
  EXPECT_EQ(Lay(u"***(A").size(), 5u);
}

TEST_F(LayoutTest, ColoursFollowMarkersAndTheBase)
{
  const float base[4] = {0.0f, 0.0f, 1.0f, 0.5f};
  // Markers give no records, so three remain. The colour marker replaces red, green and blue while
  // alpha stays the base's 0.5; `default` goes back to the base.
  std::vector<SDrawChar> r = Lay(u"***(color=[1.0,1.0,0.0])*AB***(color=default)*A", 0, 0, 1, base);
  ASSERT_EQ(r.size(), 3u);
  for (int k = 0; k < 2; ++k)
  {
    EXPECT_FLOAT_EQ(r[k].r, 1.0f);
    EXPECT_FLOAT_EQ(r[k].b, 0.0f);
    EXPECT_FLOAT_EQ(r[k].a, 0.5f);
  }
  EXPECT_FLOAT_EQ(r[2].r, 0.0f);
  EXPECT_FLOAT_EQ(r[2].b, 1.0f);
  // Markup state does not leak into the next call.
  r = Lay(u"A", 0, 0, 1, base);
  EXPECT_FLOAT_EQ(r[0].r, 0.0f);
}

TEST_F(LayoutTest, Alignment)
{
  // Lines "A" (right edge 9) and "AB" (right edge 21).
  struct Case
  {
    const char* name;
    int32_t align;
    float wrap;
    float firstX, secondLineX;
  };
  // Without a wrap width the widest line, 21, is the reference. "A" moves by 21 - 9 = 12 to x = 11
  // when right-aligned, and by half, 6, to 5 when centred. Against the width of 40 the shifts are
  // 31 and 19, giving 30 and 18.
  static constexpr Case kCases[] = {
      {"left leaves lines", 0, 0, -1, -1},
      {"right puts right edges on the widest", 1, 0, 11, -1},
      {"any other value is right", 7, 0, 11, -1},
      {"centre", 2, 0, 5, -1},
      {"right against a wider wrap width", 1, 40, 30, 18},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<SDrawChar> r = Lay(u"A\nAB", c.wrap, c.align);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FLOAT_EQ(r[0].x, c.firstX);
    EXPECT_FLOAT_EQ(r[1].x, c.secondLineX);
    // Alignment shifts quads alone, unlike wrapping, which moves pen and quad together.
    EXPECT_FLOAT_EQ(r[0].penX, 0.0f); // pens stay
  }
  // The edges are those before the shift.
  EXPECT_EQ(m_text.m_lineRightEdges, (std::vector<float>{9, 21}));
}

TEST_F(LayoutTest, NothingToDraw)
{
  // A nonzero start shows that the call itself writes 0 in each of these cases.
  uint32_t n = 7;
  EXPECT_EQ(TextSys_LayoutText(m_text, &n, nullptr, nullptr, 0, 0, 0, 0, 1, 1, 0, 0), nullptr);
  EXPECT_EQ(n, 0u);
  n = 7;
  EXPECT_EQ(TextSys_LayoutText(m_text, &n, u"", nullptr, 0, 0, 0, 0, 1, 1, 0, 0), nullptr);
  EXPECT_EQ(n, 0u);
  // Spaces have page -1: the pen moves but no record results, which counts as nothing to draw.
  EXPECT_EQ(Lay(u"   ").size(), 0u);
  CZorvaneTextSystem noFont;
  n = 7;
  EXPECT_EQ(TextSys_LayoutText(noFont, &n, u"A", nullptr, 0, 0, 0, 0, 1, 1, 0, 0), nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_FLOAT_EQ(TextSys_GetLineHeight(noFont), 0.0f);
  EXPECT_FLOAT_EQ(TextSys_GetLineHeight(m_text), 20.0f);
}

TEST_F(LayoutTest, RotatedLayout)
{
  // The same text and position without rotation, kept as a copy to compare with.
  std::vector<SDrawChar> plain = Lay(u"AB A", 0, 0, 1, nullptr, 0, 5, 50);
  float m[4];
  uint32_t n = 0;
  const float pivot[2] = {5, 50};
  SDrawChar* r = TextSys_LayoutTextRotated(m_text, m, &n, u"AB A", nullptr, pivot, 5, 50, 1, 1, 0, 0, 0);
  ASSERT_EQ(n, plain.size());
  // Compared byte by byte: at 0 degrees the turn must leave no rounding behind.
  EXPECT_EQ(std::memcmp(r, plain.data(), sizeof(SDrawChar) * n), 0);
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  r = TextSys_LayoutTextRotated(m_text, m, &n, u"A", nullptr, pivot, 5, 50, 1, 1, 0, 0, 90);
  ASSERT_EQ(n, 1u);
  // The angle is in degrees. A tolerance is needed because the cosine of 90 degrees does not come
  // out as exactly 0 in floating point.
  EXPECT_NEAR(m[0], 0.0f, 1e-6);
  EXPECT_NEAR(m[1], 1.0f, 1e-6);
  EXPECT_NEAR(m[2], -1.0f, 1e-6);
  // Corner (4, 34) about (5, 50): d = (-1, -16) turns to (16, -1).
  EXPECT_NEAR(r[0].x, 21.0f, 1e-4);
  // From the matrix: y = 1 x (-1) + 0 x (-16) = -1, so 50 - 1 = 49.
  EXPECT_NEAR(r[0].y, 49.0f, 1e-4);
}

TEST_F(LayoutTest, Measuring)
{
  // Order: least x, least y, greatest x, greatest y. The starting values differ from the expected
  // ones, so an output left unwritten shows.
  float box[4] = {1, 2, 3, 4};
  EXPECT_EQ(TextSys_MeasureText(m_text, &box[0], &box[1], &box[2], &box[3], u"A", false, 1, 1, 0, 0), 1);
  EXPECT_FLOAT_EQ(box[0], 0.0f); // the border taken off: -1 + 1
  EXPECT_FLOAT_EQ(box[1], -15.0f);
  EXPECT_FLOAT_EQ(box[2], 8.0f);
  EXPECT_FLOAT_EQ(box[3], 1.0f);
  EXPECT_EQ(TextSys_MeasureText(m_text, &box[0], &box[1], &box[2], &box[3], u"A", false, 2, 1, 0, 0), 1);
  // The border grows with the scale and is taken off at that size: the quad runs from -2 to 18,
  // the ink from 0 to 16.
  EXPECT_FLOAT_EQ(box[2], 16.0f);
  // A button reaches higher than the ink; inkOnlyForY ignores it for y only.
  AddControllerGlyphs(1);
  TextSys_MeasureText(m_text, &box[0], &box[1], &box[2], &box[3], u"A***(cglyph=0)*", false, 1, 1, 0, 0);
  EXPECT_FLOAT_EQ(box[1], -15.0f);
  // The button spans 10 to 30 in x and -15 to 5 in y, while A's ink ends at y = 1.
  EXPECT_FLOAT_EQ(box[3], 5.0f);
  EXPECT_FLOAT_EQ(box[2], 30.0f);
  TextSys_MeasureText(m_text, &box[0], &box[1], &box[2], &box[3], u"A***(cglyph=0)*", true, 1, 1, 0, 0);
  EXPECT_FLOAT_EQ(box[3], 1.0f);
  EXPECT_FLOAT_EQ(box[2], 30.0f);
  // Spaces: 0 with the empty box; no text: 0 and the outputs untouched.
  EXPECT_EQ(TextSys_MeasureText(m_text, &box[0], &box[1], &box[2], &box[3], u"  ", false, 1, 1, 0, 0), 0);
  // The least and greatest values keep their starting extremes because no quad narrows them, so
  // callers must check the return value before using the box.
  EXPECT_EQ(box[0], FLT_MAX);
  EXPECT_EQ(box[3], -FLT_MAX);
  // A fresh array, since box now holds the extremes from the call before.
  float untouched[4] = {1, 2, 3, 4};
  EXPECT_EQ(TextSys_MeasureText(m_text, &untouched[0], &untouched[1], &untouched[2], &untouched[3], nullptr, false, 1,
                                1, 0, 0),
            0);
  EXPECT_EQ(untouched[0], 1.0f);
}

TEST_F(LayoutTest, DrawBufferGrowsAndKeepsRecords)
{
  TextSys_EnsureDrawCapacity(m_text, 1);
  // 32 records is the smallest size.
  EXPECT_EQ(m_text.m_drawCapacity, 32u);
  // Marks the last record of the old buffer, to show that growing copies all the way to its end.
  m_text.m_drawBuffer[31].x = 5.0f;
  TextSys_EnsureDrawCapacity(m_text, 33);
  EXPECT_EQ(m_text.m_drawCapacity, 64u);
  EXPECT_FLOAT_EQ(m_text.m_drawBuffer[31].x, 5.0f);
  TextSys_EnsureDrawCapacity(m_text, 200);
  // Doubling 64 gives 128, which is too little, so the requested 200 is taken.
  EXPECT_EQ(m_text.m_drawCapacity, 200u);
  // 300 records do not fit in 200, so layout has to grow the buffer itself. The check sets a lower
  // bound and leaves the exact new size open.
  std::u16string many(300, u'A');
  EXPECT_EQ(Lay(many.c_str()).size(), 300u);
  EXPECT_GE(m_text.m_drawCapacity, 300u);
}

} // namespace
