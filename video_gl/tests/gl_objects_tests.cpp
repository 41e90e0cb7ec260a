// Shaders, programs, render targets, the stream-buffer ring and the texture-unit cache.
#include "video_gl/tests/gl_test_support.h"

#include "video_gl/gl_backend.h"
#include "video_gl/gl_caps.h"
#include "video_gl/gl_texture.h"

#include <cstring>
#include <set>
#include <string_view>

namespace
{
constexpr char kVertex[] = R"(#version 130
in vec3 attribPos;
in vec2 attribUV;
out vec2 uv;
uniform mat4 mvp;
void main() { uv = attribUV; gl_Position = mvp * vec4(attribPos, 1.0); }
)";
constexpr char kPixel[] = R"(#version 130
in vec2 uv;
uniform sampler2D defaultTexture;
uniform vec4 tint;
out vec4 colour;
void main() { colour = texture(defaultTexture, uv) * tint; }
)";
// A stage without main compiles, but no program links from it.
constexpr char kPixelUnlinkable[] = "#version 130\nvec4 helper() { return vec4(1.0); }\n";
constexpr char kPixelBroken[] = "#version 130\nvoid main() { this is not glsl }\n";

int32_t Len(const char* source)
{
  return static_cast<int32_t>(std::strlen(source));
}

using GlObjects = GlDeviceTest;

// The Direct3D 12 build takes its programs as DXBC containers, never GLSL text.
bool CompilesGlsl()
{
  return kGfxBackend.rendererKind != 2;
}

// Bytes the stream ring takes per vertex: 36 as separate arrays (3 + 2 + 4 floats); interleaved,
// room for the widest layout a program may read (a four-component position and uv).
uint32_t StreamedVertexBytes()
{
  return kGfxBackend.interleavedVertices ? 44 : 36;
}

TEST_F(GlObjects, ShaderPairBuildsAndFindsItsLocations)
{
  if (!CompilesGlsl())
    GTEST_SKIP() << "this build compiles no GLSL";
  std::shared_ptr<CGfxShaderPair> pair;
  ASSERT_TRUE(GfxVideo_BuildShaderPair(pair, kVertex, Len(kVertex), kPixel, Len(kPixel), true));
  EXPECT_GE(pair->m_attribPos, 0);
  EXPECT_GE(pair->m_attribUV, 0);
  EXPECT_EQ(pair->m_attribColor, -1);
  EXPECT_GE(pair->m_mvp, 0);
  EXPECT_GE(pair->m_defaultTexture, 0);
  EXPECT_EQ(pair->m_secTexture, -1);
  const SGfxUniformProvider providers[] = {{"tint", 0, nullptr, nullptr, -1}, {nullptr, 0, nullptr, nullptr, 5}};
  pair->SetUniformProviders(providers, 2);
  ASSERT_EQ(pair->GetProviders().size(), 2u);
  EXPECT_GE(pair->GetProviders()[0].location, 0);
  EXPECT_EQ(pair->GetProviders()[1].location, -1);
}

TEST_F(GlObjects, BuildFailuresReportFalseAndLog)
{
  if (!CompilesGlsl())
    GTEST_SKIP() << "this build compiles no GLSL";
  struct Case
  {
    std::string_view name;
    const char* pixel;
    bool slotKept; // a compile failure leaves the slot as it was
  };
  static constexpr Case kCases[] = {
      {"does not compile", kPixelBroken, true},
      {"does not link", kPixelUnlinkable, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::shared_ptr<CGfxShaderPair> slot = g_gfx.defaultProgram;
    EXPECT_FALSE(GfxVideo_BuildShaderPair(slot, kVertex, Len(kVertex), c.pixel, Len(c.pixel), true));
    EXPECT_EQ(slot == g_gfx.defaultProgram, c.slotKept);
    if (!c.slotKept)
    {
      EXPECT_FALSE(slot->IsValid());
    }
    const auto log = GlTest_TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("2:Shader build error:\n", 0), 0u);
  }
}

TEST_F(GlObjects, TargetThatFailedOnceIsRemadeAtTheSameSize)
{
  // The Direct3D 12 layer reports every framebuffer complete, so no target fails to be made there.
  if (kGfxBackend.rendererKind == 2)
    GTEST_SKIP() << "every framebuffer is complete on this build";
  CGfxFBO target(22); // a depth format cannot be a colour attachment
  EXPECT_FALSE(target.Bind(32, 32, 0));
  EXPECT_EQ(target.m_framebuffer, 0u);
  EXPECT_EQ(target.m_colourTexture, 0u);
  target.m_colourFormat = 7;
  EXPECT_TRUE(target.Bind(32, 32, 0));
  EXPECT_NE(target.m_framebuffer, 0u);
}

TEST_F(GlObjects, TargetBoundTwiceAtTheSameSizeIsNotRemade)
{
  CGfxFBO target(7);
  ASSERT_TRUE(target.Bind(16, 8, 0));
  const uint32_t framebuffer = target.m_framebuffer;
  const uint32_t colour = target.m_colourTexture;
  ASSERT_TRUE(target.Bind(16, 8, 0));
  EXPECT_EQ(target.m_framebuffer, framebuffer);
  EXPECT_EQ(target.m_colourTexture, colour);
  ASSERT_TRUE(target.Bind(16, 16, 0));
  EXPECT_EQ(target.m_width, 16u);
  EXPECT_EQ(target.m_height, 16u);
}

TEST_F(GlObjects, DepthStencilTargetSharesOneTexture)
{
  CGfxFBO target(7, 22, 22);
  ASSERT_TRUE(target.Bind(16, 16, 0));
  EXPECT_NE(target.m_depthTexture, 0u);
  EXPECT_EQ(target.m_stencilTexture, target.m_depthTexture);
  target.Destroy();
  EXPECT_EQ(target.m_depthTexture, 0u);
  EXPECT_EQ(target.m_stencilTexture, 0u);
}

std::set<std::string, std::less<>> s_hidden;
bool HideListed(std::string_view lowerName)
{
  return s_hidden.count(lowerName) != 0;
}

TEST_F(GlObjects, MultisampledTargetNeedsTheCapability)
{
  {
    CGfxFBO target(7, 22, 22);
    ASSERT_TRUE(target.Bind(16, 16, 2));
    EXPECT_TRUE(target.m_multisampled);
    EXPECT_EQ(target.m_samples, 2u);
    EXPECT_EQ(GlTest_BoundFramebuffer(), target.m_msFramebuffer);
  }
  GfxVideo_SetExtensionFilter(HideListed);
  s_hidden = {"gl_ext_framebuffer_multisample", "gl_arb_framebuffer_multisample"};
  ASSERT_TRUE(Reopen());
  CGfxFBO target(7);
  EXPECT_FALSE(target.Bind(16, 16, 2));
  EXPECT_TRUE(target.Bind(16, 16, 0));
}

TEST_F(GlObjects, FormatTable)
{
  struct Case
  {
    int32_t index;
    bool rgb10a2;
    uint32_t internalFormat;
  };
  static constexpr Case kCases[] = {
      {0, true, 0},
      {1, true, GL_R8},
      {10, true, GL_RGBA8},
      {11, true, GL_RGB10_A2},
      {11, false, GL_RGBA16F},
      {12, true, GL_RGB10_A2UI},
      {12, false, GL_RGBA16UI},
      {21, true, GL_RGBA16F},
      {22, true, GL_DEPTH24_STENCIL8},
      {31, true, GL_RGBA32F},
      {32, true, 0},
      {-1, true, 0},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(GfxVideo_GetFormat(c.index, c.rgb10a2).internalFormat, c.internalFormat) << c.index;
  EXPECT_EQ(GfxVideo_GetWrapMode(0), static_cast<uint32_t>(GL_REPEAT));
  EXPECT_EQ(GfxVideo_GetWrapMode(1), static_cast<uint32_t>(GL_CLAMP));
  EXPECT_EQ(GfxVideo_GetWrapMode(3), static_cast<uint32_t>(GL_CLAMP_TO_BORDER));
}

// Every colour format of the table makes a complete target on a driver that has them all.
TEST_F(GlObjects, EveryColourFormatMakesACompleteTarget)
{
  for (int32_t format = 1; format <= 31; ++format)
  {
    if (format == 22)
      continue;
    CGfxFBO target(format);
    EXPECT_TRUE(target.Bind(8, 8, 0)) << format;
  }
}

std::vector<uint8_t> Pattern(uint32_t w, uint32_t h)
{
  std::vector<uint8_t> rgba(w * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = (i % 4 == 3) ? 0xFF : static_cast<uint8_t>(i * 5 + i / 256);
  return rgba;
}

std::vector<uint8_t> RowsReversed(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h)
{
  std::vector<uint8_t> out(rgba.size());
  for (uint32_t row = 0; row < h; ++row)
    std::memcpy(&out[row * w * 4], &rgba[(h - 1 - row) * w * 4], w * 4);
  return out;
}

TEST_F(GlObjects, FullscreenTextureIntoATargetReadsBack)
{
  constexpr uint32_t kW = 64, kH = 32;
  const std::vector<uint8_t> pattern = Pattern(kW, kH);
  SGfxTextureHandle* source = nullptr;
  ASSERT_TRUE(
      m_record.VideoPlugin_CreateTexture(&source, pattern.data(), kTextureTypeRGBA8, kW, kH, 1, kTextureFlagNearest));
  m_record.VideoPlugin_SetViewport(kW, kH, false, 0, 0, 1, 1);
  for (bool flipY : {false, true})
  {
    SCOPED_TRACE(flipY ? "flipped" : "upright");
    CGfxFBO target(7);
    ASSERT_TRUE(target.Bind(kW, kH, 0));
    GfxVideo_DrawFullscreenTexture(m_record.VideoPlugin_GetTextureId(source), flipY);
    // The read gives rows top first: the memory order of a target that stores its top row first
    // (OpenGL's store their bottom row first). Upright, the target's memory equals the texture's;
    // flipped, its rows come in reverse, except where targets store their top row first: there
    // every copy is row for row, since every caller copies a target, which already holds the
    // picture as the window does.
    const std::vector<uint8_t> topFirst = GlTest_ReadPixels(0, 0, kW, kH, kH);
    const std::vector<uint8_t> seen = kGfxBackend.renderTargetsTopRowFirst ? topFirst : RowsReversed(topFirst, kW, kH);
    const bool reversed = flipY && !kGfxBackend.renderTargetsTopRowFirst;
    const std::vector<uint8_t> expected = reversed ? RowsReversed(pattern, kW, kH) : pattern;
    EXPECT_EQ(seen, expected);
    GfxVideo_BindMainTarget();
  }
  m_record.VideoPlugin_DestroyTexture(source);
}

// Degenerate triangles of n vertices: what the stream ring holds matters here, not the pixels.
struct SStreamGeometry
{
  explicit SStreamGeometry(int32_t n) : count(n), positions(n * 3, 0.0f), uvs(n * 2, 0.0f), colours(n * 4, 1.0f)
  {
    for (int32_t i = 0; i < n; ++i)
      indices.push_back(static_cast<uint16_t>(i));
  }
  void Draw(int32_t n) const
  {
    GfxVideo_DrawIndexed(n, indices.data(), n, positions.data(), uvs.data(), colours.data());
  }
  int32_t count;
  std::vector<float> positions, uvs, colours;
  std::vector<uint16_t> indices;
};

TEST_F(GlObjects, StreamRingGrowsTheNextEntryToALargeDraw)
{
  // 30000 vertices at 36 bytes each are more than one 1 MiB entry holds.
  const SStreamGeometry geometry(30000);
  const uint32_t vertexBytes = StreamedVertexBytes();
  GfxVideo_SetOrthoProjection();
  geometry.Draw(3);
  ASSERT_EQ(g_gfx.ring.size(), 8u);
  EXPECT_EQ(g_gfx.ringIndex, 0u);
  EXPECT_EQ(g_gfx.ring[0].vertexOffset, 3u * vertexBytes);
  geometry.Draw(geometry.count);
  EXPECT_EQ(g_gfx.ringIndex, 1u);
  EXPECT_EQ(g_gfx.ring[1].vertexSize, 30000u * vertexBytes);
  EXPECT_EQ(g_gfx.ring[1].vertexOffset, 30000u * vertexBytes);
  EXPECT_EQ(g_gfx.ring[1].indexSize, 0x100000u);
}

TEST_F(GlObjects, StreamRingUsesItsEntriesInTurnAndWraps)
{
  // 20000 vertices take 720000 bytes (880000 interleaved): one draw per 1 MiB entry.
  const SStreamGeometry geometry(20000);
  const uint32_t vertexBytes = StreamedVertexBytes();
  GfxVideo_SetOrthoProjection();
  for (uint32_t draw = 0; draw < 9; ++draw)
  {
    geometry.Draw(geometry.count);
    EXPECT_EQ(g_gfx.ringIndex, draw % 8) << draw;
    EXPECT_EQ(g_gfx.ring[g_gfx.ringIndex].vertexOffset, 20000u * vertexBytes) << draw;
    EXPECT_EQ(g_gfx.ring[g_gfx.ringIndex].indexOffset, 20000u * 2u) << draw;
  }
  EXPECT_EQ(g_gfx.ring[0].vertexSize, 0x100000u); // never grown: every draw fitted an empty entry
}

TEST_F(GlObjects, EmptyDrawDoesNothingNotEvenTheProgramSwitch)
{
  if (!CompilesGlsl())
    GTEST_SKIP() << "this build compiles no GLSL";
  std::shared_ptr<CGfxShaderPair> pair;
  ASSERT_TRUE(GfxVideo_BuildShaderPair(pair, kVertex, Len(kVertex), kPixel, Len(kPixel), true));
  GfxVideo_SelectProgram(pair);
  ASSERT_TRUE(g_gfx.programDirty);
  const float data[12] = {};
  const uint16_t indices[3] = {0, 1, 2};
  GfxVideo_DrawIndexed(0, indices, 3, data, data, data);
  GfxVideo_DrawIndexed(3, indices, 0, data, data, data);
  EXPECT_TRUE(g_gfx.programDirty);
  EXPECT_TRUE(g_gfx.ring.empty());
  // A program without a colour attribute still takes 36 bytes per vertex.
  GfxVideo_DrawIndexed(3, indices, 3, data, data, data);
  EXPECT_FALSE(g_gfx.programDirty);
  EXPECT_EQ(g_gfx.ring[0].vertexOffset, 3u * 36u);
  GLint enabled = 1;
  g_gl.glGetIntegerv(GL_CURRENT_PROGRAM, &enabled);
  EXPECT_EQ(static_cast<uint32_t>(enabled), pair->GetProgram());
  GfxVideo_SelectProgram(nullptr);
}

TEST_F(GlObjects, DeletingATextureClearsEveryUnitHoldingIt)
{
  uint32_t texture = 0;
  g_gl.glGenTextures(1, &texture);
  GfxVideo_BindTexture(1, texture);
  GfxVideo_EnableTexturing(1);
  GfxVideo_BindTexture(0, texture);
  ASSERT_EQ(g_gfx.activeUnit, 0u);
  GfxVideo_BindTexture(2, texture);
  ASSERT_EQ(g_gfx.activeUnit, 2u);
  GfxVideo_DeleteTexture(texture);
  for (uint32_t unit = 0; unit < 3; ++unit)
  {
    EXPECT_EQ(g_gfx.units[unit].name, 0u) << unit;
    EXPECT_FALSE(g_gfx.units[unit].enabled) << unit;
  }
  EXPECT_EQ(g_gfx.activeUnit, 0u);
  if (!GlTest_AnswersQueries())
    return;
  GLint active = 0;
  g_gl.glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
  EXPECT_EQ(active, GL_TEXTURE0_ARB);
}
} // namespace
