// Script triangles on the recording video plug-in.
#include "frontend_test_fixture.h"

#include "host/frontend/frontend_script.h"

#include <vector>

namespace
{
using ScriptTriangleTest = FrontEndTest;

// One recorded draw call. The arrays are copies, so the test can inspect them after the caller's
// buffers are gone.
struct SDraw
{
  uint32_t count;
  std::vector<float> positions;
  std::vector<float> colours;
  std::vector<uint16_t> indices;
};
std::vector<SDraw> s_draws;

// Sizes follow the layout: three position floats and four colour floats per vertex, three indices
// per triangle.
void RecordTriangles(const SGfxTextureHandle*, uint32_t count, const uint16_t* indices, uint32_t vertexCount,
                     const float* positions, const float*, const float* colours)
{
  s_draws.push_back({count, std::vector<float>(positions, positions + vertexCount * 3),
                     std::vector<float>(colours, colours + vertexCount * 4),
                     std::vector<uint16_t>(indices, indices + count * 3)});
}

TEST_F(ScriptTriangleTest, LargeCountsSplitIntoDrawsOf16BitIndicesAtTheUIScale)
{
  m_fe = Make();
  m_video.VideoPlugin_DrawTriangles = RecordTriangles;
  // Unequal scales make swapped axes show up in the position checks.
  m_video.VideoPlugin_GetUIScale = [](float* x, float* y) { *x = 2.0f, *y = 3.0f; };
  struct SCase
  {
    uint32_t triangles;
    std::vector<uint32_t> draws;
  };
  // 21845 triangles use 65535 vertices, so the highest index is 65534 and still fits 16 bits; one
  // more triangle needs a second draw. 70000 gives three full draws and 4465 left over.
  const SCase cases[] = {
      {0, {}},
      {1, {1}},
      {21845, {21845}},
      {21846, {21845, 1}},
      {70000, {21845, 21845, 21845, 4465}},
  };
  for (const SCase& c : cases)
  {
    std::vector<float> vertices(size_t(c.triangles) * 9);
    // The pattern tells the draws apart: the second draw starts at float 196605, which holds 605,
    // so its first x must be 1210 after scaling.
    for (size_t i = 0; i < vertices.size(); ++i)
      vertices[i] = float(i % 1000);
    s_draws.clear();
    m_fe->m_videoRecord = &m_video;
    FrontEnd_DrawTriangles(*m_fe, c.triangles, vertices.data(), nullptr);
    ASSERT_EQ(s_draws.size(), c.draws.size()) << c.triangles;
    // Triangles covered by the earlier draws, used to find where the current one starts in the
    // source.
    size_t first = 0;
    for (size_t d = 0; d < s_draws.size(); ++d)
    {
      EXPECT_EQ(s_draws[d].count, c.draws[d]);
      // Indices restart in each draw: the last is 65534 in a full one and 13394 in the draw of
      // 4465.
      EXPECT_EQ(s_draws[d].indices.back(), uint16_t(c.draws[d] * 3 - 1));
      // Each draw starts at its own first triangle, scaled to pixels.
      EXPECT_FLOAT_EQ(s_draws[d].positions[0], vertices[first * 9 + 0] * 2.0f);
      EXPECT_FLOAT_EQ(s_draws[d].positions[1], vertices[first * 9 + 1] * 3.0f);
      EXPECT_FLOAT_EQ(s_draws[d].positions[2], vertices[first * 9 + 2]);
      first += c.draws[d];
    }
  }
  const std::vector<float> one(9, 1.0f);
  s_draws.clear();
  FrontEnd_DrawTriangles(*m_fe, 1, one.data(), nullptr);
  ASSERT_EQ(s_draws.size(), 1u);
  // Twelve floats are three vertices of four channels.
  EXPECT_EQ(s_draws[0].colours, std::vector<float>(12, 1.0f)) << "white without a colour";
  const float red[4] = {1.0f, 0.0f, 0.0f, 0.5f};
  s_draws.clear();
  FrontEnd_DrawTriangles(*m_fe, 1, one.data(), red);
  EXPECT_EQ(s_draws[0].colours[3], 0.5f);
  // Index 5 is the second vertex's green, so this shows the one colour repeated beyond the first
  // vertex.
  EXPECT_EQ(s_draws[0].colours[5], 0.0f);
  // Outside a UI pass nothing is drawn.
  m_fe->m_videoRecord = nullptr;
  s_draws.clear();
  FrontEnd_DrawTriangles(*m_fe, 1, one.data(), red);
  EXPECT_TRUE(s_draws.empty());
}
} // namespace
