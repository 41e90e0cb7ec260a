// Framebuffer objects on real vkd3d + lavapipe: what attaching takes, the views and resources it
// makes, the targets a bound framebuffer gives the pipeline and the clear, and the sample counts
// a renderbuffer gets. (Drawing into a framebuffer and sampling the result is a cross scene.)
#include "gl_on_d3d12/objects/dx12gl_draw.h"
#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_multisample.h"
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"
#include "gl_on_d3d12/objects/dx12gl_texture_entries.h"
#include "gl_on_d3d12/tests/layer_fixture.h"
#include "gl_on_d3d12/tests/layer_quad.h"

namespace
{
constexpr uint32_t kTex2D = 0x0DE1;
constexpr uint32_t kColour0 = 0x8CE0;
constexpr uint32_t kDepth = 0x8D00;
constexpr uint32_t kDepth24Stencil8 = 0x88F0;

class LayerFramebufferTest : public LayerTest
{
protected:
  uint32_t Texture(int w, int h, uint32_t format = 0x8058)
  {
    uint32_t name = 0;
    Dx12Gl_glGenTextures(1, &name);
    Dx12Gl_glBindTexture(kTex2D, name);
    Dx12Gl_glTexImage2D(kTex2D, 0, static_cast<int>(format), w, h, 0, 0x1908, 0x1401, nullptr);
    return name;
  }

  uint32_t BoundFramebuffer()
  {
    uint32_t fb = 0;
    Dx12Gl_glGenFramebuffersEXT(1, &fb);
    Dx12Gl_glBindFramebufferEXT(0x8D40, fb);
    return fb;
  }
};

TEST_F(LayerFramebufferTest, AttachingTakesTheActiveUnitsTextureAndMakesItARenderTarget)
{
  CreateContext();
  const uint32_t tex = Texture(16, 8);
  const uint32_t fb = BoundFramebuffer();
  const size_t freeRtvs = m_ctx->freeRtvSlots.size();
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kColour0, kTex2D, 999, 0); // the name argument is not read
  SDx12GlFramebuffer* record = Dx12Gl_FindFramebuffer(m_ctx, fb);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->colorTexture, tex);
  EXPECT_EQ(record->realizedColor, tex);
  EXPECT_EQ(m_ctx->freeRtvSlots.size(), freeRtvs - 1);
  SDx12GlTexture* t = Dx12Gl_FindTexture(m_ctx, tex);
  ASSERT_NE(t->resource, nullptr);
  EXPECT_TRUE(t->gpuWritten);
  EXPECT_TRUE(t->inRenderTargetState);
  EXPECT_TRUE(t->levelData[0].empty()); // the CPU copy is gone
  EXPECT_EQ(t->resource->GetDesc().Flags, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  // Attaching the same texture again keeps its resource.
  ID3D12Resource* made = t->resource;
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kColour0, kTex2D, tex, 0);
  EXPECT_EQ(t->resource, made);
  EXPECT_EQ(Dx12Gl_glCheckFramebufferStatusEXT(0x8D40), 0x8CD5u);
  // Refused, with GL_INVALID_OPERATION and nothing changed: another textarget, no texture on the
  // active unit, no framebuffer bound, a level past the sixteen.
  const uint32_t other = Texture(4, 4);
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kColour0, 0x8513, other, 0);
  EXPECT_EQ(gDx12GlError, 0x0502u);
  gDx12GlError = 0;
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kColour0, kTex2D, other, 16);
  EXPECT_EQ(gDx12GlError, 0x0502u);
  gDx12GlError = 0;
  Dx12Gl_glBindTexture(kTex2D, 0);
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kColour0, kTex2D, other, 0);
  EXPECT_EQ(gDx12GlError, 0x0502u);
  gDx12GlError = 0;
  Dx12Gl_glBindTexture(kTex2D, other);
  Dx12Gl_glBindFramebufferEXT(0x8D40, 0);
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kColour0, kTex2D, other, 0);
  EXPECT_EQ(gDx12GlError, 0x0502u);
  gDx12GlError = 0;
  EXPECT_EQ(record->colorTexture, tex);
  // Deleting the framebuffer gives its view slot back with the record, four submissions later.
  Dx12Gl_glDeleteBuffersARB(1, &fb);
  for (int frame = 0; frame < 5; ++frame)
  {
    Dx12Gl_glClear(kGlColorBufferBit);
    ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  }
  Dx12Gl_glClear(kGlColorBufferBit);
  EXPECT_EQ(m_ctx->freeRtvSlots.size(), freeRtvs);
}

TEST_F(LayerFramebufferTest, TheBoundFramebufferGivesThePipelineItsTargets)
{
  CreateContext();
  Dx12Gl_glUseProgramObjectARB(4);
  const float white[4] = {1, 1, 1, 1};
  LoadLayerQuad(1.0f, white);
  // Depth only: no render target, the depth format of the attachment, and a clear of colour
  // records nothing.
  Texture(32, 32, kDepth24Stencil8);
  BoundFramebuffer();
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kDepth, kTex2D, 0, 0);
  Dx12Gl_glClear(kGlColorBufferBit | 0x100);
  Dx12Gl_glDrawElements(0x0004, 6, 0x1403, nullptr);
  EXPECT_EQ(m_ctx->pipelineDesc.NumRenderTargets, 0u);
  EXPECT_EQ(m_ctx->pipelineDesc.RTVFormats[0], DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(m_ctx->pipelineDesc.DSVFormat, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
  // Colour only: the texture's format and no depth format.
  Texture(32, 32, 0x881A); // GL_RGBA16F
  BoundFramebuffer();
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kColour0, kTex2D, 0, 0);
  Dx12Gl_glDrawElements(0x0004, 6, 0x1403, nullptr);
  EXPECT_EQ(m_ctx->pipelineDesc.NumRenderTargets, 1u);
  EXPECT_EQ(m_ctx->pipelineDesc.RTVFormats[0], DXGI_FORMAT_R16G16B16A16_FLOAT);
  EXPECT_EQ(m_ctx->pipelineDesc.DSVFormat, DXGI_FORMAT_UNKNOWN);
  // The back buffer again (its pipeline is cached from the frame's start).
  Dx12Gl_glBindFramebufferEXT(0x8D40, 0);
  Dx12Gl_glDrawElements(0x0004, 6, 0x1403, nullptr);
  const SDx12GlTargets back = Dx12Gl_BoundTargets(m_ctx);
  EXPECT_EQ(back.rtvFormat, m_ctx->backBufferFormat);
  EXPECT_EQ(back.dsvFormat, m_ctx->depthFormat);
  EXPECT_EQ(back.width, 320u);
  EXPECT_EQ(m_ctx->appliedFramebuffer, 0u);
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

TEST_F(LayerFramebufferTest, RenderbuffersGetTheLargestSupportedSampleCountAtOrBelowTheRequest)
{
  CreateContext();
  ASSERT_EQ(gDx12GlMaxSampleCount, 4u); // lavapipe: 1 and 4
  uint32_t rb = 0;
  Dx12Gl_glGenTextures(1, &rb);
  Dx12Gl_glBindRenderbufferEXT(0x8D41, rb);
  const struct
  {
    int requested;
    uint32_t got;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 4}, {8, 4}, {-5, 1}};
  for (const auto& c : cases)
  {
    Dx12Gl_glRenderbufferStorageMultisampleEXT(0x8D41, c.requested, 0x8058, 8, 8);
    SDx12GlTexture* t = Dx12Gl_FindTexture(m_ctx, rb);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sampleCount, c.got) << c.requested;
    EXPECT_EQ(t->width, 8u);
  }
  EXPECT_EQ(m_ctx->textureUnits[0], 0u); // the unit's binding is restored
}
TEST_F(LayerFramebufferTest, TheSampleCountBelongsToTheFramebufferAndRemakesItsAttachments)
{
  CreateContext();
  const uint32_t tex = Texture(16, 16);
  const uint32_t fb = BoundFramebuffer();
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kColour0, kTex2D, 0, 0);
  SDx12GlTexture* t = Dx12Gl_FindTexture(m_ctx, tex);
  const size_t freeRtvs = m_ctx->freeRtvSlots.size();
  struct
  {
    uint32_t requested, got;
  } cases[] = {{4, 4}, {2, 1}, {16, 4}, {0, 1}};
  for (const auto& c : cases)
  {
    Dx12Gl_SetFramebufferSamples(fb, c.requested);
    EXPECT_EQ(Dx12Gl_FindFramebuffer(m_ctx, fb)->sampleCount, c.got) << c.requested;
    ASSERT_NE(t->resource, nullptr);
    EXPECT_EQ(t->resource->GetDesc().SampleDesc.Count, c.got) << c.requested;
    EXPECT_EQ(m_ctx->freeRtvSlots.size(), freeRtvs); // the view's slot was given back and taken again
  }
  // A name that is not a framebuffer is left alone; so is a resolve that could not be one.
  uint32_t buffer = 0;
  Dx12Gl_glGenBuffersARB(1, &buffer);
  Dx12Gl_SetFramebufferSamples(buffer, 4);
  Dx12Gl_ResolveFramebuffer(fb, fb);
  Dx12Gl_ResolveFramebuffer(buffer, fb);
  Dx12Gl_ResolveFramebuffer(fb, 0);
  Dx12Gl_glBindFramebufferEXT(0x8D40, 0);
  Dx12Gl_glClear(kGlColorBufferBit);
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

TEST_F(LayerFramebufferTest, AMultisampledAttachmentHasOneLevelWhateverTheTextureHad)
{
  // Attached at level 2 the texture keeps three levels; a multisampled resource can hold only one.
  CreateContext();
  const uint32_t tex = Texture(64, 64);
  const uint32_t fb = BoundFramebuffer();
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kColour0, kTex2D, 0, 2);
  SDx12GlTexture* t = Dx12Gl_FindTexture(m_ctx, tex);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->resource, nullptr);
  EXPECT_EQ(t->resource->GetDesc().MipLevels, 3u);
  Dx12Gl_SetFramebufferSamples(fb, 4);
  ASSERT_NE(t->resource, nullptr);
  EXPECT_EQ(t->resource->GetDesc().SampleDesc.Count, 4u);
  EXPECT_EQ(t->resource->GetDesc().MipLevels, 1u);
  EXPECT_EQ(t->mipCount, 1u);
  Dx12Gl_glClear(kGlColorBufferBit);
  Dx12Gl_glBindFramebufferEXT(0x8D40, 0);
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

TEST_F(LayerFramebufferTest, RebindingTheAppliedFramebufferAppliesNothingAgain)
{
  CreateContext();
  const uint32_t tex = Texture(16, 16);
  const uint32_t fb = BoundFramebuffer();
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kColour0, kTex2D, 0, 0);
  Dx12Gl_glClear(kGlColorBufferBit); // applies it
  ASSERT_EQ(m_ctx->appliedFramebuffer, fb);
  SDx12GlTexture* t = Dx12Gl_FindTexture(m_ctx, tex);
  ASSERT_NE(t, nullptr);
  // Marks that an application would set again: they stay as they are.
  t->mipsStale = false;
  Dx12Gl_glBindFramebufferEXT(0x8D40, fb);
  Dx12Gl_glClear(kGlColorBufferBit);
  EXPECT_EQ(m_ctx->appliedFramebuffer, fb);
  EXPECT_FALSE(t->mipsStale);
  // Another framebuffer in between: applied again, marks set.
  Dx12Gl_glBindFramebufferEXT(0x8D40, 0);
  Dx12Gl_glClear(kGlColorBufferBit);
  Dx12Gl_glBindFramebufferEXT(0x8D40, fb);
  Dx12Gl_glClear(kGlColorBufferBit);
  EXPECT_TRUE(t->mipsStale);
  Dx12Gl_glBindFramebufferEXT(0x8D40, 0);
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_TRUE(FakeHost_LogLines().empty());
}

TEST_F(LayerFramebufferTest, AStencilTextureOtherThanTheDepthOneKeepsOnlyItsName)
{
  // The depth texture's format carries the stencil; a separate stencil texture is recorded, gets
  // no resource or view, and leaves the depth view and format as they were.
  CreateContext();
  const uint32_t depth = Texture(32, 32, kDepth24Stencil8);
  const uint32_t fb = BoundFramebuffer();
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, kDepth, kTex2D, 0, 0);
  const uint32_t other = Texture(32, 32, kDepth24Stencil8);
  Dx12Gl_glFramebufferTexture2DEXT(0x8D40, 0x8D20, kTex2D, 0, 0); // GL_STENCIL_ATTACHMENT
  const SDx12GlFramebuffer* record = Dx12Gl_FindFramebuffer(m_ctx, fb);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->stencilTexture, other);
  EXPECT_EQ(record->realizedDepth, depth);
  const SDx12GlTexture* stencil = Dx12Gl_FindTexture(m_ctx, other);
  ASSERT_NE(stencil, nullptr);
  EXPECT_EQ(stencil->resource, nullptr);
  Dx12Gl_glClear(0x100 | 0x400); // depth and stencil
  EXPECT_EQ(Dx12Gl_BoundTargets(m_ctx).dsvFormat, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
  Dx12Gl_glBindFramebufferEXT(0x8D40, 0);
  ASSERT_EQ(Dx12Gl_Present(m_ctx), S_OK);
  EXPECT_TRUE(FakeHost_LogLines().empty());
}
} // namespace
