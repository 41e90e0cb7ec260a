// The input diagram on the recording video plug-in, without labels (no text system): its placement,
// its leader lines and the content's pad picture with its frame.
#include "frontend_test_fixture.h"

#include "host/frontend/frontend_controls.h"

#include <array>
#include <vector>

namespace
{
using InputDiagramTest = FrontEndTest;

std::vector<std::vector<std::array<float, 3>>> s_lines;
void RecordLine(const float (*points)[3], uint32_t count, const float*, const float*, float, float, float, float)
{
  s_lines.emplace_back();
  for (uint32_t i = 0; i < count; ++i)
    s_lines.back().push_back({points[i][0], points[i][1], points[i][2]});
}

TEST_F(InputDiagramTest, ThePicturePlacesByAlignmentWithItsLeaderLines)
{
  m_fe = Make();
  m_video.VideoPlugin_GetUISize = [](float* w, float* h) { *w = 640.0f, *h = 480.0f; };
  m_video.VideoPlugin_DrawPolyline = RecordLine;
  struct SCase
  {
    int32_t align;
    float x, y;
  };
  const SCase cases[] = {{0, 192, 112}, {1, 8, 8}, {2, 8, 216}, {3, 376, 8}, {4, 376, 216},
                         {5, 8, 112},   {6, 376, 112}, {7, 192, 8}, {8, 192, 216}, {9, 0, 0}, {-1, 0, 0}};
  for (const SCase& c : cases)
  {
    ClearCalls();
    s_lines.clear();
    UI_DrawControllerDiagram(*m_fe, &m_video, c.align, 1.0f);
    const auto quads = Calls("VideoPlugin_DrawQuad");
    ASSERT_EQ(quads.size(), 1u) << "no pad picture of the content: the controller only";
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%.1f,%.1f 256.0x256.0", c.x, c.y);
    EXPECT_NE(quads[0].find(expected), std::string::npos) << c.align << ": " << quads[0];
    ASSERT_EQ(s_lines.size(), 21u);
    // Input 10 runs from its anchor 90 units left, then 20 left and 50 up.
    const auto& line = s_lines[10];
    ASSERT_EQ(line.size(), 3u);
    EXPECT_NEAR(line[0][0], c.x + 99.5f, 0.01f);
    EXPECT_NEAR(line[0][1], c.y + 150.0f, 0.01f);
    EXPECT_NEAR(line[1][0], c.x + 9.5f, 0.01f);
    EXPECT_NEAR(line[2][0], c.x - 10.5f, 0.01f);
    EXPECT_NEAR(line[2][1], c.y + 100.0f, 0.01f);
  }
  // The picture is made once and kept; without a device nothing is drawn.
  EXPECT_NE(m_fe->m_diagramPicture, nullptr);
  ClearCalls();
  UI_DrawControllerDiagram(*m_fe, &m_video, 4, 1.0f);
  EXPECT_TRUE(Calls("VideoPlugin_CreateTexture").empty());
  UI_DrawControllerDiagram(*m_fe, nullptr, 4, 1.0f);
}

TEST_F(InputDiagramTest, TheContentsPadPictureShowsInsideItsFrame)
{
  m_fe = Make();
  m_video.VideoPlugin_GetUISize = [](float* w, float* h) { *w = 640.0f, *h = 480.0f; };
  const std::vector<uint8_t> white(64, 0xFF);
  ASSERT_TRUE(m_video.VideoPlugin_CreateTexture(&m_fe->m_contentPadTexture, white.data(), kTextureTypeRGBA8, 4, 4, 1, 0));
  UI_DrawControllerDiagram(*m_fe, &m_video, 1, 2.0f);
  const auto quads = Calls("VideoPlugin_DrawQuad");
  ASSERT_EQ(quads.size(), 3u);
  // 512-unit picture at (8, 8); the pad picture and frame at a quarter across, 0.44 down, half size.
  EXPECT_NE(quads[0].find("8.0,8.0 512.0x512.0"), std::string::npos) << quads[0];
  EXPECT_NE(quads[1].find("136.0,234.0 256.0x256.0"), std::string::npos) << quads[1];
  EXPECT_NE(quads[2].find("136.0,234.0 256.0x256.0"), std::string::npos) << quads[2];
  EXPECT_NE(m_fe->m_diagramFrame, nullptr);
  FrontEnd_ReleaseTextures(*m_fe);
  EXPECT_EQ(m_fe->m_diagramPicture, nullptr) << "remade after a plug-in restart, never drawn stale";
  EXPECT_EQ(m_fe->m_diagramFrame, nullptr);
}
} // namespace
