// Machine batches drawn under the frame and read back: state runs, images, CRY colours and the
// CRY adds checked against the CRY table, with and without GLSL programs.
#include "video_gl/tests/gl_test_support.h"

#include "video_gl/gl_host.h"
#include "video_gl/gl_texture.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace
{
using Pixel = std::array<int, 4>;

// DrawFrame clears both counters just before the plug-in draws, so they describe the last frame
// only.
int s_draws = 0;
int s_backdrops = 0;
decltype(g_gl.glDrawElements) s_realDrawElements = nullptr;

// Stands in for the table's glDrawElements: counts the call and passes it on unchanged, so the
// picture is still drawn and can be read back.
void CountingDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
  ++s_draws;
  s_realDrawElements(mode, count, type, indices);
}

void CountBackdrop()
{
  ++s_backdrops;
}

constexpr auto Quad = &GlTest_BatchQuad;
constexpr auto Cry = &GlTest_Cry;

constexpr auto FromTable = &GlTest_CryToRgba;

// Draws machine batches through the plug-in record and counts draw calls and backdrop calls. The
// renderer is given the address of the member host table, so TearDown has to point it back at the
// shared table before the fixture is destroyed.
class GlBatches : public GlDeviceTest
{
protected:
  void SetUp() override
  {
    GlDeviceTest::SetUp();
    m_host = GlTest_Host();
    // Only the backdrop entry differs from the shared test host, and it has to be set before the
    // table is handed over.
    m_host.HostApi_DrawUIBackdrop = CountBackdrop;
    GfxHost_SetApi(&m_host);
  }
  void TearDown() override
  {
    // Image inputs, flags and sample count are set back before the base class tears down, so that
    // no setting from one test reaches the next.
    m_record.VideoPlugin_SetImageInputs(nullptr, nullptr, false);
    m_record.VideoPlugin_SetFlags(0);
    m_record.VideoPlugin_SetMultisampleCount(0);
    GfxHost_SetApi(&GlTest_Host());
    GlDeviceTest::TearDown();
  }

  // Draws the batches under a fully transparent frame over the whole window.
  void DrawFrame(const std::vector<SMachineDrawBatch>& batches, const std::vector<SMachineImageInput>& inputs = {},
                 bool scissorToTarget = false, const std::array<float, 4>& rect = {0, 0, kTestWindowW, kTestWindowH})
  {
    // All bytes are 0, alpha included, so the frame hides nothing of the batches beneath it.
    const std::vector<uint8_t> clear(4 * 4 * 4, 0);
    m_record.VideoPlugin_UploadFrame(clear.data(), 4, 4, 0, kUploadFrameNearest);
    // Each range is a pair of begin and end pointers into the caller's vectors, which stay alive
    // until the draw below is done.
    const SMachineDrawBatchRange range{batches.data(), batches.data() + batches.size()};
    const SMachineImageInputRange images{inputs.data(), inputs.data() + inputs.size()};
    m_record.VideoPlugin_SetImageInputs(&range, &images, scissorToTarget);
    m_record.VideoPlugin_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    // The test keeps the hook from being saved as the real function, which would make it call
    // itself without end. Checking on every frame also hooks the table again if Reopen has loaded
    // it anew.
    if (g_gl.glDrawElements != CountingDrawElements)
    {
      s_realDrawElements = g_gl.glDrawElements;
      g_gl.glDrawElements = CountingDrawElements;
    }
    s_draws = 0;
    s_backdrops = 0;
    m_record.VideoPlugin_DrawFrame(rect.data(), 0);
  }

  SZorvaneHostApi m_host{};
};

TEST_F(GlBatches, EqualStatesGoOutInOneDraw)
{
  struct Case
  {
    std::string_view name;
    std::vector<SMachineDrawBatch> batches;
    int batchDraws;
  };
  SMachineDrawBatch additive = Quad(0.5f, 0, 1, 0.5f, 0x000000FF);
  additive.blendMode = 2;
  SMachineDrawBatch two = Quad(0, 0, 1, 1, 0x00FFFFFF);
  // Two vertices make no triangle, so this batch must not cause a draw call.
  two.vertices.resize(2);
  const Case kCases[] = {
      {"two equal", {Quad(0, 0, 0.5f, 0.5f, 0x000000FF), Quad(0.5f, 0, 1, 0.5f, 0x0000FF00)}, 1},
      {"blend differs", {Quad(0, 0, 0.5f, 0.5f, 0x000000FF), additive}, 2},
      {"two vertices only", {two}, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    DrawFrame(c.batches);
    // With the frame's own draw, two equal batches come to 2 calls, differing blend modes to 3 and
    // the two-vertex batch to 1.
    EXPECT_EQ(s_draws, c.batchDraws + 1) << "the frame quad is one draw";
  }
  // Drawn again because the last case above left no batch in the window to read back.
  DrawFrame({Quad(0, 0, 0.5f, 0.5f, 0x000000FF), Quad(0.5f, 0, 1, 0.5f, 0x0000FF00)});
  GlTest_ExpectNear(GlTest_PixelAt(160, 120), {255, 0, 0, 255}, 0, "first batch");
  GlTest_ExpectNear(GlTest_PixelAt(480, 120), {0, 255, 0, 255}, 0, "second batch");
  GlTest_ExpectNear(GlTest_PixelAt(320, 400), {0, 0, 0, 0}, 0, "no batch");
}

TEST_F(GlBatches, ImagesAndIndicesBeyondTheList)
{
  std::vector<uint8_t> texels(2 * 2 * 4);
  // Every texel is opaque blue. The textured batch's vertices are white, so blue can only come
  // from the image.
  for (size_t i = 0; i < texels.size(); i += 4)
  {
    texels[i] = 0;
    texels[i + 1] = 0;
    texels[i + 2] = 255;
    texels[i + 3] = 255;
  }
  // Three texels wide: resampled to powers of two where the context needs it.
  std::vector<uint8_t> wide(3 * 1 * 4, 255);
  const std::vector<SMachineImageInput> inputs = {{2, 2, texels.data(), nullptr, 0, 0, 0},
                                                  {3, 1, wide.data(), nullptr, 0, 0, 0}};
  SMachineDrawBatch textured = Quad(0, 0, 0.5f, 0.5f, 0x00FFFFFF);
  textured.imageIndex = 0;
  SMachineDrawBatch beyond = Quad(0.5f, 0, 1, 0.5f, 0x0000FF00);
  // The list holds two images, so index 7 must fall back to the plain vertex colour.
  beyond.imageIndex = 7;
  DrawFrame({textured, beyond}, inputs);
  GlTest_ExpectNear(GlTest_PixelAt(160, 120), {0, 0, 255, 255}, 0, "textured");
  GlTest_ExpectNear(GlTest_PixelAt(480, 120), {0, 255, 0, 255}, 0, "index beyond the list: untextured");
  ASSERT_EQ(g_gfx.batch.images.size(), 2u);
  // The second image gets its texture although no batch refers to it.
  EXPECT_NE(g_gfx.batch.images[1].texture, nullptr);
}

// An input can carry an existing texture handle instead of texels. The renderer only borrows it:
// clearing the inputs empties its image list, but the handle stays valid and the test, which
// created it, destroys it.
TEST_F(GlBatches, ProvidedTexturesAreNotDestroyed)
{
  const std::vector<uint8_t> texels(4 * 4 * 4, 200);
  SGfxTextureHandle* own = nullptr;
  ASSERT_TRUE(m_record.VideoPlugin_CreateTexture(&own, texels.data(), kTextureTypeRGBA8, 4, 4, 1, 0));
  const std::vector<SMachineImageInput> inputs = {{4, 4, nullptr, own, 0, 0, 0}};
  DrawFrame({Quad(0, 0, 1, 1, 0x00FFFFFF)}, inputs);
  m_record.VideoPlugin_SetImageInputs(nullptr, nullptr, false);
  EXPECT_TRUE(g_gfx.batch.images.empty());
  EXPECT_TRUE(own->valid);
  EXPECT_NE(m_record.VideoPlugin_GetTextureId(own), 0u);
  m_record.VideoPlugin_DestroyTexture(own);
}

TEST_F(GlBatches, CryColoursMatchTheTableWithAndWithoutCryTargets)
{
  struct Case
  {
    std::string_view name;
    uint32_t y, r, c;
  };
  static constexpr Case kCases[] = {
      {"Y 255, R 15, C 0: red", 255, 15, 0},
      {"Y 128, R 15, C 0", 128, 15, 0},
      {"Y 200, R 3, C 9", 200, 3, 9},
  };
  // Runs the same colours on the normal device and on the compatibility device, which looks them
  // up on the CPU. The second pass is skipped where no such device can be had.
  for (bool compat : {false, true})
  {
    if (compat && !GlTest_HasCompatibilityDevice())
      continue;
    SCOPED_TRACE(compat ? "CPU lookup" : "CRY target");
    ASSERT_TRUE(Reopen(compat));
    for (const Case& c : kCases)
    {
      SCOPED_TRACE(c.name);
      SMachineDrawBatch batch = Quad(0, 0, 1, 1, Cry(c.y, c.r, c.c));
      batch.cryColour = 1;
      DrawFrame({batch});
      GlTest_ExpectNear(GlTest_PixelAt(320, 240), FromTable(c.y, c.r, c.c), 0, "centre");
      // Confirms which of the two ways was taken; matching pixels alone would not show it.
      EXPECT_EQ(g_gfx.batch.cry.usable, !compat);
    }
  }
}

TEST_F(GlBatches, CryAddsSaturateOrWrap)
{
  struct Case
  {
    std::string_view name;
    bool saturate;
    uint32_t addY, addR, addC;
    uint32_t y, r, c;
  };
  // Under the add: Y 100, R 10, C 3.
  static constexpr Case kCases[] = {
      {"saturating", true, 100, 8, 15, 200, 15, 15},
      {"wrapping", false, 100, 8, 15, 200, 2, 2},
      {"Y steps down (signed)", true, 0xF6, 1, 1, 90, 11, 4},
      {"Y saturates at 255", false, 0x7F, 0, 0, 227, 10, 3},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SMachineDrawBatch base = Quad(0, 0, 1, 1, Cry(100, 10, 3));
    base.cryColour = 1;
    // Covers only the left half, so the pixel on the right shows that the base stays untouched.
    SMachineDrawBatch add = Quad(0, 0, 0.5f, 1, Cry(c.addY, c.addR, c.addC));
    add.cryColour = 1;
    add.noDepthTest = 1;
    (c.saturate ? add.cryAddSaturate : add.cryAddWrap) = 1;
    DrawFrame({base, add});
    GlTest_ExpectNear(GlTest_PixelAt(160, 240), FromTable(c.y, c.r, c.c), 1, "added");
    GlTest_ExpectNear(GlTest_PixelAt(480, 240), FromTable(100, 10, 3), 1, "untouched");
  }
  // Renderer flag bit 1: the add batches are left out, the rest still draws.
  m_record.VideoPlugin_SetFlags(2);
  SMachineDrawBatch base = Quad(0, 0, 1, 1, Cry(100, 10, 3));
  base.cryColour = 1;
  SMachineDrawBatch add = Quad(0, 0, 0.5f, 1, Cry(100, 8, 15));
  add.cryColour = 1;
  add.noDepthTest = 1;
  add.cryAddSaturate = 1;
  DrawFrame({base, add});
  // Where the add would have given Y 200, R 15, C 15, the base colour must remain.
  GlTest_ExpectNear(GlTest_PixelAt(160, 240), FromTable(100, 10, 3), 1, "add hidden");
}

TEST_F(GlBatches, MultisampledBatchesGoThroughTheScratchTargetWithTheBackdrop)
{
  // Without multisample support the sample count below could not be tested, so the test stops
  // here.
  ASSERT_TRUE(g_gfx.caps.multisample);
  m_record.VideoPlugin_SetMultisampleCount(4);
  DrawFrame({Quad(0, 0, 0.5f, 0.5f, 0x000000FF)});
  EXPECT_EQ(s_backdrops, 1);
  GlTest_ExpectNear(GlTest_PixelAt(160, 120), {255, 0, 0, 255}, 0, "batch");
  // Back to no multisampling on the same device: the batch now draws without any backdrop call.
  m_record.VideoPlugin_SetMultisampleCount(0);
  DrawFrame({Quad(0, 0, 0.5f, 0.5f, 0x000000FF)});
  EXPECT_EQ(s_backdrops, 0);
}
TEST_F(GlBatches, ScissorKeepsBatchesInsideTheFrameRectangle)
{
  // A batch reaching half the rectangle beyond each side of a frame at (100, 100), 200 x 200.
  const std::vector<SMachineDrawBatch> wide = {Quad(-0.5f, 0.25f, 1.5f, 0.75f, 0x000000FF)};
  struct Case
  {
    std::string_view name;
    bool scissor;
    Pixel outside;
  };
  static constexpr Case kCases[] = {{"scissored", true, {0, 0, 0, 0}}, {"not scissored", false, {255, 0, 0, 255}}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    DrawFrame(wide, {}, c.scissor, {100, 100, 200, 200});
    GlTest_ExpectNear(GlTest_PixelAt(200, 200), {255, 0, 0, 255}, 0, "inside");
    GlTest_ExpectNear(GlTest_PixelAt(60, 200), c.outside, 0, "left of the rectangle");
    // The scissor test must be off again after the frame, or it would clip whatever is drawn next.
    if (GlTest_AnswersQueries())
      EXPECT_FALSE(g_gl.glIsEnabled(GL_SCISSOR_TEST));
  }
}
} // namespace
