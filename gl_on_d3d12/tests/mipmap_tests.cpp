// The mip generator on lavapipe: level counts and dispatch sizes, every generated level read back
// against a 2 x 2 box filter of the level above, the textures it leaves alone, and the chain of a
// rendered-to texture made again once it was rendered to since.
#include "gl_on_d3d12/objects/dx12gl_draw.h"
#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_mipmaps.h"
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_gpu.h"
#include "gl_on_d3d12/objects/dx12gl_uniform_entries.h"
#include "gl_on_d3d12/tests/layer_fixture.h"
#include "gl_on_d3d12/tests/layer_quad.h"
#include "gl_on_d3d12/tests/layer_readback.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr uint32_t kTex2D = 0x0DE1;
constexpr uint32_t kRgba = 0x1908;
constexpr uint32_t kUnsignedByte = 0x1401;
constexpr uint32_t kDxt1 = 0x83F1;
constexpr uint32_t kFramebuffer = 0x8D40;
constexpr uint32_t kColour0 = 0x8CE0;
constexpr uint32_t kDefaultProgram = 4;

using Level = Dx12GlTestLevel; // tightly packed RGBA8 rows

class LayerMipmapTest : public LayerTest
{
protected:
  uint32_t BoundTexture()
  {
    uint32_t name = 0;
    Dx12Gl_glGenTextures(1, &name);
    Dx12Gl_glBindTexture(kTex2D, name);
    return name;
  }

  SDx12GlTexture* Texture(uint32_t name) { return Dx12Gl_FindTexture(m_ctx, name); }

  // Every level of `chain` (texels of `texelBytes`), copied out after the frame is submitted and
  // finished.
  std::vector<Level> ReadChain(ID3D12Resource* chain, uint32_t texelBytes = 4)
  {
    return Dx12GlTest_ReadLevels(m_ctx, chain, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, texelBytes);
  }

  // The channel count of a level beyond `tolerance` of the 2 x 2 box filter (edges clamped) of the
  // level above, aw x ah; value(level, width, x, y, channel) reads a channel of either.
  template<typename Value>
  static int OffTheBoxFilter(const Level& above, uint32_t aw, uint32_t ah, const Level& level, double tolerance,
                             Value value)
  {
    const uint32_t w = std::max(aw / 2, 1u), h = std::max(ah / 2, 1u);
    int off = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t c = 0; c < 4; ++c)
        {
          const uint32_t x0 = std::min(2 * x, aw - 1), x1 = std::min(2 * x + 1, aw - 1);
          const uint32_t y0 = std::min(2 * y, ah - 1), y1 = std::min(2 * y + 1, ah - 1);
          const auto at = [&](uint32_t u, uint32_t v) { return value(above, aw, u, v, c); };
          const double box = (at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1)) / 4.0;
          off += std::abs(value(level, w, x, y, c) - box) > tolerance;
        }
    return off;
  }

  // The RGBA8 texel channels beyond 1/255 of the box filter of `above`; -1 for a level of another size.
  static int TexelsOffTheBoxFilter(const Level& above, uint32_t aw, uint32_t ah, const Level& level)
  {
    if (level.size() != size_t{std::max(aw / 2, 1u)} * std::max(ah / 2, 1u) * 4)
      return -1;
    return OffTheBoxFilter(above, aw, ah, level, 1.0, [](const Level& l, uint32_t w, uint32_t x, uint32_t y, uint32_t c) {
      return static_cast<double>(l[(size_t{y} * w + x) * 4 + c]);
    });
  }
};

TEST(LayerMipmapCounts, LevelsAndThreadGroupsPerSide)
{
  struct SLevels
  {
    uint32_t width, height, levels;
  };
  const SLevels levels[] = {{256, 128, 9}, {8, 8, 4}, {64, 64, 7}, {1, 1, 1}, {6, 6, 3}, {1, 300, 9}, {16384, 2, 15}};
  for (const SLevels& c : levels)
    EXPECT_EQ(Dx12Gl_FullMipCount(c.width, c.height), c.levels) << c.width << " x " << c.height;
  const uint32_t groups[][2] = {{6, 1}, {20, 3}, {1, 1}, {8, 1}, {9, 2}, {2048, 256}};
  for (const auto& g : groups)
    EXPECT_EQ(Dx12Gl_MipGroupCount(g[0]), g[1]) << g[0];
}

TEST_F(LayerMipmapTest, EveryLevelIsTheBoxFilterOfTheOneAboveAndASecondCallReusesTheChain)
{
  CreateContext();
  struct SCase
  {
    uint32_t width, height;
  };
  for (const SCase c : {SCase{256, 128}, SCase{20, 6}, SCase{1, 1}})
  {
    const uint32_t name = BoundTexture();
    Level texels(size_t{c.width} * c.height * 4);
    for (size_t i = 0; i < texels.size(); ++i)
      texels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, c.width, c.height, 0, kRgba, kUnsignedByte, texels.data());
    Dx12Gl_glGenerateMipmapEXT(kTex2D);
    SDx12GlTexture* tex = Texture(name);
    ASSERT_NE(tex, nullptr);
    const uint32_t levels = Dx12Gl_FullMipCount(c.width, c.height);
    EXPECT_EQ(tex->mipCount, levels);
    ASSERT_NE(tex->resource, nullptr);
    ID3D12Resource* const chain = tex->resource;
    for (int call = 0; call < 2; ++call)
    {
      const std::vector<Level> read = ReadChain(chain);
      ASSERT_EQ(read.size(), levels) << c.width << " x " << c.height;
      EXPECT_EQ(read[0], texels) << "level 0 of " << c.width << " x " << c.height;
      for (uint32_t i = 1; i < levels; ++i)
        EXPECT_EQ(TexelsOffTheBoxFilter(read[i - 1], std::max(c.width >> (i - 1), 1u),
                                        std::max(c.height >> (i - 1), 1u), read[i]),
                  0)
            << "level " << i << " of " << c.width << " x " << c.height << ", call " << call;
      // New level-0 texels, then the same call again: same resource, every level made again.
      std::reverse(texels.begin(), texels.end());
      Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, c.width, c.height, 0, kRgba, kUnsignedByte, texels.data());
      Dx12Gl_glGenerateMipmapEXT(kTex2D);
      EXPECT_EQ(tex->resource, chain);
      EXPECT_EQ(tex->mipCount, levels);
    }
  }
  EXPECT_NE(m_ctx->mipGenPipeline, nullptr);
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

// A half float's value (normal numbers, zero and subnormals; the test makes no others).
double HalfValue(uint16_t h)
{
  const int exponent = (h >> 10) & 31;
  const double mantissa = h & 1023;
  const double magnitude = exponent == 0 ? mantissa / 1024.0 * std::ldexp(1.0, -14)
                                         : (1.0 + mantissa / 1024.0) * std::ldexp(1.0, exponent - 15);
  return (h & 0x8000) ? -magnitude : magnitude;
}

TEST_F(LayerMipmapTest, HalfFloatChainsAreTheBoxFilterWithinHalfPrecision)
{
  // RGBA16F, 40 x 24: every level against the mean of the four texels above it, within what a
  // half float can hold of values up to 1 (the levels are stored as half floats).
  constexpr uint32_t kRgba16f = 0x881A;
  constexpr uint32_t kHalfFloat = 0x140B;
  CreateContext();
  const uint32_t name = BoundTexture();
  constexpr uint32_t kW = 40, kH = 24;
  std::vector<uint16_t> halves(size_t{kW} * kH * 4);
  for (size_t i = 0; i < halves.size(); ++i)
    halves[i] = static_cast<uint16_t>(0x2000 + ((i * 2654435761u) >> 7) % 0x1C01); // 2^-7 .. 1
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba16f, kW, kH, 0, kRgba, kHalfFloat, halves.data());
  Dx12Gl_glGenerateMipmapEXT(kTex2D);
  SDx12GlTexture* tex = Texture(name);
  ASSERT_NE(tex, nullptr);
  const uint32_t levels = Dx12Gl_FullMipCount(kW, kH);
  ASSERT_EQ(tex->mipCount, levels);
  ASSERT_NE(tex->resource, nullptr);
  const std::vector<Level> read = ReadChain(tex->resource, 8);
  ASSERT_EQ(read.size(), levels);
  auto texel = [](const Level& level, uint32_t w, uint32_t x, uint32_t y, uint32_t c)
  {
    uint16_t h = 0;
    std::memcpy(&h, &level[((size_t{y} * w + x) * 4 + c) * 2], 2);
    return HalfValue(h);
  };
  for (uint32_t i = 1; i < levels; ++i)
  {
    const uint32_t aw = std::max(kW >> (i - 1), 1u), ah = std::max(kH >> (i - 1), 1u);
    ASSERT_EQ(read[i].size(), size_t{std::max(aw / 2, 1u)} * std::max(ah / 2, 1u) * 8) << "level " << i;
    EXPECT_EQ(OffTheBoxFilter(read[i - 1], aw, ah, read[i], 1.0 / 1024.0, texel), 0) << "level " << i;
  }
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

TEST_F(LayerMipmapTest, LevelsWhoseConstantsNoLongerFitTheFramesRingAreNotDispatched)
{
  // Room for one 256-byte block left in this frame's constant ring: level 1 is made, levels 2 and
  // 3 get no dispatch, nothing is written or bound past the ring (the driver faulted on an address
  // at its end), and the next frame's call makes every level.
  CreateContext();
  const uint32_t name = BoundTexture();
  Level texels(8 * 8 * 4);
  for (size_t i = 0; i < texels.size(); ++i)
    texels[i] = static_cast<uint8_t>(40 + (i * 7) % 200);
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 8, 8, 0, kRgba, kUnsignedByte, texels.data());
  ASSERT_TRUE(Dx12Gl_BeginFrame());
  m_ctx->constantOffset = kDx12GlConstantRingBytes - 256;
  Dx12Gl_glGenerateMipmapEXT(kTex2D);
  EXPECT_EQ(m_ctx->constantOffset, kDx12GlConstantRingBytes);
  SDx12GlTexture* tex = Texture(name);
  ASSERT_NE(tex, nullptr);
  ASSERT_EQ(tex->mipCount, 4u);
  std::vector<Level> read = ReadChain(tex->resource);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0], texels);
  EXPECT_EQ(TexelsOffTheBoxFilter(read[0], 8, 8, read[1]), 0) << "level 1";
  Dx12Gl_glGenerateMipmapEXT(kTex2D);
  read = ReadChain(tex->resource);
  ASSERT_EQ(read.size(), 4u);
  for (uint32_t i = 1; i < 4; ++i)
    EXPECT_EQ(TexelsOffTheBoxFilter(read[i - 1], 8 >> (i - 1), 8 >> (i - 1), read[i]), 0) << "level " << i;
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

TEST_F(LayerMipmapTest, AShaderVisibleHeapRunningOutMidChainMovesToTheNextHeap)
{
  // Room for one level's two UAVs in this frame's half of the view heap (and one sampler): the
  // later levels' views go into a new heap, and every level is still the box filter.
  CreateContext();
  const uint32_t name = BoundTexture();
  Level texels(16 * 16 * 4);
  for (size_t i = 0; i < texels.size(); ++i)
    texels[i] = static_cast<uint8_t>((i * 2654435761u) >> 11);
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 16, 16, 0, kRgba, kUnsignedByte, texels.data());
  ASSERT_TRUE(Dx12Gl_BeginFrame());
  const uint32_t srvHeap = m_ctx->gpuSrvHeapIndex;
  m_ctx->gpuSrvCursor = kDx12GlSrvHeapSize / 2 - 2;
  m_ctx->gpuSamplerCursor = kDx12GlSamplerHeapSize / 2 - 1;
  Dx12Gl_glGenerateMipmapEXT(kTex2D);
  EXPECT_EQ(m_ctx->gpuSrvHeapIndex, srvHeap + 1);
  SDx12GlTexture* tex = Texture(name);
  ASSERT_NE(tex, nullptr);
  const std::vector<Level> read = ReadChain(tex->resource);
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[0], texels);
  for (uint32_t i = 1; i < 5; ++i)
    EXPECT_EQ(TexelsOffTheBoxFilter(read[i - 1], 16 >> (i - 1), 16 >> (i - 1), read[i]), 0) << "level " << i;
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

TEST_F(LayerMipmapTest, AChainTheCallerGaveIsMadeAgainWithGeneratedLevels)
{
  // Every level given: the resource holds the whole chain but cannot be written by the generator.
  CreateContext();
  const uint32_t name = BoundTexture();
  Level texels(8 * 8 * 4);
  for (size_t i = 0; i < texels.size(); ++i)
    texels[i] = static_cast<uint8_t>(i * 37);
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 8, 8, 0, kRgba, kUnsignedByte, texels.data());
  const Level grey(8 * 8 * 4, 77);
  for (int level = 1; level < 4; ++level)
    Dx12Gl_glTexImage2D(kTex2D, level, kRgba, 8 >> level, 8 >> level, 0, kRgba, kUnsignedByte, grey.data());
  SDx12GlTexture* tex = Texture(name);
  ASSERT_NE(tex, nullptr);
  ASSERT_TRUE(Dx12Gl_RealizeTexture(m_ctx, tex));
  ASSERT_EQ(tex->mipCount, 4u);
  ID3D12Resource* const given = tex->resource;
  Dx12Gl_glGenerateMipmapEXT(kTex2D);
  ASSERT_NE(tex->resource, nullptr);
  EXPECT_NE(tex->resource, given);
  EXPECT_NE(tex->resource->GetDesc().Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, 0);
  const std::vector<Level> read = ReadChain(tex->resource);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0], texels);
  for (uint32_t i = 1; i < 4; ++i)
    EXPECT_EQ(TexelsOffTheBoxFilter(read[i - 1], 8 >> (i - 1), 8 >> (i - 1), read[i]), 0) << "level " << i;
}

TEST_F(LayerMipmapTest, OtherTargetsNoTextureAndUnfilterableFormatsAreLeftAlone)
{
  gDx12GlError = 0;
  Dx12Gl_glGenerateMipmapEXT(kTex2D); // no context
  EXPECT_EQ(gDx12GlError, 0x0502u);
  CreateContext();
  Dx12Gl_glGenerateMipmapEXT(kTex2D); // no texture bound
  EXPECT_EQ(m_ctx->mipGenPipeline, nullptr);
  const uint8_t texels[16 * 16 * 4] = {};
  struct SCase
  {
    const char* what;
    uint32_t target, internalformat;
    bool compressed;
  };
  const SCase cases[] = {
      {"a cube-map target", 0x8513, kRgba, false},
      {"a block-compressed format", kTex2D, kDxt1, true},
      {"an integer format", kTex2D, 0x8D7C, false}, // GL_RGBA8UI
  };
  for (const SCase& c : cases)
  {
    const uint32_t name = BoundTexture();
    if (c.compressed)
      Dx12Gl_glCompressedTexImage2DARB(kTex2D, 0, c.internalformat, 16, 16, 0, 128, texels);
    else
      Dx12Gl_glTexImage2D(kTex2D, 0, c.internalformat, 16, 16, 0, kRgba, kUnsignedByte, texels);
    Dx12Gl_glGenerateMipmapEXT(c.target);
    SDx12GlTexture* tex = Texture(name);
    ASSERT_NE(tex, nullptr) << c.what;
    EXPECT_EQ(tex->mipCount, 1u) << c.what;
    EXPECT_EQ(tex->realizedMipCount, c.target == kTex2D ? 1u : 0u) << c.what; // realized, not remade
  }
  EXPECT_EQ(m_ctx->mipGenPipeline, nullptr);
}

TEST_F(LayerMipmapTest, ARenderedTexturesChainIsMadeAgainWhenADrawSamplesItAfterRendering)
{
  CreateContext();
  const uint32_t name = BoundTexture();
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 64, 32, 0, kRgba, kUnsignedByte, nullptr);
  uint32_t fb = 0;
  Dx12Gl_glGenFramebuffersEXT(1, &fb);
  Dx12Gl_glBindFramebufferEXT(kFramebuffer, fb);
  Dx12Gl_glFramebufferTexture2DEXT(kFramebuffer, kColour0, kTex2D, name, 0);
  const auto clearTo = [&](float r, float g, float b) {
    Dx12Gl_glBindFramebufferEXT(kFramebuffer, fb);
    Dx12Gl_glClearColor(r, g, b, 1);
    Dx12Gl_glClear(kGlColorBufferBit);
    Dx12Gl_glBindFramebufferEXT(kFramebuffer, 0);
  };
  clearTo(1, 0, 0);
  Dx12Gl_glGenerateMipmapEXT(kTex2D);
  SDx12GlTexture* tex = Texture(name);
  ASSERT_NE(tex, nullptr);
  ASSERT_NE(tex->mipResource, nullptr);
  EXPECT_TRUE(tex->hasMipResource);
  EXPECT_FALSE(tex->mipsStale);
  EXPECT_EQ(tex->mipCount, 7u);
  ID3D12Resource* const chain = tex->mipResource;
  std::vector<Level> read = ReadChain(chain);
  ASSERT_EQ(read.size(), 7u);
  EXPECT_EQ(read[6], (Level{255, 0, 0, 255}));

  // Rendered again: stale until a draw samples it, then made from the new level 0.
  Dx12Gl_glUseProgramObjectARB(kDefaultProgram);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Dx12Gl_glUniformMatrix4fvARB(Dx12Gl_glGetUniformLocationARB(kDefaultProgram, "mvp"), 1, 0, identity);
  const float white[4] = {1, 1, 1, 1};
  LoadLayerQuad(1.0f, white);
  Dx12Gl_glDisable(0x0B44);
  Dx12Gl_glEnable(kTex2D);
  clearTo(0, 0, 1);
  EXPECT_TRUE(tex->mipsStale);
  Dx12Gl_glDrawElements(0x0004, 6, 0x1403, nullptr);
  EXPECT_FALSE(tex->mipsStale);
  EXPECT_EQ(tex->mipResource, chain);
  read = ReadChain(chain);
  ASSERT_EQ(read.size(), 7u);
  EXPECT_EQ(read[0][0], 0);
  EXPECT_EQ(read[0][2], 255);
  EXPECT_EQ(read[6], (Level{0, 0, 255, 255}));
  EXPECT_TRUE(FakeHost_LogLines().empty());
}
} // namespace
