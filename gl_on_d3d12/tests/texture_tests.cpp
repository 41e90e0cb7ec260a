// Textures on real vkd3d + lavapipe: the entry points' record keeping, the sampler cache, and
// what a quad through the default program shows once its texture is realized and sampled.
#include "gl_on_d3d12/objects/dx12gl_buffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_draw.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_gpu.h"
#include "gl_on_d3d12/objects/dx12gl_uniform_entries.h"
#include "gl_on_d3d12/tests/layer_fixture.h"
#include "gl_on_d3d12/tests/layer_quad.h"
#include "gl_on_d3d12/tests/test_containers.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t kTex2D = 0x0DE1;
constexpr uint32_t kTexture0 = 0x84C0;
constexpr uint32_t kRgba = 0x1908;
constexpr uint32_t kRed = 0x1903;
constexpr uint32_t kUnsignedByte = 0x1401;
constexpr uint32_t kUnsignedShort = 0x1403;
constexpr uint32_t kFloat = 0x1406;
constexpr uint32_t kHalfFloat = 0x140B;
constexpr uint32_t kMinFilter = 0x2801;
constexpr uint32_t kMagFilter = 0x2800;
constexpr uint32_t kWrapS = 0x2802;
constexpr uint32_t kWrapT = 0x2803;
constexpr uint32_t kDxt1 = 0x83F1;
constexpr uint32_t kDxt5 = 0x83F3;
constexpr uint32_t kDefaultProgram = 4; // the names creation gives it

class LayerTextureTest : public LayerTest
{
protected:
  SDx12GlTexture* Texture(uint32_t name) { return Dx12Gl_FindTexture(m_ctx, name); }

  uint32_t BoundTexture()
  {
    uint32_t name = 0;
    Dx12Gl_glGenTextures(1, &name);
    Dx12Gl_glBindTexture(kTex2D, name);
    return name;
  }

  void SetMvp(uint32_t program, float scale)
  {
    Dx12Gl_glUseProgramObjectARB(program);
    const float m[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Dx12Gl_glUniformMatrix4fvARB(Dx12Gl_glGetUniformLocationARB(program, "mvp"), 1, 0, m);
  }

  // Creates the context and readies a white quad through the default program with mvp = 1.
  void ReadyQuad(const float rgba[4] = nullptr)
  {
    CreateContext();
    static constexpr float kWhite[4] = {1, 1, 1, 1};
    SetMvp(kDefaultProgram, 1.0f);
    LoadLayerQuad(1.0f, rgba ? rgba : kWhite);
    Dx12Gl_glDisable(0x0B44); // no culling: the winding plays no part here
  }

  void Draw()
  {
    Dx12Gl_glClearColor(0, 0, 0, 1);
    Dx12Gl_glClear(kGlColorBufferBit);
    Dx12Gl_glDrawElements(0x0004, 6, kUnsignedShort, nullptr);
  }

  // The presented pixel at (x, y) from the top left.
  std::vector<int> Pixel(const SFrame& f, int x, int y)
  {
    const size_t at = (static_cast<size_t>(y) * f.width + x) * 4;
    if (f.rgba.size() < at + 4)
      return {};
    return {f.rgba[at], f.rgba[at + 1], f.rgba[at + 2], f.rgba[at + 3]};
  }

  std::vector<int> Centre(const SFrame& f) { return Pixel(f, f.width / 2, f.height / 2); }
};

TEST_F(LayerTextureTest, SpecifyingKeepsACpuCopyInTheSizedFormatAndMakesNothingOnTheGpu)
{
  CreateContext();
  const uint32_t name = BoundTexture();
  struct SCase
  {
    uint32_t internalformat, type;
    int width, height;
    uint32_t dxgi;
    size_t bytes;
  };
  const SCase cases[] = {
      {kRgba, kUnsignedByte, 2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 16},
      {kRgba, 0x1400, 2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 16},     // GL_BYTE
      {kRgba, 0x1408, 2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 16},     // GL_3_BYTES
      {kRgba, kHalfFloat, 2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 16}, // outside the GL types
      {kRgba, kFloat, 2, 2, DXGI_FORMAT_R32G32B32A32_FLOAT, 64},
      {kRgba, kUnsignedShort, 2, 2, DXGI_FORMAT_R16G16B16A16_UINT, 32},
      {kRgba, 0x1405, 2, 2, DXGI_FORMAT_R32G32B32A32_UINT, 64}, // GL_UNSIGNED_INT
      {kRed, kUnsignedByte, 3, 2, DXGI_FORMAT_R8_UNORM, 6},
      {kRed, kUnsignedShort, 2, 2, DXGI_FORMAT_R16_UINT, 8},
      {kRed, 0x1404, 2, 2, DXGI_FORMAT_R32_UINT, 16}, // GL_INT
      {kRed, kFloat, 2, 2, DXGI_FORMAT_R32_FLOAT, 16},
      {kRed, kHalfFloat, 2, 2, DXGI_FORMAT_R16_FLOAT, 8},
      {0x8051, kUnsignedByte, 2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 12}, // GL_RGB8: three bytes a texel
      {0x881A, kHalfFloat, 2, 2, DXGI_FORMAT_R16G16B16A16_FLOAT, 32},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << std::hex << c.internalformat << " type " << c.type);
    Dx12Gl_glTexImage2D(kTex2D, 0, static_cast<int>(c.internalformat), c.width, c.height, 0, kRgba, c.type, nullptr);
    SDx12GlTexture* tex = Texture(name);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->dxgiFormat, c.dxgi);
    EXPECT_EQ(tex->levelData[0].size(), c.bytes);
    EXPECT_EQ(tex->resource, nullptr);
    EXPECT_TRUE(tex->needsUpload);
  }
  // Pixels are copied as they come; null fills with zeros and the same size keeps the buffer.
  const uint8_t texels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 2, 2, 0, kRgba, kUnsignedByte, texels);
  SDx12GlTexture* tex = Texture(name);
  EXPECT_TRUE(std::equal(texels, texels + 16, tex->levelData[0].begin()));
  const uint8_t* kept = tex->levelData[0].data();
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 2, 2, 0, kRgba, kUnsignedByte, nullptr);
  EXPECT_EQ(tex->levelData[0].data(), kept);
  EXPECT_TRUE(std::all_of(tex->levelData[0].begin(), tex->levelData[0].end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(LayerTextureTest, RefusedSpecificationsChangeNothing)
{
  CreateContext();
  const uint32_t name = BoundTexture();
  const uint8_t data[4096] = {};
  Dx12Gl_glTexImage2D(kTex2D, 0, 0x1907, 2, 2, 0, 0x1907, kUnsignedByte, data); // GL_RGB: not in the map
  Dx12Gl_glTexImage2D(kTex2D, 0, 0x80E1, 2, 2, 0, 0x80E1, kUnsignedByte, data); // GL_BGRA
  Dx12Gl_glTexImage2D(kTex2D, 0, kRed, 2, 2, 0, kRed, 0x1408, data);            // GL_RED, GL_3_BYTES
  Dx12Gl_glTexImage2D(kTex2D, 16, kRgba, 2, 2, 0, kRgba, kUnsignedByte, data);  // level 16
  Dx12Gl_glTexImage2D(kTex2D, -1, kRgba, 2, 2, 0, kRgba, kUnsignedByte, data);
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 16385, 1, 0, kRgba, kUnsignedByte, nullptr);    // wider than 16384
  Dx12Gl_glTexImage2D(kTex2D, 3, kRgba, 4096, 1, 0, kRgba, kUnsignedByte, nullptr);     // 4096 << 3 is too
  Dx12Gl_glTexImage2D(kTex2D, 15, kRgba, 1 << 20, 1, 0, kRgba, kUnsignedByte, nullptr); // would wrap in 32 bits
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, -4, 4, 0, kRgba, kUnsignedByte, nullptr);
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 0, 4, 0, kRgba, kUnsignedByte, nullptr);
  // 64 x 64 DXT1 is 2048 bytes: a smaller imageSize is refused rather than read past.
  Dx12Gl_glCompressedTexImage2DARB(kTex2D, 0, kDxt1, 64, 64, 0, 2047, data);
  Dx12Gl_glCompressedTexImage2DARB(kTex2D, 0, kDxt1, 64, 64, 0, -1, data);
  SDx12GlTexture* tex = Texture(name);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->mipCount, 0u);
  EXPECT_EQ(tex->width, 0u);
  EXPECT_FALSE(tex->needsUpload);
  // A unit past the sixteen: binding and specifying there do nothing, the units stay as they were.
  Dx12Gl_glActiveTextureARB(kTexture0 + 40);
  Dx12Gl_glBindTexture(kTex2D, 99);
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 2, 2, 0, kRgba, kUnsignedByte, data);
  Dx12Gl_glTexParameteri(kTex2D, kMinFilter, 0x2600);
  EXPECT_EQ(tex->mipCount, 0u);
  EXPECT_EQ(tex->minFilter, kGlLinear);
  for (uint32_t unit = 0; unit < kDx12GlTextureUnits; ++unit)
    EXPECT_EQ(m_ctx->textureUnits[unit], unit == 0 ? name : 0u);
}

TEST_F(LayerTextureTest, LevelsCompressedSizesAndUnits)
{
  CreateContext();
  const uint32_t name = BoundTexture();
  // Level 3 first on an unspecified texture sets the level-0 size from it.
  Dx12Gl_glTexImage2D(kTex2D, 3, kRgba, 8, 4, 0, kRgba, kUnsignedByte, nullptr);
  SDx12GlTexture* tex = Texture(name);
  EXPECT_EQ(tex->width, 64u);
  EXPECT_EQ(tex->height, 32u);
  EXPECT_EQ(tex->mipCount, 4u);
  EXPECT_EQ(tex->levelData[3].size(), 128u);
  // Compressed: a 6 x 6 DXT5 level holds 2 x 2 blocks; 64 x 64 DXT1 takes 2048 bytes whatever
  // larger imageSize is given.
  const uint32_t dxt = BoundTexture();
  const uint8_t data[4096] = {};
  Dx12Gl_glCompressedTexImage2DARB(kTex2D, 0, kDxt5, 6, 6, 0, 64, data);
  EXPECT_EQ(Texture(dxt)->levelData[0].size(), 64u);
  EXPECT_EQ(Texture(dxt)->rowUnits, 2u);
  EXPECT_EQ(Texture(dxt)->dxgiFormat, DXGI_FORMAT_BC3_UNORM);
  Dx12Gl_glCompressedTexImage2DARB(kTex2D, 0, kDxt1, 64, 64, 0, 4096, data);
  EXPECT_EQ(Texture(dxt)->levelData[0].size(), 2048u);
  // Units: glActiveTextureARB(GL_TEXTURE3) binds on unit 3; the client unit changes no binding.
  Dx12Gl_glActiveTextureARB(kTexture0 + 3);
  Dx12Gl_glBindTexture(kTex2D, name);
  Dx12Gl_glClientActiveTextureARB(kTexture0 + 5);
  EXPECT_EQ(m_ctx->textureUnits[3], name);
  EXPECT_EQ(m_ctx->textureUnits[5], 0u);
  EXPECT_EQ(m_ctx->clientActiveTextureUnit, 5u);
  EXPECT_EQ(m_ctx->activeTextureUnit, 3u);
  // Parameters go to the texture of the active unit.
  Dx12Gl_glTexParameteri(kTex2D, kWrapS, 0x812F);
  Dx12Gl_glTexParameteri(kTex2D, 0x1234, 0x2600); // another pname: nothing
  Dx12Gl_glTexParameterf(kTex2D, 0x84FE, 8.0f);   // any pname sets the LOD bias
  EXPECT_EQ(tex->wrapS, 0x812Fu);
  EXPECT_EQ(tex->minFilter, kGlLinear);
  EXPECT_EQ(tex->lodBias, 8.0f);
}

TEST_F(LayerTextureTest, SamplerDescriptionsAndTheCache)
{
  struct SCase
  {
    uint32_t minFilter, magFilter, wrapS, wrapT;
    float bias;
    D3D12_FILTER filter;
    D3D12_TEXTURE_ADDRESS_MODE u, v;
  };
  const SCase cases[] = {
      {0x2703, kGlLinear, kGlRepeat, kGlRepeat, 0, D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_WRAP,
       D3D12_TEXTURE_ADDRESS_MODE_WRAP},
      {kGlNearest, kGlNearest, 0x812F, 0x2900, 0, D3D12_FILTER_MIN_MAG_POINT_MIP_LINEAR,
       D3D12_TEXTURE_ADDRESS_MODE_CLAMP, D3D12_TEXTURE_ADDRESS_MODE_CLAMP},
      {0x2700, kGlLinear, 0x8370, 0x812D, -0.5f, D3D12_FILTER_MIN_POINT_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_WRAP,
       D3D12_TEXTURE_ADDRESS_MODE_BORDER}, // mirrored repeat wraps
      {0x2701, kGlNearest, kGlRepeat, kGlRepeat, 8, D3D12_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
       D3D12_TEXTURE_ADDRESS_MODE_WRAP, D3D12_TEXTURE_ADDRESS_MODE_WRAP},
      {0x1234, kGlNearest, kGlRepeat, kGlRepeat, 0, D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_TEXTURE_ADDRESS_MODE_WRAP,
       D3D12_TEXTURE_ADDRESS_MODE_WRAP},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << std::hex << c.minFilter << "/" << c.magFilter);
    SDx12GlTexture tex;
    tex.minFilter = c.minFilter;
    tex.magFilter = c.magFilter;
    tex.wrapS = c.wrapS;
    tex.wrapT = c.wrapT;
    tex.lodBias = c.bias;
    const D3D12_SAMPLER_DESC d = Dx12Gl_SamplerDescOf(Dx12Gl_SamplerKeyOf(tex));
    EXPECT_EQ(d.Filter, c.filter);
    EXPECT_EQ(d.AddressU, c.u);
    EXPECT_EQ(d.AddressV, c.v);
    EXPECT_EQ(d.AddressW, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
    EXPECT_EQ(d.MipLODBias, c.bias);
    EXPECT_EQ(d.MaxAnisotropy, 1u);
    EXPECT_EQ(d.ComparisonFunc, D3D12_COMPARISON_FUNC_NEVER);
    EXPECT_EQ(d.MaxLOD, D3D12_FLOAT32_MAX);
  }
  CreateContext();
  SDx12GlTexture a, b;
  a.minFilter = 0x2703;
  SDx12GlSampler* first = Dx12Gl_GetSampler(m_ctx, a);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Dx12Gl_GetSampler(m_ctx, b), first); // GL_LINEAR_MIPMAP_LINEAR folds into GL_LINEAR
  b.lodBias = 0.0f / 0.0f;                       // a NaN bias counts as none
  EXPECT_EQ(Dx12Gl_GetSampler(m_ctx, b), first);
  // 512 slots: the white texture's sampler holds one, so 510 more keys fit after `first`.
  for (int k = 1; k <= 510; ++k)
  {
    b.lodBias = static_cast<float>(k);
    ASSERT_NE(Dx12Gl_GetSampler(m_ctx, b), nullptr) << k;
  }
  b.lodBias = 1000.0f;
  EXPECT_EQ(Dx12Gl_GetSampler(m_ctx, b), nullptr);
  b.lodBias = 7.0f;
  EXPECT_NE(Dx12Gl_GetSampler(m_ctx, b), nullptr); // a cached key is still found
  EXPECT_EQ(m_ctx->samplers.size(), 512u);
}

TEST_F(LayerTextureTest, TheWhiteTextureStandsInForAnEmptyOrDisabledUnit)
{
  const float colour[4] = {0.25f, 0.5f, 1.0f, 1.0f};
  ReadyQuad(colour);
  auto* white = static_cast<SDx12GlTexture*>(m_ctx->whiteTexture);
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(white->width, 4u);
  EXPECT_EQ(white->dxgiFormat, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(white->minFilter, kGlNearest);
  EXPECT_FALSE(white->needsUpload);
  EXPECT_NE(white->resource, nullptr);
  const std::vector<int> shown = {64, 128, 255, 255};
  Draw(); // no texture at all
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), shown);
  // A black texture bound to unit 0 without glEnable(GL_TEXTURE_2D): still white.
  BoundTexture();
  const uint8_t black[4] = {0, 0, 0, 255};
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 1, 1, 0, kRgba, kUnsignedByte, black);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), shown);
  static constexpr uint8_t kAll[4] = {64, 128, 255, 255};
  EXPECT_TRUE(AllPixelsAre(LastFrame(), kAll));
  // Enabled: the texture is sampled.
  Dx12Gl_glEnable(kTex2D);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

// One texel colour per format, sampled with nearest filtering over the whole quad.
TEST_F(LayerTextureTest, EachFormatUploadsAndSamplesItsTexels)
{
  ReadyQuad();
  Dx12Gl_glEnable(kTex2D);
  // Half floats 0.5 (0x3800), 0.25 (0x3400), 1 (0x3C00), 0.
  const uint16_t halves[4] = {0x3800, 0x3400, 0x3C00, 0x0000};
  const float floats[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // One 4 x 4 block each (the device takes block-compressed textures in whole blocks only).
  // BC1: colour0 red (0xF800) above colour1 blue, every index 0: all red. BC3: alpha 0x80 for
  // every texel (alpha0 0x80, indices 0), then the same colour block.
  const uint8_t bc1[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
  const uint8_t bc3[16] = {0x80, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
  const uint8_t rgba8[4] = {10, 20, 30, 40};
  const uint8_t r8[1] = {200};
  const uint8_t rgb8[3] = {50, 100, 150};
  struct SCase
  {
    const char* what;
    uint32_t internalformat, type;
    bool compressed;
    const void* data;
    int size;
    std::vector<int> shown;
  };
  const SCase cases[] = {
      {"RGBA8", kRgba, kUnsignedByte, false, rgba8, 0, {10, 20, 30, 40}},
      {"R8", kRed, kUnsignedByte, false, r8, 0, {200, 0, 0, 255}},
      {"RGB8 widened", 0x8051, kUnsignedByte, false, rgb8, 0, {50, 100, 150, 255}},
      {"RGBA16F", 0x881A, kHalfFloat, false, halves, 0, {128, 64, 255, 0}},
      {"RGBA32F", kRgba, kFloat, false, floats, 0, {64, 128, 191, 255}},
      {"BC1", kDxt1, 0, true, bc1, 8, {255, 0, 0, 255}},
      {"BC3", kDxt5, 0, true, bc3, 16, {255, 0, 0, 128}},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    BoundTexture();
    Dx12Gl_glTexParameteri(kTex2D, kMinFilter, kGlNearest);
    Dx12Gl_glTexParameteri(kTex2D, kMagFilter, kGlNearest);
    if (c.compressed)
      Dx12Gl_glCompressedTexImage2DARB(kTex2D, 0, c.internalformat, 4, 4, 0, c.size, c.data);
    else
      Dx12Gl_glTexImage2D(kTex2D, 0, static_cast<int>(c.internalformat), 1, 1, 0, kRgba, c.type, c.data);
    Draw();
    ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
    const std::vector<int> got = Centre(LastFrame());
    ASSERT_EQ(got.size(), 4u);
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(got[ch], c.shown[ch], 1) << "channel " << ch;
  }
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

TEST_F(LayerTextureTest, FilteringWrappingAndTheLodBiasOnAMipChain)
{
  ReadyQuad();
  Dx12Gl_glEnable(kTex2D);
  // 2 x 2: bottom row (first in memory) red, green; top row blue, white.
  const uint8_t quad[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  BoundTexture();
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 2, 2, 0, kRgba, kUnsignedByte, quad);
  Dx12Gl_glTexParameteri(kTex2D, kMinFilter, kGlNearest);
  Dx12Gl_glTexParameteri(kTex2D, kMagFilter, kGlNearest);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  SFrame f = LastFrame();
  EXPECT_EQ(Pixel(f, 10, f.height - 10), (std::vector<int>{255, 0, 0, 255})); // bottom left
  EXPECT_EQ(Pixel(f, f.width - 10, f.height - 10), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(Pixel(f, 10, 10), (std::vector<int>{0, 0, 255, 255})); // top left
  EXPECT_EQ(Pixel(f, f.width - 10, 10), (std::vector<int>{255, 255, 255, 255}));
  // Linear magnification blends at the centre: the mean of the four texels.
  Dx12Gl_glTexParameteri(kTex2D, kMagFilter, kGlLinear);
  Dx12Gl_glTexParameteri(kTex2D, kWrapS, 0x812F);
  Dx12Gl_glTexParameteri(kTex2D, kWrapT, 0x812F);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  f = LastFrame();
  const std::vector<int> centre = Centre(f);
  ASSERT_EQ(centre.size(), 4u);
  EXPECT_NEAR(centre[0], 128, 3);
  EXPECT_NEAR(centre[1], 128, 3);
  EXPECT_NEAR(centre[2], 128, 3);
  // Clamped to the edge, the corner keeps its texel; repeated, it blends with the far side.
  EXPECT_EQ(Pixel(f, 0, f.height - 1), (std::vector<int>{255, 0, 0, 255}));
  Dx12Gl_glTexParameteri(kTex2D, kWrapS, kGlRepeat);
  Dx12Gl_glTexParameteri(kTex2D, kWrapT, kGlRepeat);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  f = LastFrame();
  EXPECT_NE(Pixel(f, 0, f.height - 1), (std::vector<int>{255, 0, 0, 255}));
  // A chain of two levels, red then green, magnified: level 0 shows; a bias of 8 reaches level 1.
  BoundTexture();
  std::vector<uint8_t> red(4 * 4 * 4), green(2 * 2 * 4);
  for (size_t t = 0; t < red.size(); t += 4)
    red[t] = red[t + 3] = 255;
  for (size_t t = 0; t < green.size(); t += 4)
    green[t + 1] = green[t + 3] = 255;
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 4, 4, 0, kRgba, kUnsignedByte, red.data());
  Dx12Gl_glTexImage2D(kTex2D, 1, kRgba, 2, 2, 0, kRgba, kUnsignedByte, green.data());
  Dx12Gl_glTexParameteri(kTex2D, kMinFilter, 0x2703);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), (std::vector<int>{255, 0, 0, 255}));
  Dx12Gl_glTexParameterf(kTex2D, 0x8501, 8.0f); // GL_TEXTURE_LOD_BIAS
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

TEST_F(LayerTextureTest, RespecifyingReusesOrRemakesTheResourceAndTheDrawShowsTheNewTexels)
{
  ReadyQuad();
  Dx12Gl_glEnable(kTex2D);
  const uint32_t name = BoundTexture();
  const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
  const uint8_t green4[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 1, 1, 0, kRgba, kUnsignedByte, red);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), (std::vector<int>{255, 0, 0, 255}));
  SDx12GlTexture* tex = Texture(name);
  ID3D12Resource* first = tex->resource;
  const uint32_t slot = tex->srvSlot;
  // The same size and format: the resource and the slot stay.
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 1, 1, 0, kRgba, kUnsignedByte, blue);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(tex->resource, first);
  // A new size: a new resource in the same slot, and the draw shows it, not the old view.
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 2, 2, 0, kRgba, kUnsignedByte, green4);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_NE(tex->resource, first);
  EXPECT_EQ(tex->srvSlot, slot);
  // A level added after realization makes the chain longer.
  ID3D12Resource* second = tex->resource;
  Dx12Gl_glTexImage2D(kTex2D, 1, kRgba, 1, 1, 0, kRgba, kUnsignedByte, red);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_NE(tex->resource, second);
  EXPECT_EQ(tex->resource->GetDesc().MipLevels, 2u);
  // A level given at a size the chain does not have is skipped, not read past its end.
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 8, 8, 0, kRgba, kUnsignedByte, nullptr);
  Dx12Gl_glTexImage2D(kTex2D, 1, kRgba, 1, 1, 0, kRgba, kUnsignedByte, red); // level 1 of 8 x 8 is 4 x 4
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), (std::vector<int>{0, 0, 0, 0})); // level 0's zeros
  // A depth format no framebuffer renders into is never sampled: white stands in.
  Dx12Gl_glTexImage2D(kTex2D, 0, 0x88F0, 1, 1, 0, 0x84F9, 0x84FA, nullptr); // GL_DEPTH24_STENCIL8
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), (std::vector<int>{255, 255, 255, 255}));
}

TEST_F(LayerTextureTest, UnitsComeFromTheSamplerUniformAndTheirOwnEnable)
{
  ReadyQuad();
  const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
  BoundTexture();
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 1, 1, 0, kRgba, kUnsignedByte, red);
  Dx12Gl_glEnable(kTex2D);
  Dx12Gl_glActiveTextureARB(kTexture0 + 1);
  BoundTexture();
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 1, 1, 0, kRgba, kUnsignedByte, blue);
  const int location = Dx12Gl_glGetUniformLocationARB(kDefaultProgram, "defaultTexture");
  Dx12Gl_glUniform1iARB(location, 1);
  Draw(); // unit 1 is chosen but not enabled
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), (std::vector<int>{255, 255, 255, 255}));
  Dx12Gl_glEnable(kTex2D);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), (std::vector<int>{0, 0, 255, 255}));
  Dx12Gl_glUniform1iARB(location, 0);
  Draw();
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_EQ(Centre(LastFrame()), (std::vector<int>{255, 0, 0, 255}));
}

TEST_F(LayerTextureTest, DeletingTheProgramAndTheTextureMidFrameDrawsDefaultAndWhite)
{
  const float green[4] = {0, 1, 0, 1};
  ReadyQuad(green);
  // A program of the carried pair whose mvp halves the quad.
  const uint32_t program = LinkContainers(CarriedContainer(3), CarriedContainer(4));
  SetMvp(program, 0.5f);
  Dx12Gl_glEnable(kTex2D);
  uint32_t name = BoundTexture();
  const uint8_t red[4] = {255, 0, 0, 255};
  Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 1, 1, 0, kRgba, kUnsignedByte, red);
  Draw(); // red x green: a black square in the middle
  const size_t freeSlots = m_ctx->freeSrvSlots.size();
  Dx12Gl_glDeleteObjectARB(program);
  Dx12Gl_glDeleteTextures(1, &name);
  Dx12Gl_glDrawElements(0x0004, 6, kUnsignedShort, nullptr);
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  // The default program covers the whole target, in white x green.
  static constexpr uint8_t kGreen[4] = {0, 255, 0, 255};
  EXPECT_TRUE(AllPixelsAre(LastFrame(), kGreen));
  // The texture's slot comes back with its record at the fourth submission after the deletion.
  for (int submitted = 1; submitted < 4; ++submitted)
  {
    Draw(); // a frame begin releases what is due
    EXPECT_EQ(m_ctx->freeSrvSlots.size(), freeSlots) << submitted;
    ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  }
  Draw();
  EXPECT_EQ(m_ctx->freeSrvSlots.size(), freeSlots + 1);
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_TRUE(AllPixelsAre(LastFrame(), kGreen));
}
// The probe pixel stage's only pair is secTexture at t2 with its sampler at s2: the tables have
// three entries, 0 and 1 repeating the t2 texture, which comes from unit 2 (its register) unless
// the sampler uniform names another unit.
TEST_F(LayerTextureTest, ATextureOnlyAtT2FillsTheTablesUpToIt)
{
  CreateContext();
  const uint32_t program = LinkContainers(TestContainer("probe_ps.bin"), TestContainer("probe_vs.bin"));
  Dx12Gl_glUseProgramObjectARB(program);
  uint32_t onUnit[3] = {};
  const uint8_t texel[4] = {1, 2, 3, 4};
  for (uint32_t unit = 0; unit < 3; ++unit)
  {
    Dx12Gl_glActiveTextureARB(kTexture0 + unit);
    Dx12Gl_glEnable(kTex2D);
    onUnit[unit] = BoundTexture();
    Dx12Gl_glTexParameteri(kTex2D, kMinFilter, unit == 2 ? kGlNearest : kGlLinear);
    Dx12Gl_glTexImage2D(kTex2D, 0, kRgba, 1, 1, 0, kRgba, kUnsignedByte, texel);
  }
  auto expectTables = [&](uint32_t unit) {
    Dx12Gl_glDrawElements(0x0004, 6, kUnsignedShort, nullptr); // no buffers: the flush alone
    const SDx12GlTexture* tex = Texture(onUnit[unit]);
    ASSERT_EQ(m_ctx->lastSrvCount, 3u);
    ASSERT_EQ(m_ctx->lastSamplerCount, 3u);
    const uint32_t sampler = Dx12Gl_GetSampler(m_ctx, *tex)->samplerSlot;
    for (int i = 0; i < 3; ++i)
    {
      EXPECT_EQ(m_ctx->lastSrvTable[i], tex->srvSlot) << unit << " entry " << i;
      EXPECT_EQ(m_ctx->lastSamplerTable[i], sampler) << unit << " entry " << i;
    }
  };
  expectTables(2);
  Dx12Gl_glUniform1iARB(Dx12Gl_glGetUniformLocationARB(program, "secTexture"), 1);
  expectTables(1);
}
} // namespace
