// Sprite lists (axis-aligned and with a per-record basis) and render-to-target, read back.
#include "video_gl/tests/gl_test_support.h"

#include "video_gl/gl_host.h"
#include "video_gl/gl_texture.h"
#include "video_gl/gl_ui.h"

#include <array>
#include <cstring>
#include <string_view>

namespace
{
using Pixel = std::array<int, 4>;

// One draw call as the hook saw it: the texture name tracked for unit 0, the number of indices,
// and the GL program, or 0 if none was current.
struct SDrawSeen
{
  uint32_t texture;
  int32_t indexCount;
  uint32_t program;
};

std::vector<SDrawSeen> s_drawsSeen;
// The driver's function that the hook stands in front of; Begin sets it before the hook can be
// called.
decltype(g_gl.glDrawElements) s_realDrawElements = nullptr;

// Notes the state at the moment of the draw and then passes the call on, so that the pixels can
// still be read back.
void RecordingDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
  s_drawsSeen.push_back({g_gfx.units[0].name, count, g_gfx.currentProgram ? g_gfx.currentProgram->GetProgram() : 0});
  s_realDrawElements(mode, count, type, indices);
}

constexpr int32_t kFontPages = 2;

// A record that shows the whole texture of one page in a single colour; the fields not named here
// are zero.
SDrawChar Record(float x, float y, float w, float h, int32_t page, const float* colour)
{
  SDrawChar c{};
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  c.u0 = 0;
  c.v0 = 0;
  c.u1 = 1;
  c.v1 = 1;
  c.r = colour[0];
  c.g = colour[1];
  c.b = colour[2];
  c.a = colour[3];
  c.textureIndex = page;
  return c;
}

constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kGreen[4] = {0, 1, 0, 1};

// Fixture with a small page table, an open UI pass and a hook on glDrawElements. A test can draw
// at once and then look at both the recorded calls and the pixels. Calling Begin again starts a
// fresh frame, pass and recording within the same test.
class GlSprites : public GlDeviceTest
{
protected:
  void SetUp() override
  {
    GlDeviceTest::SetUp();
    // Two glyph pages of full coverage, the button atlas (white) and a null entry after it.
    const std::vector<uint8_t> coverage(8 * 8, 255);
    const std::vector<uint8_t> white(8 * 8 * 4, 255);
    for (int32_t p = 0; p < kFontPages; ++p)
      ASSERT_TRUE(m_record.VideoPlugin_CreateTexture(&m_pages[p], coverage.data(), kTextureTypeR8, 8, 8, 1,
                                                     kTextureFlagCoverage | kTextureFlagNearest));
    ASSERT_TRUE(m_record.VideoPlugin_CreateTexture(&m_pages[kFontPages], white.data(), kTextureTypeRGBA8, 8, 8, 1,
                                                   kTextureFlagNearest));
    Begin();
  }

  void TearDown() override
  {
    // The pass ends before its pages are destroyed. This also runs after tests that have already
    // ended the pass, and the loop below includes the null entry.
    m_record.VideoPlugin_EndUIPass();
    for (SGfxTextureHandle* page : m_pages)
      m_record.VideoPlugin_DestroyTexture(page);
    // Puts the shared host back in case a test installed its own.
    GfxHost_SetApi(&GlTest_Host());
    GlDeviceTest::TearDown();
  }

  void Begin()
  {
    m_record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    m_record.VideoPlugin_BeginUIPass(m_pages, kFontPages, 1.0f);
    // Installs the hook only if it is not there yet. Saving the pointer a second time would store
    // the hook as the real function, and the hook would then call itself without end.
    if (g_gl.glDrawElements != RecordingDrawElements)
    {
      s_realDrawElements = g_gl.glDrawElements;
      g_gl.glDrawElements = RecordingDrawElements;
    }
    // Done last, so that the recording holds only what the test itself draws.
    s_drawsSeen.clear();
  }

  // Indices 0 and 1 are the glyph pages, 2 is the button atlas, and 3 stays null for the test of a
  // null entry.
  SGfxTextureHandle* m_pages[kFontPages + 2] = {};
};

// The records name pages 2, 0, 2, 1, yet the draws come in the order 0, 1, 2. The two records of
// page 2 share one draw of 2 * 6 = 12 indices. Glyph pages use the font program and the atlas the
// default one.
TEST_F(GlSprites, OneDrawPerPageInPageOrder)
{
  const SDrawChar records[] = {
      Record(10, 10, 8, 8, 2, kRed),
      Record(20, 10, 8, 8, 0, kRed),
      Record(30, 10, 8, 8, 2, kRed),
      Record(40, 10, 8, 8, 1, kRed),
  };
  m_record.VideoPlugin_DrawSpriteList(records, 4);
  ASSERT_EQ(s_drawsSeen.size(), 3u);
  const uint32_t fontProgram = g_gfx.ui.shaders.programs[static_cast<size_t>(EUIProgram::Font)]->GetProgram();
  const SDrawSeen expected[] = {
      {GfxVideo_GetTextureId(m_pages[0]), 6, fontProgram},
      {GfxVideo_GetTextureId(m_pages[1]), 6, fontProgram},
      {GfxVideo_GetTextureId(m_pages[2]), 12, g_gfx.defaultProgram->GetProgram()},
  };
  for (size_t i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(s_drawsSeen[i].texture, expected[i].texture);
    EXPECT_EQ(s_drawsSeen[i].indexCount, expected[i].indexCount);
    EXPECT_EQ(s_drawsSeen[i].program, expected[i].program);
  }
  // The k-th distinct page used the k-th list of the pool.
  EXPECT_EQ(g_gfx.ui.pool.Size(), 3u);
  // Page 2 came first in the records, so it got the head of the pool although it is drawn last.
  // Head empties the list it returns, so only the address is of use here.
  EXPECT_EQ(g_gfx.ui.pageMap.at(2), &g_gfx.ui.pool.Head());
}

TEST_F(GlSprites, GlyphPagesDrawThroughTheFontProgram)
{
  const SDrawChar glyph = Record(100, 100, 16, 16, 0, kGreen);
  m_record.VideoPlugin_DrawSpriteList(&glyph, 1);
  const Pixel seen = GlTest_PixelAt(108, 108);
  EXPECT_EQ(seen, (Pixel{0, 255, 0, 255}));
  // A black primary colour turns the glyph body black; the outline stays opaque.
  const float black[4] = {0, 0, 0, 1};
  Begin();
  m_record.VideoPlugin_SetTextStyle(black, nullptr, 0.5f, 0.75f, 0.75f, 0.9f);
  m_record.VideoPlugin_DrawSpriteList(&glyph, 1);
  EXPECT_EQ(GlTest_PixelAt(108, 108), (Pixel{0, 0, 0, 255}));
}

TEST_F(GlSprites, RecordsThatCannotBeDrawnAreSkipped)
{
  struct Case
  {
    std::string_view name;
    SDrawChar record;
    size_t draws;
  };
  // The edge of the record counts, not its position: -40 + 19 = -21 lies more than 20 units
  // outside, while -30 + 11 = -19 does not. The last row must be one that draws nothing, because
  // the check after the loop relies on an empty recording.
  const Case kCases[] = {
      {"more than 20 units left", Record(-40, 100, 19, 8, 2, kRed), 0},
      {"within 20 units left", Record(-30, 100, 11, 8, 2, kRed), 1},
      {"more than 20 units below", Record(100, 501, 8, 8, 2, kRed), 0},
      {"page past the atlas", Record(100, 100, 8, 8, 4, kRed), 0},
      {"null page entry", Record(100, 100, 8, 8, 3, kRed), 0},
      {"negative page", Record(100, 100, 8, 8, -1, kRed), 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Begin();
    const uint32_t unitBefore = g_gfx.units[0].name;
    m_record.VideoPlugin_DrawSpriteList(&c.record, 1);
    EXPECT_EQ(s_drawsSeen.size(), c.draws);
    if (c.draws == 0)
    {
      // A skipped record must not bind its texture either, so the name tracked for unit 0 stays as
      // it was.
      EXPECT_EQ(g_gfx.units[0].name, unitBefore);
    }
  }
  // Outside the UI pass there is no page table.
  m_record.VideoPlugin_EndUIPass();
  const SDrawChar record = Record(100, 100, 8, 8, 2, kRed);
  m_record.VideoPlugin_DrawSpriteList(&record, 1);
  EXPECT_TRUE(s_drawsSeen.empty());
}

TEST_F(GlSprites, BasesTurnRecordsAboutTheirTopLeftCorner)
{
  const SDrawChar record = Record(100, 100, 20, 10, 2, kRed);
  m_record.VideoPlugin_DrawSpriteList(&record, 1);
  // The area from 60 to 160 on both axes holds the whole record with a margin, so a stray pixel
  // around it would also be noticed in the comparison.
  const std::vector<uint8_t> axisAligned = GlTest_ReadPixels(60, 60, 100, 100, kTestWindowH);
  Begin();
  const float identity[4] = {1, 0, 0, 1};
  m_record.VideoPlugin_DrawSpriteListTransformed(&record, identity, 1);
  EXPECT_EQ(GlTest_ReadPixels(60, 60, 100, 100, kTestWindowH), axisAligned);
  // A quarter turn: the width runs down, the height to the left.
  Begin();
  // The first pair is the direction of the width, the second that of the height. The 20 x 10
  // record at (100, 100) then covers x 90 to 100 and y 100 to 120.
  const float quarter[4] = {0, 1, -1, 0};
  m_record.VideoPlugin_DrawSpriteListTransformed(&record, quarter, 1);
  EXPECT_EQ(GlTest_PixelAt(95, 110), (Pixel{255, 0, 0, 255}));
  // This point lay inside the unturned record, so it shows both that the record turned and that
  // Begin started from a cleared frame. The next point, at y 122, lies just past the turned width
  // of 20.
  EXPECT_EQ(GlTest_PixelAt(110, 105), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(GlTest_PixelAt(95, 122), (Pixel{0, 0, 0, 0}));
}

TEST_F(GlSprites, PagesOverManyRecordsSplitIntoSixteenBitDraws)
{
  // All records use one page and so share one list of 16394 quads. The first draw takes 16384 of
  // them, the 65536 vertices that 16-bit indices can reach, and the second takes the other 10.
  std::vector<SDrawChar> records(16384 + 10, Record(1, 1, 2, 2, 2, kRed));
  m_record.VideoPlugin_DrawSpriteList(records.data(), static_cast<uint32_t>(records.size()));
  ASSERT_EQ(s_drawsSeen.size(), 2u);
  EXPECT_EQ(s_drawsSeen[0].indexCount, 16384 * 6);
  EXPECT_EQ(s_drawsSeen[1].indexCount, 10 * 6);
  EXPECT_EQ(g_gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Render-to-target: a 64 x 64 target, identity projection (clip space), white 4 x 4 texture.
class GlTarget : public GlSprites
{
protected:
  void SetUp() override
  {
    GlSprites::SetUp();
    ASSERT_TRUE(m_record.VideoPlugin_CreateRenderTarget(&m_target, 1, 64, 64));
  }
  void TearDown() override
  {
    // The target goes first, while the device that the base fixture closes is still there.
    m_record.VideoPlugin_DestroyTexture(m_target);
    GlSprites::TearDown();
  }

  // The target's pixels, read from its framebuffer; the window's framebuffer is bound again after.
  std::vector<uint8_t> TargetPixels()
  {
    g_gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_target->target->m_framebuffer);
    std::vector<uint8_t> pixels = GlTest_ReadPixels(0, 0, 64, 64, 64);
    g_gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return pixels;
  }

  // The image is 64 pixels wide with row 0 at the top, as the mesh test relies on when it looks
  // for the upper triangle at row 19.
  static Pixel PixelOf(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
  {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * 64 + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  // Draws into the fixture's target with everything fixed except the texture, the mesh and the
  // half-size. A null mesh asks for the fitted quad. With the identity matrix, a half-size of 0.5
  // spans clip space -0.5 to 0.5, which is pixels 16 to 48 of 64.
  void Draw(const SGfxTextureHandle* texture, const SDrawMesh* mesh, float halfSize = 0.5f)
  {
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_record.VideoPlugin_DrawTextureToTarget(m_target, texture, 64, 64, 200, 100, 0, kIdentity, 0, 0, halfSize, mesh);
  }

  SGfxTextureHandle* m_target = nullptr;
};

TEST_F(GlTarget, NullTextureClearsToTransparentAndRestoresTheWindow)
{
  // Fills the target with opaque red first, so that transparent black afterwards can only come
  // from the draw call with the null texture.
  g_gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_target->target->m_framebuffer);
  g_gl.glClearColor(1, 0, 0, 1);
  g_gl.glClear(GL_COLOR_BUFFER_BIT);
  g_gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  Draw(nullptr, nullptr);
  // These two checks must come before TargetPixels, which binds framebuffer 0 itself and would
  // hide a binding left behind.
  EXPECT_EQ(GlTest_BoundFramebuffer(), 0u);
  EXPECT_EQ(GlTest_ViewportSize(), (std::array<int32_t, 2>{kTestWindowW, kTestWindowH}));
  EXPECT_EQ(PixelOf(TargetPixels(), 32, 32), (Pixel{0, 0, 0, 0}));
  EXPECT_TRUE(s_drawsSeen.empty());
  // The UI projection is back: a quad lands where UI quads land.
  m_record.VideoPlugin_DrawQuad(nullptr, kRed, nullptr, 10, 10, 10, 10);
  EXPECT_EQ(GlTest_PixelAt(15, 15), (Pixel{255, 0, 0, 255}));
}

// A mesh record followed by its vertices and indices.
std::vector<uint32_t> MeshRecord(int32_t vertexCount, int32_t indexCount, const std::vector<float>& vertices,
                                 const std::vector<int32_t>& indices)
{
  // Four header words come first, with the counts in words 2 and 3, followed by five floats per
  // vertex and one word per index. The counts are separate arguments so that a case can state one
  // that does not match the data, such as -6 indices with none present.
  std::vector<uint32_t> words(4 + vertices.size() + indices.size());
  words[2] = static_cast<uint32_t>(vertexCount);
  words[3] = static_cast<uint32_t>(indexCount);
  std::memcpy(&words[4], vertices.data(), vertices.size() * 4);
  // With no indices the position after the vertices is the end of the vector, which must not be
  // subscripted.
  if (!indices.empty())
    std::memcpy(&words[4 + vertices.size()], indices.data(), indices.size() * 4);
  return words;
}

TEST_F(GlTarget, MeshOrFittedQuad)
{
  // Two mesh triangles over the left half of the middle (x -0.5 to 0, y -0.5 to 0.5 in clip
  // space at half-size 0.5): (v0, v1, v2) the lower-left one, (v0, v2, v3) the upper one.
  const std::vector<float> square = {-1, -1, 0, 0, 0, 0, -1, 0, 1, 0, -1, 1, 0, 0, 1, 0, 1, 0, 1, 1};
  const std::vector<float> many(70000 * 5, 0.0f);
  struct Case
  {
    std::string_view name;
    std::vector<uint32_t> mesh;
    bool quad;       // the fitted quad over the middle half instead of the mesh
    bool upperDrawn; // the mesh's second triangle
  };
  // A mesh that cannot be used gives way to the quad: 70,000 vertices are more than 16-bit indices
  // reach, and {0, 1, 4} leaves no valid triangle among four vertices. If only one triangle has a
  // bad index, such as 9 or -1, that one is dropped and the other is still drawn.
  const Case kCases[] = {
      {"mesh", MeshRecord(4, 6, square, {0, 1, 2, 0, 2, 3}), false, true},
      {"70,000 vertices", MeshRecord(70000, 3, many, {0, 1, 2}), true, true},
      {"negative index count", MeshRecord(4, -6, square, {}), true, true},
      {"every index past the vertices", MeshRecord(4, 3, square, {0, 1, 4}), true, true},
      {"bad triangle dropped", MeshRecord(4, 6, square, {0, 1, 2, 0, 2, 9}), false, false},
      {"negative index dropped", MeshRecord(4, 6, square, {0, 1, 2, -1, 2, 3}), false, false},
  };
  SGfxTextureHandle* white = m_pages[kFontPages];
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Draw(white, reinterpret_cast<const SDrawMesh*>(c.mesh.data()));
    const std::vector<uint8_t> pixels = TargetPixels();
    // Column 40 is right of centre and is covered only by the quad. Several mesh cases follow quad
    // cases, so this also requires each draw to start from a cleared target.
    EXPECT_EQ(PixelOf(pixels, 40, 32)[3], c.quad ? 255 : 0) << "right of centre";
    EXPECT_EQ(PixelOf(pixels, 20, 32)[3], 255) << "lower left";
    // Pixel (28, 19) is near the top right of the mesh area, inside the second triangle but
    // outside the first, so it tells whether the second one was drawn.
    EXPECT_EQ(PixelOf(pixels, 28, 19)[3], c.upperDrawn ? 255 : 0) << "upper";
    EXPECT_EQ(PixelOf(pixels, 4, 4)[3], 0) << "corner";
  }
}

// Stands in for the host's size fitting and ignores its inputs; the result 200 x 100 gives the
// quad a height of half its width.
void FitTwoToOne(float* w, float* h, uint32_t, float, float, float, float)
{
  *w = 200;
  *h = 100;
}

// A width of 0 gives no usable ratio, and the quad is then expected to be square.
void FitZeroWidth(float* w, float* h, uint32_t, float, float, float, float)
{
  *w = 0;
  *h = 100;
}

TEST_F(GlTarget, FittedQuadKeepsTheFittedAspect)
{
  struct Case
  {
    std::string_view name;
    void (*fit)(float*, float*, uint32_t, float, float, float, float);
    bool rowAt12;
  };
  // Half-size 1: the quad spans the width; its height is k of it around the centre.
  const Case kCases[] = {{"2:1", FitTwoToOne, false}, {"width 0: aspect 1", FitZeroWidth, true}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // A copy of the shared host with one entry replaced, so the other callbacks keep working.
    SZorvaneHostApi host = GlTest_Host();
    host.HostApi_FitScaledSize = c.fit;
    GfxHost_SetApi(&host);
    Draw(m_pages[kFontPages], nullptr, 1.0f);
    const std::vector<uint8_t> pixels = TargetPixels();
    EXPECT_EQ(PixelOf(pixels, 32, 32)[3], 255);
    EXPECT_EQ(PixelOf(pixels, 32, 20)[3], 255);
    EXPECT_EQ(PixelOf(pixels, 32, 12)[3], c.rowAt12 ? 255 : 0);
    // Puts the shared host back before the local copy goes out of scope at the end of this pass.
    GfxHost_SetApi(&GlTest_Host());
  }
}
} // namespace
