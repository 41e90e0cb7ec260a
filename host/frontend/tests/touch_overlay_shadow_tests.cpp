// The overlay's quads, element drawing and soft-shadow image steps.
#include "frontend_test_fixture.h"

#include "host/frontend/touch_overlay.h"
#include "host/frontend/ui_batch.h"
#include "host/media/math_util.h"

#include <cmath>
#include <vector>

namespace
{
// Checks the overlay's drawing steps against numbers worked out by hand, from one quad in a batch
// up to a shadow texture on a device. The image tests pass float images of N x N texels through
// single canvas, blur and dilation steps, so a wrong texel points at one step. The fixture tests
// first make a front end and load the default touch settings, then read the vertices or the live
// texture count that the calls leave behind.
constexpr int N = kUIShadowSide;

TEST(UIBatch, AQuadAppendsFourCornersAndTwoTriangles)
{
  SUIBatch batch;
  const float c[3] = {10, 20, 0}, u[3] = {2, 0, 0}, v[3] = {0, -3, 0}, colour[4] = {1, 0.5f, 0.25f, 1};
  UI_AddBatchQuad(batch, c, u, v, colour, nullptr);
  const float rect[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  UI_AddBatchQuad(batch, c, u, v, colour, rect);
  ASSERT_EQ(batch.positions.size(), 8u);
  // The vectors u and v are half extents and the corners run c-u+v, c+u+v, c+u-v, c-u-v. With v
  // pointing to negative y the first one is (10 - 2, 20 - 3) = (8, 17).
  const float corners[4][2] = {{8, 17}, {12, 17}, {12, 23}, {8, 23}};
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_FLOAT_EQ(batch.positions[size_t(i)][0], corners[i][0]) << i;
    EXPECT_FLOAT_EQ(batch.positions[size_t(i)][1], corners[i][1]) << i;
  }
  EXPECT_EQ(batch.texCoords[1], (std::array<float, 2>{1, 0}));
  EXPECT_EQ(batch.texCoords[6], (std::array<float, 2>{0.75f, 1.0f}));
  // The second quad's indices start at its own first vertex, 4, and its triangles share the
  // diagonal from 4 to 6.
  EXPECT_EQ(batch.indices[2], (std::array<uint16_t, 3>{4, 5, 6}));
  EXPECT_EQ(batch.indices[3], (std::array<uint16_t, 3>{4, 6, 7}));
  UI_FreeBatch(batch);
  EXPECT_TRUE(batch.positions.empty() && batch.indices.empty());
  // 16-bit indices: the batch stops growing before they would wrap.
  for (int i = 0; i < 20000; ++i)
    UI_AddBatchQuad(batch, c, u, v, colour, nullptr);
  // 20000 quads would need 80000 vertices, more than a uint16_t index can address.
  EXPECT_LE(batch.positions.size(), 65536u);
}

TEST(UIShadow, WithoutBorderAndPassesTheCanvasHoldsTheShrunkAlpha)
{
  // Three images of different sizes with alpha ramps.
  std::vector<std::vector<uint8_t>> images;
  const uint32_t widths[3] = {256, 128, 64}, heights[3] = {256, 128, 64};
  for (int k = 0; k < 3; ++k)
  {
    std::vector<uint8_t> px(size_t(widths[k]) * heights[k] * 4);
    for (size_t i = 0; i < px.size() / 4; ++i)
      px[i * 4 + 3] = uint8_t((i * (k + 3)) & 0xFF);
    images.push_back(px);
  }
  const uint8_t* ptrs[3] = {images[0].data(), images[1].data(), images[2].data()};
  // Filled with -1 so that a texel the builder leaves unwritten fails the checks for 0 below.
  std::vector<float> canvas(size_t(N) * N, -1.0f);
  UI_BuildShadowCanvas(canvas.data(), ptrs, widths, heights, 0, 0);
  // Left edges of the three 64-texel cells, whose top is row 16: columns 16 to 79, 96 to 159 and
  // 176 to 239, with 16 clear texels between neighbours.
  const int corners[3] = {16, 96, 176};
  for (int k = 0; k < 3; ++k)
  {
    std::vector<float> alpha(size_t(widths[k]) * heights[k]);
    UI_ImageAlphaToFloat(alpha.data(), ptrs[k], uint32_t(alpha.size()));
    float small[64 * 64];
    Host_ShrinkFloatImage64(small, alpha.data(), widths[k], heights[k]);
    for (int y = 0; y < 64; y += 7)
      for (int x = 0; x < 64; x += 5)
        ASSERT_FLOAT_EQ(canvas[size_t((16 + y) * N + corners[k] + x)], small[y * 64 + x]) << k << " " << x << "," << y;
  }
  EXPECT_EQ(canvas[0], 0.0f) << "outside the cells the canvas is clear";
  EXPECT_EQ(canvas[size_t(90 * N + 90)], 0.0f);
}

TEST(UIShadow, AnImpulseBlursToTheKernelAndDilationGrowsIt)
{
  std::vector<float> src(size_t(N) * N, 0.0f), rows(src.size()), both(src.size());
  src[size_t(128 * N + 128)] = 1.0f;
  UI_BlurRows256(rows.data(), src.data());
  // Along the row the impulse spreads by the taps' weights, shared between neighbouring texels.
  float sum = 0.0f;
  for (int x = 0; x < N; ++x)
    sum += rows[size_t(128 * N + x)];
  EXPECT_NEAR(sum, 1.0f, 1e-5f);
  EXPECT_NEAR(rows[size_t(128 * N + 128)], 0.17570429f, 1e-6f);
  // A tap between two texels shares its weight between them: 1.4285715 reaches 128 from 127 with
  // 0.5714285 of its weight and from 126 with the rest; 3.357143 reaches it from 125.
  const float w1 = 0.26648483f, w2 = 0.11495424f;
  EXPECT_NEAR(rows[size_t(128 * N + 127)], w1 * 0.5714285f, 1e-6f);
  EXPECT_NEAR(rows[size_t(128 * N + 126)], w1 * 0.4285715f, 1e-6f);
  EXPECT_NEAR(rows[size_t(128 * N + 125)], w2 * 0.642857f, 1e-6f);
  EXPECT_NEAR(rows[size_t(128 * N + 129)], rows[size_t(128 * N + 127)], 1e-6f) << "symmetric";
  EXPECT_EQ(rows[size_t(127 * N + 128)], 0.0f) << "rows stay in their row";
  UI_BlurColumns256(both.data(), rows.data());
  // Blurring rows and then columns multiplies the two weights, so the centre keeps the centre
  // weight squared, and one row up holds the neighbour's weight times the centre weight.
  EXPECT_NEAR(both[size_t(128 * N + 128)], 0.17570429f * 0.17570429f, 1e-6f);
  EXPECT_NEAR(both[size_t(127 * N + 128)], w1 * 0.5714285f * 0.17570429f, 1e-6f);

  std::vector<float> grow = src;
  UI_DilateFloat256(grow.data(), 0);
  EXPECT_EQ(grow, src);
  UI_DilateFloat256(grow.data(), 2);
  // Radius 2 reaches two rows and two columns at once, so the window is a square and its corner is
  // set; three rows up is already outside.
  EXPECT_EQ(grow[size_t(126 * N + 130)], 1.0f);
  EXPECT_EQ(grow[size_t(125 * N + 128)], 0.0f);
  // At the edge the window is clamped.
  std::vector<float> edge(size_t(N) * N, 0.0f);
  edge[0] = 1.0f;
  UI_DilateFloat256(edge.data(), 3);
  EXPECT_EQ(edge[size_t(3 * N + 3)], 1.0f);
  EXPECT_EQ(edge[4], 0.0f);
}

// An empty fixture of its own, because the test framework takes the suite name from the fixture
// class.
class OverlayElementTest : public FrontEndTest
{
};

TEST_F(OverlayElementTest, ElementsRotateWithTheirHotspotsAndShadow)
{
  m_fe = Make();
  UseDefaultTouchSettings();
  m_video.VideoPlugin_GetUIScale = [](float* x, float* y) { *x = 2.0f, *y = 2.0f; };
  SUIBatch main, spots, shadowBatch, extra;
  SUIBatch* extras[1] = {&extra};
  const float pos[3] = {10, 20, 0}, size[3] = {60, 40, 0}, scale[3] = {1, 1, 1}, white[4] = {1, 1, 1, 0.5f};
  const float hot[1][4] = {{10, 5, 20, 10}}, yellow[4] = {1, 1, 0, 0.5f};
  const float rect[4] = {0, 0, 0.5f, 0.5f}, pair[2] = {1.25f, 1.25f};
  const SOverlayShadow shadow{rect, pair};
  float up[3] = {};
  FrontEnd_DrawOverlayElement(up, &m_video, main, pos, size, scale, white, 90.0f, hot, 1, yellow, &spots, &shadow,
                              &shadowBatch, extras, 1, white);
  ASSERT_EQ(main.positions.size(), 4u);
  ASSERT_EQ(spots.positions.size(), 4u);
  ASSERT_EQ(shadowBatch.positions.size(), 4u);
  EXPECT_EQ(extra.positions.size(), 4u);
  EXPECT_NEAR(up[0], 1.0f, 1e-6f) << "rotated a quarter turn, up points along +x";
  EXPECT_NEAR(up[1], 0.0f, 1e-6f);
  // Centre (40, 40) UI units = (80, 80) pixels; the 120-pixel width now runs vertically.
  const float cx = 80.0f, cy = 80.0f;
  float minY = 1e9f, maxY = -1e9f;
  for (const auto& p : main.positions)
    minY = std::min(minY, p[1]), maxY = std::max(maxY, p[1]);
  EXPECT_NEAR(maxY - minY, 120.0f, 1e-3f);
  EXPECT_NEAR((maxY + minY) / 2.0f, cy, 1e-3f);
  // The hotspot centre moves by its offset along the rotated axes: x offset down, up offset right.
  float hx = 0, hy = 0;
  for (const auto& p : spots.positions)
    hx += p[0] / 4.0f, hy += p[1] / 4.0f;
  // The hotspot offset (10, 5) is in UI units and doubles to (20, 10) pixels; after the quarter
  // turn its centre lies at (90, 100).
  EXPECT_NEAR(hx, cx + 5.0f * 2.0f, 1e-3f);
  EXPECT_NEAR(hy, cy + 10.0f * 2.0f, 1e-3f);
  // The shadow is the element grown by its pair and "TouchOLShadowSize", in the element's alpha squared.
  EXPECT_NEAR(shadowBatch.colours[0][3], 0.25f * g_Settings.Input.TouchOLShadowAlpha, 1e-6f);
  EXPECT_EQ(shadowBatch.texCoords[2], (std::array<float, 2>{0.5f, 0.5f}));
}

TEST_F(OverlayElementTest, TheShadowTextureIsMadeOnceAndReleasedWithTheOthers)
{
  m_fe = Make();
  UseDefaultTouchSettings();
  std::vector<uint8_t> px(64 * 64 * 4, 0xFF);
  const uint8_t* images[3] = {px.data(), px.data(), px.data()};
  const uint32_t sizes[3] = {64, 64, 64};
  // Later counts are compared with this one, so textures the fixture already holds do not matter.
  const int before = m_control->GetLiveTextureCount();
  SGfxTextureHandle* shadow = FrontEnd_BuildOverlayShadow(*m_fe, &m_video, images, sizes, sizes);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(m_control->GetLiveTextureCount(), before + 1);
  // The middle cell starts at column 96 and its rectangle 8 texels earlier: 88 / 256 = 0.34375. 64
  // texels plus 8 on both sides make 80, and 80 / 64 is the scale of 1.25.
  EXPECT_FLOAT_EQ(m_fe->m_overlayShadowRect[1][0], 0.34375f);
  EXPECT_FLOAT_EQ(m_fe->m_overlayShadowScale[2][1], 1.25f);
  // A refused call must not leave a texture behind, which the final count would show.
  EXPECT_EQ(FrontEnd_BuildOverlayShadow(*m_fe, nullptr, images, sizes, sizes), nullptr);
  // Puts the shadow into a texture slot and sets the built flag by hand, so that the release has
  // something to destroy; 4 passes make the reset to 0 visible.
  m_fe->m_overlayTextures[0] = shadow;
  m_fe->m_overlayBuilt = true;
  m_fe->m_overlayShadowPasses = 4;
  FrontEnd_ReleaseOverlayTextures(*m_fe, &m_video);
  EXPECT_EQ(m_control->GetLiveTextureCount(), before);
  EXPECT_FALSE(m_fe->m_overlayBuilt);
  EXPECT_EQ(m_fe->m_overlayTextures[0], nullptr);
  EXPECT_EQ(m_fe->m_overlayShadowPasses, 0);
}
} // namespace
